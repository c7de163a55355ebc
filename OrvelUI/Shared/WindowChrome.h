#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRect>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

// What the floating windows (toast, callouts) and cards share: their rounded shapes, soft shadows,
// and the choice between a translucent window and an opaque shaped one.
namespace orvel::WindowChrome {

// A rounded rectangle (the design's continuous corners are drawn as circular ones).
QPainterPath roundedRect(const QRectF& rect, double radius);

// A soft shadow of the path: `colour` (with its alpha) spread over `blur` px, moved by `dy`.
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur, double dy);

// Whether a compositing manager owns the screen, so windows may be translucent. Without one
// (Xvfb, plain window managers) windows are opaque, shaped, shadowless and not faded.
bool compositing();
// For tests and snapshots: nullopt asks the X server again.
void setCompositingForTesting(std::optional<bool> value);

// Makes a floating window that never takes the keyboard: a frameless tool window above the
// others, outside the window manager, shown without activation. `clickThrough` lets clicks pass to
// what lies beneath. Translucent when compositing.
void makeFloating(QWidget& window, bool clickThrough);

// Where the X server has the window now, in root coordinates. Qt's idea of a window that another
// client took in (a tray icon docked in its host) can be stale; the server's is not.
std::optional<QRect> serverGeometry(const QWidget& window);

// Asks the window manager to activate the window, as a pager would (_NET_ACTIVE_WINDOW, source 2):
// after a hot key or a hover Qt's user time is stale and a plain activation may be refused.
void requestActivation(const QWidget& window);

// Without compositing, shapes the window to the path so nothing square shows around it.
void shapeTo(QWidget& window, const QPainterPath& path);

} // namespace orvel::WindowChrome
