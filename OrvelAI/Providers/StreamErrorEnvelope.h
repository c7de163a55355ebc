#pragma once

#include "OrvelAI/Providers/AIFailure.h"
#include "OrvelAI/Providers/FlexibleString.h"

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <optional>
#include <string>

namespace orvel {

// The error record of an error body or of a streamed chunk: {"error": {"message", "type", "code"}}.
// Every member is optional and null counts as absent; a member of another JSON type fails
// the whole record.
struct StreamErrorEnvelope {
    struct Detail {
        std::optional<std::string> message;
        std::optional<std::string> type;
        std::optional<FlexibleString> code;

        static std::expected<Detail, JSONDecodingFailure> decode(const nlohmann::json& json);
        friend bool operator==(const Detail&, const Detail&) = default;
    };

    std::optional<Detail> error;

    static std::expected<StreamErrorEnvelope, JSONDecodingFailure> decode(const nlohmann::json& json);
    friend bool operator==(const StreamErrorEnvelope&, const StreamErrorEnvelope&) = default;
};

} // namespace orvel
