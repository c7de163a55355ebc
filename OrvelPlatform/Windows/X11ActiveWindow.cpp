/*
 * Asks the X server which window is active, describes the application behind it and requests the
 * focus for a window. The constructor opens a connection and finds the root window; if that fails,
 * root stays XCB_WINDOW_NONE and the queries return nothing, while activate returns false.
 * frontmostApplication reads the active window from a root property and passes it to application,
 * which fills in the details. Requests wait for their replies, so a call blocks for one or more
 * round trips to the server.
 */
#include "OrvelPlatform/Windows/X11ActiveWindow.h"

#include "OrvelCore/Base/Log.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace orvel {
namespace {

const Logger log("platform");

// Source indication of a _NET_ACTIVE_WINDOW request made on the user's behalf.
constexpr std::uint32_t pagerSource = 2;
// WM_CLASS is two short names; anything beyond this is not worth reading.
constexpr std::uint32_t maximumClassLength = 1024;
// The window manager handles an activation request in its own time; keys posted before it
// has would reach the window that had the focus. It usually takes a few milliseconds.
constexpr auto activationTimeout = std::chrono::milliseconds(300);
// At this pace the timeout allows at most about 150 checks, each of which asks the server again.
constexpr auto activationPoll = std::chrono::milliseconds(2);

// xcb hands out replies and errors allocated with malloc, so they must go to free and not to
// delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The 0 asks the server to create the atom when nobody has used the name yet, so XCB_ATOM_NONE
// comes back only when the request itself fails.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A property's value when it has the type and format asked for; none otherwise
// (also when the window is gone: the error comes back instead of the reply).
Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type, std::uint8_t format, std::uint32_t maxBytes) {
    // The length is asked for in units of four bytes, rounded up: 4 bytes make 1 unit, 5 make 2,
    // 1024 make 256. A longer value is cut at that length.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, type, 0, (maxBytes + 3) / 4), nullptr));
    // An absent property comes back as a reply with type none and no bytes, so a reply alone does
    // not prove there is a value.
    if (!reply || reply->type != type || reply->format != format ||
        xcb_get_property_value_length(reply.get()) == 0) {
        return nullptr;
    }
    return reply;
}

// Reads the first 32-bit item of a property. The type is a parameter because window ids and plain
// numbers share this format but are stored under different types.
std::optional<std::uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                      xcb_atom_t type) {
    const auto reply = property(c, window, name, type, 32, 4);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

// Whether the keyboard focus is on the window or inside it: where posted keys go.
bool focusWithin(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
    // The focus often sits on a child of the application's top-level window, so the search starts
    // there and climbs through the parents until it meets the window.
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus) {
        return false;
    }
    xcb_window_t at = focus->focus;
    // Bounded, in case a broken tree loops.
    for (int depth = 0; depth < 64; ++depth) {
        if (at == window) {
            return true;
        }
        // From here no ancestor can match: there is no focus window, the focus follows the
        // pointer, or the climb has reached the top.
        if (at == XCB_WINDOW_NONE || at == XCB_INPUT_FOCUS_POINTER_ROOT || at == root) {
            return false;
        }
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr));
        // The window may have been destroyed since the last answer; that counts as not focused.
        if (!tree) {
            return false;
        }
        at = tree->parent;
    }
    return false;
}

} // namespace

// Owns the connection. A root other than XCB_WINDOW_NONE is the sign that connecting worked, and
// the methods test it before they send a request.
struct X11ActiveWindow::Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    int screenNumber = 0;
    xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
    xcb_atom_t netWmPid = XCB_ATOM_NONE;

    ~Connection() {
        // xcb_connect returns an object even when it fails, and that one has to be released with
        // xcb_disconnect as well.
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }
};

X11ActiveWindow::X11ActiveWindow(DesktopEntryIndex entries, const std::optional<std::string>& displayName)
    : x_(std::make_unique<Connection>()), entries_(std::move(entries)) {
    int screenNumber = 0;
    // Without a display name xcb takes the DISPLAY variable. The screen number comes from the name
    // too: ":0.1" gives 1.
    x_->c = xcb_connect(displayName ? displayName->c_str() : nullptr, &screenNumber);
    if (xcb_connection_has_error(x_->c)) {
        log.error("no X display: the frontmost application cannot be known");
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(x_->c));
    // The screens can only be walked in order, so screen 1 is reached with one step from the
    // first.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    x_->root = screens.data->root;
    x_->screenNumber = screenNumber;
    // These two atoms are looked up once and kept, which saves a round trip on later calls.
    x_->netActiveWindow = internAtom(x_->c, "_NET_ACTIVE_WINDOW");
    x_->netWmPid = internAtom(x_->c, "_NET_WM_PID");
}

