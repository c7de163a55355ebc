#pragma once

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/KeyPoster.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel::test {

// A key poster that types nothing and records each key press it was asked for.
class RecordingKeyPoster final : public KeyPoster {
public:
    struct Keystroke {
        std::uint16_t keyCode;
        std::uint32_t modifiers; // Carbon mask
        bool operator==(const Keystroke&) const = default;
    };

    bool trusted = true;
    std::vector<Keystroke> keystrokes;
    // Called with each keystroke as it is recorded, to interleave it with other fakes' logs.
    std::function<void(const Keystroke&)> onKeystroke;
    // The keyboard layout; the US layout when empty.
    std::function<std::optional<std::uint16_t>(std::string_view)> layout;

    bool isTrusted() const override { return trusted; }

    void postCommandV() override {
        record({virtualKeyCode("v").value_or(KeyCodes::ansiV), KeyCodes::ctrlMask});
    }

    void postKey(std::uint16_t keyCode, std::uint32_t modifiers) override { record({keyCode, modifiers}); }

    void moveCaretLeft(int count) override {
        if (!trusted) {
            return;
        }
        for (int i = 0; i < caretPresses(count); ++i) {
            record({KeyCodes::leftArrow, 0});
        }
    }

    std::optional<std::uint16_t> virtualKeyCode(std::string_view character) const override {
        return layout ? layout(character) : KeyCodes::keyCodeForCharacter(character);
    }

private:
    void record(const Keystroke& keystroke) {
        keystrokes.push_back(keystroke);
        if (onKeystroke) {
            onKeystroke(keystroke);
        }
    }
};

} // namespace orvel::test
