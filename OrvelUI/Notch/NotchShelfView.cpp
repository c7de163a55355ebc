/*
 * Draws the shelf and lays out its three child widgets: the search field, the scope bar and the
 * card strip. Two animated numbers drive it: expansion_ shapes the black background, and
 * contentOpacity_ fades the painted content and decides when the children and painted buttons
 * exist. Changes in the shelf state start the animations, while changes in the model go through
 * refresh, which lays out and repaints. The button rectangles come from the same measurements as
 * the painting, and buttons() joins them to their actions for clicks, tooltips and accessibility.
 * The model and the state are held by reference, so both must outlive the view.
 */
#include "OrvelUI/Notch/NotchShelfView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Notch/NotchCardStrip.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchShelfPanels.h"
#include "OrvelUI/Notch/NotchShelfState.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Panel/MenuBarGlyph.h"
#include "OrvelUI/Panel/ScopeBar.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Motion.h"
#include "OrvelUI/Shared/SearchField.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// Insets the header and the bottom bar from the column. openButton and undoButton use it too, so
// that the hit areas stay under what is painted.
constexpr double headerPadding = 6;
constexpr double searchTextSize = 14.5;
constexpr double closedEar = 6;
constexpr double openEar = 14;
constexpr double openRadius = 28;

QColor white(double alpha) {
    QColor c(Qt::white);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Progress is not clamped, so a spring that overshoots carries through: lerp(200, 720, 1.05) gives
// 746, slightly wider than the open card.
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

// Centres a square symbol in the frame. The pixmap is requested at a whole size and then scaled to
// the exact side: 13.5 asks for 14 and is drawn in a 13.5 square. The source rectangle is the
// pixmap's full size in its own pixels, so none of it is cropped.
void drawSymbol(QPainter& painter, std::string_view name, const QRectF& frame, double side, const QColor& colour) {
    const QPixmap pixmap = Symbols::pixmap(name, QSize(qRound(side), qRound(side)), colour, 2);
    painter.drawPixmap(QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side), pixmap,
                       QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
}

double textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

// A key and what it does, as the hint bar shows them.
struct Hint {
    QString key;
    QString label;
};

} // namespace

// shortcutText must be callable, since it is called without a check and an empty std::function
// throws; measures may be empty. The child widgets belong to the view through their Qt parent.
NotchShelfView::NotchShelfView(PanelViewModel& model, NotchShelfState& state, NotchShelfActions actions,
                               std::function<NotchMeasures()> measures, std::function<QString()> shortcutText,
                               QWidget* parent)
    : QWidget(parent), model_(model), state_(state), actions_(std::move(actions)), measures_(std::move(measures)),
      shortcutText_(std::move(shortcutText)) {
    // Without tracking, Qt sends moves only while a button is held, and the gear would not light
    // up under the pointer.
    setMouseTracking(true);
    // Before anything asks for the view's accessible interface, which is then kept.
    PaintedButtons::attach(*this, [this] { return buttons(); });
    setAccessibleName(QStringLiteral("Tavra"));
    searchField_ = new SearchField(
        {[this] { return toQString(model_.query()); }, [this](const QString& text) { model_.setQuery(text.toStdString()); }},
        toQString(model_.searchPlaceholder()), searchTextSize, this);
    QPalette dark = searchField_->palette();
    dark.setColor(QPalette::Text, white(0.95));
    dark.setColor(QPalette::PlaceholderText, white(0.4));
    dark.setColor(QPalette::Highlight, notchAccentColor());
    searchField_->setPalette(dark);
    scopeBar_ = new ScopeBar(model_, nullptr, this);
    scopeBar_->setColorScheme(ColorScheme::dark);
    strip_ = new NotchCardStrip(model_, actions_, this);
    if (actions_.searchFieldCreated) {
        actions_.searchFieldCreated(searchField_);
    }

    connect(&expansionAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        expansion_ = value.toDouble();
        applyShape();
        update();
    });
    connect(&contentAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        contentOpacity_ = value.toDouble();
        layoutContent();
        update();
    });
    connect(&state_, &NotchShelfState::expandedChanged, this, &NotchShelfView::expandedChanged);
    connect(&state_, &NotchShelfState::notchSizeChanged, this, [this] {
        layoutContent();
        applyShape();
        update();
    });
    connect(&state_, &NotchShelfState::targetNameChanged, this, qOverload<>(&QWidget::update));
    // One change in the model may raise several of these signals, so refresh has to stand being
    // run repeatedly.
    for (auto signal : {&PanelViewModel::resultsChanged, &PanelViewModel::filterChanged, &PanelViewModel::queryChanged,
                        &PanelViewModel::toastChanged, &PanelViewModel::totalMatchesChanged}) {
        connect(&model_, signal, this, &NotchShelfView::refresh);
    }
    // The first state is taken over directly, without animation: a view built on an expanded state
    // starts at 1 for both numbers. The refresh at the end depends on them, because the layout
    // shows or hides the children by contentOpacity_.
    expansion_ = state_.expanded() ? 1 : 0;
    contentOpacity_ = expansion_;
    strip_->setShown(state_.expanded(), false);
    refresh();
}

