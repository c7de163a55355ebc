/*
 * Turns a decoding error into a readable message and into an exception carrying both.
 */
#include "OrvelCore/Model/DecodingError.h"

#include <string>

namespace orvel {

std::string_view message(DecodingError error) {
    switch (error) {
    case DecodingError::keyNotFound:
        return "The data couldn’t be read because it is missing.";
    case DecodingError::typeMismatch:
    case DecodingError::dataCorrupted:
        return "The data couldn’t be read because it isn’t in the correct format.";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about an unhandled enumerator.
    return "The data couldn’t be read.";
}

DecodingFailure::DecodingFailure(DecodingError error)
    : std::runtime_error(std::string(message(error))), error(error) {}

} // namespace orvel
