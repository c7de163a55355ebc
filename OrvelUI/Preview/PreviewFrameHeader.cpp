/*
 * Builds and runs the bar above a previewed item, a single row of widgets whose clicks go back to
 * the owner as callbacks. The constructor lays everything out once with title and facts empty and
 * the picker hidden, and the setters then fill or swap those parts as the content changes. Title
 * and facts keep their uncut text beside the shown one, so the event filter can cut them again
 * when their width changes. A pick in the segmented control changes its look at once but reaches
 * the owner later, through the event loop.
 */
#include "OrvelUI/Preview/PreviewFrameHeader.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/ClipTile.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

namespace orvel {

namespace {

using ui::Tr;

// Runs an action of the owner's, if it gave one.
std::function<void()> call(const std::function<void()>& action) {
    // The closure holds its own copy of the action, so the buttons don't depend on the
    // constructor's `actions` argument staying alive. An empty action makes the click do nothing,
    // where calling an empty std::function would throw.
    return [action] {
        if (action) {
            action();
        }
    };
}

// Gives the item's tile a place in the layout and repaints it when the tile calls back or the
// appearance changes.
class TileView final : public QWidget {
public:
    TileView(const ClipHeader& clip, const AssetStore* assets, QWidget* parent) : QWidget(parent) {
        // The tile keeps this callback, which may run when the widget is already gone; the
        // QPointer is null by then and the call does nothing.
        const QPointer<TileView> self(this);
        tile_ = ClipTile{clip, assets, PreviewFrameHeader::tileSide, [self] {
                             if (self) {
                                 self->update();
                             }
                         }};
        // With a tile side of 36 the widget is 42 by 42. Painting at y = 3 leaves 3 pixels free
        // above and below the tile, while the spare 6 in width all fall to its right.
        setFixedSize(PreviewFrameHeader::tileSide + 6, PreviewFrameHeader::tileSide + 6);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        tile_.paint(painter, QPointF(0, 3), Appearance::current().colorScheme());
    }

private:
    ClipTile tile_;
};

// A segmented control: the segments share one muted capsule, the chosen one raised on it.
class SegmentedPicker final : public QWidget {
public:
    SegmentedPicker(QStringList labels, int chosen, std::function<void(int)> choose, QWidget* parent)
        : QWidget(parent), labels_(std::move(labels)), chosen_(chosen), choose_(std::move(choose)) {
        setFixedSize(PreviewFrameHeader::pickerWidth, 24);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(labels_.join(QStringLiteral(", ")));
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

    const QStringList& labels() const { return labels_; }
    int chosen() const { return chosen_; }
    // An index out of range or already chosen is ignored, so `choose_` hears of real changes only.
    // chosen() gives the new index as soon as this returns, before the callback has run; a
    // callback still queued when the widget is destroyed is dropped.
    void pick(int index) {
        if (index < 0 || index >= labels_.size() || index == chosen_) {
            return;
        }
        chosen_ = index;
        update();
        if (choose_) {
            // The owner may rebuild the header in answer; never inside this widget's handler.
            QMetaObject::invokeMethod(
                this, [choose = choose_, index] { choose(index); }, Qt::QueuedConnection);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(track, Theme::surfaceMuted.current());
        // Equal shares of the width: two labels in 120 pixels get 60 each. The lower bound of 1
        // keeps an empty list from dividing by zero.
        const double width = double(this->width()) / std::max<qsizetype>(1, labels_.size());
        painter.setFont(Fonts::system(11.5, QFont::Medium));
        for (int i = 0; i < labels_.size(); ++i) {
            const QRectF segment(i * width, 0, width, height());
            if (i == chosen_) {
                QPainterPath raised;
                raised.addRoundedRect(segment.adjusted(2, 2, -2, -2), 5, 5);
                painter.fillPath(raised, Theme::surfaceRaised.current());
            }
            painter.setPen((i == chosen_ ? Theme::textPrimary : Theme::textSecondary).current());
            painter.drawText(segment, Qt::AlignCenter, labels_[i]);
        }
    }
    // Acts on the press, not the release. The press also ends here, so it doesn't reach the bar's
    // own handler and start a window move.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || labels_.isEmpty()) {
            return;
        }
        // The same shares as in painting: a press at x = 75 with two segments gives 75 / 60 =
        // 1.25, cut to segment 1.
        pick(static_cast<int>(event->position().x() / (double(width()) / labels_.size())));
    }

private:
    QStringList labels_;
    int chosen_;
    std::function<void(int)> choose_;
};

// One line cut with an ellipsis where the bar ends; the whole text is kept for wider sizes.
void elide(QLabel* label, const QString& full) {
    // Later cuts start from this property, since the label's own text may already have lost its
    // end.
    label->setProperty("fullText", full);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(0, label->width())));
}

} // namespace

