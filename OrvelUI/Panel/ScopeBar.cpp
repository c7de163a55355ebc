/*
 * Lays out, paints and handles input for a row of capsule chips that stands for the panel model's
 * scopes, and exposes them to assistive technology. No chip list is stored: chips() rebuilds the
 * layout from the model on every call, and painting, hit testing, sizing and the accessible
 * elements all read it. A chip index therefore only means something until the scopes or the filter
 * change. A click or an accessible press goes through choose() to the model's filter, and the
 * model's filterChanged signal comes back to start the highlight's glide. Two animations drive the
 * look, one for hover fades and one for the glide, and paintEvent() only reads their progress.
 */
#include "OrvelUI/Panel/ScopeBar.h"

#include "OrvelCore/Base/Date.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/PanelDrag.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/MenuEntries.h"
#include "OrvelUI/Shared/Motion.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDragEnterEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

// The same pair feeds both springSettlingTime(), which sets the glide's duration, and
// springProgress(), which sets its position; changed in one place only, the glide would be cut
// short or idle at its end.
constexpr double springResponse = 0.32;
constexpr double springDamping = 0.8;
constexpr int hoverFadeMs = 120;
constexpr double titleEntryScale = 0.85;

// chips() measures titles with this font and paintEvent() draws with it, so both must keep using
// it or the active chip's width stops fitting its title. It is built on first use because a QFont
// needs the application object.
const QFont& titleFont() {
    static const QFont font = Fonts::system(12, QFont::DemiBold);
    return font;
}

// The radius is half the height, so the ends are semicircles: 12 for a chip 24 high. chipAt() uses
// the same path for hit testing, which keeps the clickable shape equal to the painted one.
QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// t is not clamped, so a progress above 1 carries the result past `to`. From x = 3 to x = 31, t =
// 0.5 gives 17.
QRectF lerp(const QRectF& from, const QRectF& to, double t) {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return {mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
            mix(from.height(), to.height())};
}

// Alpha is interpolated along with the colour channels, so inks of different opacity blend too. t
// should stay within 0 to 1, as hoverLevel() does.
QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// One chip for assistive technology: a page tab named by its title, selected while it is the
// scope, pressed to choose it. The chips are painted, not widgets, so each is an element of
// the bar's own accessible interface.
class ScopeChipAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps the position rather than a copy of the chip, so each query answers for whichever chip
    // stands there now.
    ScopeChipAccessible(ScopeBar* bar, std::size_t index) : bar_(bar), index_(index) {}

    // False once the bar is gone or the row has become shorter than this index; true again if the
    // row grows back, since the element itself is kept.
    bool isValid() const override { return bar_ && index_ < bar_->chips().size(); }
    // A painted chip has no QObject, so Qt cannot tie this interface's lifetime to one;
    // ScopeBarAccessible registers and deletes it by id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return bar_ ? QAccessible::queryAccessibleInterface(bar_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) {
            return {};
        }
        const ScopeBar::Chip chip = bar_->chips()[index_];
        // The name is the title even for an inactive chip, which shows only its icon on screen.
        return t == QAccessible::Name ? chip.title : t == QAccessible::Description ? chip.toolTip() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // Accessible rectangles are in screen coordinates, while the chip's is local to the bar.
        const QRect local = bar_->chips()[index_].rect.toAlignedRect();
        return QRect(bar_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool active = bar_->chips()[index_].isActive;
        state.selectable = true;
        state.selected = active;
        state.checkable = true;
        state.checked = active;
        return state;
    }
    // Qt finds doAction() only through this cast. The static_cast matters: with two base classes
    // the action part lies at another address than the object, and a void pointer cannot be
    // adjusted later.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) {
            // Takes the same route as a mouse click, so the filter change and the glide follow in
            // the same way.
            bar_->choose(index_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Clears itself when the bar is destroyed, which turns isValid() false instead of leaving a
    // dangling pointer.
    QPointer<ScopeBar> bar_;
    std::size_t index_;
};

