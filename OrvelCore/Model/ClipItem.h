#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/ClipRepresentation.h"
#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// One pasteboard item: its representations in the order the pasteboard offered them.
struct ClipItem {
    std::vector<ClipRepresentation> representations;

    // The bytes of the first representation of that type; later ones of the same type are
    // never returned. The view lives as long as this item is unchanged.
    std::optional<ByteView> dataFor(std::string_view type) const;
    // Every representation's type in order, duplicates kept.
    std::vector<std::string> types() const;

    // Same length and pairwise equal in order.
    friend bool operator==(const ClipItem&, const ClipItem&) = default;
};

// JSON form: {"representations": [...]}; the key is always written and required.
void to_json(nlohmann::json& json, const ClipItem& item);
std::expected<ClipItem, DecodingError> decodeClipItem(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipItem& item); // throws DecodingFailure

} // namespace orvel

template <>
struct std::hash<orvel::ClipItem> {
    std::size_t operator()(const orvel::ClipItem& item) const;
};
