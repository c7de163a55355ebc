/*
 * Compares, hashes and converts the origin of a copy to and from JSON. Names and the page title
 * follow canonical text equality, while the URL is compared, written and hashed by its absolute
 * text. Reading turns the URL text back into a Url through readUrl, which plugs into the shared
 * optionalField helper.
 */
#include "OrvelCore/Model/ClipSource.h"

#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelCore/Model/ModelValues.h"

namespace orvel {
namespace {

// URLs are the same when their absolute texts are.
bool sameUrl(const IndirectOptional<Url>& a, const IndirectOptional<Url>& b) {
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent by now, so testing one is enough before reading either.
    return !a || a->absoluteString() == b->absoluteString();
}

} // namespace

bool operator==(const ClipSource& a, const ClipSource& b) {
    using ModelValues::same;
    return same(a.bundleID, b.bundleID) && same(a.appName, b.appName) && sameUrl(a.url, b.url)
        && same(a.pageTitle, b.pageTitle);
}

void to_json(nlohmann::json& json, const ClipSource& source) {
    json = nlohmann::json::object();
    if (source.bundleID)
        json["bundleID"] = *source.bundleID;
    if (source.appName)
        json["appName"] = *source.appName;
    if (source.url)
        json["url"] = source.url->absoluteString();
    if (source.pageTitle)
        json["pageTitle"] = *source.pageTitle;
}

namespace {

// Has the same shape as the shared readers, so optionalField can call it for a key that is neither
// missing nor null.
JsonDecoding::Result<Url> readUrl(const nlohmann::json& value) {
    auto text = JsonDecoding::readString(value);
    if (!text)
        return std::unexpected(text.error());
    if (auto url = Url::parse(*text))
        return *url;
    return std::unexpected(DecodingError::dataCorrupted);
}

} // namespace

std::expected<ClipSource, DecodingError> decodeClipSource(const nlohmann::json& json) {
    using namespace JsonDecoding;
    // Without this check a non-object would read as a source with nothing known, since each key
    // would seem missing.
    auto object = requireObject(json);
    if (!object)
        return std::unexpected(object.error());
    // All four are read before the first check, so the order of the checks below decides which
    // error is reported when several fields are bad.
    auto bundleID = optionalField(json, "bundleID", readString);
    auto appName = optionalField(json, "appName", readString);
    auto url = optionalField(json, "url", readUrl);
    auto pageTitle = optionalField(json, "pageTitle", readString);
    if (!bundleID)
        return std::unexpected(bundleID.error());
    if (!appName)
        return std::unexpected(appName.error());
    if (!url)
        return std::unexpected(url.error());
    if (!pageTitle)
        return std::unexpected(pageTitle.error());
    // The values are matched to members by position. The first two have the same type, so swapping
    // them would still compile.
    return ClipSource{std::move(*bundleID), std::move(*appName), std::move(*url), std::move(*pageTitle)};
}

void from_json(const nlohmann::json& json, ClipSource& source) {
    JsonDecoding::assignOrThrow(decodeClipSource(json), source);
}

} // namespace orvel

std::size_t std::hash<orvel::ClipSource>::operator()(const orvel::ClipSource& source) const {
    return orvel::ModelValues::hashAll(source.bundleID, source.appName, source.url, source.pageTitle);
}
