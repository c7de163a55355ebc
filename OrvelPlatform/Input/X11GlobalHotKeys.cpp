#include "OrvelPlatform/Input/X11GlobalHotKeys.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11Keymap.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <X11/XKBlib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace orvel {
namespace {

const Logger log("app");

// The X error of a grab that another client already holds (BadAccess).
constexpr std::uint8_t accessError = 10;

// How often a key that an action waits on is looked at until it is up.
constexpr int releasePollMs = 4;

struct Registration {
    GlobalHotKeys::Id id;
    xcb_keycode_t keycode;
    std::uint16_t mask;        // the chord's modifier bits
    std::uint16_t compareMask; // the bits a press is compared on
    std::vector<std::uint16_t> grabbedMasks;
    GlobalHotKeys::Handler handler;
};

// An action waiting for its chord's key to go up.
struct Waiting {
    GlobalHotKeys::Id id;
    std::function<void()> action;
};

} // namespace

class X11GlobalHotKeys::Filter final : public QAbstractNativeEventFilter {
public:
    xcb_connection_t* c = nullptr;
    Display* display = nullptr; // the same connection, for the XKB calls Xlib provides
    xcb_window_t root = XCB_WINDOW_NONE;
    Id nextId = 1;
    std::vector<Registration> registrations;
    std::vector<Waiting> waiting;
    // The key of a chord now held down, and when it went down: further presses of it are key
    // repeat.
    xcb_keycode_t heldKey = 0;
    xcb_timestamp_t heldSince = 0;
    // Without detectable auto-repeat a repeat comes as a release and a press at one instant.
    // A script's quick re-press can share an instant with the release too, so such a pair is a
    // repeat only once the key has been held for the server's repeat delay.
    xcb_keycode_t releasedKey = 0;
    xcb_timestamp_t releaseTime = 0;

    // Asked when needed: the user can change it at any time. 0 when the server does not say,
    // which keeps every same-instant pair a repeat.
    xcb_timestamp_t repeatDelay() const {
        unsigned delay = 0;
        unsigned interval = 0;
        if (display == nullptr || !XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) {
            return 0;
        }
        return delay;
    }

    bool isRepeat(const xcb_key_press_event_t& press) const {
        if (heldKey == press.detail) {
            return true;
        }
        return releasedKey == press.detail && releaseTime == press.time
            && press.time - heldSince >= repeatDelay();
    }

    // Gives the grabs back and waits until the server has done so: once a chord is
    // reported free, another client can take it, and keys posted next are not ours.
    void ungrab(const Registration& r) const {
        for (const std::uint16_t mask : r.grabbedMasks) {
            xcb_ungrab_key(c, r.keycode, root, mask);
        }
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Grabs the key with each mask, checked; the masks that were taken go into `grabbed`.
    std::optional<HotKeyError> grab(xcb_keycode_t keycode, const std::vector<std::uint16_t>& masks,
                                    std::vector<std::uint16_t>& grabbed) const {
        std::vector<xcb_void_cookie_t> cookies;
        for (const std::uint16_t mask : masks) {
            cookies.push_back(
                xcb_grab_key_checked(c, 0, root, mask, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        std::optional<HotKeyError> failure;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookies[i]),
                                                                             &std::free);
            if (!error) {
                grabbed.push_back(masks[i]);
            } else if (failure != HotKeyError::taken) {
                failure = error->error_code == accessError ? HotKeyError::taken : HotKeyError::refused;
            }
        }
        return failure;
    }

    // The key as the server holds it now (all keyboards together).
    bool isDown(xcb_keycode_t keycode) const {
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keys(
            xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr), &std::free);
        return keys && ((keys->keys[keycode / 8] >> (keycode % 8)) & 1) != 0;
    }

    // Runs the action with the chord's grabs given back, then grabs again (unless the action
    // unregistered it).
    void runUngrabbed(Id id, const std::function<void()>& action) {
        const auto it = std::ranges::find(registrations, id, &Registration::id);
        if (it == registrations.end()) {
            action();
            return;
        }
        ungrab(*it);
        const xcb_keycode_t keycode = it->keycode;
        const std::vector<std::uint16_t> masks = it->grabbedMasks;
        action();
        const auto again = std::ranges::find(registrations, id, &Registration::id);
        if (again == registrations.end()) {
            return;
        }
        again->grabbedMasks.clear();
        if (const auto failure = grab(keycode, masks, again->grabbedMasks)) {
            log.error("a shortcut could not be taken back after a key was posted: {}", message(*failure));
        }
    }

