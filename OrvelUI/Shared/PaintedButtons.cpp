/*
 * Gives buttons that a widget only paints a presence for assistive technology, plus hit testing
 * and tooltips. attach stores a callback in a child object of the widget, and later questions
 * about a button call it again, so the answers follow the widget's present state. An accessible
 * factory wraps such widgets, and the wrapper makes one element per painted button on demand. An
 * element keeps only its index, so the order of the list is what ties it to its button.
 */
#include "OrvelUI/Shared/PaintedButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace orvel {
namespace {

// Holds the list as a child of the widget, so the widget needs no member of its own for it.
class ButtonSource final : public QObject {
public:
    ButtonSource(QWidget& widget, std::function<std::vector<PaintedButton>()> list)
        : QObject(&widget), list(std::move(list)) {}
    std::function<std::vector<PaintedButton>()> list;
};

ButtonSource* sourceOf(const QObject* widget) {
    return widget ? widget->findChild<ButtonSource*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// A null widget, a missing source and an empty std::function (which would throw if called) all
// give an empty list. The vector belongs to the caller, who may move buttons out of it.
std::vector<PaintedButton> buttonsOf(const QObject* widget) {
    const ButtonSource* source = sourceOf(widget);
    return source && source->list ? source->list() : std::vector<PaintedButton>{};
}

// One painted button, found again by its index in the list at each question.
class PaintedButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedButtonAccessible(QWidget* widget, int index) : widget_(widget), index_(index) {}

    bool isValid() const override { return button().has_value(); }
    // There is no QObject behind a painted button, so Qt cannot drop this interface along with
    // one; PaintedButtonsAccessible deletes it by id instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return widget_ ? widget_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return widget_ ? QAccessible::queryAccessibleInterface(widget_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        const auto found = button();
        if (!found) {
            return {};
        }
        return t == QAccessible::Name ? found->name : t == QAccessible::Description ? found->toolTip : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto found = button();
        if (!found || !widget_) {
            return {};
        }
        // Rounds outwards to whole pixels: x 10.4 with width 20 becomes x 10 with width 21, so no
        // painted edge falls outside.
        const QRect local = found->rect.toAlignedRect();
        return QRect(widget_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invalid = !isValid();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters under multiple inheritance: the void pointer must address the action
        // base, which does not lie at the start of the object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        // `found` is a copy, so the function being run stays alive even if pressing changes the
        // widget's list.
        if (const auto found = button(); found && name == pressAction() && found->press) {
            found->press();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Empty once the widget is gone (the QPointer is then null) or the list has shrunk to index_
    // or below; isValid turns false with it. If the list is reordered, the same element describes
    // whichever button now has its index.
    std::optional<PaintedButton> button() const {
        std::vector<PaintedButton> all = buttonsOf(widget_);
        if (index_ < 0 || index_ >= static_cast<int>(all.size())) {
            return std::nullopt;
        }
        return std::move(all[static_cast<std::size_t>(index_)]);
    }

    QPointer<QWidget> widget_;
    int index_;
};

// The widget with its child widgets first, then its painted buttons.
class PaintedButtonsAccessible final : public QAccessibleWidget {
public:
    explicit PaintedButtonsAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    // Registering handed the elements to Qt's accessible cache, so they are released through their
    // ids and not with delete.
    ~PaintedButtonsAccessible() override {
        for (const QAccessible::Id id : buttons_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        return QAccessibleWidget::childCount() + static_cast<int>(buttonsOf(widget()).size());
    }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) {
            return QAccessibleWidget::child(index);
        }
        // With 2 child widgets and 3 buttons, index 3 is button 1, and index 5 is past the end and
        // gives nullptr.
        const int button = index - widgets;
        if (button >= static_cast<int>(buttonsOf(widget()).size())) {
            return nullptr;
        }
        // Fills every slot up to the one asked for, keeping position i in buttons_ equal to button
        // index i. Slots are reused later, so a client gets the same element for the same index.
        while (static_cast<int>(buttons_.size()) <= button) {
            buttons_.push_back(QAccessible::registerAccessibleInterface(
                new PaintedButtonAccessible(widget(), static_cast<int>(buttons_.size()))));
        }
        return QAccessible::accessibleInterface(buttons_[static_cast<std::size_t>(button)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Only elements already handed out can match; other interfaces go to the base class, which
        // knows the child widgets.
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            if (QAccessible::accessibleInterface(buttons_[i]) == child) {
                return QAccessibleWidget::childCount() + static_cast<int>(i);
            }
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPointF local = widget()->mapFromGlobal(QPoint(x, y));
        const std::vector<PaintedButton> all = buttonsOf(widget());
        // Painted buttons are tried before the base class. Where two overlap, the first in the
        // list wins, as in `at`.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].rect.contains(local)) {
                return child(QAccessibleWidget::childCount() + static_cast<int>(i));
            }
        }
        return QAccessibleWidget::childAt(x, y);
    }

private:
    // Mutable because the const child() creates elements lazily.
    mutable std::vector<QAccessible::Id> buttons_;
};

// Qt offers objects of many kinds here; nullptr declines one and leaves it to the other factories.
QAccessibleInterface* paintedButtonsAccessible(const QString&, QObject* object) {
    if (object && object->isWidgetType() && sourceOf(object)) {
        return new PaintedButtonsAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

namespace PaintedButtons {

// The factory serves the whole process, so the static's initializer installs it on the first call
// and later calls skip it.
void attach(QWidget& widget, std::function<std::vector<PaintedButton>()> list) {
    // Before anything makes the widget's accessible interface, which is then kept.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(paintedButtonsAccessible);
        return true;
    }();
    (void)factoryInstalled;
    delete sourceOf(&widget);
    new ButtonSource(widget, std::move(list));
}

std::optional<PaintedButton> at(QWidget& widget, QPointF point) {
    for (PaintedButton& button : buttonsOf(&widget)) {
        if (button.rect.contains(point)) {
            // The list is a temporary that the loop keeps alive, so the button can be moved out of
            // it without a copy.
            return std::move(button);
        }
    }
    return std::nullopt;
}

void showToolTip(QWidget& widget, const QHelpEvent& event) {
    const auto button = at(widget, event.pos());
    if (button && !button->toolTip.isEmpty()) {
        // Passing the button's rectangle makes Qt hide the tip when the pointer leaves that
        // button, even if it stays within the widget.
        QToolTip::showText(event.globalPos(), button->toolTip, &widget, button->rect.toAlignedRect());
    } else {
        QToolTip::hideText();
    }
}

} // namespace PaintedButtons
} // namespace orvel
