/*
 * Lays out, animates and paints the card from plain state values. layoutOf turns one state into
 * rectangles, sceneAt lays out an old and a new state and blends them at a given progress, and
 * paintEvent draws that blend below a fixed header. The model's signal runs refresh, which sets
 * from_, to_ and slide_ and starts an animation; its steps only write progress_ and ask for a
 * repaint. At rest from_ equals to_ and progress_ is 1, so a still card is painted along the same
 * path as a moving one.
 */
#include "OrvelUI/Stack/StackHUDView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelUI/Stack/StackHUDModel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace orvel {
namespace {

using ui::Tr;

// The header, rows and footer share this column: 300 - 2 * 12 = 276 wide, starting at x = 1 + 12 =
// 13.
constexpr int contentWidth = StackHUDView::cardWidth - 2 * StackHUDView::padding;
constexpr int contentLeft = StackHUDView::outerMargin + StackHUDView::padding;
constexpr int headerSpacing = 8;
constexpr int symbolSide = 15;
constexpr int badgePaddingX = 7;
constexpr int badgePaddingY = 2;
constexpr int rowPaddingX = 8;
constexpr int rowPaddingY = 5;
constexpr int rowRadius = 7;
constexpr int rowLabelWidth = 30;
constexpr int moreIndent = 8;
constexpr int progressHeight = 4;

// The card's colours: light and dark pairs of the palette.
constexpr const ThemeColor& cardFill = Theme::surface;
constexpr const ThemeColor& cardBorder = Theme::hairline;
constexpr const ThemeColor& badgeFill = Theme::accentSoft;
constexpr const ThemeColor& closeFill = Theme::surfaceMuted;

QFont titleFont() { return Fonts::system(13, QFont::DemiBold); }
QFont badgeFont() { return Fonts::system(11.5, QFont::DemiBold); }
QFont bodyFont() { return Fonts::system(12); }
QFont rowTitleFont(bool next) { return Fonts::system(12.5, next ? QFont::Medium : QFont::Normal); }
QFont rowLabelFont() {
    QFont font = Fonts::system(9.5, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    return font;
}
QFont smallFont() { return Fonts::system(11); }

QString keys(std::uint32_t keyCode, std::uint32_t modifiers) {
    return QString::fromStdString(KeyCodes::displayText(keyCode, modifiers));
}
QString pasteKeys() { return keys(KeyCodes::ansiV, KeyCodes::ctrlMask); }
QString endKeys() { return keys(KeyCodes::ansiC, KeyCodes::superMask | KeyCodes::ctrlMask); }

int lineHeight(const QFont& font) { return QFontMetrics(font).height(); }

// A total of 0 is divided as 1, and the result is held in 0 to 1: 2 of 5 gives 0.4, 6 of 5 gives
// 1.
double fractionOf(const StackHUDState& state) {
    return std::clamp(static_cast<double>(state.pasted) / static_cast<double>(std::max<std::int64_t>(state.total, 1)),
                      0.0, 1.0);
}

// `t` is deliberately not clamped here: a spring at 1.05 takes an edge going from 0 to 100 on to
// 105 before it settles.
QRectF between(const QRectF& from, const QRectF& to, double t) {
    return {from.x() + (to.x() - from.x()) * t, from.y() + (to.y() - from.y()) * t,
            from.width() + (to.width() - from.width()) * t, from.height() + (to.height() - from.height()) * t};
}

// A part's place and opacity: it glides when in both states, fades in when new, fades out where
// it was when gone.
// The replace transition of the header's symbol: the first half takes the old one out, the
// second brings the new one in.
std::vector<StackHUDView::Scene::Symbol> symbolsAt(bool fromFinished, bool toFinished, double t, bool slide) {
    if (fromFinished == toFinished) {
        return {{toFinished, 1, 1}};
    }
    constexpr double smallest = 0.6;
    // The halves do not overlap. At t = 0.25 the old symbol is at scale 0.8 and opacity 0.5, at t
    // = 0.75 the new one is; at exactly 0.5 the list is empty and no symbol is drawn.
    const double out = std::clamp(2 * t, 0.0, 1.0);
    const double comeIn = std::clamp(2 * t - 1, 0.0, 1.0);
    std::vector<StackHUDView::Scene::Symbol> symbols;
    if (out < 1) {
        symbols.push_back({fromFinished, slide ? 1 - (1 - smallest) * out : 1, 1 - out});
    }
    if (comeIn > 0) {
        symbols.push_back({toFinished, slide ? smallest + (1 - smallest) * comeIn : 1, comeIn});
    }
    return symbols;
}

QString leftText(long count) {
    return Tr::tr("%n left", nullptr, static_cast<int>(count));
}

// Between two counts of entries left the badge counts through the numbers in between; any other
// change of its text shows the new text at once.
std::string statusAt(const StackHUDState& from, const StackHUDState& to, double t) {
    // Both ends must be counts. From 5 left to 3 left, t = 0.5 gives "4 left"; from 3 left to
    // finished there is no number to count to, so "Done" shows from the first step.
    const auto counting = [](const StackHUDState& state) { return !state.isFinished() && !state.isCollecting(); };
    if (!counting(from) || !counting(to)) {
        return to.statusText();
    }
    const double a = static_cast<double>(from.upcoming.size());
    const double b = static_cast<double>(to.upcoming.size());
    return leftText(std::lround(a + (b - a) * t)).toStdString();
}

// The default, an empty rectangle at opacity 0, is the answer for a part that is in neither state.
struct Placed {
    QRectF rect;
    double opacity = 0;
};
// An empty rectangle means that the part is absent, which is why layoutOf leaves unused parts at
// their default. Places take the raw `t` so that a spring can overshoot, while opacity takes the
// clamped one to stay in 0 to 1.
Placed place(const QRect& from, const QRect& to, double t, bool slide) {
    const double in = std::clamp(t, 0.0, 1.0);
    if (!to.isEmpty()) {
        if (from.isEmpty()) {
            return {to, in};
        }
        return {slide ? between(from, to, t) : QRectF(to), 1};
    }
    if (!from.isEmpty()) {
        return {from, 1 - in};
    }
    return {};
}

} // namespace

// The model is held by reference and must outlive the view. An empty `close` is accepted; clicks
// on the button then do nothing.
StackHUDView::StackHUDView(StackHUDModel& model, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), close_(std::move(close)) {
    // Leaves the area outside the rounded corners see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, move events come only while a mouse button is held, and the close button
    // would not light up under a passing pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    connect(&model_, &StackHUDModel::changed, this, &StackHUDView::refresh);
    // A repaint is enough here, since colours are resolved during painting and not stored.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    // The view is not visible yet, so this takes over the model's state at rest, without an
    // animation.
    refresh();
}

// layoutOf measures this same text that paintEvent draws; both have to use it with the same font
// and wrapping, or the reserved height no longer fits.
QString StackHUDView::explanation() {
    return Tr::tr("Copy things one after another. Each %1 pastes them back in order.").arg(pasteKeys());
}

QString StackHUDView::footerText(bool finished) {
    return finished ? Tr::tr("Your clipboard is back to how it was.")
                    : Tr::tr("%1 pastes the next \u00B7 %2 ends").arg(pasteKeys(), endKeys());
}

QString StackHUDView::closeToolTip() {
    return Tr::tr("End Paste Stack (%1)").arg(endKeys());
}

Motion StackHUDView::changeMotion(bool reduceMotion) {
    return reduceMotion ? Motions::easeOut(Motions::reducedDurationMs) : Motions::spring<300, 850>();
}

void StackHUDView::refresh() {
    const StackHUDState& state = model_.state();
    setAccessibleName(Tr::tr("Paste Stack, %1").arg(QString::fromStdString(state.statusText())));
    // to_ is replaced before anything else, so `previous` is the state the card was showing or
    // heading for.
    const StackHUDState previous = std::exchange(to_, state);
    if (change_ != nullptr) {
        // A change during a change starts from the state the first one was going to.
        change_->disconnect(this);
        // The old animation is disconnected before it is stopped, so that nothing it still emits
        // can overwrite progress_ or from_. Deleting it here also clears change_ at once instead
        // of when the event loop gets to it.
        change_->stop();
        delete change_;
    }
    from_ = state;
    progress_ = 1;
    // Only a card on screen moves; one being made or brought up shows the new state at rest.
    if (isVisible() && previous != state) {
        const bool reduced = Appearance::current().reduceMotion();
        const Motion motion = changeMotion(reduced);
        // The resting values set above are replaced: the scene now starts at the old state and
        // runs towards to_.
        from_ = previous;
        progress_ = 0;
        // Kept for the whole change, so switching Reduce Motion midway does not alter the style of
        // a change already running.
        slide_ = !reduced;
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(motion.durationMs);
        animation->setEasingCurve(motion.curve);
        // The value is already eased, so it can pass 1 under the spring. progress_ is written
        // before the signal, so a listener that calls scene() gets the current step.
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            progress_ = value.toDouble();
            update();
            emit moved();
        });
        // Making both ends equal drops the parts that left; until then they stay in the scene at
        // opacity 0.
        connect(animation, &QVariantAnimation::finished, this, [this] {
            from_ = to_;
            progress_ = 1;
            update();
            emit moved();
        });
        change_ = animation;
        // The animation deletes itself once stopped. change_ is a QPointer and turns null by
        // itself then, so it needs no clearing at the end.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // The size hint follows to_, so it takes the final height at once, while the height in scene()
    // gets there step by step.
    updateGeometry();
    update();
}

