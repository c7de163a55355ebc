/*
 * Looks up a member by name and keeps three outcomes apart: a failure, an absent member and a
 * present value of the right type. optionalString builds on optional and turns its null pointer
 * into an empty std::optional.
 */
#include "OrvelAI/Providers/JSONMembers.h"

namespace orvel::JSONMembers {
namespace {

bool hasType(const nlohmann::json& value, Type type) {
    switch (type) {
    case Type::string: return value.is_string();
    case Type::boolean: return value.is_boolean();
    case Type::object: return value.is_object();
    case Type::array: return value.is_array();
    }
    return false;
}

} // namespace

std::expected<const nlohmann::json*, JSONDecodingFailure> optional(const nlohmann::json& object,
                                                                   const char* name, Type type) {
    if (!object.is_object()) {
        return std::unexpected(JSONDecodingFailure{"expected an object"});
    }
    const auto found = object.find(name);
    // Null is tested before the type, as it would otherwise be refused as a wrong type.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    if (!hasType(*found, type)) {
        return std::unexpected(JSONDecodingFailure{std::string(name) + " has the wrong type"});
    }
    // Points into the caller's JSON without a copy, so it is valid only while that object lives
    // and the member stays in place.
    return &*found;
}

std::expected<std::optional<std::string>, JSONDecodingFailure> optionalString(const nlohmann::json& object,
                                                                              const char* name) {
    auto found = optional(object, name, Type::string);
    if (!found) {
        return std::unexpected(found.error());
    }
    if (!*found) {
        return std::optional<std::string>();
    }
    return std::optional((*found)->get<std::string>());
}

} // namespace orvel::JSONMembers
