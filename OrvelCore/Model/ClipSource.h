#pragma once

#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Base/IndirectOptional.h"
#include "OrvelCore/Base/Url.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// Where a copy came from; nothing is known by default. Most copies know their application;
// only browser copies have a page, so its fields are kept indirectly (a pointer when absent).
struct ClipSource {
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    IndirectOptional<Url> url;
    IndirectOptional<std::string> pageTitle;

    friend bool operator==(const ClipSource& a, const ClipSource& b);
};

// JSON form: "bundleID", "appName", "url" (absolute URL text), "pageTitle", each written only
// when present. Reading never fails on a missing key or null, only on a wrong type or a
// "url" that is not a URL.
void to_json(nlohmann::json& json, const ClipSource& source);
std::expected<ClipSource, DecodingError> decodeClipSource(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipSource& source); // throws DecodingFailure

} // namespace orvel

template <>
struct std::hash<orvel::ClipSource> {
    std::size_t operator()(const orvel::ClipSource& source) const;
};