// Depends on its arguments and the fonts and texts, not on a view, so a moment of a change can be
// computed without showing one.
StackHUDView::Scene StackHUDView::sceneAt(const StackHUDState& from, const StackHUDState& to, double t, bool slide) {
    const Layout a = layoutOf(from);
    const Layout b = layoutOf(to);
    // Opacities, the symbol, the counted badge and the card's height use this clamped progress;
    // places and the bar's fill use `t` itself.
    const double in = std::clamp(t, 0.0, 1.0);
    Scene scene;
    scene.symbols = symbolsAt(from.isFinished(), to.isFinished(), in, slide);
    scene.status = statusAt(from, to, in);
    const Placed explanation = place(a.explanation, b.explanation, t, slide);
    scene.explanation = explanation.rect;
    scene.explanationOpacity = explanation.opacity;

    // Rows are matched by slot and not by title. Going from A, B, C to B, C, the first two slots
    // show B and C at once, and the third fades out still titled C. From five entries to four all
    // three rows stay and only their titles change.
    for (std::size_t i = 0; i < std::max(a.rows.size(), b.rows.size()); ++i) {
        DrawnRow row;
        row.index = i;
        if (i < b.rows.size()) {
            // A slot the old state did not have passes an empty rectangle, which makes place()
            // fade the row in where it belongs.
            const Placed placed = place(i < a.rows.size() ? a.rows[i] : QRect(), b.rows[i], t, slide);
            row.title = to.upcoming[i];
            row.rect = placed.rect;
            row.opacity = placed.opacity;
        } else {
            // Gone: fades out while moving up by its own height.
            row.title = from.upcoming[i];
            // A row 26 high has risen 13 at t = 0.5. Without `slide` it fades where it stands.
            row.rect = QRectF(a.rows[i]).translated(0, slide ? -t * a.rows[i].height() : 0);
            row.opacity = 1 - in;
        }
        scene.rows.push_back(std::move(row));
    }

    const Placed more = place(a.more, b.more, t, slide);
    scene.more = more.rect;
    scene.moreOpacity = more.opacity;
    // When the line is going away, the number comes from the old state: from 4 entries to 3 it
    // fades out as "+ 1 more" and not as "+ 0 more".
    const StackHUDState& counted = b.more.isEmpty() ? from : to;
    scene.moreCount = counted.upcoming.size() > shownRows ? counted.upcoming.size() - shownRows : 0;

    const Placed progress = place(a.progress, b.progress, t, slide);
    scene.progress = progress.rect;
    scene.progressOpacity = progress.opacity;
    // A bar that is leaving keeps its old fill, and one that is arriving starts at its new fill.
    // Only a bar in both states moves: from 1 of 4 to 2 of 4, t = 0.5 gives 0.375.
    if (b.progress.isEmpty()) {
        scene.fraction = fractionOf(from);
    } else if (a.progress.isEmpty() || !slide) {
        scene.fraction = fractionOf(to);
    } else {
        scene.fraction = fractionOf(from) + (fractionOf(to) - fractionOf(from)) * t;
    }

    // Each layout has a footer, so it never fades and only its place is taken.
    scene.footer = place(a.footer, b.footer, t, slide).rect;
    // Clamped, unlike the places inside: the parts may spring past their goal, but the card's edge
    // does not.
    scene.height = slide ? a.height + (b.height - a.height) * in : b.height;
    return scene;
}

