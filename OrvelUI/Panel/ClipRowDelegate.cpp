/*
 * Paints the rows of a clip list, gives their heights, and handles clicks and tooltips on buttons
 * that are painted, not widgets. The view's index is used as a position in the model's rows(), and
 * is checked against its size at each entry. placedButtons() is the source of button positions for
 * drawing and for hit tests. Hover and selection changes pass through restyle(), which compares
 * the last looks with the new ones and records fades; a timer repaints until they end. Texts that
 * depend on the time share a cached context, dropped when the rows change.
 */
#include "OrvelUI/Panel/ClipRowDelegate.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ClipTile.h"
#include "OrvelUI/Panel/SectionHeader.h"
#include "OrvelUI/Panel/SyntaxHighlighter.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAbstractItemView>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvel {
namespace {

using ui::Tr;

// paintClip(), placedButtons() and helpEvent() each work out positions from these values, so a
// change here moves both what is drawn and what reacts to the pointer.
constexpr int inset = 9;
constexpr int tileSide = 36;
constexpr int tileGap = 11;
constexpr int trailingSpacing = 6;
constexpr int minimumGap = 8;
constexpr int badgeSide = 12;
constexpr int quickPickWidth = 24;
constexpr double cornerRadius = 10;

struct Fonts3 {
    QFont title = Fonts::system(13.5, QFont::Medium);
    QFont excerpt = Fonts::system(12);
    QFont subtitle = Fonts::system(11.5);
    QFont badge = Fonts::system(10.5, QFont::DemiBold);
    QFont quickPick = Fonts::monospaced(11, QFont::Medium);
};

// Made at the first call and kept, so the fonts are not built again for each row. Being local to
// the function, they also wait until painting starts, when the application object that fonts need
// exists.
const Fonts3& fonts() {
    static const Fonts3 made;
    return made;
}

// Replaces the colour's own alpha; it does not multiply it.
QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(float(alpha));
    return colour;
}

