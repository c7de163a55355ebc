#pragma once

#include "OrvelAI/Providers/AIFailure.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <string>

namespace orvel {

// An error code that servers send as a string or as a number: 429 reads as "429".
struct FlexibleString {
    std::string value;

    // A string as it is, an integer as its decimal text; any other JSON value fails.
    static std::expected<FlexibleString, JSONDecodingFailure> decode(const nlohmann::json& json);

    friend bool operator==(const FlexibleString&, const FlexibleString&) = default;
};

} // namespace orvel
