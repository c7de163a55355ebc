#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

namespace orvel {

// What a clip is. Declaration order is fixed: it is the order of allClipKinds.
enum class ClipKind { text, link, email, color, code, image, screenshot, video, file };

std::string_view rawValue(ClipKind kind);
// Exact, case-sensitive match; no trimming and no aliases.
std::optional<ClipKind> clipKindFromRaw(std::string_view raw);
// Plural display title of filter chips and kind labels.
std::string_view title(ClipKind kind);
// Lower-case words the query parser maps to the kind; the first is the raw value.
std::span<const std::string_view> searchAliases(ClipKind kind);

extern const std::array<ClipKind, 9> allClipKinds;  // declaration order
extern const std::array<ClipKind, 9> chipOrder;     // the order the kind filter chips are shown in

// JSON form: the raw value as a string.
void to_json(nlohmann::json& json, ClipKind kind);
std::expected<ClipKind, DecodingError> decodeClipKind(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipKind& kind); // throws DecodingFailure

} // namespace orvel
