#include "OrvelTransfer/OrvelArchive.h"

#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <unicode/uchar.h>

#include <array>

namespace orvel::OrvelArchive {
namespace {

using Json = nlohmann::json;
template <class T> using Decoded = std::expected<T, DecodeFailure>;

constexpr std::size_t digestLength = 64;
constexpr std::size_t maximumExtensionLength = 12;

DecodeFailure failure(DecodingError kind) { return {kind, std::string(message(kind))}; }

template <class T> Decoded<T> lift(JsonDecoding::Result<T>&& result) {
    if (!result)
        return std::unexpected(failure(result.error()));
    return std::move(*result);
}

// A required field read with a reader that reports DecodeFailure.
template <class T, class Reader> Decoded<T> required(const Json& object, std::string_view key, Reader read) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::unexpected(failure(DecodingError::keyNotFound));
    return read(*found);
}

template <class T, class Reader>
Decoded<std::optional<T>> optional(const Json& object, std::string_view key, Reader read) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<T>{};
    auto value = read(*found);
    if (!value)
        return std::unexpected(value.error());
    return std::optional<T>{std::move(*value)};
}

Decoded<std::int64_t> integer(const Json& value) { return lift(JsonDecoding::readInteger(value)); }
Decoded<double> number(const Json& value) { return lift(JsonDecoding::readNumber(value)); }
Decoded<bool> boolean(const Json& value) { return lift(JsonDecoding::readBool(value)); }
Decoded<std::string> string(const Json& value) { return lift(JsonDecoding::readString(value)); }
Decoded<Bytes> base64(const Json& value) {
    auto text = string(value);
    if (!text)
        return std::unexpected(text.error());
    if (auto bytes = Base64::decode(*text))
        return std::move(*bytes);
    return std::unexpected(failure(DecodingError::dataCorrupted));
}

