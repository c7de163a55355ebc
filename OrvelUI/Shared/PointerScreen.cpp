/*
 * Finds the screen under the pointer and presents windows there. The pointer position comes from
 * the real cursor unless a test has set one, and underPointer and showOnPointerScreen both depend
 * on it through pointerPosition.
 */
#include "OrvelUI/Shared/PointerScreen.h"

#include "OrvelUI/Shared/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <optional>
#include <vector>

namespace orvel::PointerScreen {
namespace {

std::optional<QPoint> forcedPointer;

} // namespace

QPoint pointerPosition() { return forcedPointer ? *forcedPointer : QCursor::pos(); }

// The point is copied, so the caller's may go away; nullptr returns to the real cursor.
void setPointerPositionForTesting(const QPoint* position) {
    forcedPointer = position == nullptr ? std::nullopt : std::optional<QPoint>(*position);
}

QScreen* underPointer() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Built in the same order as `screens`, because the index found in one is used in the other.
    std::vector<QRect> frames;
    frames.reserve(static_cast<std::size_t>(screens.size()));
    for (const QScreen* screen : screens) {
        frames.push_back(screen->geometry());
    }
    if (const auto index = WindowPlacement::screenContaining(frames, pointerPosition())) {
        return screens[*index];
    }
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        return primary;
    }
    return screens.isEmpty() ? nullptr : screens.front();
}

void showOnPointerScreen(QWidget& window) {
    QScreen* target = underPointer();
    if (target != nullptr) {
        const bool move = !window.isVisible() || window.screen() != target;
        if (move) {
            // A window never shown has no frame yet: its size is the client size.
            const QSize size = window.isVisible() ? window.frameGeometry().size() : window.size();
            // winId() forces the native window into being; without it windowHandle() would still
            // be null for the setScreen call below.
            if (window.windowHandle() == nullptr) {
                window.winId();
            }
            window.windowHandle()->setScreen(target);
            window.move(WindowPlacement::pointerWindowOrigin(target->availableGeometry(), size));
        }
    }
    // A window shown again comes to the current desktop, where the user is.
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace orvel::PointerScreen