NotchShelfView::~NotchShelfView() = default;

// The plural form is chosen by an int, so the total is clamped for that purpose alone. With
// 3,000,000,000 items the count becomes 2,147,483,647 and picks the plural, while the printed
// number still comes from the full total.
QString NotchShelfView::countText(std::int64_t total, bool searching) {
    const int count = static_cast<int>(std::clamp<std::int64_t>(total, INT_MIN, INT_MAX));
    const QString number = toQString(groupedInteger(total));
    return searching ? Tr::tr("%1 match(es)", nullptr, count).arg(number)
                     : Tr::tr("%1 item(s)", nullptr, count).arg(number);
}

// Room for the shadow is added on both sides and below but not above, as the card hangs from the
// top edge. A notch 32 high gives 720 + 92 = 812 by 32 + 266 + 46 = 344.
QSizeF NotchShelfView::panelSize(double notchHeight) {
    return {shelfWidth + 2 * shadowRoom, notchHeight + rowsHeight + shadowRoom};
}

double NotchShelfView::notchHeight() const {
    return state_.notchSize().height();
}

// The final, open card, whatever the animation is doing; backgroundPath gives the moving outline.
// In a view 812 wide it starts at x = 46, and columnRect then runs from 60 to 752. Content is
// placed by these, so it stays still while the background grows around it.
QRectF NotchShelfView::cardRect() const {
    return {(width() - shelfWidth) / 2, 0, shelfWidth, notchHeight() + rowsHeight};
}

QRectF NotchShelfView::columnRect() const {
    const QRectF card = cardRect();
    return card.adjusted(columnInset, 0, -columnInset, 0);
}

// Interpolates between the closed strip and the open card, centred at the top. The measures are
// read again at each call, so a change in them shows at the next paint. With no measures function
// a default NotchMeasures stands in.
QPainterPath NotchShelfView::backgroundPath() const {
    const NotchMeasures measures = measures_ ? measures_() : NotchMeasures{};
    const double p = expansion_;
    const double w = lerp(measures.drawnWidth(state_.notchSize().width()), shelfWidth, p);
    const double h = lerp(notchHeight(), notchHeight() + rowsHeight, p);
    const NotchShape shape = NotchShape::interpolated({closedEar, measures.fillRadius()}, {openEar, openRadius}, p);
    return shape.path(QRectF((width() - w) / 2, 0, w, h));
}

bool NotchShelfView::isSettled() const {
    return expansionAnimation_.state() != QAbstractAnimation::Running &&
           contentAnimation_.state() != QAbstractAnimation::Running && !strip_->isCascading();
}

// Moving a running animation to its end delivers the last value and finishes it, so expansion_ and
// contentOpacity_ land on their targets; stop() would leave them halfway. The strip's cascade is
// not skipped, so isSettled may still be false afterwards.
void NotchShelfView::finishAnimations() {
    for (QVariantAnimation* animation : {&expansionAnimation_, &contentAnimation_}) {
        if (animation->state() == QAbstractAnimation::Running) {
            animation->setCurrentTime(animation->totalDuration());
        }
    }
}

