// A small X11 CLIPBOARD owner for the clipboard tests: unlike xclip it offers
// several targets at once, exactly as named. It prints "ready" once it owns the
// selection and serves requests until it loses the selection or is killed.
// Usage: tavra-test-clipboard-owner TARGET FILE [TARGET FILE ...]

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Target {
    xcb_atom_t atom = XCB_NONE;
    std::string data;
};

xcb_atom_t intern(xcb_connection_t* connection, const std::string& name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

bool readFile(const char* path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: %s TARGET FILE [TARGET FILE ...]\n", argv[0]);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);

    const xcb_atom_t clipboard = intern(connection, "CLIPBOARD");
    const xcb_atom_t targetsAtom = intern(connection, "TARGETS");
    const xcb_atom_t timestampAtom = intern(connection, "TIMESTAMP");
    std::vector<Target> targets;
    for (int i = 1; i + 1 < argc; i += 2) {
        Target target{intern(connection, argv[i]), {}};
        if (!readFile(argv[i + 1], target.data)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
            return 2;
        }
        targets.push_back(std::move(target));
    }

    // A real timestamp for the ownership: the server time of a property change.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(connection);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found) {
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
        std::free(event);
        if (found) {
            break;
        }
    }

    xcb_set_selection_owner(connection, window, clipboard, time);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns) {
        std::fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const std::uint32_t maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            std::free(event);
            break;
        }
        if (type != XCB_SELECTION_REQUEST) {
            std::free(event);
            continue;
        }
        const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
        if (request->target == targetsAtom) {
            std::vector<xcb_atom_t> atoms{targetsAtom, timestampAtom};
            for (const Target& target : targets) {
                atoms.push_back(target.atom);
            }
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        } else if (request->target == timestampAtom) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &time);
        } else {
            const Target* match = nullptr;
            for (const Target& target : targets) {
                if (target.atom == request->target) {
                    match = &target;
                }
            }
            if (match && match->data.size() <= maxBytes) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, match->atom, 8,
                                    static_cast<std::uint32_t>(match->data.size()), match->data.data());
            } else {
                property = XCB_NONE;
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection);
        std::free(event);
    }
    xcb_disconnect(connection);
    return 0;
}
