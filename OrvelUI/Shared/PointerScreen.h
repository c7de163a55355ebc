#pragma once

#include <QPoint>

class QScreen;
class QWidget;

// The screen under the mouse pointer, and bringing a window up there.
namespace orvel::PointerScreen {

// The pointer's position in global coordinates; tests may put in their own.
QPoint pointerPosition();
void setPointerPositionForTesting(const QPoint* position);

// The first screen (in the system's order) whose rectangle holds the pointer, else the primary
// screen, else the first one; nullptr when there is no screen at all.
QScreen* underPointer();

// Presents an ordinary titled window where the user is looking: on the current desktop, moved
// to the pointer's screen when it is hidden or on another screen (centred on the free area and
// raised by a twelfth of its height), then activated with the keyboard. A visible window already
// on that screen keeps its place.
void showOnPointerScreen(QWidget& window);

} // namespace orvel::PointerScreen