// Both animations start from the present values, so a shelf closed at expansion 0.6 shrinks from
// 0.6 instead of first jumping to 1. Reduced motion swaps the spring for a short ease, but the
// content fade stays the same.
void NotchShelfView::expandedChanged() {
    const bool open = state_.expanded();
    const bool reduced = Appearance::current().reduceMotion();
    expansionAnimation_.stop();
    contentAnimation_.stop();
    Motion background = reduced ? Motions::easeOut(120) : open ? Motions::spring<420, 780>() : Motions::spring<320, 920>();
    expansionAnimation_.setEasingCurve(background.curve);
    expansionAnimation_.setDuration(background.durationMs);
    expansionAnimation_.setStartValue(expansion_);
    expansionAnimation_.setEndValue(open ? 1.0 : 0.0);
    expansionAnimation_.start();

    QEasingCurve content(open ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    QVariantAnimation& fade = contentAnimation_;
    fade.setEasingCurve(content);
    fade.setStartValue(contentOpacity_);
    fade.setEndValue(open ? 1.0 : 0.0);
    if (open) {
        // The content follows the background after a short beat.
        fade.setDuration(70 + 260);
        // The start value and this key are equal, so the opacity holds still for the first 70/330,
        // about 0.21, of the eased progress and then rises to 1.
        fade.setKeyValueAt(70.0 / 330.0, contentOpacity_);
    } else {
        // Removes the hold key left by an earlier opening, which would otherwise bend the closing
        // fade. This also drops the start and end values, so both have to be set again below.
        fade.setKeyValues({});
        fade.setStartValue(contentOpacity_);
        fade.setEndValue(0.0);
        fade.setDuration(100);
    }
    fade.start();
    strip_->setShown(open);
    // Forgets the pointer, so that a reopened shelf does not highlight the gear from an old
    // position.
    if (!open) {
        hover_.reset();
    }
    layoutContent();
}

void NotchShelfView::refresh() {
    searchField_->refresh(toQString(model_.searchPlaceholder()), searchTextSize);
    layoutContent();
    update();
}

// The order matters. The snippets scope wins even over existing results, and an empty library is
// reported before a failed search, so typing "abc" with nothing copied says "Nothing copied yet"
// rather than "No matches".
NotchShelfView::EmptyState NotchShelfView::emptyState() const {
    if ((model_.filter() == PanelFilter::snippets())) {
        return EmptyState::snippets;
    }
    if (model_.isLibraryEmpty()) {
        return EmptyState::nothingCopied;
    }
    if (!model_.results().empty()) {
        return EmptyState::none;
    }
    return EmptyState::noMatches;
}

// Places the children and switches them on or off. They don't fade with the painted content but
// appear once contentOpacity_ passes 0.3, the same threshold the painted buttons use. It runs at
// each step of the fade, so it must stay cheap and free of side effects when nothing changes.
void NotchShelfView::layoutContent() {
    const QRectF column = columnRect();
    const double h = notchHeight();
    const bool shown = contentOpacity_ > 0.3;
    const QRectF search(column.left(), h + 8, column.width(), searchRowHeight);
    double right = search.right() - 5;
    const bool tabs = shown && !model_.isLibraryEmpty();
    scopeBar_->setVisible(tabs);
    if (tabs) {
        const QSize hint = scopeBar_->sizeHint();
        // Tabs take at most 60% of the row, and the field gets the rest. In a column from 60 to
        // 752 the cap is 415; tabs 300 wide start at 447, which moves the field's right limit from
        // 747 to 438.
        const int tabsWidth = std::min(hint.width(), static_cast<int>(search.width() * 0.6));
        scopeBar_->setGeometry(QRect(static_cast<int>(right) - tabsWidth,
                                     static_cast<int>(search.center().y() - hint.height() / 2.0), tabsWidth, hint.height()));
        right -= tabsWidth + 9;
    }
    // Left padding, magnifier and gap, matching where paintSearchRow draws the symbol. A column at
    // 60 puts the field at 95.5; change both places together.
    const double fieldLeft = search.left() + 13 + 13.5 + 9;
    searchField_->setGeometry(QRectF(fieldLeft, search.top() + 4, std::max(40.0, right - fieldLeft), search.height() - 8)
                                  .toRect());
    // Must be read before setVisible. Focus is given just on the change from hidden to shown,
    // since later layouts would otherwise pull it back to the field. isVisibleTo ignores whether
    // the window itself is on screen; isVisible would report false until then and make each layout
    // look like a first appearance.
    const bool appears = shown && !searchField_->isVisibleTo(this);
    searchField_->setVisible(shown);
    if (appears) {
        focusSearchField();
    }
    strip_->setGeometry(QRectF(column.left(), h + 60, column.width(), NotchCardStrip::areaHeight).toRect());
    strip_->setVisible(shown && emptyState() == EmptyState::none);
}

void NotchShelfView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
    applyShape();
}

