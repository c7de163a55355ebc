// A small X11 CLIPBOARD owner for the clipboard tests: unlike xclip it offers
// several targets at once, exactly as named. It prints "ready" once it owns the
// selection and serves requests until it loses the selection or is killed. With
// "--then MS", it copies again MS milliseconds later, the targets that follow, and
// prints "replaced": two copies closer together than two programs could start. With
// "--stamp" first, it prints "owned NS" before "ready", NS being CLOCK_MONOTONIC in
// nanoseconds just after it took the selection: the moment of the copy, for latency
// measurements.
// Usage: tavra-test-clipboard-owner [--stamp] TARGET FILE [TARGET FILE ...] [--then MS TARGET FILE ...]

#include <poll.h>
#include <xcb/xcb.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One format on offer: the file's bytes go out unconverted, with the target's atom also serving as
// their type.
struct Target {
    xcb_atom_t atom = XCB_NONE;
    std::string data;
};

xcb_atom_t intern(xcb_connection_t* connection, const std::string& name) {
    // The 0 asks the server to create the atom if it does not exist yet, so a test can offer a
    // name that no program has used.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // Without a reply, after an error or a lost connection, the result is XCB_NONE. The reply
    // belongs to the caller, and free accepts null.
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Reads in binary so that pictures stay intact. An empty file succeeds with empty data; false
// means it could not be opened.
bool readFile(const char* path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// TARGET FILE pairs from argv[first] up to argv[end].
bool readTargets(xcb_connection_t* connection, char** argv, int first, int end, std::vector<Target>& targets) {
    // Needs at least one pair and no leftover. In "T F --then 50 T F" the first range runs from 1
    // to 3 and the second from 5 to 7, two arguments each.
    if (end - first < 2 || (end - first) % 2 != 0) {
        return false;
    }
    for (int i = first; i + 1 < end; i += 2) {
        Target target{intern(connection, argv[i]), {}};
        if (!readFile(argv[i + 1], target.data)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i + 1]);
            return false;
        }
        targets.push_back(std::move(target));
    }
    return true;
}

// Holds the one window that owns the selection together with what serve answers from: targets and
// time. The connection, window and atoms must be set before own is called. Events stay the
// caller's to free; serve only reads them.
struct Owner {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targetsAtom = XCB_NONE;
    xcb_atom_t timestampAtom = XCB_NONE;
    std::uint32_t maxBytes = 0;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    std::vector<Target> targets;

