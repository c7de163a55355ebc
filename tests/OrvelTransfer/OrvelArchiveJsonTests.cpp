/*
 * Pins down the JSON text of the manifest and the clip list, and the names given to assets. Values
 * are encoded, the text is searched for details a round trip would hide, such as key order and
 * omitted keys, and then it is decoded and compared with the original. Failures are provoked by
 * changing one field of a valid document at a time and checking which DecodingError kind comes
 * back. The last two tests cover the asset reference from both sides, building it from a digest
 * and a type and validating its syntax.
 */
#include "OrvelTransfer/OrvelArchive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace orvel {
namespace {

namespace A = OrvelArchive;

Sha256::Digest digestOf(std::string_view text) { return Sha256::digest(asBytes(text)); }

// A clip with its fields filled in so that losing one shows up in the comparison. The title has
// accented letters and a slash, the order is fractional, and createdAt has milliseconds while
// lastUsedAt has none. The dates and the URL are dereferenced unchecked, so these literals must
// stay parseable.
A::Clip sampleClip() {
    A::Clip clip;
    clip.id = 42;
    clip.kind = "image";
    clip.title = "Résumé / photo";
    clip.createdAt = *Date::fromIso8601("2025-03-04T05:06:07.123Z");
    clip.lastUsedAt = *Date::fromIso8601("2025-03-05T00:00:00Z");
    clip.copyCount = 3;
    clip.pinned = true;
    clip.pinnedOrder = 2.5;
    clip.isProtected = true;
    clip.byteSize = 70000;
    clip.source.bundleID = "org.gnome.Nautilus";
    clip.source.url = *Url::parse("https://example.com/a/b");
    clip.metadata.pixelWidth = 640;
    clip.metadata.pixelHeight = 480;
    A::Representation inlined{"public.utf8-plain-text", 3, Bytes{'a', 'b', 'c'}, std::nullopt};
    // The two representations are opposites: the first carries its bytes inline and has no asset,
    // this one has only a reference to an asset file.
    A::Representation asset{"public.png", 70000, std::nullopt, A::assetReference(digestOf("png"), "public.png")};
    // The second item has no representations and must come back as an empty item, not vanish from
    // the list.
    clip.items = {A::Item{{inlined, asset}}, A::Item{}};
    return clip;
}

TEST(OrvelArchiveJson, ManifestKeysAreSortedAndDatesCarryMilliseconds) {
    A::Manifest manifest;
    manifest.exportedAt = *Date::fromIso8601("2025-03-04T05:06:07.123Z");
    manifest.appVersion = "1.2";
    manifest.clipCount = 7;
    // The key is still looked for below, so a count of zero has to be written out and not left off
    // as a default.
    manifest.assetCount = 0;
    const std::string text = A::encode(manifest);
    std::size_t last = 0;
    // The search includes both quotation marks, so "format" cannot match the start of
    // "formatVersion". Each key must be found at a later position than the one before it; the
    // first passes against 0 because the opening brace comes before it.
    for (std::string_view key : {"\"appVersion\"", "\"assetCount\"", "\"clipCount\"", "\"exportedAt\"",
                                 "\"format\"", "\"formatVersion\""}) {
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_NE(text.find("\"2025-03-04T05:06:07.123Z\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"orvel-archive\""), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    // The test never sets format or formatVersion, so the defaults of Manifest are what gets
    // written and compared here.
    EXPECT_EQ(A::decodeManifest(text), manifest);
}

TEST(OrvelArchiveJson, ClipsRoundTripWithPlainSlashesAndBase64) {
    A::ClipsFile file{{sampleClip()}};
    // Apart from its kind this clip keeps its defaults, which shows how unset fields are written.
    // The kind is plain text, so a name nobody knows still survives the round trip.
    A::Clip bare;
    bare.kind = "unknown-kind";
    file.clips.push_back(bare);
    const std::string text = A::encode(file);
    // The title, the URL and the asset reference all contain slashes, so escaping would show up
    // here.
    EXPECT_EQ(text.find("\\/"), std::string::npos) << "no escaped slashes";
    EXPECT_NE(text.find("\"asset\": \"assets/" + A::hexDigest(digestOf("png")) + ".png\""), std::string::npos)
        << text;
    // "YWJj" is Base64 for the three bytes "abc" of the inline representation.
    EXPECT_NE(text.find("\"data\": \"YWJj\""), std::string::npos);
    EXPECT_NE(text.find("\"protected\": true"), std::string::npos);
    const auto json = nlohmann::json::parse(text);
    EXPECT_FALSE(json["clips"][1].contains("pinnedOrder")) << "absent optional keys are omitted";
    // A source with nothing set is written as an empty object, unlike pinnedOrder, whose key is
    // left out.
    EXPECT_EQ(json["clips"][1]["source"], nlohmann::json::object());
    EXPECT_EQ(A::decodeClipsFile(text), file);
}

TEST(OrvelArchiveJson, DatesAndFieldFailures) {
    // A case without unixSeconds is one that decodeDate must reject.
    struct Case { std::string_view date; std::optional<double> unixSeconds; };
    const Case dates[] = {
        {"2025-03-04T05:06:07.123Z", 1741064767.123},
        {"2025-03-04T05:06:07Z", 1741064767},
        {"2025-03-04", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : dates) {
        const auto decoded = A::decodeDate(nlohmann::json(std::string(c.date)));
        if (c.unixSeconds) {
            ASSERT_TRUE(decoded) << c.date;
            // The tolerance is half a millisecond: it absorbs rounding in the double, but dropping
            // the .123 would be off by 0.123 and fail.
            EXPECT_NEAR(decoded->unixSeconds(), *c.unixSeconds, 0.0005) << c.date;
        } else {
            ASSERT_FALSE(decoded) << c.date;
            EXPECT_EQ(decoded.error().description, "Invalid date");
            EXPECT_EQ(decoded.error().kind, DecodingError::dataCorrupted);
        }
    }

    // One valid document serves as the base, so a failure below comes from the single field that
    // was changed.
    auto json = nlohmann::json(A::ClipsFile{{sampleClip()}});
    struct Failure { std::string_view name; std::function<void(nlohmann::json&)> change; DecodingError kind; };
    // The kinds follow one pattern: an absent key is keyNotFound, a value of the wrong JSON type
    // is typeMismatch, and a string whose contents can't be parsed is dataCorrupted. "YW J"
    // belongs to the last group because a space inside Base64 is not skipped.
    const Failure failures[] = {
        {"missing title", [](auto& j) { j["clips"][0].erase("title"); }, DecodingError::keyNotFound},
        {"numeric kind", [](auto& j) { j["clips"][0]["kind"] = 3; }, DecodingError::typeMismatch},
        {"bad base64", [](auto& j) { j["clips"][0]["items"][0]["representations"][0]["data"] = "YW J"; },
         DecodingError::dataCorrupted},
        {"bare day", [](auto& j) { j["clips"][0]["lastUsedAt"] = "2025-03-04"; }, DecodingError::dataCorrupted},
        {"clips not an array", [](auto& j) { j["clips"] = nlohmann::json::object(); }, DecodingError::typeMismatch},
    };
    for (const auto& f : failures) {
        // Each change works on its own copy; otherwise an erased title would still be missing in
        // the cases that follow.
        auto changed = json;
        f.change(changed);
        const auto decoded = A::decodeClipsFile(changed.dump());
        ASSERT_FALSE(decoded) << f.name;
        EXPECT_EQ(decoded.error().kind, f.kind) << f.name;
    }
    EXPECT_FALSE(A::decodeManifest("{\"format\": "));
}

TEST(OrvelArchiveJson, AssetExtensionsAndDigests) {
    struct Case { std::string_view type, extension; };
    // Types are matched exactly, case included: "PUBLIC.PNG" is not "public.png" and gets "bin",
    // the fallback for types without an extension of their own. Two types may share an extension,
    // as both webp names do.
    const Case cases[] = {
        {"public.png", "png"}, {"public.tiff", "tiff"}, {"public.jpeg", "jpg"}, {"public.heic", "heic"},
        {"com.compuserve.gif", "gif"}, {"public.webp", "webp"}, {"org.webmproject.webp", "webp"},
        {"public.rtf", "rtf"}, {"com.apple.flat-rtfd", "rtfd"}, {"public.html", "html"},
        {"public.utf8-plain-text", "txt"}, {"public.plain-text", "txt"}, {"com.adobe.pdf", "pdf"},
        {"public.url", "bin"}, {"PUBLIC.PNG", "bin"}, {"", "bin"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(A::assetExtension(c.type), c.extension) << c.type;
    // SHA-256 of "abc" from FIPS 180-2.
    EXPECT_EQ(A::hexDigest(digestOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(OrvelArchiveJson, AssetReferenceSyntax) {
    const std::string lower(64, 'a');
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    struct Case { std::string reference; bool valid; };
    // A valid reference is "assets/" in lower case, then exactly 64 hex digits in either case, a
    // dot, and 1 to 12 letters or digits. Each rejected row breaks one of these rules, with 63 and
    // 65 digits and 13 characters just outside the limits.
    const Case cases[] = {
        {"assets/" + upper + ".PNG", true},
        {"assets/" + lower + ".png", true},
        {"assets/" + lower + ".abcdefghijkl", true},   // 12 characters
        {"assets/" + lower + ".Ⅻ٣ü", true},             // Unicode letters and numbers
        {"assets/" + lower + ".x.y", false},          // "." is neither
        {"assets/" + lower, false},                   // no extension
        {"assets/" + lower + ".", false},
        {"assets//" + lower + ".png", false},         // empty middle part
        {"asset/" + lower + ".png", false},
        {"Assets/" + lower + ".png", false},
        {"assets/" + lower.substr(1) + ".png", false}, // 63 digits
        {"assets/" + lower + "0.png", false},          // 65 digits
        {"assets/" + lower + ".abcdefghijklm", false}, // 13 characters
        {"assets/" + std::string(63, 'a') + "g.png", false},
        {"assets/" + lower + ".p-g", false},
        {"assets/" + lower + ".png/x", false},
        {"/assets/" + lower + ".png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(A::isValidAssetReference(c.reference), c.valid) << c.reference;
    // Ties the two functions together: what assetReference builds must pass the check, even with
    // the fallback extension "bin".
    EXPECT_TRUE(A::isValidAssetReference(A::assetReference(digestOf("x"), "public.url")));
}

} // namespace
} // namespace orvel