std::string_view symbolOf(ClipRowDelegate::Button button) {
    switch (button) {
    case ClipRowDelegate::Button::ai: return "sparkles";
    case ClipRowDelegate::Button::preview: return "eye";
    case ClipRowDelegate::Button::copy: return "doc.on.doc";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // point out a button added later without a symbol.
    return "doc.on.doc";
}

// Names the key together with Ctrl. A character without a key code is shown alone.
QString keys(char key) {
    const auto code = KeyCodes::keyCodeForCharacter(std::string(1, key));
    return toQString(code ? KeyCodes::displayText(*code, KeyCodes::ctrlMask) : std::string(1, key));
}

// The letters are text for the tip and bind nothing; changing one here changes the wording alone.
QString helpOf(ClipRowDelegate::Button button) {
    switch (button) {
    case ClipRowDelegate::Button::ai: return Tr::tr("AI Actions (%1)").arg(keys('j'));
    case ClipRowDelegate::Button::preview: return Tr::tr("Quick Preview (%1)").arg(keys('y'));
    case ClipRowDelegate::Button::copy: return Tr::tr("Copy (%1). Double-click to paste.").arg(keys('c'));
    }
    return {};
}

// "in 9 minutes": the largest whole unit of the distance from now.
std::string relativeTime(Date when, Date now, std::string_view localeID) {
    // Positive for a time to come, negative for one that has passed.
    const double seconds = when.secondsSince(now);
    const double magnitude = std::abs(seconds);
    UDateRelativeUnit unit = UDAT_RELATIVE_SECONDS;
    double value = seconds;
    // The unit is chosen first and the value rounded after: 540 s is 9 minutes, 5400 s is 1.5
    // hours and reads as 2 hours, and 3599 s is still in minutes and reads as 60.
    if (magnitude >= 86400) {
        unit = UDAT_RELATIVE_DAYS;
        value = seconds / 86400;
    } else if (magnitude >= 3600) {
        unit = UDAT_RELATIVE_HOURS;
        value = seconds / 3600;
    } else if (magnitude >= 60) {
        unit = UDAT_RELATIVE_MINUTES;
        value = seconds / 60;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The id is copied into a string because ICU wants a terminated C string, which a string_view
    // does not promise.
    const icu::Locale locale = localeID.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(localeID).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::UnicodeString text;
    // The direction carries the sign, so the number is passed without it. A distance of zero
    // counts as lying ahead.
    const UDateDirection direction = value < 0 ? UDAT_DIRECTION_LAST : UDAT_DIRECTION_NEXT;
    formatter.format(std::round(std::abs(value)), direction, unit, text, status);
    std::string out;
    text.toUTF8String(out);
    // A failure while formatting gives an empty string, as a failure to make the formatter does
    // above.
    return U_SUCCESS(status) ? out : std::string();
}

// Owns only its tip. The symbol is a view of a string literal and the colour points at a theme
// entry, which is resolved when the badge is drawn. The rotation is in degrees, clockwise.
struct Badge {
    std::string_view symbol;
    const ThemeColor* colour;
    double rotation = 0;
    QString tip;
};

// Lists the badges from left to right; drawing and tooltips walk the list backwards, from the
// right edge, so the pin is outermost. A sensitive clip with an expiry shows the timer in place of
// the key. An expiry alone adds no badge.
std::vector<Badge> badgesOf(const ClipHeader& clip, const ClipRowFacts::Context& context) {
    std::vector<Badge> badges;
    if (clip.metadata.sensitiveKind) {
        //: %1 when, in words: "in 9 minutes".
        const QString tip =
            clip.expiresAt ? Tr::tr("Looks like a secret. Deleted %1")
                                 .arg(toQString(relativeTime(*clip.expiresAt, context.now, context.localeID)))
                           : Tr::tr("Looks like a secret");
        badges.push_back({clip.expiresAt ? "timer" : "key.fill", &Theme::warning, 0, tip});
    }
    if (clip.isProtected) {
        badges.push_back({"lock.shield", &Theme::textTertiary, 0, Tr::tr("Protected")});
    }
    if (clip.isPinned) {
        badges.push_back({"pin.fill", &Theme::accent, 35, Tr::tr("Pinned")});
    }
    return badges;
}

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void drawSymbol(QPainter& painter, const QRectF& box, std::string_view name, int side, const QColor& ink,
                double rotation = 0) {
    // The pixmap is requested for the device's pixel ratio and then drawn whole into a square of
    // `side` logical units, so its pixel count doesn't change its size on screen. The origin is
    // moved to the middle of the box first, which makes the rotation turn the symbol in place.
    const QPixmap pixmap = Symbols::pixmap(name, QSize(side, side), ink, painter.device()->devicePixelRatioF());
    painter.save();
    painter.translate(box.center());
    painter.rotate(rotation);
    painter.drawPixmap(QRectF(-side / 2.0, -side / 2.0, side, side), pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

// Up to two lines of the title; the last one shown is elided.
void drawTitle(QPainter& painter, const QRectF& box, const QString& text, int lines, Qt::TextElideMode elide) {
    const QFontMetricsF metrics(painter.font());
    if (lines <= 1) {
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, elide, box.width()));
        return;
    }
    // The layout is used only to find where the first line breaks at this width. One line is
    // created, between beginLayout() and endLayout() as Qt requires; whatever it doesn't take is
    // handled as a single second line.
    QTextLayout layout(text, painter.font());
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(box.width());
    layout.endLayout();
    // Trimming removes the space at the break, which would otherwise indent the second line.
    const QString head = text.left(first.textLength()).trimmed();
    const QString rest = text.mid(first.textLength()).trimmed();
    const double lineHeight = metrics.height();
    painter.drawText(QRectF(box.left(), box.top(), box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, head);
    // A title that fits on the first line leaves the second one empty; the text under it does not
    // move up.
    if (!rest.isEmpty()) {
        painter.drawText(QRectF(box.left(), box.top() + lineHeight, box.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(rest, elide, box.width()));
    }
}

ClipRowFacts::Context currentContext() {
    ClipRowFacts::Context context;
    // Taken once for each context, so rows painted at different moments still measure their ages
    // from the same time.
    context.now = Date::now();
    // Rows name a code language as the preview does ("Python", "C++"), never by its id.
    context.languageName = &SyntaxHighlighter::languageDisplayName;
    return context;
}

} // namespace

// The model is held by reference and has to outlive the delegate. The parent should be the item
// view: restyle() and the timer find the viewport to repaint through it, and with another kind of
// parent they request no repaint.
ClipRowDelegate::ClipRowDelegate(const PanelViewModel& model, PanelActions actions, const AssetStore* assets,
                                 QObject* parent)
    : QStyledItemDelegate(parent), model_(model), actions_(std::move(actions)), assets_(assets) {
    // Ages are measured again whenever the list changes, not at every paint.
    connect(&model_, &PanelViewModel::rowsChanged, this, [this] { context_.reset(); });
    clock_.start();
    // Without this first snapshot, the first restyle() would compare with an empty state and fade
    // in a selection that was there from the start.
    shown_ = looksNow();
    ticker_ = new QTimer(this);
    // About 60 steps a second. The timer runs only while there are fades.
    ticker_->setInterval(16);
    connect(ticker_, &QTimer::timeout, this, [this] {
        const qint64 now = clock_.elapsed();
        const auto prune = [now](std::unordered_map<std::int64_t, Fade>& fades) {
            bool running = false;
            for (auto it = fades.begin(); it != fades.end();) {
                if (now - it->second.startMs >= fadeMs) {
                    it = fades.erase(it); // settled: the row's state gives its look again
                } else {
                    running = true;
                    ++it;
                }
            }
            return running;
        };
        // Both maps are pruned before the test. Joined in one condition, the second call could be
        // skipped while the first map still had a running fade.
        const bool hovering = prune(hoverFades_);
        const bool buttons = prune(buttonFades_);
        if (!hovering && !buttons) {
            ticker_->stop();
        }
        // Also done on the tick that stops the timer, so the settled look is painted too and not
        // the last step before it.
        if (auto* view = qobject_cast<QAbstractItemView*>(this->parent())) {
            view->viewport()->update();
        }
    });
    // Both signals may come for one change of selection. The second call then finds no difference
    // and starts no fade.
    connect(&model_, &PanelViewModel::selectedIDChanged, this, &ClipRowDelegate::restyle);
    connect(&model_, &PanelViewModel::selectedIDsChanged, this, &ClipRowDelegate::restyle);
    connect(&model_, &PanelViewModel::rowButtonsChanged, this, [this] {
        // A new setting shows the new look at once.
        buttonFades_.clear();
        shown_ = looksNow();
    });
}

// Holds copies, so restyle() can still compare the old selection after the model has moved on.
ClipRowDelegate::Looks ClipRowDelegate::looksNow() const {
    return Looks{hoveredClip_, model_.selectedID(), model_.selectedIDs()};
}

// Answers for a given snapshot, so restyle() can ask about the state before and after. The button
// setting is read live for both, which is why a change of that setting clears the button fades.
// The focused row counts as selected.
bool ClipRowDelegate::showsButtonsIn(const Looks& looks, std::int64_t id) const {
    const bool focused = looks.focused == id;
    return ClipRowFacts::showsButtons(model_.rowButtons(), looks.hovered == id, focused || looks.selected.contains(id),
                                      focused);
}

// A row without an entry is settled and has the target level at once. While an entry exists, its
// own end value counts and `target` is not used.
double ClipRowDelegate::level(const std::unordered_map<std::int64_t, Fade>& fades, std::int64_t id,
                              double target) const {
    const auto found = fades.find(id);
    if (found == fades.end()) {
        return target;
    }
    const Fade& fade = found->second;
    // Clamped because a paint can come after the fade has ended but before the timer removes it.
    // The curve is quick at the start: halfway through a fade from 0 to 1, the level is already
    // 0.875.
    const double t = std::clamp(double(clock_.elapsed() - fade.startMs) / fadeMs, 0.0, 1.0);
    return fade.from + (fade.to - fade.from) * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

double ClipRowDelegate::hoverLevel(std::int64_t id) const {
    return level(hoverFades_, id, hoveredClip_ == id ? 1.0 : 0.0);
}

// Copies the whole selection through looksNow(), so paintClip() calls it only for a row whose
// buttons are fading.
double ClipRowDelegate::buttonsLevel(std::int64_t id) const {
    return level(buttonFades_, id, showsButtonsIn(looksNow(), id) ? 1.0 : 0.0);
}

// No value means that no clip is under the pointer. Repeated reports of the same clip stop here,
// without a repaint.
void ClipRowDelegate::setHoveredClip(std::optional<std::int64_t> id) {
    if (id == hoveredClip_) {
        return;
    }
    hoveredClip_ = id;
    restyle();
}

// Works out which rows look different from the last call and gives each a fade from its present
// level to the new one. shown_ is replaced right after being moved from, so its emptied state is
// never read.
void ClipRowDelegate::restyle() {
    const Looks before = std::move(shown_);
    shown_ = looksNow();
    // Reduce Motion switches at once; so does the hover fill when the buttons never show, as
    // nothing else of the row changes with it.
    const bool animate = !Appearance::current().reduceMotion();
    const bool hoverFades = animate && model_.rowButtons() != RowButtons::never;
    const qint64 now = clock_.elapsed();

    // A set, so a row with several roles is handled once: when the pointer goes from the focused
    // row 5 to row 6, the set is {5, 6}.
    std::set<std::int64_t> touched;
    for (const auto& id : {before.hovered, shown_.hovered, before.focused, shown_.focused}) {
        if (id) {
            touched.insert(*id);
        }
    }
    // A large change of the multi-selection (select all) switches at once.
    std::vector<std::int64_t> changed;
    // Needs both selections in ascending order. {1, 2, 3} and {2, 3, 4} give {1, 4}, the rows that
    // left or joined.
    std::ranges::set_symmetric_difference(before.selected, shown_.selected, std::back_inserter(changed));
    // Rows left out get no new fade. The hovered and focused ones were added above and can still
    // animate.
    if (changed.size() <= 16) {
        touched.insert(changed.begin(), changed.end());
    }
    bool started = false;
    for (const std::int64_t id : touched) {
        const double hoverWas = before.hovered == id ? 1 : 0;
        const double hoverIs = shown_.hovered == id ? 1 : 0;
        if (hoverWas != hoverIs) {
            if (hoverFades) {
                // Starting from the present level lets a fade turn round without a jump: if the
                // pointer leaves at 0.875, the new fade runs from 0.875 to 0.
                const double from = level(hoverFades_, id, hoverWas); // before the map makes an entry
                hoverFades_[id] = Fade{from, hoverIs, now};
                started = true;
            } else {
                // Removes a fade that may still be running, so the row takes its final look at the
                // next paint.
                hoverFades_.erase(id);
            }
        }
        const double buttonsWere = showsButtonsIn(before, id) ? 1 : 0;
        const double buttonsAre = showsButtonsIn(shown_, id) ? 1 : 0;
        if (buttonsWere != buttonsAre) {
            if (animate) {
                // Read before the assignment for the same reason as the hover level above: a new
                // map entry would be taken for a fade.
                const double from = level(buttonFades_, id, buttonsWere);
                buttonFades_[id] = Fade{from, buttonsAre, now};
                started = true;
            } else {
                buttonFades_.erase(id);
            }
        }
    }
    if (started && !ticker_->isActive()) {
        ticker_->start();
    }
    // Requested even when no fade began, because rows that switch at once need painting too. The
    // old and new rows can be far apart, so the whole viewport is updated.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent())) {
        view->viewport()->update();
    }
}

ClipRowFacts ClipRowDelegate::facts(const ClipHeader& clip) const {
    // Built at first need and kept until the rows change or another source is set.
    if (!context_) {
        context_ = contextSource_ ? contextSource_() : currentContext();
    }
    return ClipRowFacts::make(clip, model_.showExcerpts(), *context_, model_.quickPickNumber(clip.id));
}

// The old context is dropped, so the next row asks the new source. An empty function brings back
// the real clock.
void ClipRowDelegate::setContextSource(std::function<ClipRowFacts::Context()> source) {
    contextSource_ = std::move(source);
    context_.reset();
}

// No value means following the application's appearance. The new scheme shows at the next paint;
// none is requested here.
void ClipRowDelegate::setColorScheme(std::optional<ColorScheme> scheme) {
    scheme_ = scheme;
}

ColorScheme ClipRowDelegate::scheme() const {
    return scheme_ ? *scheme_ : Appearance::current().colorScheme();
}

// Hover comes from the view's own mouse-over flag here, while the fades follow the clip given to
// setHoveredClip(). The focused row is marked as selected even when the multi-selection doesn't
// hold it.
ClipRowDelegate::RowState ClipRowDelegate::state(const ClipHeader& clip, const QStyleOptionViewItem& option) const {
    RowState row;
    row.focused = model_.selectedID() == clip.id;
    row.selected = row.focused || model_.selectedIDs().contains(clip.id);
    row.hovered = option.state.testFlag(QStyle::State_MouseOver);
    row.quickPick = model_.quickPickNumber(clip.id);
    return row;
}

// Empty when the row's state hides the buttons, so a hidden button can't be hit. The caller passes
// the hover, because mouse events know that the pointer is here without the view's flag.
std::vector<ClipRowDelegate::ButtonSlot> ClipRowDelegate::buttonSlots(const ClipHeader& clip, const QRect& row,
                                                                       bool hovered) const {
    const bool focused = model_.selectedID() == clip.id;
    const bool selected = focused || model_.selectedIDs().contains(clip.id);
    if (!ClipRowFacts::showsButtons(model_.rowButtons(), hovered, selected, focused)) {
        return {};
    }
    return placedButtons(clip, row);
}

// Gives positions whether or not the buttons are due to show, which paintClip() needs while they
// fade out. An action that isn't set has no button, and a locked clip has no preview.
std::vector<ClipRowDelegate::ButtonSlot> ClipRowDelegate::placedButtons(const ClipHeader& clip, const QRect& row) const {
    const bool hasCopy = bool(actions_.copy);
    if (clip.isLocked && !hasCopy) {
        return {};
    }
    std::vector<Button> shown;
    if (actions_.openAI && isTextual(clip)) {
        shown.push_back(Button::ai);
    }
    if (!clip.isLocked && actions_.togglePreview) {
        shown.push_back(Button::preview);
    }
    if (hasCopy) {
        shown.push_back(Button::copy);
    }
    constexpr int side = RowIconButton::diameter;
    std::vector<ButtonSlot> placed;
    // QRect::right() is the last pixel inside, hence the 1: a row 400 wide from 0 gives 399 + 1 -
    // 9 = 391 as the edge of the last button.
    int right = row.right() + 1 - inset;
    const int top = row.top() + (row.height() - side) / 2;
    // Placed from the right but inserted at the front, so the result reads from left to right.
    // Callers take front() as the leftmost button.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        placed.insert(placed.begin(), ButtonSlot{*it, QRect(right - side, top, side, side)});
        right -= side + trailingSpacing;
    }
    return placed;
}

std::optional<ClipRowDelegate::Button> ClipRowDelegate::buttonAt(const ClipHeader& clip, const QRect& row,
                                                                 bool hovered, QPoint point) const {
    for (const ButtonSlot& slot : buttonSlots(clip, row, hovered)) {
        // The hit area is the round button, not its square.
        const QPointF centre = QRectF(slot.rect).center();
        const QPointF offset = QPointF(point) - centre;
        if (std::hypot(offset.x(), offset.y()) <= slot.rect.width() / 2.0) {
            return slot.button;
        }
    }
    return std::nullopt;
}

QSize ClipRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& rows = model_.rows();
    // The view may ask before the item has a rectangle, so a fixed width stands in.
    const int width = option.rect.width() > 0 ? option.rect.width() : 600;
    // A position past the rows, as when view and model are out of step for a moment, takes up no
    // space.
    if (index.row() < 0 || std::size_t(index.row()) >= rows.size()) {
        return {width, 0};
    }
    const ListRow& row = rows[std::size_t(index.row())];
    if (row.isHeader()) {
        return {width, int(SectionHeader::height())};
    }
    // Asked for every row whenever the rows change: the height alone, not the row's texts.
    return {width, int(ClipRowFacts::heightOf(*row.clipHeader(), model_.showExcerpts()))};
}

void ClipRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto& rows = model_.rows();
    if (index.row() < 0 || std::size_t(index.row()) >= rows.size()) {
        return;
    }
    const ListRow& row = rows[std::size_t(index.row())];
    if (const ListRow::Header* header = row.sectionHeader()) {
        SectionHeader::paint(*painter, option.rect, toQString(header->title), scheme());
        return;
    }
    // A picture decoded after this paint repaints the list; the row then draws whatever its clip
    // is by that time, so a picture never lands on a row reused for another clip.
    QPointer<QWidget> surface(const_cast<QWidget*>(option.widget));
    // The rows are drawn on the viewport, and updating the view itself would not repaint them. The
    // QPointer turns null when the widget is destroyed, so a picture that comes later does
    // nothing.
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        surface = view->viewport();
    }
    paintClip(*painter, option.rect, *row.clipHeader(), state(*row.clipHeader(), option), [surface] {
        if (surface) {
            surface->update();
        }
    });
}

