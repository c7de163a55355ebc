/*
 * Shows the model's results as one row of cards painted by a single widget, and turns pointer
 * input into the shelf's actions. Painting and hit testing share the same card geometry, which is
 * shifted by one scroll offset; every change of that offset goes through a clamping setter. Model
 * signals re-clamp the offset, centre the selection or return to the start. Pressing remembers a
 * card index, which then becomes either a drag or a click on release. Click and menu actions are
 * queued with a copy of the clip, so they do not depend on the results staying the same.
 */
#include "OrvelUI/Notch/NotchCardStrip.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Notch/NotchCard.h"
#include "OrvelUI/Notch/NotchCardFacts.h"
#include "OrvelUI/Shared/Motion.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// Times are in seconds, the distance in pixels. Card 0 starts after 0.09 s and card 6 after 0.09 +
// 6 × 0.035 = 0.30 s; later cards start together with card 6.
constexpr double cascadeStep = 0.035;
constexpr double cascadeStart = 0.09;
constexpr int cascadeSteps = 6;
constexpr double riseDistance = 12;

// A card's action runs after the event that asked for it: the card may vanish in a refresh.
template <class F> void later(QWidget* owner, F action) {
    // The owner is the call's context, so Qt drops a pending action if the widget is destroyed
    // first.
    QMetaObject::invokeMethod(owner, std::move(action), Qt::QueuedConnection);
}

} // namespace

NotchCardStrip::NotchCardStrip(PanelViewModel& model, const NotchShelfActions& actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(actions) {
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // never be noticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    scroll_.setEasingCurve(Motions::spring<340, 860>().curve);
    scroll_.setDuration(Motions::spring<340, 860>().durationMs);
    connect(&scroll_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setOffset(value.toDouble()); });
    cascade_.setInterval(16);
    connect(&cascade_, &QTimer::timeout, this, [this] {
        // The last start at 0.30 s plus 0.6 s for settling: the timer ends once 0.9 s have passed.
        // The update after the stop is still needed, since it paints the cards in their final
        // place.
        const double last = cascadeStart + cascadeSteps * cascadeStep + 0.6;
        if (cascadeClock_.elapsed() / 1000.0 > last) {
            cascade_.stop();
        }
        update();
    });
    connect(&model_, &PanelViewModel::resultsChanged, this, [this] {
        // Fewer results can shrink the scroll range, so the current offset is passed through the
        // clamp again.
        setOffset(offset_);
        update();
    });
    connect(&model_, &PanelViewModel::selectedIDChanged, this, [this] {
        // Clearing the selection leaves the scroll position alone and only removes the outline.
        if (model_.selectedID()) {
            centreSelection();
        }
        update();
    });
    connect(&model_, &PanelViewModel::queryChanged, this, [this] {
        if (!model_.results().empty()) {
            scrollToStart();
        }
    });
}

QSize NotchCardStrip::sizeHint() const {
    return {692, static_cast<int>(areaHeight)};
}

int NotchCardStrip::cardCount() const {
    return static_cast<int>(std::min<std::size_t>(model_.results().size(), maximumCards));
}

QRectF NotchCardStrip::cardRect(int index) const {
    return {padding + index * (NotchCard::width + spacing) - offset_, padding, NotchCard::width, NotchCard::height};
}

std::optional<int> NotchCardStrip::cardAt(QPointF point) const {
    // Undoes the scroll and padding, so that x counts from the left edge of card 0.
    const double x = point.x() + offset_ - padding;
    if (x < 0 || point.y() < padding || point.y() > padding + NotchCard::height) {
        return std::nullopt;
    }
    const int index = static_cast<int>(x / (NotchCard::width + spacing));
    // A card and its gap take 178 pixels. An x of 170 falls to index 0 but lies past its 168
    // pixels, so it hits the gap and no card; 180 is 2 pixels into card 1.
    if (index >= cardCount() || x - index * (NotchCard::width + spacing) > NotchCard::width) {
        return std::nullopt;
    }
    return index;
}

double NotchCardStrip::maximumOffset() const {
    // Ten cards need 8 + 1680 + 90 = 1778 pixels; at a width of 692 the offset can reach 1086.
    // Content narrower than the widget gives 0, which also keeps the bounds of the clamp in order.
    const double content = 2 * padding + cardCount() * NotchCard::width + std::max(0, cardCount() - 1) * spacing;
    return std::max(0.0, content - width());
}

