#pragma once

#include <span>
#include <string>
#include <string_view>

// Words of the design that name things of another desktop, and the Linux words shown instead.
// Every other text is shown exactly as written.
namespace orvel::PlatformWords {

struct Replacement {
    std::string_view from;
    std::string_view to;
};

// In the order they are applied (longer phrases before the shorter ones they contain).
std::span<const Replacement> table();

// The text with every phrase of the table replaced where it stands as whole words.
std::string apply(std::string_view text);
// The same for texts about clipboard access, where "macOS" names the system itself: "The
// system" at the start of a sentence, "the system" inside one.
std::string applyToAccessText(std::string_view text);

} // namespace orvel::PlatformWords
