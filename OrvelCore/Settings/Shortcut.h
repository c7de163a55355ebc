#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace orvel {

// The global shortcut that opens the search panel. Key codes and modifier bits keep the
// numbering that stored settings have always used; the constants below name each bit after
// the Linux key it stands for.
struct Shortcut {
    std::uint32_t keyCode = 0;   // key on the US ANSI layout, e.g. 9 = V
    std::uint32_t modifiers = 0; // mask of the constants below
    std::string display;         // as shown to the user

    static constexpr std::uint32_t ctrl = 0x100;
    static constexpr std::uint32_t shift = 0x200;
    static constexpr std::uint32_t alt = 0x800;
    static constexpr std::uint32_t super = 0x1000;

    static constexpr std::uint32_t keyCodeV = 9;

    // Super+Shift+V: Ctrl+Shift+V belongs to terminals.
    static Shortcut defaultShortcut();

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// JSON form: {"keyCode": number, "modifiers": number, "display": string}, all three required;
// the numbers must be whole and fit 32 bits unsigned.
void to_json(nlohmann::json& json, const Shortcut& shortcut);
std::expected<Shortcut, DecodingError> decodeShortcut(const nlohmann::json& json);
void from_json(const nlohmann::json& json, Shortcut& shortcut); // throws DecodingFailure

} // namespace orvel

template <> struct std::hash<orvel::Shortcut> {
    std::size_t operator()(const orvel::Shortcut& shortcut) const;
};
