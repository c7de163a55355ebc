/*
 * Stands in for system-wide hot keys with two plain lists that a test can fill and inspect.
 * Registering checks a chord against both lists and stores its handler; pressing looks the chord
 * up and runs that handler on the calling thread. Nothing here locks, so one thread at a time may
 * use it.
 */
#pragma once

#include "OrvelPlatform/Input/GlobalHotKeys.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orvel::test {

// Hot keys without a desktop: the test marks chords as held by other applications
// and presses registered chords itself.
class FakeGlobalHotKeys final : public GlobalHotKeys {
public:
    struct Chord {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        bool operator==(const Chord&) const = default;
    };
    struct Registration {
        Id id;
        Chord chord;
        Handler handler;
    };

    std::vector<Chord> takenByOthers;
    std::vector<Registration> registrations;

    std::expected<Id, HotKeyError> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                  Handler handler) override {
        // The number is used up even when the chord is refused: after one refusal, the first
        // success returns 2.
        const Id id = nextId_++;
        const Chord chord{keyCode, modifiers};
        if (std::ranges::find(takenByOthers, chord) != takenByOthers.end() ||
            std::ranges::any_of(registrations, [&](const Registration& r) { return r.chord == chord; })) {
            return std::unexpected(HotKeyError::taken);
        }
        registrations.push_back({id, chord, std::move(handler)});
        return id;
    }

    void unregisterHotKey(Id id) override {
        std::erase_if(registrations, [&](const auto& r) { return r.id == id; });
    }

    // Presses a chord; true when a registration took it.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers) {
        const auto it = std::ranges::find(registrations, Chord{keyCode, modifiers}, &Registration::chord);
        if (it == registrations.end()) {
            return false;
        }
        // The copy keeps the handler alive while it runs, since it may unregister its own chord
        // and so erase the entry.
        const Handler handler = it->handler;
        if (handler) {
            handler();
        }
        return true;
    }

private:
    Id nextId_ = 1;
};

} // namespace orvel::test
