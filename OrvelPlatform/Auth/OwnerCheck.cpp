/*
 * Gives each check outcome a fixed lowercase name, returned as a view of a string literal and so
 * valid for the whole run.
 */
#include "OrvelPlatform/Auth/OwnerCheck.h"

namespace orvel {

std::string_view rawValue(OwnerCheck::Outcome outcome) {
    switch (outcome) {
    case OwnerCheck::Outcome::success: return "success";
    case OwnerCheck::Outcome::failure: return "failure";
    case OwnerCheck::Outcome::cancelled: return "cancelled";
    case OwnerCheck::Outcome::unavailable: return "unavailable";
    }
    // Reached only by a value outside the enum.
    return "failure";
}

} // namespace orvel