// The bar as a tab list of its chips.
class ScopeBarAccessible final : public QAccessibleWidget {
public:
    explicit ScopeBarAccessible(ScopeBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~ScopeBarAccessible() override {
        // The chip interfaces belong to no QObject that would take them along, so they are
        // released here by id.
        for (const QAccessible::Id id : children_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    // Counts the chips as they are now, which can be fewer than the elements held in children_.
    int childCount() const override { return int(bar()->chips().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        // Elements are made on demand and in order, so that position in children_ equals chip
        // index: asking for index 2 first makes 0, 1 and 2. They are not dropped when the row
        // shrinks, so an index keeps its interface and id.
        while (children_.size() <= std::size_t(index)) {
            children_.push_back(QAccessible::registerAccessibleInterface(
                new ScopeChipAccessible(bar(), children_.size())));
        }
        return QAccessible::accessibleInterface(children_[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < children_.size(); ++i) {
            if (QAccessible::accessibleInterface(children_[i]) == child) {
                // An element left over from a longer row is still found in children_, but it is no
                // longer a child, hence -1.
                return int(i) < childCount() ? int(i) : -1;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates. Gaps between chips and the Collections button
        // give no child.
        const auto chip = bar()->chipAt(bar()->mapFromGlobal(QPoint(x, y)));
        return chip ? child(int(*chip)) : nullptr;
    }

private:
    ScopeBar* bar() const { return static_cast<ScopeBar*>(widget()); }
    mutable std::vector<QAccessible::Id> children_;
};

QAccessibleInterface* scopeBarAccessible(const QString& className, QObject* object) {
    // Qt passes the meta-object's class name, namespace included, so renaming the class or its
    // namespace must be matched here. The name check is also what justifies the static_cast below;
    // returning null leaves other objects to other factories.
    if (className == QLatin1String("orvel::ScopeBar") && object && object->isWidgetType()) {
        return new ScopeBarAccessible(static_cast<ScopeBar*>(object));
    }
    return nullptr;
}

} // namespace

QString ScopeBar::Chip::toolTip() const {
    return isActive ? Tr::tr("%1 · Tab for the next").arg(title) : title;
}

// `clock` is kept by reference, so one passed in must outlive the bar, as must the model.
ScopeBar::ScopeBar(PanelViewModel& model, const Clock* clock, QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock ? *clock : Clock::system()) {
    // Before anything makes the bar's accessible interface, which is then kept.
    static const bool factoryInstalled = [] {
        // The static initialiser runs once per process, so further bars do not install the factory
        // again.
        QAccessible::installFactory(scopeBarAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setAccessibleName(Tr::tr("Scopes"));
    // Without tracking, move events arrive only while a button is held and hovering would show
    // nothing.
    setMouseTracking(true);
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hoverFade_ = new QVariantAnimation(this);
    hoverFade_->setStartValue(0.0);
    hoverFade_->setEndValue(1.0);
    hoverFade_->setDuration(hoverFadeMs);
    hoverFade_->setEasingCurve(QEasingCurve::OutCubic);
    // One progress serves both directions: the entered chip reads it as it is and the left chip as
    // its complement, see hoverLevel().
    connect(hoverFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverProgress_ = value.toDouble();
        update();
    });
    // Runs only when the fade reaches its end. stop() midway does not emit finished, so code that
    // stops the fade has to set these fields itself.
    connect(hoverFade_, &QVariantAnimation::finished, this, [this] {
        hoverLeaving_.reset();
        hoverProgress_ = 1;
        update();
    });
    glide_ = new QVariantAnimation(this);
    glide_->setStartValue(0.0);
    glide_->setEndValue(1.0);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The animation's value is only linear time from 0 to 1; it is turned back into seconds
        // for the spring, which gives the motion its shape. With a duration of 500 ms, a value of
        // 0.5 means 0.25 s.
        const double seconds = value.toDouble() * glide_->duration() / 1000.0;
        highlightProgress_ = Motions::springProgress(springResponse, springDamping, seconds);
        update();
    });
    connect(glide_, &QVariantAnimation::finished, this, [this] {
        // Without a starting frame the highlight is drawn exactly on the active chip, whatever
        // value the spring ended on.
        highlightFrom_.reset();
        highlightProgress_ = 1;
        update();
    });
    connect(&model_, &PanelViewModel::filterChanged, this, &ScopeBar::filterChanged);
    // Since the chips are recomputed on each use, new results or collections need no more than a
    // fresh size and a repaint.
    const auto relayout = [this] {
        updateGeometry();
        update();
    };
    connect(&model_, &PanelViewModel::resultsChanged, this, relayout);
    connect(&model_.library(), &ClipLibrary::collectionsChanged, this, relayout);
    // Remembers where the highlight starts out, so that the first filter change already has a
    // frame to glide from.
    for (const Chip& chip : chips()) {
        if (chip.isActive) {
            lastActiveRect_ = chip.rect;
        }
    }
}

ScopeBar::~ScopeBar() = default;

void ScopeBar::setColorScheme(std::optional<ColorScheme> scheme) {
    scheme_ = scheme;
    update();
}

ColorScheme ScopeBar::scheme() const {
    return scheme_ ? *scheme_ : Appearance::current().colorScheme();
}

std::vector<ScopeBar::Chip> ScopeBar::chips() const {
    std::vector<Chip> made;
    const PanelFilter& current = model_.filter();
    const auto add = [&](const PanelFilter& scope) {
        made.push_back(Chip{scope, std::string(scope.symbol()), QString::fromStdString(model_.title(scope)),
                            scope == current, {}});
    };
    // Collections are left out here and reached through the menu; only the one that is the current
    // filter gets a chip, appended after the others.
    for (const PanelFilter& scope : model_.scopes()) {
        if (scope.filterCase() != PanelFilter::Case::collection) {
            add(scope);
        }
    }
    if (current.filterCase() == PanelFilter::Case::collection) {
        add(current);
    }
    const QFontMetricsF metrics(titleFont());
    // Lays the chips out from left to right. If the first is active and its title measures 40.2,
    // its width is ceil(18 + 12 + 5 + 40.2) = 76 and the next chip starts at 3 + 76 + 2 = 81. An
    // inactive chip takes 26.
    double x = padding;
    for (Chip& chip : made) {
        double width = chipWidth;
        if (chip.isActive) {
            // Must equal the icon size used in paintEvent(), or the title no longer fits the width
            // reserved here.
            const double icon = 12;
            width = std::max(chipWidth, std::ceil(activePadding * 2 + icon + iconTitleGap + metrics.horizontalAdvance(chip.title)));
        }
        chip.rect = QRectF(x, padding, width, chipHeight);
        x += width + spacing;
    }
    return made;
}

QRectF ScopeBar::collectionsButtonRect() const {
    bool any = false;
    for (const PanelFilter& scope : model_.scopes()) {
        any = any || scope.filterCase() == PanelFilter::Case::collection;
    }
    if (!any) {
        return {};
    }
    const std::vector<Chip> laid = chips();
    // The button takes the slot a further chip would have, so it moves whenever the active title
    // changes the row's width.
    const double x = laid.empty() ? padding : laid.back().rect.right() + spacing;
    return {x, padding, chipWidth, chipHeight};
}

std::optional<std::size_t> ScopeBar::chipAt(QPointF point) const {
    const std::vector<Chip> laid = chips();
    for (std::size_t i = 0; i < laid.size(); ++i) {
        // The hit area is the capsule.
        if (capsule(laid[i].rect).contains(point)) {
            return i;
        }
    }
    return std::nullopt;
}

// With a last chip ending at 57, the button spans 59 to 85 and the width is 88; without
// collections it would be 60. The height is 24 + 6 = 30.
QSize ScopeBar::sizeHint() const {
    const std::vector<Chip> laid = chips();
    double right = laid.empty() ? padding : laid.back().rect.right();
    if (const QRectF button = collectionsButtonRect(); !button.isEmpty()) {
        right = button.right();
    }
    return {int(std::ceil(right + padding)), int(chipHeight + 2 * padding)};
}

void ScopeBar::filterChanged() {
    QRectF active;
    for (const Chip& chip : chips()) {
        if (chip.isActive) {
            active = chip.rect;
        }
    }
    const bool reduce = Appearance::current().reduceMotion();
    // Glides only when there is a real move to show: both frames are known, they differ, and
    // motion is not reduced.
    if (!reduce && !lastActiveRect_.isEmpty() && !active.isEmpty() && active != lastActiveRect_) {
        // When a glide is interrupted, the new one starts from the frame shown at this moment, so
        // the highlight does not jump. lastActiveRect_ must still hold the old target here, which
        // is why it is updated only afterwards.
        highlightFrom_ = glide_->state() == QAbstractAnimation::Running && highlightFrom_
                             ? lerp(*highlightFrom_, lastActiveRect_, highlightProgress_)
                             : lastActiveRect_;
        highlightProgress_ = 0;
        // start() does nothing on a running animation, so it has to be stopped first to begin
        // again from zero.
        glide_->stop();
        glide_->setDuration(int(std::lround(Motions::springSettlingTime(springResponse, springDamping) * 1000)));
        glide_->start();
    }
    lastActiveRect_ = active;
    // The hover indexes belong to the old layout, where another chip may have stood at the same
    // position. Hovering resumes with the next mouse move.
    hoverFade_->stop();
    hover_.reset();
    hoverLeaving_.reset();
    hoverProgress_ = 1;
    updateGeometry();
    update();
}

void ScopeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme colours = scheme();
    const QSize size = sizeHint();
    const QRectF row(0, 0, size.width(), size.height());
    // The second capsule is inset by half a point, so the first stays visible around it as a thin
    // border.
    painter.fillPath(capsule(row), Theme::hairline.resolve(colours));
    painter.fillPath(capsule(row.adjusted(0.5, 0.5, -0.5, -0.5)), Theme::surfaceMuted.resolve(colours));

    const std::vector<Chip> laid = chips();
    // All fills are painted before any icon or title, so the gliding highlight passes beneath the
    // icons of the chips it crosses.
    for (std::size_t i = 0; i < laid.size(); ++i) {
        const Chip& chip = laid[i];
        const double hovered = hoverLevel(i);
        if (chip.isActive) {
            // The end point is the chip's current frame, so a relayout during the glide redirects
            // the highlight to the new place.
            const QRectF frame = highlightFrom_ ? lerp(*highlightFrom_, chip.rect, highlightProgress_) : chip.rect;
            // The raised capsule with its small shadow half a point below.
            painter.fillPath(capsule(frame.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5)), QColor(0, 0, 0, 18));
            painter.fillPath(capsule(frame.translated(0, 0.5)), QColor(0, 0, 0, 31));
            painter.fillPath(capsule(frame), Theme::surfaceRaised.resolve(colours));
        } else if (hovered > 0) {
            QColor fill = Theme::surfacePressed.resolve(colours);
            // Scales the colour's own alpha instead of replacing it, so a translucent theme colour
            // stays translucent at full hover.
            fill.setAlphaF(fill.alphaF() * float(hovered));
            painter.fillPath(capsule(chip.rect), fill);
        }
    }
    for (std::size_t i = 0; i < laid.size(); ++i) {
        const Chip& chip = laid[i];
        const QColor ink = mixed(Theme::textTertiary.resolve(colours), Theme::textPrimary.resolve(colours),
                                 chip.isActive ? 1.0 : hoverLevel(i));
        constexpr int icon = 12;
        double iconLeft = chip.rect.center().x() - icon / 2.0;
        if (chip.isActive) {
            // Icon, gap and title are centred as one block. With the title measuring 40.2 the
            // block is 57.2 wide in a chip of 76, so the icon starts 9.4 from the edge.
            const double content = icon + iconTitleGap + QFontMetricsF(titleFont()).horizontalAdvance(chip.title);
            iconLeft = chip.rect.center().x() - content / 2;
        }
        const QRectF iconRect(iconLeft, chip.rect.center().y() - icon / 2.0, icon, icon);
        painter.drawPixmap(iconRect.toRect(), Symbols::pixmap(chip.symbol, QSize(icon, icon), ink, devicePixelRatioF()));
        if (chip.isActive) {
            // The title enters with the highlight: scaled up from its leading edge as it fades in.
            const double entry = highlightFrom_ ? std::clamp(highlightProgress_, 0.0, 1.0) : 1.0;
            // Grows from 0.85 to 1 with the entry: halfway through it is 0.925.
            const double scale = titleEntryScale + (1 - titleEntryScale) * entry;
            const QPointF anchor(iconRect.right() + iconTitleGap, chip.rect.center().y());
            painter.save();
            painter.setOpacity(entry);
            // Moving the origin to the title's leading edge before scaling keeps that edge in
            // place while the text grows to the right.
            painter.translate(anchor);
            painter.scale(scale, scale);
            painter.setFont(titleFont());
            painter.setPen(ink);
            // The very wide rectangle keeps the title from being cut while it is laid out, and
            // starting half a height above the origin centres it on the icon's line.
            painter.drawText(QRectF(0, -chip.rect.height() / 2, 10'000, chip.rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, chip.title);
            // Resets opacity and transform, which would otherwise carry over to the chips and the
            // button drawn after this one.
            painter.restore();
        }
    }
    if (const QRectF button = collectionsButtonRect(); !button.isEmpty()) {
        constexpr int icon = 12;
        const QRectF iconRect(button.center().x() - icon / 2.0, button.center().y() - icon / 2.0, icon, icon);
        painter.drawPixmap(iconRect.toRect(),
                           Symbols::pixmap("folder", QSize(icon, icon), Theme::textSecondary.resolve(colours),
                                           devicePixelRatioF()));
    }
}

// The first match wins: a drop target is fully lit whatever the fade is doing. At a progress of
// 0.25 the entered chip is at 0.25 and the left one at 0.75. An empty optional equals no index.
double ScopeBar::hoverLevel(std::size_t chip) const {
    if (dropTarget_ == chip) {
        return 1;
    }
    if (hover_ == chip) {
        return hoverProgress_;
    }
    return hoverLeaving_ == chip ? 1 - hoverProgress_ : 0;
}

// The pointer entering or leaving a chip eases its look in or out over 0.12 s.
void ScopeBar::setHover(std::optional<std::size_t> chip) {
    // Moves within one chip end here; otherwise each of them would restart the fade.
    if (chip == hover_) {
        return;
    }
    hoverFade_->stop();
    // Only one chip can be fading out. If the pointer moves on before a fade ends, the chip that
    // was still leaving drops to 0 at once.
    hoverLeaving_ = hover_;
    hover_ = chip;
    if (Appearance::current().reduceMotion()) {
        hoverLeaving_.reset();
        hoverProgress_ = 1;
    } else {
        hoverProgress_ = 0;
        hoverFade_->start();
    }
    update();
}

void ScopeBar::choose(std::size_t chip) {
    const std::vector<Chip> laid = chips();
    // An index from an earlier, longer layout is ignored.
    if (chip < laid.size()) {
        model_.setFilter(laid[chip].scope);
    }
}

void ScopeBar::mouseMoveEvent(QMouseEvent* event) {
    setHover(chipAt(event->position()));
}

void ScopeBar::leaveEvent(QEvent*) {
    setHover(std::nullopt);
}

void ScopeBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Only remembers the chip; the choice is made on release, so moving off the chip before
    // letting go cancels it.
    pressed_ = chipAt(event->position());
    if (!pressed_ && collectionsButtonRect().contains(event->position())) {
        // The menu may change the scope, which rebuilds the bar: run it after this event.
        QPointer<ScopeBar> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self) {
                return;
            }
            // Built when it opens, so its entries and tick match the model at that time. exec()
            // blocks until the menu closes, and the menu is destroyed after that.
            const std::unique_ptr<QMenu> menu = self->collectionsMenu();
            const QRectF button = self->collectionsButtonRect();
            menu->exec(self->mapToGlobal(button.bottomLeft().toPoint()));
        }, Qt::QueuedConnection);
    }
}

void ScopeBar::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before any early return, so an abandoned press cannot combine with a later release.
    // Pressing chip 1 and releasing over chip 2 does nothing.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed || chipAt(event->position()) != pressed) {
        return;
    }
    choose(*pressed);
}

