#pragma once

#include "OrvelPlatform/Input/KeyPoster.h"

#include <memory>
#include <optional>
#include <string>

namespace orvel {

// Posts keys through the XTEST extension on a connection of its own. Modifiers the
// user still holds (say Super+Shift of the hot key that opened the panel) are
// released first, or the server would combine them into another chord; those the
// chord itself wants stay held as they are. Keys are
// found through their keysym on the keymap in force at the moment of posting.
class X11KeyPoster final : public KeyPoster {
public:
    // Connects to the named display, or to $DISPLAY.
    explicit X11KeyPoster(const std::optional<std::string>& displayName = std::nullopt);
    ~X11KeyPoster() override;
    X11KeyPoster(const X11KeyPoster&) = delete;
    X11KeyPoster& operator=(const X11KeyPoster&) = delete;

    bool isTrusted() const override;
    void postCommandV() override;
    void postKey(std::uint16_t keyCode, std::uint32_t modifiers) override;
    void moveCaretLeft(int count) override;
    std::optional<std::uint16_t> virtualKeyCode(std::string_view character) const override;

private:
    struct Connection;
    // False when nothing could be posted.
    bool press(std::uint32_t keysym, std::uint32_t modifiers, int count);

    std::unique_ptr<Connection> x_;
};

} // namespace orvel