template <class T, class Reader> Decoded<std::vector<T>> array(const Json& value, Reader read) {
    if (!value.is_array())
        return std::unexpected(failure(DecodingError::typeMismatch));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto decoded = read(element);
        if (!decoded)
            return std::unexpected(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

Decoded<const Json*> object(const Json& value) {
    if (!value.is_object())
        return std::unexpected(failure(DecodingError::typeMismatch));
    return &value;
}

// Sets `out` or remembers the first failure.
template <class T, class U> void take(Decoded<T>&& value, U& out, std::optional<DecodeFailure>& first) {
    if (!value) {
        if (!first)
            first = value.error();
        return;
    }
    out = std::move(*value);
}

Decoded<Representation> decodeRepresentation(const Json& json) {
    if (auto checked = object(json); !checked)
        return std::unexpected(checked.error());
    Representation r;
    std::optional<DecodeFailure> first;
    take(required<std::string>(json, "type", string), r.type, first);
    take(required<std::int64_t>(json, "size", integer), r.size, first);
    take(optional<Bytes>(json, "data", base64), r.data, first);
    take(optional<std::string>(json, "asset", string), r.asset, first);
    if (first)
        return std::unexpected(*first);
    return r;
}

Decoded<Item> decodeItem(const Json& json) {
    if (auto checked = object(json); !checked)
        return std::unexpected(checked.error());
    Item item;
    std::optional<DecodeFailure> first;
    take(required<std::vector<Representation>>(
             json, "representations", [](const Json& v) { return array<Representation>(v, decodeRepresentation); }),
         item.representations, first);
    if (first)
        return std::unexpected(*first);
    return item;
}

Decoded<Clip> decodeClipRecord(const Json& json) {
    if (auto checked = object(json); !checked)
        return std::unexpected(checked.error());
    Clip clip;
    std::optional<DecodeFailure> first;
    take(required<std::int64_t>(json, "id", integer), clip.id, first);
    take(required<std::string>(json, "kind", string), clip.kind, first);
    take(required<std::string>(json, "title", string), clip.title, first);
    take(required<Date>(json, "createdAt", decodeDate), clip.createdAt, first);
    take(required<Date>(json, "lastUsedAt", decodeDate), clip.lastUsedAt, first);
    take(required<std::int64_t>(json, "copyCount", integer), clip.copyCount, first);
    take(required<bool>(json, "pinned", boolean), clip.pinned, first);
    take(optional<double>(json, "pinnedOrder", number), clip.pinnedOrder, first);
    take(required<bool>(json, "protected", boolean), clip.isProtected, first);
    take(required<std::int64_t>(json, "byteSize", integer), clip.byteSize, first);
    take(required<ClipSource>(json, "source", [](const Json& v) { return lift(decodeClipSource(v)); }),
         clip.source, first);
    take(required<ClipMetadata>(json, "metadata", [](const Json& v) { return lift(decodeClipMetadata(v)); }),
         clip.metadata, first);
    take(required<std::vector<Item>>(json, "items", [](const Json& v) { return array<Item>(v, decodeItem); }),
         clip.items, first);
    if (first)
        return std::unexpected(*first);
    return clip;
}

Decoded<Json> parse(std::string_view text) {
    auto json = StrictJSON::parse(text);
    if (!json)
        return std::unexpected(DecodeFailure{DecodingError::dataCorrupted, "The data isn't valid JSON."});
    return std::move(*json);
}

std::string dump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isLetterOrNumber(char32_t c) {
    // Letters (L*) and numbers (Nd, Nl, No).
    const auto category = u_charType(static_cast<UChar32>(c));
    const auto mask = U_MASK(category);
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

std::string encodeDate(Date date) { return date.iso8601(true); }

std::expected<Date, DecodeFailure> decodeDate(const nlohmann::json& value) {
    if (!value.is_string())
        return std::unexpected(failure(DecodingError::typeMismatch));
    if (auto date = Date::fromIso8601(value.get_ref<const std::string&>()))
        return *date;
    return std::unexpected(DecodeFailure{DecodingError::dataCorrupted, "Invalid date"});
}

void to_json(nlohmann::json& json, const Manifest& manifest) {
    json = Json::object();
    json["format"] = manifest.format;
    json["formatVersion"] = manifest.formatVersion;
    json["exportedAt"] = encodeDate(manifest.exportedAt);
    json["appVersion"] = manifest.appVersion;
    json["clipCount"] = manifest.clipCount;
    if (manifest.assetCount)
        json["assetCount"] = *manifest.assetCount;
}

void to_json(nlohmann::json& json, const Representation& representation) {
    json = Json::object();
    json["type"] = representation.type;
    json["size"] = representation.size;
    if (representation.data)
        json["data"] = Base64::encode(*representation.data);
    if (representation.asset)
        json["asset"] = *representation.asset;
}

void to_json(nlohmann::json& json, const Item& item) {
    json = Json::object();
    json["representations"] = Json::array();
    for (const auto& representation : item.representations)
        json["representations"].push_back(representation);
}

void to_json(nlohmann::json& json, const Clip& clip) {
    json = Json::object();
    json["id"] = clip.id;
    json["kind"] = clip.kind;
    json["title"] = clip.title;
    json["createdAt"] = encodeDate(clip.createdAt);
    json["lastUsedAt"] = encodeDate(clip.lastUsedAt);
    json["copyCount"] = clip.copyCount;
    json["pinned"] = clip.pinned;
    if (clip.pinnedOrder)
        json["pinnedOrder"] = *clip.pinnedOrder;
    json["protected"] = clip.isProtected;
    json["byteSize"] = clip.byteSize;
    json["source"] = clip.source;
    json["metadata"] = clip.metadata;
    json["items"] = Json::array();
    for (const auto& item : clip.items)
        json["items"].push_back(item);
}

void to_json(nlohmann::json& json, const ClipsFile& clips) {
    json = Json::object();
    json["clips"] = Json::array();
    for (const auto& clip : clips.clips)
        json["clips"].push_back(clip);
}

std::string encode(const Manifest& manifest) { return dump(Json(manifest)); }
std::string encode(const ClipsFile& clips) { return dump(Json(clips)); }

std::expected<Manifest, DecodeFailure> decodeManifest(std::string_view text) {
    auto json = parse(text);
    if (!json)
        return std::unexpected(json.error());
    if (auto checked = object(*json); !checked)
        return std::unexpected(checked.error());
    Manifest manifest;
    std::optional<DecodeFailure> first;
    take(required<std::string>(*json, "format", string), manifest.format, first);
    take(required<std::int64_t>(*json, "formatVersion", integer), manifest.formatVersion, first);
    take(required<Date>(*json, "exportedAt", decodeDate), manifest.exportedAt, first);
    take(required<std::string>(*json, "appVersion", string), manifest.appVersion, first);
    take(required<std::int64_t>(*json, "clipCount", integer), manifest.clipCount, first);
    take(optional<std::int64_t>(*json, "assetCount", integer), manifest.assetCount, first);
    if (first)
        return std::unexpected(*first);
    return manifest;
}

std::expected<ClipsFile, DecodeFailure> decodeClipsFile(std::string_view text) {
    auto json = parse(text);
    if (!json)
        return std::unexpected(json.error());
    if (auto checked = object(*json); !checked)
        return std::unexpected(checked.error());
    ClipsFile file;
    std::optional<DecodeFailure> first;
    take(required<std::vector<Clip>>(*json, "clips", [](const Json& v) { return array<Clip>(v, decodeClipRecord); }),
         file.clips, first);
    if (first)
        return std::unexpected(*first);
    return file;
}

std::string hexDigest(const Sha256::Digest& digest) { return Sha256::hex(digest); }

std::string_view assetExtension(std::string_view type) { return PasteboardTypes::fileExtension(type, false); }

std::string assetReference(const Sha256::Digest& digest, std::string_view type) {
    std::string reference(assetFolderName);
    reference.append("/").append(hexDigest(digest)).append(".").append(assetExtension(type));
    return reference;
}

bool isValidAssetReference(std::string_view reference) {
    const auto slash = reference.find('/');
    if (slash == std::string_view::npos || reference.substr(0, slash) != assetFolderName)
        return false;
    const auto name = reference.substr(slash + 1);
    if (name.find('/') != std::string_view::npos)
        return false;
    const auto dot = name.find('.');
    if (dot == std::string_view::npos)
        return false;
    const auto digest = name.substr(0, dot);
    const auto extension = name.substr(dot + 1);
    if (digest.size() != digestLength || !std::ranges::all_of(digest, isHexDigit))
        return false;
    // Characters, not bytes: "Ⅻ" is one number.
    if (!Text::isValidUtf8(extension))
        return false;
    std::size_t characters = 0;
    bool allLettersOrNumbers = true;
    Text::forEachCharacter(extension, [&](std::string_view character) {
        ++characters;
        for (std::size_t at = 0; at < character.size();) {
            const auto decoded = Text::decodeCodePoint(character, at);
            if (!isLetterOrNumber(decoded.codePoint))
                allLettersOrNumbers = false;
            at += decoded.length;
        }
        return allLettersOrNumbers;
    });
    return allLettersOrNumbers && characters >= 1 && characters <= maximumExtensionLength;
}

} // namespace orvel::OrvelArchive

namespace orvel::OrvelArchive {

std::expected<Clip, DecodeFailure> decodeClip(const nlohmann::json& json) { return decodeClipRecord(json); }

} // namespace orvel::OrvelArchive
