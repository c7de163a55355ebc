/*
 * Converts one pasteboard item to and from JSON, looks up its bytes by type, and hashes it.
 * Reading passes each array element to decodeClipRepresentation and stops at the first error, so
 * an item is read completely or not at all.
 */
#include "OrvelCore/Model/ClipItem.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {

// Types match under canonical equivalence, as in representation equality. The loop must bind by
// reference: the returned view points into the item's own bytes, and a copied element would leave
// it dangling.
std::optional<ByteView> ClipItem::dataFor(std::string_view type) const {
    for (const auto& representation : representations)
        if (CanonicalText::equal(representation.type, type))
            return ByteView(representation.data);
    return std::nullopt;
}

std::vector<std::string> ClipItem::types() const {
    std::vector<std::string> out;
    out.reserve(representations.size());
    for (const auto& representation : representations)
        out.push_back(representation.type);
    return out;
}

void to_json(nlohmann::json& json, const ClipItem& item) {
    auto list = nlohmann::json::array();
    for (const auto& representation : item.representations)
        list.push_back(representation);
    json = nlohmann::json{{"representations", std::move(list)}};
}

std::expected<ClipItem, DecodingError> decodeClipItem(const nlohmann::json& json) {
    using namespace JsonDecoding;
    // Checked first because find() on a non-object also reports the key as not found, which would
    // turn a wrong type into keyNotFound.
    auto object = requireObject(json);
    if (!object)
        return std::unexpected(object.error());
    const auto found = json.find("representations");
    // An empty array passes and gives an item without representations.
    if (found == json.end() || found->is_null())
        return std::unexpected(DecodingError::keyNotFound);
    if (!found->is_array())
        return std::unexpected(DecodingError::typeMismatch);
    ClipItem item;
    item.representations.reserve(found->size());
    for (const auto& element : *found) {
        auto representation = decodeClipRepresentation(element);
        if (!representation)
            return std::unexpected(representation.error());
        item.representations.push_back(std::move(*representation));
    }
    return item;
}

void from_json(const nlohmann::json& json, ClipItem& item) {
    JsonDecoding::assignOrThrow(decodeClipItem(json), item);
}

} // namespace orvel

std::size_t std::hash<orvel::ClipItem>::operator()(const orvel::ClipItem& item) const {
    return orvel::ModelValues::hashOf(item.representations);
}