    // Runs the waiting actions whose keys are up; true while some still wait.
    bool runWaiting() {
        while (true) {
            const auto ready = std::ranges::find_if(waiting, [&](const Waiting& w) {
                const auto r = std::ranges::find(registrations, w.id, &Registration::id);
                return r == registrations.end() || !isDown(r->keycode);
            });
            if (ready == waiting.end()) {
                return !waiting.empty();
            }
            Waiting next = std::move(*ready);
            waiting.erase(ready);
            runUngrabbed(next.id, next.action);
        }
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || registrations.empty()) {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const std::uint8_t kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) {
            return false;
        }
        // Press and release events have the same layout.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->event != root) {
            return false;
        }
        if (kind == XCB_KEY_RELEASE) {
            if (key->detail != heldKey) {
                return false;
            }
            heldKey = 0;
            releasedKey = key->detail;
            releaseTime = key->time;
            return true;
        }
        const auto it = std::ranges::find_if(registrations, [&](const Registration& r) {
            return r.keycode == key->detail && (key->state & r.compareMask) == r.mask;
        });
        if (it == registrations.end()) {
            return false;
        }
        const bool repeat = isRepeat(*key);
        if (!repeat) {
            heldSince = key->time;
        }
        heldKey = key->detail;
        if (!repeat) {
            // A copy: the handler may unregister its own hot key.
            const Handler handler = it->handler;
            if (handler) {
                handler();
            }
        }
        return true;
    }
};

X11GlobalHotKeys::X11GlobalHotKeys() : filter_(std::make_unique<Filter>()), releasePoll_(std::make_unique<QTimer>()) {
    releasePoll_->setInterval(releasePollMs);
    releasePoll_->setTimerType(Qt::PreciseTimer);
    QObject::connect(releasePoll_.get(), &QTimer::timeout, [this] {
        if (!filter_->runWaiting()) {
            releasePoll_->stop();
        }
    });
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) {
        log.error("no X11 connection: global shortcuts are unavailable");
        return;
    }
    filter_->c = x11->connection();
    filter_->display = x11->display();
    // Qt's connection opens the default screen, the first one on any usual display.
    filter_->root = xcb_setup_roots_iterator(xcb_get_setup(filter_->c)).data->root;
    app->installNativeEventFilter(filter_.get());
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    if (filter_->c == nullptr) {
        return;
    }
    for (const auto& r : filter_->registrations) {
        filter_->ungrab(r);
    }
    if (auto* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(filter_.get());
    }
}

std::expected<GlobalHotKeys::Id, HotKeyError>
X11GlobalHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Handler handler) {
    Filter& f = *filter_;
    const Id id = f.nextId++;
    if (f.c == nullptr) {
        return std::unexpected(HotKeyError::unavailable);
    }
    const auto sym = KeyCodes::keysym(keyCode);
    if (!sym) {
        return std::unexpected(HotKeyError::unknownKey);
    }
    const auto keymap = X11Keymap::read(f.c);
    if (!keymap) {
        return std::unexpected(HotKeyError::unavailable);
    }
    Registration r{
        .id = id,
        .keycode = keymap->keycode(*sym),
        .mask = keymap->mask(KeyCodes::modifiers(modifiers)),
        .compareMask = keymap->chordMask(),
        .grabbedMasks = {},
        .handler = std::move(handler),
    };
    if (r.keycode == 0) {
        return std::unexpected(HotKeyError::notOnLayout);
    }
    // X would let us grab our own chord twice and drop both grabs on the first ungrab.
    if (std::ranges::any_of(f.registrations, [&](const Registration& o) {
            return o.keycode == r.keycode && o.mask == r.mask;
        })) {
        return std::unexpected(HotKeyError::taken);
    }

    // The chord must work whatever the state of Num Lock and Caps Lock.
    const std::uint16_t numLock = keymap->numLockMask();
    std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }
    std::vector<std::uint16_t> masks;
    for (const std::uint16_t variant : variants) {
        masks.push_back(static_cast<std::uint16_t>(r.mask | variant));
    }
    const std::optional<HotKeyError> failure = f.grab(r.keycode, masks, r.grabbedMasks);
    if (failure) {
        f.ungrab(r); // those variants that did succeed
        log.error("shortcut {} could not be registered: {}", KeyCodes::displayText(keyCode, modifiers),
                  message(*failure));
        return std::unexpected(*failure);
    }
    f.registrations.push_back(std::move(r));
    return id;
}

void X11GlobalHotKeys::unregisterHotKey(Id id) {
    Filter& f = *filter_;
    const auto it = std::ranges::find(f.registrations, id, &Registration::id);
    if (it == f.registrations.end()) {
        return;
    }
    f.ungrab(*it);
    f.registrations.erase(it);
    std::erase_if(f.waiting, [id](const Waiting& w) { return w.id == id; });
}

void X11GlobalHotKeys::runReleased(Id id, std::function<void()> action) {
    Filter& f = *filter_;
    const auto it = std::ranges::find(f.registrations, id, &Registration::id);
    if (f.c == nullptr || it == f.registrations.end()) {
        action();
        return;
    }
    // While the key is down, the server holds the keyboard for our grab and would not take a
    // second press of it: the keystroke waits for the release.
    if (f.waiting.empty() && !f.isDown(it->keycode)) {
        f.runUngrabbed(id, action);
        return;
    }
    f.waiting.push_back({id, std::move(action)});
    releasePoll_->start();
}

} // namespace orvel
