#pragma once

#include "OrvelAI/Http/HttpError.h"
#include "OrvelAI/Vocabulary/AIError.h"

#include <string>
#include <variant>

namespace orvel {

// A JSON answer that does not have the shape the protocol promises.
struct JSONDecodingFailure {
    std::string what;
    friend bool operator==(const JSONDecodingFailure&, const JSONDecodingFailure&) = default;
};

// Anything a provider's work can fail with before it is mapped to the AIError the user sees.
using AIFailure = std::variant<AIError, HttpError, JSONDecodingFailure>;

} // namespace orvel
