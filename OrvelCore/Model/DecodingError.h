#pragma once

#include <stdexcept>
#include <string_view>

namespace orvel {

// Why a JSON form of a model value could not be read.
enum class DecodingError {
    keyNotFound,    // a required key is missing (or null)
    typeMismatch,   // a value has the wrong JSON type
    dataCorrupted,  // the value has the right type but cannot be read (unknown raw value, bad Base64, bad URL)
};

std::string_view message(DecodingError error);

// Thrown by the from_json overloads, so that nlohmann's get<T>() stays as strict as the
// decode functions instead of falling back to its own enum-as-integer rules.
class DecodingFailure : public std::runtime_error {
public:
    explicit DecodingFailure(DecodingError error);
    DecodingError error;
};

} // namespace orvel
