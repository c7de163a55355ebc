#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace orvel {

// One flavour of one pasteboard item: its type identifier and its bytes exactly as read.
struct ClipRepresentation {
    std::string type;
    Bytes data;

    // Same type text (canonically) and byte-identical data.
    friend bool operator==(const ClipRepresentation& a, const ClipRepresentation& b);
};

// JSON form: {"type": string, "data": standard Base64}; both keys always written, both required.
void to_json(nlohmann::json& json, const ClipRepresentation& representation);
std::expected<ClipRepresentation, DecodingError> decodeClipRepresentation(const nlohmann::json& json);
void from_json(const nlohmann::json& json, ClipRepresentation& representation); // throws DecodingFailure

} // namespace orvel

template <>
struct std::hash<orvel::ClipRepresentation> {
    std::size_t operator()(const orvel::ClipRepresentation& representation) const;
};