QVariantAnimation* StackHUDView::change() const { return change_; }

// A stopped animation can linger until its deferred deletion, so the state is checked as well as
// the pointer.
bool StackHUDView::isChanging() const {
    return change_ != nullptr && change_->state() == QAbstractAnimation::Running;
}

StackHUDView::Scene StackHUDView::scene() const { return sceneAt(from_, to_, progress_, slide_); }

// Places for the state being headed for, not for the moment being drawn. The header is the same in
// each state, so it can be read from here during a change too.
StackHUDView::Layout StackHUDView::layout() const { return layoutOf(to_); }

// `y` runs down the card, and each part present moves it on by its own height and a gap. A
// finished stack adds nothing between header and footer.
StackHUDView::Layout StackHUDView::layoutOf(const StackHUDState& state) {
    Layout l;
    int y = outerMargin + padding;
    l.header = QRect(contentLeft, y, contentWidth, closeSide);
    // QRect::bottom() is the last row of pixels inside, hence the + 1: a header from 13, 20 high,
    // has its bottom at 32, and the next part starts at 33 + 10 = 43.
    y = l.header.bottom() + 1 + sectionSpacing;
    if (state.isCollecting()) {
        // The height of 10'000 is just ample room, so that the width alone decides where the text
        // wraps.
        const QRect text = QFontMetrics(bodyFont()).boundingRect(QRect(0, 0, contentWidth, 10'000),
                                                                 Qt::TextWordWrap, explanation());
        l.explanation = QRect(contentLeft, y, contentWidth, text.height());
        y += text.height() + sectionSpacing;
    } else if (!state.isFinished()) {
        // Measured with the first row's font for all rows, so that they are equally high and a
        // title moving up a slot needs no new height.
        const int rowHeight = lineHeight(rowTitleFont(true)) + 2 * rowPaddingY;
        const std::size_t shown = std::min<std::size_t>(state.upcoming.size(), shownRows);
        for (std::size_t i = 0; i < shown; ++i) {
            l.rows.emplace_back(contentLeft, y, contentWidth, rowHeight);
            y += rowHeight + rowSpacing;
        }
        if (state.upcoming.size() > shownRows) {
            l.more = QRect(contentLeft + moreIndent, y, contentWidth - moreIndent, lineHeight(smallFont()));
            y += l.more.height() + rowSpacing;
        }
        l.progress = QRect(contentLeft, y, contentWidth, progressHeight);
        y += progressHeight + sectionSpacing;
    }
    l.footer = QRect(contentLeft, y, contentWidth, lineHeight(smallFont()));
    // Counts the margin above and below, so this is the height of the whole widget and not of the
    // card alone.
    l.height = l.footer.bottom() + 1 + padding + outerMargin;
    return l;
}

QSize StackHUDView::sizeHint() const { return {cardWidth + 2 * outerMargin, layout().height}; }

// With the header from x = 13 and 276 wide, right() is 288 and the button starts at 289 - 20 =
// 269. Painting, hovering and clicking all use this rectangle, so they agree.
QRect StackHUDView::closeButtonRect() const {
    const QRect header = layout().header;
    return {header.right() + 1 - closeSide, header.top(), closeSide, closeSide};
}

void StackHUDView::paintEvent(QPaintEvent*) {
    const ColorScheme scheme = Appearance::current().colorScheme();
    const auto colour = [scheme](const ThemeColor& c) { return c.resolve(scheme); };
    const StackHUDState& state = model_.state();
    const Layout l = layout();
    const bool finished = state.isFinished();
    const Scene now = scene();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The card, edged inside with a fine line.
    const QRectF card(outerMargin, outerMargin, cardWidth, now.height - 2 * outerMargin);
    // The card follows the scene's height, not the widget's, so it can grow or shrink inside a
    // window of another size.
    painter.fillPath(WindowChrome::roundedRect(card, cornerRadius), colour(cardFill));
    painter.setPen(QPen(colour(cardBorder), 0.5));
    // A pen of 0.5 reaches 0.25 to each side of its path. Moving the path in by 0.25, and its
    // radius with it, puts the line's outer edge on the card's edge.
    painter.drawPath(WindowChrome::roundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25));

    // Header: symbol, name, badge, close button.
    const QRect header = l.header;
    const qreal ratio = devicePixelRatioF();
    const int middle = header.center().y();
    for (const Scene::Symbol& drawn : now.symbols) {
        const QPixmap symbol = Symbols::pixmap(drawn.finished ? "checkmark.circle.fill" : "square.stack.3d.up.fill",
                                               QSize(symbolSide, symbolSide),
                                               colour(drawn.finished ? Theme::success : Theme::accent), ratio);
        // The origin goes to the symbol's centre so that scaling shrinks it around its middle.
        // Restoring afterwards keeps the scale and opacity away from the title.
        painter.save();
        painter.setOpacity(drawn.opacity);
        painter.translate(header.left() + symbolSide / 2.0, middle);
        painter.scale(drawn.scale, drawn.scale);
        painter.drawPixmap(QPointF(-symbolSide / 2.0, -symbolSide / 2.0), symbol);
        painter.restore();
    }
    painter.setFont(titleFont());
    painter.setPen(colour(Theme::textPrimary));
    const int titleLeft = header.left() + symbolSide + headerSpacing;
    painter.drawText(QRect(titleLeft, header.top(), contentWidth, header.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, Tr::tr("Paste Stack"));

    const QRect close = closeButtonRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(closeHovered_ ? colour(Theme::surfacePressed) : colour(closeFill));
    painter.drawEllipse(close);
    const QPixmap cross = Symbols::pixmap("xmark", QSize(9, 9), colour(Theme::textTertiary), ratio);
    // QRect::center() rounds down: for a button from 269 to 288 it gives 278, so the 9-wide cross
    // starts at 274.
    painter.drawPixmap(close.center() - QPoint(4, 4), cross);

    const QString status = QString::fromStdString(now.status);
    const QFontMetrics badgeMetrics(badgeFont());
    const int badgeWidth = badgeMetrics.horizontalAdvance(status) + 2 * badgePaddingX;
    const int badgeHeight = badgeMetrics.height() + 2 * badgePaddingY;
    // Anchored on the right, next to the close button, so a longer text makes the badge grow to
    // the left. The width follows the text of this moment, including the numbers counted through.
    const QRect badge(close.left() - headerSpacing - badgeWidth, middle - badgeHeight / 2, badgeWidth, badgeHeight);
    painter.setBrush(colour(badgeFill));
    painter.drawRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
    painter.setFont(badgeFont());
    painter.setPen(colour(Theme::accent));
    painter.drawText(badge, Qt::AlignCenter, status);

    // Below the header the parts move; what slides past the card's edge is cut off there.
    painter.save();
    painter.setClipPath(WindowChrome::roundedRect(card, cornerRadius));
    if (now.explanationOpacity > 0) {
        painter.setOpacity(now.explanationOpacity);
        painter.setFont(bodyFont());
        painter.setPen(colour(Theme::textSecondary));
        painter.drawText(now.explanation, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, explanation());
    }
    for (const DrawnRow& row : now.rows) {
        if (row.opacity > 0) {
            painter.setOpacity(row.opacity);
            // paintRow sets its own font, pen and brush but relies on the opacity set here.
            paintRow(painter, row);
        }
    }
    if (now.moreOpacity > 0) {
        painter.setOpacity(now.moreOpacity);
        painter.setFont(smallFont());
        painter.setPen(colour(Theme::textTertiary));
        painter.drawText(now.more, Qt::AlignLeft | Qt::AlignVCenter,
                         Tr::tr("+ %n more", nullptr, static_cast<int>(now.moreCount)));
    }
    if (now.progressOpacity > 0) {
        painter.setOpacity(now.progressOpacity);
        const double radius = progressHeight / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(badgeFill));
        painter.drawRoundedRect(now.progress, radius, radius);
        if (now.fraction > 0) {
            QRectF filled(now.progress);
            // At least as wide as it is high, so that the rounded ends keep their shape: 1% of 276
            // would be 2.76 and is drawn 4 wide. A fraction of 0 draws no fill.
            filled.setWidth(std::max(filled.width() * now.fraction, static_cast<double>(progressHeight)));
            painter.setBrush(colour(Theme::accent));
            painter.drawRoundedRect(filled, radius, radius);
        }
    }

    // Footer.
    painter.setOpacity(1);
    // Opacity is back at 1 by now; otherwise the footer would take on that of the last part drawn,
    // such as a fading bar. Its text is the new state's from the first step, while its place still
    // glides.
    painter.setFont(smallFont());
    painter.setPen(colour(Theme::textTertiary));
    painter.drawText(now.footer, Qt::AlignLeft | Qt::AlignVCenter, footerText(finished));
    painter.restore();
}

