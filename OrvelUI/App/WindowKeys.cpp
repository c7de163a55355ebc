/*
 * Filters key presses on their way to widgets and turns two Ctrl chords into window actions; a
 * chord that was acted on is consumed, and every other event passes on.
 */
#include "OrvelUI/App/WindowKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace orvel {

WindowKeys::WindowKeys(QObject* parent) : QObject(parent) {}

QWidget* WindowKeys::target(QObject* receiver) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget == nullptr) {
        return nullptr;
    }
    QWidget* window = widget->window();
    const Qt::WindowType type = window->windowType();
    // A window without a title is left alone, even when its type is an ordinary window or a
    // dialog.
    if ((type != Qt::Window && type != Qt::Dialog) || window->windowTitle().isEmpty()) {
        return nullptr;
    }
    return window;
}

bool WindowKeys::handle(QWidget& window, const QKeyEvent& event) {
    // The match is exact, so Ctrl+Shift+W passes through; a held key acts once, not on each
    // repeat.
    if (event.modifiers() != Qt::ControlModifier || event.isAutoRepeat()) {
        return false;
    }
    switch (event.key()) {
    case Qt::Key_W: window.close(); return true;
    case Qt::Key_M: window.showMinimized(); return true;
    default: return false;
    }
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (QWidget* window = target(watched)) {
            if (handle(*window, static_cast<const QKeyEvent&>(*event))) {
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace orvel
