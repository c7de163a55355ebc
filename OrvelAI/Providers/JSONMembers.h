#pragma once

#include "OrvelAI/Providers/AIFailure.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

// Reading the members of a streamed answer strictly: a member that is missing or null is
// absent, a present one must have the expected JSON type or the whole record is refused.
namespace orvel::JSONMembers {

enum class Type { string, boolean, object, array };

// The member, nullptr when absent; a failure when it has another type.
std::expected<const nlohmann::json*, JSONDecodingFailure> optional(const nlohmann::json& object,
                                                                   const char* name, Type type);

// The same for a string member, copied out.
std::expected<std::optional<std::string>, JSONDecodingFailure> optionalString(const nlohmann::json& object,
                                                                              const char* name);

} // namespace orvel::JSONMembers