    // A real timestamp for the ownership: the server time of a property change.
    xcb_timestamp_t serverTime() {
        // Appending zero bytes leaves the property as it is but still brings a PropertyNotify with
        // the server's time. The window must have asked for property changes, or the loop below
        // would wait in vain.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        xcb_flush(connection);
        xcb_timestamp_t now = XCB_CURRENT_TIME;
        // A null event means the connection broke; the time then stays XCB_CURRENT_TIME.
        while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
            // The mask removes the top bit, which marks events sent by another client and not by
            // the server.
            const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
            if (found) {
                now = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            } else {
                // A request that came in meanwhile is still answered.
                serve(event);
            }
            std::free(event);
            if (found) {
                break;
            }
        }
        return now;
    }

    bool own() {
        time = serverTime();
        xcb_set_selection_owner(connection, window, clipboard, time);
        // Setting the owner has no reply, and the server ignores the request if its time is older
        // than the last change, so only asking back shows whether it worked.
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr);
        const bool owns = owner && owner->owner == window;
        std::free(owner);
        return owns;
    }

    // Answers a selection request; false when the selection was lost.
    bool serve(xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) {
            return false;
        }
        if (type != XCB_SELECTION_REQUEST) {
            return true;
        }
        const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
        // Old clients may leave the property out; by convention the answer is then stored under
        // the target's own name.
        xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
        if (request->target == targetsAtom) {
            // The list names TARGETS and TIMESTAMP as well as the given formats, so two files make
            // four atoms.
            std::vector<xcb_atom_t> atoms{targetsAtom, timestampAtom};
            for (const Target& target : targets) {
                atoms.push_back(target.atom);
            }
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        } else if (request->target == timestampAtom) {
            // Gives the time at which own took the selection, by which a client can tell one copy
            // from the next.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32,
                                1, &time);
        } else {
            const Target* match = nullptr;
            // The search runs on after a match, so if a name was given twice the later file is
            // sent.
            for (const Target& target : targets) {
                if (target.atom == request->target) {
                    match = &target;
                }
            }
            // The data goes out in one request, so anything above the limit is refused and not
            // split up.
            if (match && match->data.size() <= maxBytes) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request->requestor, property, match->atom, 8,
                                    static_cast<std::uint32_t>(match->data.size()), match->data.data());
            } else {
                // A notification without a property tells the client that the conversion failed.
                property = XCB_NONE;
            }
        }
        // Sent after the property was written, so the data is there when the client hears of it.
        // Time, selection and target are repeated from the request to let the client match the
        // answer to it.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        // Without the flush the answer could stay in the output buffer while this program waits
        // for its next event.
        xcb_flush(connection);
        return true;
    }

    // Serves requests until the time is up; false when the selection was lost first.
    bool serveFor(std::chrono::milliseconds duration) {
        // A fixed end, so that requests coming in do not prolong the wait.
        const auto end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Takes all queued events first: xcb may already have read them from the socket, and
            // poll would not wake for those.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const bool kept = serve(event);
                std::free(event);
                if (!kept) {
                    return false;
                }
            }
            // Cut down to whole milliseconds, so with 0.9 ms left the time counts as up.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return true;
            }
            // Sleeps until data arrives or the time runs out; either way the loop looks at the
            // queue once more before it returns.
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&descriptor, 1, static_cast<int>(left.count()));
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Kept for the usage message, because after the shift below argv[0] is "--stamp".
    const char* program = argv[0];
    const bool stamp = argc > 1 && std::strcmp(argv[1], "--stamp") == 0;
    if (stamp) {
        --argc;
        ++argv;
    }
    // Equal to argc when there is no "--then", so the first group of targets ends here in both
    // cases. If the option is given twice, the last one counts.
    int then = argc;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--then") == 0) {
            then = i;
        }
    }
    // Ensures one pair and, after "--then", an argument for the delay, which is read further down.
    // Whether the pairs are complete is left to readTargets.
    if (argc < 3 || (then < argc && then + 1 >= argc)) {
        std::fprintf(stderr, "usage: %s [--stamp] TARGET FILE [TARGET FILE ...] [--then MS TARGET FILE ...]\n",
                     program);
        return 2;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect does not return null on failure, so the error has to be asked for.
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps to the screen that the display name selected, as the setup lists them in order.
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    Owner owner;
    owner.connection = connection;
    owner.window = xcb_generate_id(connection);
    // Needed by serverTime alone; selection requests and the loss of the selection arrive without
    // being asked for.
    const std::uint32_t eventMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner.window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);

    owner.clipboard = intern(connection, "CLIPBOARD");
    owner.targetsAtom = intern(connection, "TARGETS");
    owner.timestampAtom = intern(connection, "TIMESTAMP");
    // The server gives the length in units of four bytes, and 64 bytes are kept free for the rest
    // of the request: 65535 units make 262140 bytes, of which 262076 may be data.
    owner.maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
    std::vector<Target> later;
    // Both groups are read before the clipboard is taken, so a bad path fails before "ready" and
    // no file reading delays the second copy. The second group starts after "--then" and its
    // delay.
    if (!readTargets(connection, argv, 1, then, owner.targets) ||
        (then < argc && !readTargets(connection, argv, then + 2, argc, later))) {
        std::fprintf(stderr, "usage: %s [--stamp] TARGET FILE [TARGET FILE ...] [--then MS TARGET FILE ...]\n",
                     program);
        return 2;
    }

    if (!owner.own()) {
        std::fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    if (stamp) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Seconds are widened before the multiplication: 12 s and 5 ns print as 12000000005.
        std::printf("owned %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a test waiting for "ready" would not see
    // it.
    std::fflush(stdout);

    if (then < argc) {
        // Another client took the clipboard during the delay: the program ends normally, without a
        // second copy or "replaced".
        if (!owner.serveFor(std::chrono::milliseconds(std::atoi(argv[then + 1])))) {
            xcb_disconnect(connection);
            return 0;
        }
        owner.targets = std::move(later);
        // Taking the selection again with the same window brings no SelectionClear, so the loop
        // below goes on serving, now with the new targets and a newer time.
        if (!owner.own()) {
            std::fprintf(stderr, "cannot own the clipboard again\n");
            return 1;
        }
        std::printf("replaced\n");
        std::fflush(stdout);
    }

    // Ends when the selection is lost or, with a null event, when the connection breaks. The event
    // is freed before the result is checked, so the last one is freed too.
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool kept = owner.serve(event);
        std::free(event);
        if (!kept) {
            break;
        }
    }
    xcb_disconnect(connection);
    return 0;
}