// Draws one clip from the state it is given. Tile and trailing group are placed first, from the
// two ends, and `trailingLeft` moves left with each trailing part; the text then gets the width
// between them.
void ClipRowDelegate::paintClip(QPainter& painter, const QRect& rect, const ClipHeader& clip,
                                const RowState& row, const std::function<void()>& pictureArrived) const {
    if (!context_) {
        context_ = contextSource_ ? contextSource_() : currentContext();
    }
    const ColorScheme colours = scheme();
    const ClipRowFacts facts = ClipRowFacts::make(clip, model_.showExcerpts(), *context_, row.quickPick);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Background and ring by state.
    const QPainterPath shape = roundedPath(QRectF(rect), cornerRadius);
    // Selection replaces the hover fill. The focused row has the full colour, other selected rows
    // 0.6 of it.
    if (row.selected) {
        painter.fillPath(shape, withAlpha(Theme::accentSoft.resolve(colours), row.focused ? 1.0 : 0.6));
    } else if (const double hover = hoverFades_.contains(clip.id) ? hoverLevel(clip.id) : (row.hovered ? 1.0 : 0.0);
               hover > 0) {
        // While a fade runs for this clip its level sets the strength; otherwise the mouse-over
        // flag gives all or nothing.
        painter.fillPath(shape, withAlpha(Theme::surfaceMuted.resolve(colours), hover));
    }
    if (row.selected && row.focused) {
        painter.setPen(QPen(withAlpha(Theme::accent.resolve(colours), 0.35), 1));
        painter.setBrush(Qt::NoBrush);
        // A line one unit wide straddles its path, so the path is moved in by half a unit to keep
        // the ring sharp and inside the row. The radius shrinks by the same half to stay parallel
        // to the fill.
        painter.drawPath(roundedPath(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    }

    // The tile.
    const int tileTop = rect.top() + (rect.height() - tileSide) / 2;
    ClipTile{clip, assets_, double(tileSide), pictureArrived}.paint(painter, QPointF(rect.left() + inset, tileTop), colours);

    // The trailing group, laid out from the right edge.
    int trailingLeft = rect.right() + 1 - inset;
    const std::vector<ButtonSlot> placed = buttonSlots(clip, rect, row.hovered);
    // While the buttons and the number cross-fade, both are drawn at their levels.
    const bool fading = buttonFades_.contains(clip.id);
    const double buttons = fading ? buttonsLevel(clip.id) : (placed.empty() ? 0.0 : 1.0);
    // When the buttons fade out, `placed` is already empty although they are still visible, so
    // their positions come from placedButtons(), which doesn't look at the state.
    const std::vector<ButtonSlot> drawn = fading ? placedButtons(clip, rect) : placed;
    if (buttons > 0 && !drawn.empty()) {
        painter.setOpacity(buttons);
        for (const ButtonSlot& slot : drawn) {
            // The remembered button stays set after the pointer has left the row, so the hover
            // flag and the clip id have to agree before it is lit.
            const bool hot = row.hovered && hoverClip_ == clip.id && hoverButton_ == slot.button;
            const QRectF circle(slot.rect);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hot ? Theme::surfacePressed.resolve(colours) : Theme::surface.resolve(colours));
            painter.drawEllipse(circle);
            painter.setPen(QPen(Theme::hairline.resolve(colours), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
            drawSymbol(painter, circle, symbolOf(slot.button), 12,
                       (hot ? Theme::textPrimary : Theme::textSecondary).resolve(colours));
        }
        painter.setOpacity(1);
    }
    // The number takes the opposite level: with the buttons at 0.875 it is drawn at 0.125.
    if (row.quickPick && buttons < 1) {
        painter.setOpacity(1 - buttons);
        painter.setFont(fonts().quickPick);
        const QString text = toQString(quickPickKeys(*row.quickPick));
        // The column is at least 24 wide and grows when the shortcut text needs more.
        const int width = std::max(quickPickWidth, QFontMetrics(fonts().quickPick).horizontalAdvance(text));
        const QRect box(trailingLeft - width, rect.top(), width, rect.height());
        painter.setPen(Theme::textTertiary.resolve(colours));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
        painter.setOpacity(1);
        if (placed.empty()) {
            trailingLeft = box.left();
        }
    }
    // Text space follows the final state and not the fade, so the title is cut anew once at the
    // start and doesn't shift with each step.
    if (!placed.empty()) {
        trailingLeft = placed.front().rect.left();
    }
    const std::vector<Badge> badges = badgesOf(clip, *context_);
    for (auto it = badges.rbegin(); it != badges.rend(); ++it) {
        // The gap is added only when something stands to the right. In a row 400 wide without
        // buttons or number, the first badge covers 379 to 391 and the next 361 to 373.
        if (trailingLeft < rect.right() + 1 - inset) {
            trailingLeft -= trailingSpacing;
        }
        const QRectF box(trailingLeft - badgeSide, rect.top() + (rect.height() - badgeSide) / 2.0, badgeSide, badgeSide);
        drawSymbol(painter, box, it->symbol, 10, it->colour->resolve(colours), it->rotation);
        trailingLeft -= badgeSide;
    }

    // The text stack, centred vertically between the tile and the trailing group.
    const int textLeft = rect.left() + inset + tileSide + tileGap;
    // Held at zero for very narrow rows. In a row 400 wide with nothing trailing, the text starts
    // at 9 + 36 + 11 = 56 and has 391 - 8 - 56 = 327.
    const int textWidth = std::max(0, trailingLeft - minimumGap - textLeft);
    const QFontMetricsF titleMetrics(fonts().title);
    const QFontMetricsF excerptMetrics(fonts().excerpt);
    const QFontMetricsF subtitleMetrics(fonts().subtitle);
    const int titleLines = facts.showsExcerpt && facts.titleWraps && !clip.isLocked ? 2 : 1;
    const double titleHeight = titleMetrics.height() * titleLines;
    const bool excerptLine = facts.showsExcerptLine && clip.excerpt && !clip.isLocked;
    // The gaps of 2 counted here are the same ones added to y below; they have to change together,
    // or the stack is no longer centred.
    const double stackHeight = titleHeight + (excerptLine ? 2 + excerptMetrics.height() : 0) + 2 + subtitleMetrics.height();
    double y = rect.top() + (rect.height() - stackHeight) / 2;

    if (clip.isLocked) {
        painter.setFont(fonts().title);
        painter.setPen(Theme::textSecondary.resolve(colours));
        const QString locked = toQString(facts.lockedTitle);
        const double lockedWidth = titleMetrics.horizontalAdvance(locked);
        painter.drawText(QRectF(textLeft, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, locked);
        // The placeholder bar, its edge softened in place of a blur.
        const QRectF bar(textLeft + lockedWidth + 6, y + (titleHeight - 9) / 2, 90, 9);
        // The bar is left out when it doesn't fit whole, so it can't run under the badges or
        // buttons.
        if (bar.right() <= textLeft + textWidth) {
            const QColor fill = Theme::surfacePressed.resolve(colours);
            painter.setPen(Qt::NoPen);
            painter.fillPath(roundedPath(bar.adjusted(-1, -1, 1, 1), 4), withAlpha(fill, 0.45));
            painter.fillPath(roundedPath(bar.adjusted(0.5, 0.5, -0.5, -0.5), 3), fill);
        }
    } else {
        painter.setFont(fonts().title);
        painter.setPen(Theme::textPrimary.resolve(colours));
        QString title = toQString(facts.displayTitle);
        // drawText() would break at a newline and put the rest outside the single line.
        if (titleLines == 1) {
            title.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        // File titles are cut in the middle, which keeps the end of the name, with its extension,
        // readable.
        drawTitle(painter, QRectF(textLeft, y, textWidth, titleHeight), title, titleLines,
                  clip.kind == ClipKind::file ? Qt::ElideMiddle : Qt::ElideRight);
    }
    y += titleHeight + 2;

    if (excerptLine) {
        painter.setFont(fonts().excerpt);
        painter.setPen(Theme::textSecondary.resolve(colours));
        // Turns runs of spaces and line breaks into single spaces, so the excerpt stays on its one
        // line.
        QString excerpt = toQString(*clip.excerpt).simplified();
        painter.drawText(QRectF(textLeft, y, textWidth, excerptMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         excerptMetrics.elidedText(excerpt, Qt::ElideRight, textWidth));
        y += excerptMetrics.height() + 2;
    }

    // Subtitle, then the more badge beside it.
    double badgeWidth = 0;
    const QFontMetricsF badgeMetrics(fonts().badge);
    if (facts.moreBadge) {
        badgeWidth = badgeMetrics.horizontalAdvance(toQString(*facts.moreBadge)) + 12;
    }
    // Keeps room for the badge before the subtitle is cut. A badge text of 20 makes a capsule of
    // 32, and with the gap of 6 a text width of 327 leaves 289.
    const double subtitleRoom = std::max(0.0, textWidth - (badgeWidth > 0 ? badgeWidth + 6 : 0));
    painter.setFont(fonts().subtitle);
    painter.setPen(Theme::textTertiary.resolve(colours));
    const QString subtitle = subtitleMetrics.elidedText(toQString(facts.subtitle), Qt::ElideRight, subtitleRoom);
    const double subtitleWidth = subtitleMetrics.horizontalAdvance(subtitle);
    const QRectF subtitleBox(textLeft, y, subtitleRoom, subtitleMetrics.height());
    painter.drawText(subtitleBox, Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    if (facts.moreBadge) {
        const double height = badgeMetrics.height() + 3;
        // Placed after the subtitle as drawn, so a short one has the capsule right beside it. A
        // subtitle that fills its room puts the end of the capsule at the edge of the text width.
        const QRectF capsule(textLeft + subtitleWidth + 6, subtitleBox.center().y() - height / 2, badgeWidth, height);
        painter.setPen(Qt::NoPen);
        painter.fillPath(roundedPath(capsule, height / 2), Theme::accentSoft.resolve(colours));
        painter.setFont(fonts().badge);
        painter.setPen(Theme::accent.resolve(colours));
        painter.drawText(capsule, Qt::AlignCenter, toQString(*facts.moreBadge));
    }
    painter.restore();
}

// Turns mouse events into button clicks: a press remembers the button and the row, and a release
// on the same button runs its action. Returning true keeps the event from the view; false leaves
// selecting, dragging and double-clicking to it.
bool ClipRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    const auto& rows = model_.rows();
    if (index.row() < 0 || std::size_t(index.row()) >= rows.size() || !rows[std::size_t(index.row())].clipHeader()) {
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    const ClipHeader clip = *rows[std::size_t(index.row())].clipHeader();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Hover is passed as true because a move inside the row means that the pointer is over it,
        // even if the view's flag isn't set yet.
        const auto button = buttonAt(clip, option.rect, true, mouse->position().toPoint());
        // Repaints only when the lit button changes or the pointer enters another row, not for
        // every move.
        if (button != hoverButton_ || hoverClip_ != clip.id) {
            hoverButton_ = button;
            hoverClip_ = clip.id;
            if (auto* view = qobject_cast<QAbstractItemView*>(parent())) {
                view->viewport()->update(option.rect);
            }
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const auto button = buttonAt(clip, option.rect, hovered, mouse->position().toPoint());
        // Stored even when the press missed the buttons, which clears an earlier one and lets the
        // next release go to the view.
        pressedButton_ = button;
        pressedIndex_ = index;
        // A press on a button neither selects the row nor, doubled, pastes it.
        return button.has_value();
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Taken and cleared in one step, before any return, so a press counts for one release at
        // most.
        const auto pressed = std::exchange(pressedButton_, std::nullopt);
        // The persistent index follows its row when others are inserted or removed, and turns
        // invalid if the row itself goes. The release then matches nothing and runs no action.
        if (!pressed || QPersistentModelIndex(index) != pressedIndex_) {
            return false;
        }
        // Letting go elsewhere cancels the click. The release is still consumed, because its press
        // was.
        if (buttonAt(clip, option.rect, hovered, mouse->position().toPoint()) == pressed) {
            run(*pressed, clip);
        }
        return true;
    }
    default: return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

// Picks the action and runs it from the event loop, after the mouse handling has returned. It gets
// its own copy of the clip, so it doesn't depend on the row still being there. The queued call is
// dropped if the delegate is destroyed first.
void ClipRowDelegate::run(Button button, const ClipHeader& clip) {
    PanelActions::ClipAction action;
    switch (button) {
    case Button::ai: action = actions_.openAI; break;
    case Button::preview: action = actions_.togglePreview; break;
    case Button::copy: action = actions_.copy; break;
    }
    if (!action) {
        return;
    }
    // The action may refresh the list, and with it the row under this click.
    QMetaObject::invokeMethod(this, [action = std::move(action), clip] { action(clip); }, Qt::QueuedConnection);
}

// Looks for a button under the pointer first, then for a badge. Headers and positions outside the
// rows go to the base class.
bool ClipRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const auto& rows = model_.rows();
    if (!event || event->type() != QEvent::ToolTip || index.row() < 0 || std::size_t(index.row()) >= rows.size() ||
        !rows[std::size_t(index.row())].clipHeader()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const ClipHeader& clip = *rows[std::size_t(index.row())].clipHeader();
    if (const auto button = buttonAt(clip, option.rect, true, event->pos())) {
        QToolTip::showText(event->globalPos(), helpOf(*button), view);
        return true;
    }
    if (!context_) {
        context_ = contextSource_ ? contextSource_() : currentContext();
    }
    // Badges sit left of the buttons or the number; a tooltip for the badge under the pointer.
    const std::vector<Badge> badges = badgesOf(clip, *context_);
    int left = option.rect.right() + 1 - inset;
    const auto placed = buttonSlots(clip, option.rect, option.state.testFlag(QStyle::State_MouseOver));
    // Buttons take precedence over the number, as they do in paintClip().
    if (!placed.empty()) {
        left = placed.front().rect.left();
    } else if (model_.quickPickNumber(clip.id)) {
        left -= quickPickWidth;
    }
    for (auto it = badges.rbegin(); it != badges.rend(); ++it) {
        left -= trailingSpacing;
        // The whole height of the row counts, so pointing above or below the small symbol also
        // brings up its tip.
        const QRect box(left - badgeSide, option.rect.top(), badgeSide, option.rect.height());
        if (box.contains(event->pos()) && !it->tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), it->tip, view);
            return true;
        }
        left -= badgeSide;
    }
    // Takes away a tip left from another part of the row. Returning true keeps the base class from
    // showing one of its own.
    QToolTip::hideText();
    return true;
}

} // namespace orvel