std::unique_ptr<QMenu> ScopeBar::collectionsMenu() {
    // The bar is the parent, but the caller owns the menu through the returned pointer; deleting
    // it detaches it from the bar.
    auto menu = std::make_unique<QMenu>(this);
    MenuEntries::style(*menu);
    QPointer<PanelViewModel> model(&model_);
    for (const PanelFilter& scope : model_.scopes()) {
        if (scope.filterCase() != PanelFilter::Case::collection) {
            continue;
        }
        QAction* item = menu->addAction(MenuEntries::text(model_.title(scope)));
        item->setCheckable(true);
        item->setChecked(model_.filter() == scope);
        // Each entry keeps its own copy of the scope, and the filter is compared when the entry is
        // triggered, not when the menu was built.
        connect(item, &QAction::triggered, this, [model, scope] {
            if (model) {
                // The ticked collection goes back to All.
                model->setFilter(model->filter() == scope ? PanelFilter::all() : scope);
            }
        });
    }
    return menu;
}

bool ScopeBar::event(QEvent* event) {
    // Handled here because the text depends on the position under the pointer; returning true
    // keeps QWidget from applying its own single tooltip.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const std::vector<Chip> laid = chips();
        if (const auto chip = chipAt(help->pos())) {
            QToolTip::showText(help->globalPos(), laid[*chip].toolTip(), this);
        } else if (collectionsButtonRect().contains(help->pos())) {
            QToolTip::showText(help->globalPos(), Tr::tr("Collections"), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

// Only a row of our own list is a candidate; everything else is refused before it is dropped.
void ScopeBar::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts over the whole bar, not just over collection chips: a widget that refuses the enter
    // event gets no move events, and dragMoveEvent() is what decides by chip.
    if (event->mimeData() && panelDragClipID(*event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ScopeBar::dragMoveEvent(QDragMoveEvent* event) {
    const auto chip = chipAt(event->position());
    const std::vector<Chip> laid = chips();
    // `chip` is tested first, since over a gap there is no index to look up.
    const bool collection = chip && laid[*chip].scope.filterCase() == PanelFilter::Case::collection;
    if (collection && event->mimeData() && panelDragClipID(*event->mimeData())) {
        event->acceptProposedAction();
        // Lights the chip through hoverLevel(). Refusing a position clears the mark but does not
        // end the drag, so a later move onto a collection chip is accepted again.
        dropTarget_ = chip;
    } else {
        event->ignore();
        dropTarget_.reset();
    }
    update();
}

void ScopeBar::dragLeaveEvent(QDragLeaveEvent*) {
    dropTarget_.reset();
    update();
}

void ScopeBar::dropEvent(QDropEvent* event) {
    // Cleared before the outcome is known, so a refused drop leaves no chip lit.
    dropTarget_.reset();
    update();
    const auto chip = chipAt(event->position());
    const std::vector<Chip> laid = chips();
    if (chip && event->mimeData() && drop(laid[*chip], *event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

bool ScopeBar::drop(const Chip& chip, const QMimeData& data) {
    const std::optional<std::int64_t> collection = chip.scope.collectionID();
    if (!collection) {
        return false; // the record stays for a drop on a collection chip
    }
    // Comes after the collection check on purpose: a drop on another chip returns without using up
    // the record.
    const std::optional<std::int64_t> recorded = takeRecentPanelDrag(clock_.now());
    // The data must be the recorded row drag's: its id, under our private type.
    if (!recorded || panelDragClipID(data) != recorded) {
        return false;
    }
    // Taken now, so the toast names the collection as it was at the drop, even if the scopes have
    // changed by the time the store answers.
    const std::string title = model_.title(chip.scope);
    QPointer<PanelViewModel> model(&model_);
    model_.library().setMembership({*recorded}, *collection, true, [model, title](StoreResult<void> done) {
        // The answer can arrive after the model is gone, so the callback holds it weakly and does
        // not capture the bar.
        if (!model) {
            return;
        }
        const QString collection = QString::fromStdString(title);
        model->showToast(
            (done ? Tr::tr("Added to %1") : Tr::tr("Could not add to %1")).arg(collection).toStdString());
    });
    // True means the change was requested, not that it succeeded; a failure in the store shows up
    // only in the toast.
    return true;
}

} // namespace orvel
