#include "OrvelPlatform/Input/X11KeyPoster.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11Keymap.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace orvel {
namespace {

const Logger log("paste");

// Xlib flushes its buffer by itself when full; flushing every so many events keeps
// a long caret move flowing to the server instead of arriving in one burst.
constexpr int eventsPerFlush = 64;

} // namespace

struct X11KeyPoster::Connection {
    Display* display = nullptr;
    xcb_connection_t* xcb = nullptr;
    bool hasXTest = false;

    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

X11KeyPoster::X11KeyPoster(const std::optional<std::string>& displayName)
    : x_(std::make_unique<Connection>()) {
    x_->display = XOpenDisplay(displayName ? displayName->c_str() : nullptr);
    if (x_->display == nullptr) {
        log.error("no X display: keys cannot be typed into other applications");
        return;
    }
    x_->xcb = XGetXCBConnection(x_->display);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    x_->hasXTest = XTestQueryExtension(x_->display, &eventBase, &errorBase, &major, &minor) == True;
    if (!x_->hasXTest) {
        log.error("the X server has no XTEST extension: keys cannot be typed into other applications");
    }
}

X11KeyPoster::~X11KeyPoster() = default;

bool X11KeyPoster::isTrusted() const {
    return x_->hasXTest;
}

void X11KeyPoster::postCommandV() {
    // The key that types "v" on the current layout, found through its keysym.
    if (press(XK_v, KeyCodes::ctrlMask, 1)) {
        log.debug("posted Ctrl+V");
    }
}

void X11KeyPoster::postKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    if (const auto sym = KeyCodes::keysym(keyCode)) {
        press(*sym, modifiers, 1);
    }
}

void X11KeyPoster::moveCaretLeft(int count) {
    if (isTrusted() && count > 0) {
        press(XK_Left, 0, caretPresses(count));
    }
}

std::optional<std::uint16_t> X11KeyPoster::virtualKeyCode(std::string_view character) const {
    const auto code = KeyCodes::keyCodeForCharacter(character);
    if (!code) {
        return std::nullopt;
    }
    const auto keymap = X11Keymap::read(x_->xcb);
    if (!keymap || keymap->keycode(*KeyCodes::keysym(*code)) == 0) {
        return std::nullopt;
    }
    return code;
}

bool X11KeyPoster::press(std::uint32_t keysym, std::uint32_t carbonModifiers, int count) {
    if (!x_->hasXTest || count <= 0) {
        return false;
    }
    const auto keymap = X11Keymap::read(x_->xcb);
    if (!keymap) {
        return false;
    }
    const xcb_keycode_t key = keymap->keycode(keysym);
    if (key == 0) {
        log.error("no key of the current keyboard layout types keysym {:#x}", keysym);
        return false;
    }
    const KeyCodes::Modifiers wanted = KeyCodes::modifiers(carbonModifiers);
    const std::uint16_t wantedBits = keymap->mask(wanted);
    Display* display = x_->display;
    // Let go of every modifier the user still holds that the chord does not want, so that exactly
    // our chord arrives. One it wants stays held: letting it go would leave it up after the post
    // while the user still holds it (Ctrl held through several presses of a Paste Stack).
    std::uint16_t heldBits = 0;
    auto held = std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)>(
        xcb_query_keymap_reply(x_->xcb, xcb_query_keymap(x_->xcb), nullptr), &std::free);
    if (held) {
        for (const xcb_keycode_t modifierKey : keymap->modifierKeys()) {
            if (((held->keys[modifierKey / 8] >> (modifierKey % 8)) & 1) == 0) {
                continue;
            }
            const std::uint16_t bits = keymap->modifierBits(modifierKey);
            if ((bits & wantedBits) != 0) {
                heldBits = static_cast<std::uint16_t>(heldBits | bits);
            } else {
                XTestFakeKeyEvent(display, modifierKey, False, CurrentTime);
            }
        }
    }
    std::vector<xcb_keycode_t> modifierKeys;
    for (const auto& [on, modifierKey] :
         {std::pair{wanted.ctrl, keymap->ctrlKey()}, std::pair{wanted.alt, keymap->altKey()},
          std::pair{wanted.super, keymap->superKey()}, std::pair{wanted.shift, keymap->shiftKey()}}) {
        if (!on) {
            continue;
        }
        if (modifierKey == 0) {
            // Without its modifier the press would be another key entirely.
            log.error("the current keyboard layout has no key for a modifier of the chord");
            return false;
        }
        if ((keymap->modifierBits(modifierKey) & heldBits) == 0) {
            modifierKeys.push_back(modifierKey);
        }
    }
    for (const xcb_keycode_t modifierKey : modifierKeys) {
        XTestFakeKeyEvent(display, modifierKey, True, CurrentTime);
    }
    for (int i = 0; i < count; ++i) {
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        if ((i + 1) % eventsPerFlush == 0) {
            XFlush(display);
        }
    }
    for (auto it = modifierKeys.rbegin(); it != modifierKeys.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    XSync(display, False);
    return true;
}

} // namespace orvel