void NotchCardStrip::setOffset(double offset) {
    const double clamped = std::clamp(offset, 0.0, maximumOffset());
    if (clamped != offset_) {
        offset_ = clamped;
        update();
    }
}

void NotchCardStrip::centreSelection() {
    const auto index = model_.selectedIndex();
    if (!index || static_cast<int>(*index) >= cardCount()) {
        return;
    }
    // Adding the offset back gives the card's place in the unscrolled row. Card 5 has its centre
    // at 978, so a 692 wide strip aims for 978 - 346 = 632, within the scroll limits.
    const QRectF card = cardRect(static_cast<int>(*index)).translated(offset_, 0);
    const double target = std::clamp(card.center().x() - width() / 2.0, 0.0, maximumOffset());
    // A running scroll must end first, or its next value would overwrite an offset set directly
    // below.
    scroll_.stop();
    if (Appearance::current().reduceMotion() || !isVisible()) {
        setOffset(target);
        return;
    }
    scroll_.setStartValue(offset_);
    scroll_.setEndValue(target);
    scroll_.start();
}

void NotchCardStrip::scrollToStart() {
    scroll_.stop();
    setOffset(0);
}

void NotchCardStrip::setShown(bool shown, bool animated) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    // Showing without animation also takes the other branch: with the timer stopped, cards count
    // as fully risen at once. Hiding makes them count as not risen, so none is painted.
    if (shown && animated) {
        cascadeClock_.start();
        cascade_.start();
    } else {
        cascade_.stop();
        setHovered(std::nullopt);
    }
    update();
}

double NotchCardStrip::rise(int index) const {
    if (!shown_) {
        return 0;
    }
    if (!cascade_.isActive()) {
        return 1;
    }
    // The index is capped so that a card far along the row does not wait longer than card 6.
    const double delay = std::min(index, cascadeSteps) * cascadeStep + cascadeStart;
    const double t = cascadeClock_.elapsed() / 1000.0 - delay;
    return t <= 0 ? 0 : Motions::springProgress(0.46, 0.82, t);
}

void NotchCardStrip::setHovered(std::optional<int> index) {
    if (hovered_ != index) {
        hovered_ = index;
        update();
    }
}

void NotchCardStrip::paintEvent(QPaintEvent*) {
    // The cards go onto a layer of their own that the fading edges are then cut from.
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    // The layer has device pixels, but with the ratio set the painter works in the widget's
    // logical coordinates, as the card rectangles do.
    layer.setDevicePixelRatio(devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        const auto& results = model_.results();
        const Date now = Clock::system().now();
        const bool reduced = Appearance::current().reduceMotion();
        QPointer<NotchCardStrip> self(this);
        for (int i = 0; i < cardCount(); ++i) {
            const QRectF rect = cardRect(i);
            // Cards wholly outside the widget are skipped, so they neither cost drawing time nor
            // ask for their pictures.
            if (rect.right() < 0 || rect.left() > width()) {
                continue;
            }
            const double risen = rise(i);
            if (risen <= 0) {
                continue;
            }
            const ClipHeader& clip = results[static_cast<std::size_t>(i)];
            // The picture callback may run after the strip is gone, so it holds a guarded pointer
            // and does nothing once that is null.
            NotchCard card{clip, &model_.library().assets(), model_.selectedID() == clip.id, hovered_ == i,
                           NotchCard::defaultPreviewHeight, now, [self] {
                               if (self) {
                                   self->update();
                               }
                           }};
            painter.save();
            // Opacity must stay within 0 and 1, whereas the shift below uses the raw value: at 0.5
            // the card sits 6 pixels low. With reduced motion the fade remains, but the shift and
            // the hover scaling are left out.
            painter.setOpacity(std::clamp(risen, 0.0, 1.0));
            if (!reduced) {
                painter.translate(0, (1 - risen) * riseDistance);
                if (hovered_ == i) {
                    painter.translate(rect.center());
                    painter.scale(NotchCard::hoverScale, NotchCard::hoverScale);
                    painter.translate(-rect.center());
                }
            }
            card.paint(painter, rect);
            painter.restore();
        }
        // This mode multiplies what is already on the layer by the gradient's alpha, so only its
        // transparency counts, not its black. At a width of 692 the fade covers about 10 pixels on
        // the left and 42 on the right. Done straight on the widget, it would cut into the
        // background too.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, width(), 0);
        fade.setColorAt(0, Qt::transparent);
        fade.setColorAt(0.015, Qt::black);
        fade.setColorAt(0.94, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        painter.fillRect(rect(), fade);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
}

void NotchCardStrip::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->pos() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        const int index = *pressed_;
        // Cleared before the drag starts, because exec runs its own event loop: later moves must
        // not begin a second drag, nor a release count as a click.
        pressed_.reset();
        if (index < cardCount() && actions_.drag) {
            auto* drag = new QDrag(this);
            // The drag object takes ownership of the data, hence the release from the smart
            // pointer.
            drag->setMimeData(actions_.drag(model_.results()[static_cast<std::size_t>(index)]).release());
            drag->exec(Qt::CopyAction);
        }
        return;
    }
    setHovered(cardAt(point));
    if (!hovered_) {
        setToolTip({});
        return;
    }
    const ClipHeader& clip = model_.results()[static_cast<std::size_t>(*hovered_)];
    const QRectF rect = cardRect(*hovered_);
    const auto copy = NotchCard::copyButton(rect, clip.isLocked);
    if (NotchCard::deleteButton(rect, clip.isLocked).contains(point)) {
        setToolTip(
            Tr::tr("Delete (%1)")
                .arg(QString::fromStdString(KeyCodes::displayText(KeyCodes::deleteKey, KeyCodes::ctrlMask))));
    } else if (copy && copy->contains(point)) {
        setToolTip(Tr::tr("Copy"));
    } else {
        setToolTip(QString::fromStdString(NotchCardFacts::toolTip(clip)));
    }
}

void NotchCardStrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = cardAt(event->position());
        pressPoint_ = event->pos();
    }
}

void NotchCardStrip::mouseReleaseEvent(QMouseEvent* event) {
    // Taking and clearing the pressed card in one step means that every way out below leaves no
    // press behind. A click counts only if the button comes up over the card it went down on.
    const std::optional<int> index = std::exchange(pressed_, std::nullopt);
    if (event->button() != Qt::LeftButton || !index || cardAt(event->position()) != index || *index >= cardCount()) {
        return;
    }
    // Copied, not referenced, because the queued action may run after the results have been
    // replaced. The actions object is captured by reference and must outlive the strip.
    const ClipHeader clip = model_.results()[static_cast<std::size_t>(*index)];
    const QRectF rect = cardRect(*index);
    const auto& actions = actions_;
    if (NotchCard::deleteButton(rect, clip.isLocked).contains(event->position())) {
        later(this, [&actions, clip] { if (actions.deleteClip) actions.deleteClip(clip); });
    } else if (const auto copy = NotchCard::copyButton(rect, clip.isLocked); copy && copy->contains(event->position())) {
        later(this, [&actions, clip] { if (actions.copy) actions.copy(clip); });
    } else {
        later(this, [&actions, clip] { if (actions.paste) actions.paste(clip); });
    }
}

void NotchCardStrip::leaveEvent(QEvent*) {
    setHovered(std::nullopt);
}

void NotchCardStrip::wheelEvent(QWheelEvent* event) {
    // Touchpads usually report pixels, which are used as they are; otherwise the angle is halved,
    // so a common wheel notch of 120 scrolls 60 pixels.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    // A plain wheel scrolls the one row sideways.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    scroll_.stop();
    // Turning the wheel down gives a negative step, which raises the offset and moves on to later
    // cards.
    setOffset(offset_ - step);
    event->accept();
}

void NotchCardStrip::contextMenuEvent(QContextMenuEvent* event) {
    const auto index = cardAt(event->pos());
    if (!index) {
        return;
    }
    // The menu runs its own event loop, during which the results may change, so the entries work
    // on a copy of the clip.
    const ClipHeader clip = model_.results()[static_cast<std::size_t>(*index)];
    QMenu menu(this);
    const auto& actions = actions_;
    // The captured reference leads to the member of the shared actions object, not to this
    // helper's parameter, so it is still valid when the queued call runs. An action that is not
    // set does nothing.
    const auto add = [&](const QString& title, const std::function<void(const ClipHeader&)>& action) {
        QObject::connect(menu.addAction(title), &QAction::triggered, this, [this, &action, clip] {
            later(this, [&action, clip] { if (action) action(clip); });
        });
    };
    add(Tr::tr("Paste"), actions.paste);
    add(Tr::tr("Paste as Plain Text"), actions.pastePlain);
    add(Tr::tr("Copy"), actions.copy);
    menu.addSeparator();
    add(Tr::tr("Delete"), actions.deleteClip);
    menu.exec(event->globalPos());
}

} // namespace orvel
