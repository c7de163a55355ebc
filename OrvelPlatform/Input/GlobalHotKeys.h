#pragma once

#include "OrvelPlatform/Input/HotKeyError.h"

#include <cstdint>
#include <expected>
#include <functional>

namespace orvel {

// System-wide shortcuts. Key codes and modifiers are the settings' Carbon values
// (see KeyCodes.h). Everything happens on the main thread, handlers included.
class GlobalHotKeys {
public:
    using Handler = std::function<void()>;
    using Id = std::uint32_t;

    virtual ~GlobalHotKeys() = default;

    // Registers the chord; the handler runs on each press (not on key repeat). Every
    // attempt takes the next id, counting from 1, a failed one too.
    virtual std::expected<Id, HotKeyError> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                          Handler handler) = 0;

    // Gives the chord back and forgets the handler; an unknown id is ignored.
    virtual void unregisterHotKey(Id id) = 0;

    // Runs `action` once the chord's key is up, with the chord given back while it runs, so that
    // keys the action posts reach the focused window and not this program; the chord is taken
    // again afterwards. At once when the key is not down (or the id is unknown). An action still
    // waiting when its chord is unregistered is dropped.
    virtual void runReleased(Id id, std::function<void()> action) {
        (void)id;
        action();
    }
};

} // namespace orvel
