/*
 * Compares, hashes and converts a single typed block of bytes to and from JSON, with the bytes
 * carried as Base64 text. Reading checks the object, then the type, then the data, and returns the
 * first error it meets.
 */
#include "OrvelCore/Model/ClipRepresentation.h"

#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {

bool operator==(const ClipRepresentation& a, const ClipRepresentation& b) {
    return a.data == b.data && CanonicalText::equal(a.type, b.type);
}

void to_json(nlohmann::json& json, const ClipRepresentation& representation) {
    // Base64 is needed because the bytes may not be valid UTF-8, which a JSON string must be.
    json = nlohmann::json{{"type", representation.type}, {"data", Base64::encode(representation.data)}};
}

std::expected<ClipRepresentation, DecodingError> decodeClipRepresentation(const nlohmann::json& json) {
    using namespace JsonDecoding;
    auto object = requireObject(json);
    if (!object)
        return std::unexpected(object.error());
    auto type = requiredField(json, "type", readString);
    if (!type)
        return std::unexpected(type.error());
    auto base64 = requiredField(json, "data", readString);
    if (!base64)
        return std::unexpected(base64.error());
    auto data = Base64::decode(*base64);
    // Text that cannot be decoded fails the read, so it is not mistaken for empty data.
    if (!data)
        return std::unexpected(DecodingError::dataCorrupted);
    return ClipRepresentation{std::move(*type), std::move(*data)};
}

void from_json(const nlohmann::json& json, ClipRepresentation& representation) {
    JsonDecoding::assignOrThrow(decodeClipRepresentation(json), representation);
}

} // namespace orvel

// The type is hashed canonically, so representations that compare equal also hash equal.
std::size_t std::hash<orvel::ClipRepresentation>::operator()(const orvel::ClipRepresentation& representation) const {
    return orvel::ModelValues::hashAll(representation.type, representation.data);
}
