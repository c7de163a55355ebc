/*
 * Gives floating windows their shape, shadow and translucency, and talks to the X server where
 * Qt's own answer is not enough. compositing() is the switch: makeFloating() asks it before
 * turning on translucency, and shapeTo() before applying a hard mask. The functions that need X
 * check for the xcb platform first and otherwise fall back to false, nullopt or doing nothing.
 * Replies from xcb belong to the caller, so every path that received one frees it.
 */
#include "OrvelUI/Shared/WindowChrome.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#undef None
#undef Bool
#undef Status

#include <algorithm>
#include <string>
#include <string_view>

namespace orvel::WindowChrome {
namespace {

std::optional<bool> forcedCompositing;

// Makes two blocking round trips and caches nothing, so the answer follows a compositor that
// starts or stops while the program runs.
bool askCompositor() {
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The offscreen platform may answer with no connection at all.
    if (x11 == nullptr || x11->connection() == nullptr || x11->display() == nullptr ||
        QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    xcb_connection_t* c = x11->connection();
    // The compositing manager of screen n owns the selection _NET_WM_CM_Sn.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x11->display()));
    // For screen 0 the name is _NET_WM_CM_S0. The 0 argument creates the atom if need be, so an
    // absent compositor shows as a selection without an owner.
    const auto atomCookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, atomCookie, nullptr);
    if (atom == nullptr) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return owned;
}

} // namespace

QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// With blur 12 there are 12 layers and grow runs from 6 down to -5: six layers widen the moved
// shape and six repeat it as it is, so alpha builds up towards the shape. The minimum of one step
// keeps a blur below 1 from dividing by zero.
void paintShadow(QPainter& painter, const QPainterPath& path, const QColor& colour, double blur, double dy) {
    // Rings from the outside in, each adding a little alpha, approximate a blurred edge.
    const int steps = std::max(1, static_cast<int>(blur));
    painter.save();
    painter.setPen(Qt::NoPen);
    const QPainterPath moved = path.translated(0, dy);
    QColor layer = colour;
    layer.setAlphaF(colour.alphaF() / steps * 1.6);
    for (int i = steps; i >= 1; --i) {
        const double grow = blur * i / steps - blur / 2;
        QPainterPathStroker stroker;
        // A stroke is centred on the outline, so twice the width reaches grow px outward.
        stroker.setWidth(2 * std::max(0.0, grow));
        stroker.setJoinStyle(Qt::RoundJoin);
        const QPainterPath grown = grow > 0 ? stroker.createStroke(moved).united(moved) : moved;
        painter.setBrush(layer);
        // The unmoved shape is cut out, so no shadow shows through a translucent fill.
        painter.drawPath(grown.subtracted(path));
    }
    painter.restore();
}

bool compositing() {
    if (forcedCompositing) {
        return *forcedCompositing;
    }
    return askCompositor();
}

void setCompositingForTesting(std::optional<bool> value) { forcedCompositing = value; }

// Call it before the window is shown: changing the flags hides a visible widget, and X11
// translucency is settled when the native window is created.
void makeFloating(QWidget& window, bool clickThrough) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    if (clickThrough) {
        flags |= Qt::WindowTransparentForInput;
    }
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setFocusPolicy(Qt::NoFocus);
    if (compositing()) {
        window.setAttribute(Qt::WA_TranslucentBackground);
    }
}

std::optional<QRect> serverGeometry(const QWidget& window) {
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // winId() would create a native window as a side effect, so a widget without one is turned
    // away first.
    if (x11 == nullptr || x11->connection() == nullptr || QGuiApplication::platformName() != QLatin1String("xcb") ||
        !window.testAttribute(Qt::WA_WState_Created)) {
        return std::nullopt;
    }
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (geometry == nullptr) {
        return std::nullopt;
    }
    // X gives a window's position relative to its parent, which is the host for a docked icon;
    // translating the corner (0, 0) to the root gives root coordinates.
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, geometry->root, 0, 0), nullptr);
    std::optional<QRect> result;
    if (origin != nullptr) {
        // X reports device pixels; the windows are placed in device-independent ones.
        const qreal ratio = window.devicePixelRatioF();
        // At ratio 2, an origin of 301 device pixels becomes 150, as int() drops the fraction.
        result = QRect(QPoint(int(origin->dst_x / ratio), int(origin->dst_y / ratio)),
                       QSize(int(geometry->width / ratio), int(geometry->height / ratio)));
    }
    free(origin);
    free(geometry);
    return result;
}

void requestActivation(const QWidget& window) {
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    xcb_connection_t* c = x11->connection();
    // Asked for once: the atom lives as long as the X server.
    static const xcb_atom_t activeWindow = [c] {
        const std::string_view name = "_NET_ACTIVE_WINDOW";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
        const xcb_atom_t atom = reply == nullptr ? XCB_NONE : reply->atom;
        free(reply);
        return atom;
    }();
    if (activeWindow == XCB_NONE) {
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = activeWindow;
    message.data.data32[0] = 2; // source: a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for such requests.
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // xcb only queues the event; without the flush it could sit in the buffer.
    xcb_flush(c);
}

void shapeTo(QWidget& window, const QPainterPath& path) {
    if (compositing()) {
        // Drops a mask set while there was no compositing, which would cut off the shadow.
        window.clearMask();
        return;
    }
    // A mask keeps or drops whole pixels, so the curves are flattened to a polygon and rounded to
    // integers.
    window.setMask(QRegion(path.toFillPolygon().toPolygon()));
}

} // namespace orvel::WindowChrome
