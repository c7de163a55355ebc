/*
 * Decodes an error record from parsed JSON, either from the envelope around it or, through
 * Detail::decode, from the error object itself. The first member of a wrong type ends the decoding
 * with a failure that is passed up unchanged, so callers get a whole record or none.
 */
#include "OrvelAI/Providers/StreamErrorEnvelope.h"

#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using Json = nlohmann::json;

// Returned as std::unexpected so that it converts to the result type of each decoder here.
std::unexpected<JSONDecodingFailure> mismatch(std::string_view what) {
    return std::unexpected(JSONDecodingFailure{std::string(what)});
}

// A member that is missing or null is absent; a present one must be a string.
std::expected<std::optional<std::string>, JSONDecodingFailure> optionalString(const Json& object,
                                                                            const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return mismatch(std::string(name) + " is not a string");
    }
    return std::optional(found->get<std::string>());
}

} // namespace

std::expected<StreamErrorEnvelope::Detail, JSONDecodingFailure> StreamErrorEnvelope::Detail::decode(const Json& json) {
    if (!json.is_object()) {
        return mismatch("error detail is not an object");
    }
    Detail detail;
    auto message = optionalString(json, "message");
    auto type = optionalString(json, "type");
    // Both members are decoded before the check; if both are wrong, the message's failure is
    // reported.
    if (!message || !type) {
        return std::unexpected(!message ? message.error() : type.error());
    }
    detail.message = std::move(*message);
    detail.type = std::move(*type);
    if (const auto code = json.find("code"); code != json.end() && !code->is_null()) {
        // The code goes through FlexibleString instead of optionalString, and its refusal fails
        // the whole detail.
        auto flexible = FlexibleString::decode(*code);
        if (!flexible) {
            return std::unexpected(flexible.error());
        }
        detail.code = std::move(*flexible);
    }
    return detail;
}

std::expected<StreamErrorEnvelope, JSONDecodingFailure> StreamErrorEnvelope::decode(const Json& json) {
    if (!json.is_object()) {
        return mismatch("error envelope is not an object");
    }
    StreamErrorEnvelope envelope;
    // An object without an error, or with a null one, is a success with an empty envelope, so
    // callers must still check error.
    if (const auto error = json.find("error"); error != json.end() && !error->is_null()) {
        auto detail = Detail::decode(*error);
        if (!detail) {
            return std::unexpected(detail.error());
        }
        envelope.error = std::move(*detail);
    }
    return envelope;
}

} // namespace orvel