X11ActiveWindow::~X11ActiveWindow() = default;

std::optional<std::uint32_t> X11ActiveWindow::trayForeground() {
    if (x_->root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // The tray of a screen is found through the owner of a selection named after that screen, such
    // as _NET_SYSTEM_TRAY_S0 for screen 0.
    const xcb_atom_t selection = internAtom(x_->c, "_NET_SYSTEM_TRAY_S" + std::to_string(x_->screenNumber));
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x_->c, xcb_get_selection_owner(x_->c, selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // Twelve cardinals: the normal, error, warning and success colours, 16 bits a channel.
    constexpr std::uint32_t colourValues = 12;
    const auto reply = property(x_->c, owner->owner, internAtom(x_->c, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL,
                                32, colourValues * 4);
    if (!reply || xcb_get_property_value_length(reply.get()) < int(colourValues * 4)) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // Keeps the high byte of a 16-bit channel: 0xFFFF gives 0xFF and 0x8000 gives 0x80. Larger
    // values are capped first, so they cannot spill into the neighbouring channel.
    const auto channel = [](std::uint32_t value) { return std::min<std::uint32_t>(value, 0xFFFF) >> 8; };
    // The first three values are the normal colour's red, green and blue: 0xFFFF, 0x8000 and 0
    // make 0xFF8000.
    return channel(values[0]) << 16 | channel(values[1]) << 8 | channel(values[2]);
}

std::optional<RunningApplication> X11ActiveWindow::frontmostApplication() {
    if (x_->root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const auto active = cardinal(x_->c, x_->root, x_->netActiveWindow, XCB_ATOM_WINDOW);
    if (!active || *active == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return application(*active);
}

// Fills in what the window tells. A property that is missing or unreadable leaves its field
// absent, so the result may hold nothing but the window id.
std::optional<RunningApplication> X11ActiveWindow::application(std::uint32_t window) {
    if (x_->root == XCB_WINDOW_NONE || window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    RunningApplication app;
    app.window = window;
    // A process id of 0 is treated as not given.
    if (const auto pid = cardinal(x_->c, window, x_->netWmPid, XCB_ATOM_CARDINAL); pid && *pid > 0) {
        app.processIdentifier = static_cast<std::int32_t>(*pid);
    }
    // WM_CLASS: the instance name and the class name, each ending in NUL.
    std::string instance;
    std::string windowClass;
    if (const auto reply =
            property(x_->c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, maximumClassLength)) {
        const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                     static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
        // "xterm", NUL, "XTerm", NUL gives the instance xterm and the class XTerm. Without a NUL
        // the whole value is the instance and the class stays empty.
        const auto nul = value.find('\0');
        instance = value.substr(0, nul);
        if (nul != std::string_view::npos) {
            const std::string_view rest = value.substr(nul + 1);
            windowClass = rest.substr(0, rest.find('\0'));
        }
    }
    // A matching desktop entry supplies id, name and icon together. Otherwise the class serves as
    // both id and name, and there is no icon.
    if (const auto entry = entries_.match(instance, windowClass)) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
        app.iconName = entry->icon;
    } else if (!windowClass.empty()) {
        app.bundleIdentifier = windowClass;
        app.localizedName = windowClass;
    }
    return app;
}

bool X11ActiveWindow::activate(const RunningApplication& application) {
    if (x_->root == XCB_WINDOW_NONE || application.window == XCB_WINDOW_NONE ||
        x_->netActiveWindow == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = application.window;
    event.type = x_->netActiveWindow;
    event.data.data32[0] = pagerSource;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens for such requests; sent to the window itself it would not reach the manager.
    const auto cookie = xcb_send_event_checked(
        x_->c, 0, x_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&event));
    // No error means only that the server accepted the event. Whether the window manager acts on
    // it shows in the loop below.
    if (Reply<xcb_generic_error_t> error(xcb_request_check(x_->c, cookie)); error) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + activationTimeout;
    for (;;) {
        const auto active = cardinal(x_->c, x_->root, x_->netActiveWindow, XCB_ATOM_WINDOW);
        // Both are needed: the window manager's property and the real keyboard focus can change at
        // different moments, and keys follow the focus.
        if (active == application.window && focusWithin(x_->c, x_->root, application.window)) {
            return true;
        }
        // Tested after the check, so a window that already has the focus succeeds without a wait,
        // and the state is looked at least once.
        if (std::chrono::steady_clock::now() >= deadline) {
            log.notice("the window manager did not focus the window in time");
            return false;
        }
        std::this_thread::sleep_for(activationPoll);
    }
}

} // namespace orvel
