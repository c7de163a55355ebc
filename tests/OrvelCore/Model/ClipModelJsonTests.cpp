/*
 * Pins down the JSON form of the clip model: which keys are written, how values are spelled and
 * which error a bad document gives. Writing goes through the JSON library's conversions, reading
 * through decode functions that return either a value or a DecodingError. Round trips check that
 * both sides agree, and tables of small documents, run through one shared helper, check the error
 * for each kind of damage. Optional fields are left out when absent, and on reading a null counts
 * as missing.
 */
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Model/ClipRepresentation.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Model/TextSubkind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvel {
namespace {

using nlohmann::json;

// The decoding outcome of a JSON text: nullopt when it reads, else the error.
template <class Decode>
std::optional<DecodingError> failureOf(Decode decode, std::string_view text) {
    // The text itself must be well-formed JSON: parse throws on a syntax error, so a typo in a
    // table row ends the test instead of posing as a decoding error.
    const auto result = decode(json::parse(text));
    if (result)
        return std::nullopt;
    return result.error();
}

// The JSON is a view, not a copy, so a row should be given a string literal, which outlives the
// table.
struct FailureCase {
    std::string_view json;
    std::optional<DecodingError> error;  // nullopt: the read succeeds
};

template <class Decode, std::size_t N>
void expectOutcomes(Decode decode, const FailureCase (&cases)[N]) {
    // The table arrives as a reference to an array, which lets the compiler deduce its length; the
    // loop therefore covers a newly added row without a count to keep up to date.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(decode, c.json), c.error) << c.json;
}

// The tables below use the three errors like this: keyNotFound for a required key that is missing
// or null, typeMismatch for a value of the wrong JSON type, and dataCorrupted for the right type
// with an unusable content.
constexpr auto keyNotFound = DecodingError::keyNotFound;
constexpr auto typeMismatch = DecodingError::typeMismatch;
constexpr auto dataCorrupted = DecodingError::dataCorrupted;

// Gives the key names without values or order, so a test can demand exactly these keys; an
// unexpected extra key fails just as a missing one does.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

// Fills every field, because the round-trip test expects a key for each of them. A new field has
// to be set here and named there, otherwise its absence from the JSON goes unnoticed.
ClipMetadata fullMetadata() {
    ClipMetadata m;
    m.pixelWidth = 1920;
    m.pixelHeight = 1080;
    m.durationSeconds = 12.5;
    m.pageCount = 3;
    m.wordCount = 42;
    m.characterCount = 250;
    m.lineCount = 7;
    m.colorHex = "#FF8800";
    m.textSubkind = TextSubkind::filePath;
    m.codeLanguage = "Swift";
    m.isRichText = true;
    m.fileNames = std::vector<std::string>{"a.txt", "Résumé.pdf"};
    m.fileType = "public.plain-text";
    m.firstFilePath = "/home/u/a.txt";
    m.fileSize = 9'007'199'254'740'993;  // not exact as a double: must travel as an integer
    m.linkTitle = "Title";
    m.linkDescription = "Description";
    m.linkImageAsset = "assets/1.png";
    m.faviconAsset = "assets/1.ico";
    m.faviconURL = "https://example.com/favicon.ico";
    m.hasRecognizedText = false;
    m.sensitiveKind = "awsAccessKey";
    return m;
}

TEST(ClipMetadataJson, RoundTripsEveryFieldUnderItsOwnName) {
    const ClipMetadata metadata = fullMetadata();
    const json written = metadata;
    // The names are spelled out rather than derived, as they are the stored format: renaming a key
    // in the writer and reader together would still round-trip, but it fails here.
    const std::set<std::string> names = {
        "pixelWidth", "pixelHeight", "durationSeconds", "pageCount", "wordCount", "characterCount",
        "lineCount", "colorHex", "textSubkind", "codeLanguage", "isRichText", "fileNames", "fileType",
        "firstFilePath", "fileSize", "linkTitle", "linkDescription", "linkImageAsset", "faviconAsset",
        "faviconURL", "hasRecognizedText", "sensitiveKind"};
    EXPECT_EQ(keysOf(written), names);
    EXPECT_EQ(written["textSubkind"], "filePath");
    EXPECT_EQ(written["fileNames"], json::parse(R"(["a.txt", "Résumé.pdf"])"));
    // The size is 2^53 + 1. Passing through a double would turn 9007199254740993 into
    // 9007199254740992, so both the JSON number type and the value read back are checked.
    EXPECT_TRUE(written["fileSize"].is_number_integer());

    // Going through dump and parse tests the actual text; handing over the in-memory value would
    // hide a loss that happens during printing.
    const auto read = decodeClipMetadata(json::parse(written.dump()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, metadata);
    EXPECT_EQ(read->fileSize, 9'007'199'254'740'993);
}

TEST(ClipMetadataJson, EmptyIsAnEmptyObjectAndAbsentFieldsAreLeftOut) {
    EXPECT_EQ(json(ClipMetadata{}).dump(), "{}");
    ClipMetadata one;
    // Zero is a known value and must be written; being left out is reserved for a field that is
    // absent.
    one.wordCount = 0;
    EXPECT_EQ(json(one).dump(), R"({"wordCount":0})");
    // JSON has no NaN; writing null would break "never null", so the field is left out.
    ClipMetadata notANumber;
    notANumber.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(json(notANumber).dump(), "{}");
}

TEST(ClipMetadataJson, ReadsNullAsAbsentIgnoresUnknownKeysAndFailsOnWrongTypes) {
    // A number field tells two failures apart: "3" as a string is the wrong type, while 3.5, 1e30
    // and 18446744073709551615 are numbers that do not fit an integer field, the last being 2^64 -
    // 1. A null field is fine, yet a null inside the fileNames list is a wrong type, because a
    // list element cannot be absent.
    const FailureCase cases[] = {
        {"{}", std::nullopt},
        {R"({"wordCount": null, "textSubkind": null, "fileNames": null})", std::nullopt},
        {R"({"notAField": [1, 2], "wordCount": 3})", std::nullopt},
        {R"({"textSubkind": "filePath"})", std::nullopt},
        {R"({"textSubkind": "filepath"})", dataCorrupted},
        {R"({"textSubkind": "FILEPATH"})", dataCorrupted},
        {R"({"textSubkind": 4})", typeMismatch},
        {R"({"wordCount": "3"})", typeMismatch},
        {R"({"wordCount": 3.5})", dataCorrupted},
        {R"({"wordCount": 1e30})", dataCorrupted},
        {R"({"wordCount": 18446744073709551615})", dataCorrupted},
        {R"({"isRichText": 1})", typeMismatch},
        {R"({"hasRecognizedText": "true"})", typeMismatch},
        {R"({"durationSeconds": "1"})", typeMismatch},
        {R"({"colorHex": 16711680})", typeMismatch},
        {R"({"fileNames": "a.txt"})", typeMismatch},
        {R"({"fileNames": ["a.txt", null]})", typeMismatch},
        {R"({"sensitiveKind": {}})", typeMismatch},
        {"[]", typeMismatch},
        {"null", typeMismatch},
    };
    expectOutcomes(decodeClipMetadata, cases);
}

TEST(ClipMetadataJson, ReadsNumbersAsTheirFieldsNeedThem) {
    // What counts is the value, not the way it is written: 640.0 is whole and fits an integer
    // field, and 5 fits a floating-point one. Negative counts are read without complaint.
    const auto read = decodeClipMetadata(json::parse(
        R"({"wordCount": null, "durationSeconds": 5, "pixelWidth": 640.0, "lineCount": -1, "textSubkind": "jwt"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->wordCount, std::nullopt);
    EXPECT_EQ(read->durationSeconds, 5.0);
    EXPECT_EQ(read->pixelWidth, 640);
    EXPECT_EQ(read->lineCount, -1);
    EXPECT_EQ(read->textSubkind, TextSubkind::jwt);
}

TEST(ClipKindJson, IsTheRawValueString) {
    for (ClipKind kind : allClipKinds) {
        // The conversion to json has to pick the string form; the comparison with the raw value
        // would fail if the enum were written as its number.
        const json written = kind;
        EXPECT_EQ(written, std::string(rawValue(kind)));
        EXPECT_EQ(decodeClipKind(written), kind);
    }
    // Matching is exact, so a capital letter makes the string corrupt data; a number or null is a
    // wrong type, since a kind by itself has no notion of being absent.
    const FailureCase cases[] = {
        {R"("screenshot")", std::nullopt},
        {R"("Screenshot")", dataCorrupted},
        {R"("")", dataCorrupted},
        {"6", typeMismatch},
        {"null", typeMismatch},
    };
    expectOutcomes(decodeClipKind, cases);
}

TEST(ClipKindJson, GetGoesThroughTheStrictReaderNotEnumsAsIntegers) {
    EXPECT_EQ(json("video").get<ClipKind>(), ClipKind::video);
    // By default the JSON library turns a number into an enum by casting it, so 6 would quietly
    // become some kind. The exception proves that get uses the same strict reader as the decode
    // functions.
    EXPECT_THROW((void)json(6).get<ClipKind>(), DecodingFailure);
    EXPECT_THROW((void)json("PNG").get<TextSubkind>(), DecodingFailure);
    // The failure sits in a nested field, and it must still come out of the outer get as the same
    // exception type.
    EXPECT_THROW((void)json::parse(R"({"textSubkind":"x"})").get<ClipMetadata>(), DecodingFailure);
    EXPECT_EQ(json::parse(R"({"id":1,"name":"n","order":2})").get<ClipCollection>().name, "n");
}

TEST(TextSubkindJson, IsTheRawValueString) {
    // The subkinds are listed by hand, so a new one has to be added here to be covered.
    for (auto subkind : {TextSubkind::json, TextSubkind::jwt, TextSubkind::uuid, TextSubkind::phone,
                         TextSubkind::filePath, TextSubkind::number}) {
        const json written = subkind;
        EXPECT_EQ(written, std::string(rawValue(subkind)));
        EXPECT_EQ(decodeTextSubkind(written), subkind);
    }
    const FailureCase cases[] = {{R"("filePath")", std::nullopt}, {R"("file_path")", dataCorrupted}, {"true", typeMismatch}};
    expectOutcomes(decodeTextSubkind, cases);
}

TEST(ClipRepresentationJson, CarriesBytesAsStandardBase64) {
    // The bytes are chosen so that the encoding shows its alphabet and padding. 00 FF FB gives
    // "AP/7", whose slash does not exist in the URL-safe alphabet, and the single byte 10 left
    // over gives "EA==". The library sorts object keys, which puts "data" before "type" in the
    // dump.
    const ClipRepresentation binary{"public.png", {0x00, 0xFF, 0xFB, 0x10}};
    const json written = binary;
    EXPECT_EQ(written.dump(), R"({"data":"AP/7EA==","type":"public.png"})");
    EXPECT_EQ(decodeClipRepresentation(written), binary);

    // An empty representation is legitimate: it is written as an empty string and must be read
    // back as present with no bytes, not as an error.
    const ClipRepresentation empty{"com.velmorecraft.tavra.internal", {}};
    EXPECT_EQ(json(empty)["data"], "");
    const auto read = decodeClipRepresentation(json(empty));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->data.empty());
}

TEST(ClipRepresentationJson, FailsOnMissingKeysWrongTypesAndBadBase64) {
    // Unknown keys are ignored, but both known ones are required, and null counts as missing even
    // when the other key is fine. The Base64 reader takes the strict standard form, so a stray
    // character, missing padding, the other alphabet and a line break are each corrupt data.
    const FailureCase cases[] = {
        {R"({"type": "public.rtf", "data": "e1xydGYx"})", std::nullopt},
        {R"({"type": "public.rtf", "data": "e1xydGYx", "extra": 1})", std::nullopt},
        {R"({"data": "e1xydGYx"})", keyNotFound},
        {R"({"type": "public.rtf"})", keyNotFound},
        {R"({"type": null, "data": ""})", keyNotFound},
        {R"({"type": 7, "data": ""})", typeMismatch},
        {R"({"type": "public.rtf", "data": [1, 2]})", typeMismatch},
        {R"({"type": "public.rtf", "data": "e1xydGYx!"})", dataCorrupted},
        {R"({"type": "public.rtf", "data": "QQ"})", dataCorrupted},           // padding missing
        {R"({"type": "public.rtf", "data": "AP_7EA=="})", dataCorrupted},     // URL-safe alphabet
        {R"({"type": "public.rtf", "data": "AP/7\nEA=="})", dataCorrupted},   // line break
        {R"(["public.rtf", ""])", typeMismatch},
    };
    expectOutcomes(decodeClipRepresentation, cases);
}

TEST(ClipItemJson, RoundTripsInOrderAndNeedsItsList) {
    // The same type appears twice with different bytes, so the comparison after the round trip
    // fails if the list is reordered, merged by type or loses its empty entry.
    const ClipItem item{{{"public.utf8-plain-text", {'h', 'i'}}, {"public.html", {'<', 'b', '>'}},
                         {"public.utf8-plain-text", {}}}};
    const json written = item;
    EXPECT_EQ(keysOf(written), std::set<std::string>{"representations"});
    ASSERT_EQ(written["representations"].size(), 3u);
    EXPECT_EQ(decodeClipItem(json::parse(written.dump())), item);

    // An empty list is a valid item and is written out as such; it is the missing or null list
    // that counts as an error below.
    const auto empty = decodeClipItem(json::parse(R"({"representations": []})"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->representations.empty());
    EXPECT_EQ(json(ClipItem{}).dump(), R"({"representations":[]})");

    // An error inside one representation becomes the error of the whole item. In the row ending in
    // 3 the first entry is good, so a reader that stopped after it would wrongly succeed.
    const FailureCase cases[] = {
        {"{}", keyNotFound},
        {R"({"representations": null})", keyNotFound},
        {R"({"representations": {}})", typeMismatch},
        {R"({"representations": [{"type": "public.png"}]})", keyNotFound},
        {R"({"representations": [{"type": "public.png", "data": "%%%%"}]})", dataCorrupted},
        {R"({"representations": [{"type": "public.png", "data": ""}, 3]})", typeMismatch},
        {"[]", typeMismatch},
    };
    expectOutcomes(decodeClipItem, cases);
}

TEST(ClipSourceJson, WritesOnlyWhatIsKnownAndReadsMissingOrNullAsAbsent) {
    EXPECT_EQ(json(ClipSource{}).dump(), "{}");

    const ClipSource full{"org.mozilla.firefox", "Firefox", Url::parse("https://example.com/a?b=c#d"), "Example"};
    const json written = full;
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"bundleID", "appName", "url", "pageTitle"}));
    EXPECT_EQ(written["url"], "https://example.com/a?b=c#d");
    EXPECT_EQ(decodeClipSource(json::parse(written.dump())), full);

    // A null url and the two missing keys must end up the same: absent, with the one known name
    // kept.
    const auto partial = decodeClipSource(json::parse(R"({"url": null, "appName": "Notes"})"));
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial, (ClipSource{std::nullopt, "Notes", std::nullopt, std::nullopt}));

    // An address that cannot be parsed is still a string, hence dataCorrupted; a number in its
    // place is a typeMismatch.
    const FailureCase cases[] = {
        {"{}", std::nullopt},
        {R"({"bundleID": null, "appName": null, "url": null, "pageTitle": null, "other": 1})", std::nullopt},
        {R"({"appName": 3})", typeMismatch},
        {R"({"bundleID": ["a"]})", typeMismatch},
        {R"({"url": 5})", typeMismatch},
        {R"({"url": "not a url"})", dataCorrupted},
        {R"({"pageTitle": false})", typeMismatch},
        {R"("Notes")", typeMismatch},
    };
    expectOutcomes(decodeClipSource, cases);
}

TEST(ClipCollectionJson, RequiresIdNameAndOrderAndLeavesOutAbsentOptionals) {
    // The order of 1.5 checks that a fraction survives, while id must be written as an integer.
    const ClipCollection plain{7, "Work", std::nullopt, std::nullopt, std::nullopt, 1.5};
    const json written = plain;
    EXPECT_EQ(keysOf(written), (std::set<std::string>{"id", "name", "order"}));
    EXPECT_TRUE(written["id"].is_number_integer());
    EXPECT_EQ(decodeClipCollection(written), plain);

    // The query here is present but empty, and its key must be written: presence is what makes a
    // collection smart, so dropping an empty query would change its nature on the next read.
    const ClipCollection smart{8, "Links", "🔗", "#336699", "", -2};
    EXPECT_EQ(keysOf(json(smart)), (std::set<std::string>{"id", "name", "emoji", "color", "query", "order"}));
    EXPECT_EQ(decodeClipCollection(json::parse(json(smart).dump())), smart);

    // id, name and order are required, with null counted as missing, while emoji, color and query
    // may be absent or null. An id of 1.5 is a number and so has the right type, but it is not
    // whole, which makes it corrupt data.
    const FailureCase cases[] = {
        {R"({"id": 1, "name": "A", "order": 0})", std::nullopt},
        {R"({"id": 1, "name": "A", "order": 3, "emoji": null, "query": null, "x": 1})", std::nullopt},
        {R"({"name": "A", "order": 0})", keyNotFound},
        {R"({"id": 1, "order": 0})", keyNotFound},
        {R"({"id": 1, "name": "A"})", keyNotFound},
        {R"({"id": 1, "name": "A", "order": null})", keyNotFound},
        {R"({"id": "1", "name": "A", "order": 0})", typeMismatch},
        {R"({"id": 1.5, "name": "A", "order": 0})", dataCorrupted},
        {R"({"id": 1, "name": 2, "order": 0})", typeMismatch},
        {R"({"id": 1, "name": "A", "order": "0"})", typeMismatch},
        {R"({"id": 1, "name": "A", "order": 0, "emoji": 1})", typeMismatch},
        {R"({"id": 1, "name": "A", "order": 0, "query": true})", typeMismatch},
    };
    expectOutcomes(decodeClipCollection, cases);

    // The table above shows just that such a document reads; this checks that the missing emoji
    // comes out absent rather than as an empty text.
    const auto noEmoji = decodeClipCollection(json::parse(R"({"id": 1, "name": "A", "order": 0})"));
    ASSERT_TRUE(noEmoji);
    EXPECT_EQ(noEmoji->emoji, std::nullopt);
}

} // namespace
} // namespace orvel