void NotchShelfView::applyShape() {
    // Without a compositor the window is opaque: it is cut to the background as it grows.
    auto* panel = dynamic_cast<NotchShelfPanel*>(parentWidget());
    if (panel != nullptr && !WindowChrome::compositing()) {
        // The mask is set on the panel but computed in view coordinates. The two agree because
        // setContent places the view at the panel's origin.
        panel->setMask(QRegion(backgroundPath().toFillPolygon().toPolygon()));
    }
}

// Hangs 7 to the left of the Open button, so it moves when the shortcut text gets wider and
// disappears together with that button.
std::optional<QRectF> NotchShelfView::settingsButton() const {
    const auto open = openButton();
    if (!open) {
        return std::nullopt;
    }
    return QRectF(open->left() - 7 - 24, (notchHeight() - 22) / 2, 24, 22);
}

std::optional<QRectF> NotchShelfView::openButton() const {
    if (contentOpacity_ <= 0.3) {
        return std::nullopt;
    }
    const QFont label = Fonts::system(11.5, QFont::Medium);
    const QFont key = Fonts::system(10.5, QFont::DemiBold);
    // The label, a gap of 4, then the shortcut with 10 of padding for its capsule. paintHeader
    // divides the rectangle by the same numbers: a label of 30 and a key of 40 make it 84 wide,
    // with the capsule taking the last 50.
    const double w = textWidth(label, Tr::tr("Open")) + 4 + textWidth(key, shortcutText_()) + 10;
    const double right = columnRect().right() - headerPadding;
    return QRectF(right - w, (notchHeight() - 20) / 2, w, 20);
}

std::optional<QRectF> NotchShelfView::undoButton() const {
    const auto& toast = model_.toast();
    // Toasts may come without an action or with another one. Just those whose action title begins
    // with "Undo" get the button; the rest show their message alone.
    if (contentOpacity_ <= 0.3 || !toast || !toast->actionTitle || !toast->actionTitle->starts_with("Undo")) {
        return std::nullopt;
    }
    const QRectF bar(columnRect().left() + headerPadding, notchHeight() + 232, columnRect().width(), bottomBarHeight);
    // Repeats the offsets of paintBottomBar (symbol, gap, message width, gap), with the message
    // measured in the font it is drawn in. If that font or an offset changes in one place, the
    // click area drifts off the text.
    const double x = bar.left() + 11 + 10 + textWidth(Fonts::system(11.5, QFont::Medium), toQString(toast->message)) + 10;
    return QRectF(x, bar.top() + 4, textWidth(Fonts::system(11.5, QFont::DemiBold), Tr::tr("Undo")) + 4,
                  bar.height() - 8);
}

std::optional<QRectF> NotchShelfView::emptyStateButton() const {
    if (contentOpacity_ <= 0.3 || emptyState() != EmptyState::snippets) {
        return std::nullopt;
    }
    const QRectF area(columnRect().left(), notchHeight() + 60, columnRect().width(), NotchCardStrip::areaHeight);
    const QFont font = Fonts::system(12, QFont::DemiBold);
    const double w = textWidth(font, Tr::tr("Open Panel")) + 28;
    const double h = QFontMetricsF(font).height() + 12;
    return QRectF(area.center().x() - w / 2, area.center().y() + 24, w, h);
}

