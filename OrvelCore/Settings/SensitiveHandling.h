#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel {

// What the library does with a copy the secret detector flags: store it with an expiry
// time, do not store it, or store it normally.
enum class SensitiveHandling { expire, skip, keep };

inline constexpr std::array<SensitiveHandling, 3> allSensitiveHandlings{
    SensitiveHandling::expire, SensitiveHandling::skip, SensitiveHandling::keep};

constexpr std::string_view rawValue(SensitiveHandling handling) {
    switch (handling) {
    case SensitiveHandling::expire: return "expire";
    case SensitiveHandling::skip: return "skip";
    case SensitiveHandling::keep: return "keep";
    }
    return {};
}

// Exact, case-sensitive.
constexpr std::optional<SensitiveHandling> sensitiveHandlingFromRaw(std::string_view raw) {
    for (const SensitiveHandling handling : allSensitiveHandlings) {
        if (rawValue(handling) == raw) {
            return handling;
        }
    }
    return std::nullopt;
}

} // namespace orvel
