#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// A user collection of clips; one with a query is a smart collection (a saved search).
struct ClipCollection {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> emoji;
    std::optional<std::string> color;  // stored and carried unchanged
    std::optional<std::string> query;
    double order = 0;

    // An empty query text still makes the collection smart.
    bool isSmart() const { return query.has_value(); }

    friend bool operator==(const ClipCollection& a, const ClipCollection& b);
};

// JSON form: "id", "name", "order" always written and required; "emoji", "color", "query"
// written only when present and optional when read.
void to_json(nlohmann::json& json, const ClipCollection& collection);
std::expected<ClipCollection, DecodingError> decodeClipCollection(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipCollection& collection); // throws DecodingFailure

} // namespace orvel

template <>
struct std::hash<orvel::ClipCollection> {
    std::size_t operator()(const orvel::ClipCollection& collection) const;
};