void NotchShelfView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The black fill is for a view that is its own window on a desktop without a compositor, where
    // nothing behind can show through. As a child, the view leaves its surroundings to the parent.
    if (WindowChrome::compositing() || !isWindow()) {
        // Clear around the card (a translucent window, or a view drawn onto something else).
    } else {
        painter.fillRect(rect(), Qt::black);
    }
    const QPainterPath background = backgroundPath();
    if (WindowChrome::compositing() && expansion_ > 0) {
        // A spring can take expansion_ past 1, and colour components must stay within 0 to 1,
        // hence the limit here and the clamp on the edge below.
        WindowChrome::paintShadow(painter, background, QColor::fromRgbF(0, 0, 0, static_cast<float>(0.42 * std::min(1.0, expansion_))),
                                  34, 18);
    }
    painter.fillPath(background, Qt::black);
    // The outline fades from nothing at the top to faint white at the bottom, so no line shows
    // where the card meets the screen edge. Its strength follows the expansion, leaving the closed
    // strip plain black.
    QLinearGradient edge(0, 0, 0, background.boundingRect().bottom());
    edge.setColorAt(0, Qt::transparent);
    edge.setColorAt(1, white(0.1 * std::clamp(expansion_, 0.0, 1.0)));
    painter.setPen(QPen(QBrush(edge), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(background);

    if (contentOpacity_ > 0) {
        // Clamped for the painter; the four parts below multiply their own alphas by it. Rows are
        // placed by the same offsets from the notch height as in layoutContent and the button
        // functions.
        painter.setOpacity(std::clamp(contentOpacity_, 0.0, 1.0));
        const QRectF column = columnRect();
        const double h = notchHeight();
        paintHeader(painter, QRectF(column.left() + headerPadding, 0, column.width() - 2 * headerPadding, h));
        paintSearchRow(painter, QRectF(column.left(), h + 8, column.width(), searchRowHeight));
        paintEmptyState(painter, QRectF(column.left(), h + 60, column.width(), NotchCardStrip::areaHeight));
        paintBottomBar(painter, QRectF(column.left() + headerPadding, h + 232, column.width() - 2 * headerPadding,
                                       bottomBarHeight));
    }
    // Runs inside the paint event with the painter still open on the view, so the callback should
    // not paint here itself.
    if (onPainted) {
        onPainted();
    }
}

void NotchShelfView::paintHeader(QPainter& painter, const QRectF& row) {
    const QRectF mark(row.left(), row.center().y() - 7, 14, 14);
    Brand::drawMenuBarGlyph(painter, mark, white(0.9));
    const QFont name = Fonts::system(12.5, QFont::DemiBold);
    painter.setFont(name);
    painter.setPen(white(0.9));
    painter.drawText(QRectF(mark.right() + 7, row.top(), 80, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Tavra"));

    // Painted from the hit rectangles themselves, so a button is drawn exactly when it can be
    // clicked. Both are missing at opacity 0.3 and below, while the glyph and the name already
    // fade in.
    if (const auto gear = settingsButton()) {
        if (hover_ && gear->contains(*hover_)) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(white(0.1));
            painter.drawPath(WindowChrome::roundedRect(*gear, 6));
        }
        drawSymbol(painter, "gearshape", *gear, 12, white(hover_ && gear->contains(*hover_) ? 0.8 : 0.55));
    }
    if (const auto open = openButton()) {
        const QFont label = Fonts::system(11.5, QFont::Medium);
        const QFont key = Fonts::system(10.5, QFont::DemiBold);
        const double labelWidth = textWidth(label, Tr::tr("Open"));
        painter.setFont(label);
        painter.setPen(white(0.55));
        painter.drawText(QRectF(open->left(), open->top(), labelWidth, open->height()),
                         Qt::AlignLeft | Qt::AlignVCenter, Tr::tr("Open"));
        const QString shortcut = shortcutText_();
        const double keyHeight = QFontMetricsF(key).height() + 3;
        const QRectF capsule(open->left() + labelWidth + 4, open->center().y() - keyHeight / 2,
                             textWidth(key, shortcut) + 10, keyHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(white(0.1));
        painter.drawRoundedRect(capsule, keyHeight / 2, keyHeight / 2);
        painter.setFont(key);
        painter.setPen(white(0.55));
        painter.drawText(capsule, Qt::AlignCenter, shortcut);
    }
}

void NotchShelfView::paintSearchRow(QPainter& painter, const QRectF& row) {
    // Half a unit of inset keeps the 1 wide stroke inside the row: with the row at x = 60 the line
    // is centred on 60.5 and covers 60 to 61.
    const QRectF capsule = row.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(white(0.07), 1));
    painter.setBrush(white(0.07));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    drawSymbol(painter, "magnifyingglass", QRectF(row.left() + 13, row.top(), 13.5, row.height()), 13.5, white(0.45));
}

void NotchShelfView::paintEmptyState(QPainter& painter, const QRectF& area) {
    QString title;
    QString message;
    switch (emptyState()) {
    case EmptyState::none: return;
    case EmptyState::snippets:
        title = Tr::tr("Snippets live in the panel");
        message = Tr::tr("Press %1 to search and paste them.").arg(shortcutText_());
        break;
    case EmptyState::nothingCopied:
        title = Tr::tr("Nothing copied yet");
        message = Tr::tr("Copy something and it shows up here.");
        break;
    case EmptyState::noMatches:
        title = Tr::tr("No matches");
        message = Tr::tr("Try another word, or a tab like Links or Images.");
        break;
    }
    const QFont titleFont = Fonts::system(14, QFont::DemiBold);
    const QFont messageFont = Fonts::system(12);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double messageHeight = QFontMetricsF(messageFont).height();
    const auto button = emptyStateButton();
    // Title, message and optional button are centred as one block. With a title 17 high and a
    // message 15 high, the total is 38 and the text starts 19 above the middle of the area.
    const double total = titleHeight + 6 + messageHeight + (button ? 12 + button->height() : 0);
    double y = area.center().y() - total / 2;
    painter.setFont(titleFont);
    painter.setPen(white(0.9));
    painter.drawText(QRectF(area.left(), y, area.width(), titleHeight), Qt::AlignCenter, title);
    y += titleHeight + 6;
    painter.setFont(messageFont);
    painter.setPen(white(0.5));
    painter.drawText(QRectF(area.left(), y, area.width(), messageHeight), Qt::AlignCenter, message);
    if (button) {
        const QRectF frame(button->left(), y + messageHeight + 12, button->width(), button->height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        painter.setFont(Fonts::system(12, QFont::DemiBold));
        painter.setPen(Qt::black);
        painter.drawText(frame, Qt::AlignCenter, Tr::tr("Open Panel"));
    }
}

void NotchShelfView::paintBottomBar(QPainter& painter, const QRectF& bar) {
    // A toast takes over the whole bar: the hints and the count come back once the model has no
    // toast.
    if (const auto& toast = model_.toast()) {
        drawSymbol(painter, "trash", QRectF(bar.left(), bar.top(), 11, bar.height()), 10.5, white(0.55));
        const QFont message = Fonts::system(11.5, QFont::Medium);
        painter.setFont(message);
        painter.setPen(white(0.85));
        const double x = bar.left() + 11 + 10;
        painter.drawText(QRectF(x, bar.top(), bar.width() - (x - bar.left()), bar.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, toQString(toast->message));
        if (const auto undo = undoButton()) {
            painter.setFont(Fonts::system(11.5, QFont::DemiBold));
            painter.setPen(notchAccentColor());
            painter.drawText(*undo, Qt::AlignLeft | Qt::AlignVCenter, Tr::tr("Undo"));
            painter.setFont(Fonts::system(10.5, QFont::DemiBold));
            painter.setPen(white(0.35));
            painter.drawText(QRectF(undo->right() + 6, bar.top(), 120, bar.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             toQString(KeyCodes::displayText(6, KeyCodes::ctrlMask)));
        }
        return;
    }
    // With no known target application the hint falls back to the plain wording.
    const QString target = state_.targetName()
                               ? Tr::tr("to paste into %1").arg(toQString(*state_.targetName()))
                               : Tr::tr("to paste");
    const Hint hints[] = {{Tr::tr("Click"), target},
                          {Tr::tr("Drag"), Tr::tr("into any app")},
                          {QStringLiteral("←→"), Tr::tr("move")},
                          {QStringLiteral("↩"), Tr::tr("paste")},
                          {Tr::tr("Space"), Tr::tr("preview")}};
    const QFont keyFont = Fonts::system(10.5, QFont::DemiBold);
    const QFont labelFont = Fonts::system(11);
    double x = bar.left();
    for (const Hint& hint : hints) {
        painter.setFont(keyFont);
        painter.setPen(white(0.7));
        const double keyWidth = textWidth(keyFont, hint.key);
        painter.drawText(QRectF(x, bar.top(), keyWidth + 1, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, hint.key);
        // Each hint is placed by the measured widths of those before it, so translations of other
        // lengths push the rest along. A key of 28 and a label of 70 put the next hint 28 + 4 + 70
        // + 14 = 116 further right.
        x += keyWidth + 4;
        painter.setFont(labelFont);
        painter.setPen(white(0.38));
        const double labelWidth = textWidth(labelFont, hint.label);
        painter.drawText(QRectF(x, bar.top(), labelWidth + 1, bar.height()), Qt::AlignLeft | Qt::AlignVCenter, hint.label);
        x += labelWidth + 14;
    }
    // Hidden at zero, where the empty state speaks instead, and in the snippets scope, which shows
    // no cards here. A non-empty query turns "items" into "matches".
    if (model_.totalMatches() >= 1 && !(model_.filter() == PanelFilter::snippets())) {
        const QString count = countText(model_.totalMatches(), !model_.query().empty());
        painter.setFont(Fonts::system(11, QFont::Medium));
        painter.setPen(white(0.4));
        painter.drawText(bar, Qt::AlignRight | Qt::AlignVCenter, count);
    }
}

void NotchShelfView::mouseMoveEvent(QMouseEvent* event) {
    hover_ = event->position();
    update();
}

void NotchShelfView::leaveEvent(QEvent*) {
    hover_.reset();
    update();
}

void NotchShelfView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (auto button = PaintedButtons::at(*this, event->position()); button && button->press) {
        // The action is queued to run after this handler returns, since it may close or change the
        // shelf in the middle of the event. Tied to the view, the call is dropped if the view is
        // destroyed first.
        QMetaObject::invokeMethod(this, std::move(button->press), Qt::QueuedConnection);
    }
}

// The field shows only as the opening shelf fades in, and the shelf may get the keyboard before
// or after that: whichever comes last gives the field the keyboard, unless something in the
// shelf has it already.
void NotchShelfView::focusSearchField() {
    if (!searchField_->isVisible() || !window()->isActiveWindow()) {
        return;
    }
    const QWidget* current = QApplication::focusWidget();
    // Focus held by the view itself, by another window or by nothing may be taken. Focus on a
    // different widget in this shelf, such as one in the strip, is left alone.
    if (current == nullptr || current == this || current->window() != window()) {
        searchField_->setFocus(Qt::ActiveWindowFocusReason);
    }
}

bool NotchShelfView::event(QEvent* event) {
    // Carries on to the base class afterwards, which has its own work to do for activation. A
    // tooltip request is different: it is answered here and goes no further.
    if (event->type() == QEvent::WindowActivate) {
        focusSearchField();
    }
    if (event->type() == QEvent::ToolTip) {
        PaintedButtons::showToolTip(*this, *static_cast<QHelpEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

// Built anew at each call from the current opacity, filter and toast, so the result must not be
// kept. A button without a rectangle is left out, and the list is empty while the content is at or
// below the 0.3 threshold. Both Open and Open Panel lead to the same action.
std::vector<PaintedButton> NotchShelfView::buttons() const {
    std::vector<PaintedButton> shown;
    const auto add = [&](const std::optional<QRectF>& rect, const QString& name, const QString& toolTip,
                         const std::function<void()>& press) {
        if (rect) {
            shown.push_back({name, toolTip, *rect, press});
        }
    };
    add(settingsButton(), Tr::tr("Settings"), Tr::tr("Tavra Settings"), actions_.openSettings);
    add(openButton(), Tr::tr("Open"), Tr::tr("Open the full Tavra panel"), actions_.openPanel);
    add(emptyStateButton(), Tr::tr("Open Panel"), {}, actions_.openPanel);
    add(undoButton(), Tr::tr("Undo"), {}, actions_.undoDelete);
    return shown;
}

} // namespace orvel
