/*
 * Compares, hashes and converts collections to and from JSON. Decoding goes through one function
 * that returns an error as a value, and from_json wraps it for callers that expect an exception.
 * Equality and the hash cover the same six fields, so a field added to one belongs in the other.
 */
#include "OrvelCore/Model/ClipCollection.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {

bool operator==(const ClipCollection& a, const ClipCollection& b) {
    using ModelValues::same;
    return a.id == b.id && same(a.name, b.name) && same(a.emoji, b.emoji) && same(a.color, b.color)
        && same(a.query, b.query) && a.order == b.order;
}

void to_json(nlohmann::json& json, const ClipCollection& collection) {
    json = nlohmann::json{{"id", collection.id}, {"name", collection.name}, {"order", collection.order}};
    // Presence is tested, not emptiness: an empty text is still written, which keeps it distinct
    // from an absent one.
    if (collection.emoji)
        json["emoji"] = *collection.emoji;
    if (collection.color)
        json["color"] = *collection.color;
    if (collection.query)
        json["query"] = *collection.query;
}

std::expected<ClipCollection, DecodingError> decodeClipCollection(const nlohmann::json& json) {
    using namespace JsonDecoding;
    // Comes first because the field lookups below need an object. Decoding then stops at the first
    // bad field, so only that error is reported.
    auto object = requireObject(json);
    if (!object)
        return std::unexpected(object.error());
    auto id = requiredField(json, "id", readInteger);
    if (!id)
        return std::unexpected(id.error());
    auto name = requiredField(json, "name", readString);
    if (!name)
        return std::unexpected(name.error());
    // Two layers: the outer expected says whether reading worked, the inner optional whether there
    // is a value. An absent emoji passes this check.
    auto emoji = optionalField(json, "emoji", readString);
    if (!emoji)
        return std::unexpected(emoji.error());
    auto color = optionalField(json, "color", readString);
    if (!color)
        return std::unexpected(color.error());
    auto query = optionalField(json, "query", readString);
    if (!query)
        return std::unexpected(query.error());
    auto order = requiredField(json, "order", readNumber);
    if (!order)
        return std::unexpected(order.error());
    return ClipCollection{*id, std::move(*name), std::move(*emoji), std::move(*color), std::move(*query), *order};
}

// nlohmann calls this for get<ClipCollection>(); its signature has no place for an error, hence
// the throw.
void from_json(const nlohmann::json& json, ClipCollection& collection) {
    JsonDecoding::assignOrThrow(decodeClipCollection(json), collection);
}

} // namespace orvel

std::size_t std::hash<orvel::ClipCollection>::operator()(const orvel::ClipCollection& collection) const {
    return orvel::ModelValues::hashAll(collection.id, collection.name, collection.emoji, collection.color,
                                       collection.query, collection.order);
}