void StackHUDView::paintRow(QPainter& painter, const DrawnRow& row) const {
    const ColorScheme scheme = Appearance::current().colorScheme();
    const auto colour = [scheme](const ThemeColor& c) { return c.resolve(scheme); };
    // Decided by the slot, so a row fading out of the first slot keeps its highlight and label to
    // the end.
    const bool next = row.index == 0;
    if (next) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour(badgeFill));
        painter.drawRoundedRect(row.rect, rowRadius, rowRadius);
    }
    const QRectF inner = row.rect.adjusted(rowPaddingX, rowPaddingY, -rowPaddingX, -rowPaddingY);
    painter.setFont(rowLabelFont());
    painter.setPen(colour(next ? Theme::accent : Theme::textTertiary));
    painter.drawText(QRectF(inner.left(), inner.top(), rowLabelWidth, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     next ? Tr::tr("NEXT") : QString::number(row.index + 1));
    const QFont font = rowTitleFont(next);
    painter.setFont(font);
    painter.setPen(colour(next ? Theme::textPrimary : Theme::textTertiary));
    // The label column has a fixed width, so titles line up after "NEXT" and after a number alike:
    // they start at 13 + 8 + 30 + 8 = 59 and have 222 to fill.
    const double left = inner.left() + rowLabelWidth + headerSpacing;
    const QRectF title(left, inner.top(), inner.right() - left, inner.height());
    // Line breaks, tabs and runs of spaces become single spaces, so a title copied from several
    // lines stays on one. Shortening must measure with the font set above, or the text could miss
    // its space.
    const QString text = QString::fromStdString(row.title).simplified();
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text, Qt::ElideRight, static_cast<int>(title.width())));
}

void StackHUDView::mouseMoveEvent(QMouseEvent* event) {
    const bool over = closeButtonRect().contains(event->position().toPoint());
    // Repaints only when the pointer crosses the button's edge, not on each move.
    if (over != closeHovered_) {
        closeHovered_ = over;
        update();
    }
    if (over) {
        QToolTip::showText(event->globalPosition().toPoint(), closeToolTip(), this);
    }
}

// No move event follows once the pointer is outside, so the highlight has to be taken off here.
void StackHUDView::leaveEvent(QEvent*) {
    closeHovered_ = false;
    update();
}

void StackHUDView::mouseReleaseEvent(QMouseEvent* event) {
    // The queued call is dropped if the view is destroyed before it runs. It holds its own copy of
    // the callback, which stays valid even if the call destroys the view.
    if (event->button() == Qt::LeftButton && closeButtonRect().contains(event->position().toPoint()) && close_) {
        // The close ends the stack, which hides this window: after the event.
        QMetaObject::invokeMethod(this, [close = close_] { close(); }, Qt::QueuedConnection);
    }
}

} // namespace orvel
