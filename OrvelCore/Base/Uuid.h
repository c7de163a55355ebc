#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// A 128-bit identifier (RFC 9562), written in the canonical hyphenated form.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random (version 4) identifier from the system's secure random source.
    static Uuid random();

    // "8-4-4-4-12" hexadecimal digits in either letter case; nullopt for anything else
    // (no braces, no "urn:uuid:" prefix, no white space).
    static std::optional<Uuid> fromString(std::string_view text);

    // Upper-case canonical form: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

} // namespace orvel

template <> struct std::hash<orvel::Uuid> {
    std::size_t operator()(const orvel::Uuid& uuid) const noexcept {
        std::size_t value = 0;
        for (const std::uint8_t byte : uuid.bytes) {
            value = value * 131 + byte;
        }
        return value;
    }
};