PreviewFrameHeader::PreviewFrameHeader(const ClipHeader& clip, const AssetStore* assets, const PreviewActions& actions,
                                       std::function<void()> reveal, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    auto* navigation = new QVBoxLayout;
    navigation->setSpacing(2);
    previous_ =
        new CardIconButton("chevron.up", Tr::tr("Previous item (\u2191)"), call(actions.previous), this);
    next_ = new CardIconButton("chevron.down", Tr::tr("Next item (\u2193)"), call(actions.next), this);
    for (CardIconButton* chevron : {previous_, next_}) {
        chevron->setFixedSize(chevronSide, chevronSide);
        navigation->addWidget(chevron);
    }
    row->addLayout(navigation);
    row->addWidget(new TileView(clip, assets, this));

    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = PreviewCardStyle::label({}, Fonts::withDesign(Fonts::system(15, QFont::DemiBold), Fonts::Design::rounded),
                                     Theme::textPrimary, this);
    facts_ = PreviewCardStyle::label({}, Fonts::system(11.5), Theme::textSecondary, this);
    for (QLabel* label : {title_, facts_}) {
        // Without this, QLabel would guess the format and could render a copied title that looks
        // like HTML as rich text.
        label->setTextFormat(Qt::PlainText);
        // The text's width is left out of the layout, so a long title can't widen the bar; the
        // labels take what the stretch below gives them.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->installEventFilter(this);
        titles->addWidget(label);
    }
    row->addLayout(titles, 1);
    row->addSpacing(8);

    // Keeps the picker's place in the row, so setPicker can swap pickers without knowing a
    // position. While hidden it takes no room.
    pickerSlot_ = new QWidget(this);
    auto* slot = new QHBoxLayout(pickerSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    pickerSlot_->hide();
    row->addWidget(pickerSlot_);

    reveal_ = new CardIconButton("folder", Tr::tr("Show in Folder (%1)").arg(PreviewCardStyle::keys("r")),
                                 call(reveal), this);
    // Starts without a label; setOpen supplies one.
    open_ = new CardIconButton("arrow.up.right.square", {}, call(actions.open), this);
    share_ = new CardIconButton("square.and.arrow.up", Tr::tr("Share"), call(actions.share), this);
    const QString escape = QString::fromStdString(KeyCodes::keyName(KeyCodes::escape));
    close_ = new CardIconButton("xmark", Tr::tr("Close (%1)").arg(escape), call(actions.close), this);
    for (CardIconButton* button : {reveal_, open_, share_, close_}) {
        row->addWidget(button);
    }
    // The owner keeps the keyboard: nothing in the bar takes the focus.
    for (CardIconButton* button : {previous_, next_, reveal_, open_, share_, close_}) {
        button->setFocusPolicy(Qt::NoFocus);
    }
}

// For "a\nb" the label and titleText() give "a", and the tooltip holds both lines.
void PreviewFrameHeader::setTitle(const QString& title) {
    // One line: the first line of the title.
    elide(title_, title.section(QLatin1Char('\n'), 0, 0));
    title_->setToolTip(title);
}

void PreviewFrameHeader::setFacts(const QStringList& facts) {
    // Decoded as UTF-8 because the separator's middle dot is not ASCII. An empty list clears the
    // label.
    elide(facts_, facts.join(QString::fromUtf8(factSeparator)));
}

QString PreviewFrameHeader::titleText() const { return title_->property("fullText").toString(); }

// The label already has its new width when the filter sees the resize. The event is passed on, so
// the label still handles it itself.
bool PreviewFrameHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == title_ || watched == facts_)) {
        auto* label = static_cast<QLabel*>(watched);
        elide(label, label->property("fullText").toString());
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the picker even when the labels are the same; `chosen` is set without calling `choose`.
void PreviewFrameHeader::setPicker(const std::optional<QStringList>& labels, int chosen,
                                   std::function<void(int)> choose) {
    if (picker_) {
        picker_->hide();
        // The owner may call this from the old picker's queued callback, while that picker is
        // still handling the event. Deleting it at once would destroy it mid-call; hiding it first
        // keeps it from showing beside the new one.
        picker_->deleteLater();
        picker_ = nullptr;
    }
    if (!labels) {
        pickerSlot_->hide();
        return;
    }
    picker_ = new SegmentedPicker(*labels, chosen, std::move(choose), pickerSlot_);
    pickerSlot_->layout()->addWidget(picker_);
    pickerSlot_->show();
}

std::optional<QStringList> PreviewFrameHeader::pickerLabels() const {
    if (!picker_) {
        return std::nullopt;
    }
    // The cast holds because setPicker is the one place that sets `picker_`, and it creates a
    // SegmentedPicker.
    return static_cast<SegmentedPicker*>(picker_)->labels();
}

// Returns -1 when there is no picker.
int PreviewFrameHeader::pickerChoice() const {
    return picker_ ? static_cast<SegmentedPicker*>(picker_)->chosen() : -1;
}

void PreviewFrameHeader::choose(int index) {
    if (picker_) {
        static_cast<SegmentedPicker*>(picker_)->pick(index);
    }
}

void PreviewFrameHeader::setRevealShown(bool shown) { reveal_->setVisible(shown); }

void PreviewFrameHeader::setOpen(bool shown, const QString& help) {
    // The help text doubles as the accessible name, as the button shows only an icon.
    open_->setVisible(shown);
    open_->setToolTip(help);
    open_->setAccessibleName(help);
}

void PreviewFrameHeader::setShareShown(bool shown) { share_->setVisible(shown); }

void PreviewFrameHeader::mousePressEvent(QMouseEvent* event) {
    // The bar's empty parts move the borderless window; its controls take their own clicks.
    if (event->button() == Qt::LeftButton && window()->windowHandle()) {
        // Returns false where the platform can't start a move; the press then takes the default
        // handling. The window handle is null until the native window exists, hence the check
        // before it.
        if (window()->windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

} // namespace orvel
