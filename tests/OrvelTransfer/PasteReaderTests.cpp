/*
 * Feeds hand-built values to the decoder and compares what comes back with a plain string. Most
 * tests are tables whose rows hold a value and its expected text; describe renders the decoded
 * items, with "absent" for a refused value. Calls with a folder take the stored-item route, where
 * a first byte of 1 means the listing follows in place, as JSON or raw DEFLATE, and 2 means the
 * rest names a file in that folder. Calls without a folder read a preview, written as JSON or as a
 * property list. The inflate tests check decompression on its own, with a fresh inflater and with
 * a reused one.
 */
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelTransfer/PasteReader.h"

#include "ForeignFixtures.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <sys/stat.h>

#include <cstdlib>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::bytesOf;
using test::inlineItems;
using test::ItemSpec;
using test::withMarker;

// (type, text of the bytes) for every representation, items separated by "|".
std::string describe(const std::optional<std::vector<ClipItem>>& items) {
    // Keeps a refused value apart from a present but empty list, which would render as an empty
    // string.
    if (!items)
        return "absent";
    std::string out;
    for (const ClipItem& item : *items) {
        if (!out.empty())
            out += " | ";
        std::string reps;
        for (const ClipRepresentation& rep : item.representations)
            reps += (reps.empty() ? "" : ", ") + rep.type + "=" + std::string(asText(rep.data));
        // Data goes in raw, zero bytes included. Two items with a=1 and b=2 render as "a=1 | b=2",
        // while two representations of one item are joined by a comma.
        out += reps;
    }
    return out;
}

// Nothing exists at this path, so a row can only succeed through data held in the value itself.
const fs::path noFolder = "/nonexistent-external-data";

TEST(PasteReaderRawItems, StoredFormsTable) {
    // Shared by the rows for markers 0, 1 and 3, so the marker byte alone decides between success
    // and refusal.
    const std::string oneText = test::itemsJson({{{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "abc"}}}});
    struct Case {
        const char* name;
        Bytes value;
        std::string expected;
    };
    // Losses come in two grades. A type without data, or an item left without representations, is
    // dropped and the rest survives; a listing of the wrong shape or with broken Base64 refuses
    // the whole value. The order of representations follows the types list first, then the
    // remaining keys sorted, which is why public.html comes before public.rtf although it was
    // given last.
    const Case cases[] = {
        {"empty value", {}, "absent"},
        {"only marker 1", {1}, "absent"},
        {"marker 1, plain JSON", withMarker(1, asBytes(oneText)), "public.utf8-plain-text=abc"},
        {"marker 1, deflated JSON", inlineItems({{{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "abc"}}}}),
         "public.utf8-plain-text=abc"},
        {"marker 0", withMarker(0, asBytes(oneText)), "absent"},
        {"marker 3", withMarker(3, asBytes(oneText)), "absent"},
        {"unlisted keys after the listed, ascending",
         inlineItems({{{"public.utf8-plain-text"},
                       {{"public.utf8-plain-text", "abc"}, {"public.rtf", "r"}, {"public.html", "h"}}}}),
         "public.utf8-plain-text=abc, public.html=h, public.rtf=r"},
        {"listed without data, or empty data, gives nothing",
         inlineItems({{{"a", "b", "c"}, {{"b", ""}, {"c", "x"}}}}), "c=x"},
        {"an item left empty is dropped",
         inlineItems({{{"a"}, {}}, {{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "y"}}}}),
         "public.utf8-plain-text=y"},
        {"nothing left at all", inlineItems({{{"a"}, {}}}), "absent"},
        {"a type listed twice yields two", inlineItems({{{"a", "a"}, {{"a", "v"}}}}), "a=v, a=v"},
        {"two items", inlineItems({{{"a"}, {{"a", "1"}}}, {{"b"}, {{"b", "2"}}}}), "a=1 | b=2"},
        {"object without dataByType", withMarker(1, asBytes(R"([{"types":["a"]}])")), "absent"},
        {"types of the wrong kind", withMarker(1, asBytes(R"([{"types":"a","dataByType":{}}])")), "absent"},
        {"data that is no Base64", withMarker(1, asBytes(R"([{"types":["a"],"dataByType":{"a":"!!"}}])")),
         "absent"},
        {"not JSON, not DEFLATE", withMarker(1, asBytes("hello")), "absent"},
        {"truncated DEFLATE", [] {
             // Halving the value leaves the marker in front and cuts the stream before its end, so
             // the refusal comes from the unfinished stream and not from a bad marker.
             Bytes value = inlineItems({{{"a"}, {{"a", std::string(5000, 'q')}}}});
             value.resize(value.size() / 2);
             return value;
         }(), "absent"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(PasteReader::items(c.value, noFolder)), c.expected) << c.name;
}

// Listings written by hand, each read as any JSON reader reads it: plain ones and those with
// escapes, other characters, numbers, literals, deep values, repeated keys or broken syntax.
TEST(PasteReaderRawItems, ListingSyntaxTable) {
    // Gives balanced empty arrays: a depth of 2 yields "[[]]".
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deep = nested(40);
    // "dg==" is Base64 for the single byte "v", and "dw==" further down is "w", so the expected
    // texts read a=v and b=w.
    const std::string plain = R"([{"types":["a"],"dataByType":{"a":"dg=="}}])";
    struct Case {
        const char* name;
        std::string json;
        std::string expected;
    };
    // When a key repeats, only its last value counts, even if an earlier one was of the wrong
    // kind. A replaced dataByType is not merged: type "a" loses its data and only b=w is left. One
    // bad item refuses the whole list, good items after it included. For the depth limit, the list
    // and its item add 2, so 510 nested arrays reach 512 and pass, while 511 reach 513 and are
    // refused.
    const Case cases[] = {
        {"plain", R"([{"types":["a"],"dataByType":{"a":"dg=="}}])", "a=v"},
        {"white space everywhere", "[ {\t\"types\" : [ \"a\" ] ,\r\n \"dataByType\" : { \"a\" : \"dg==\" } } ] \n",
         "a=v"},
        // "[", newline, space is a whole DEFLATE stream of its own; the rest of the listing follows it.
        {"indented", json::parse(plain).dump(1), "a=v"},
        {"escaped slash in a type", R"([{"types":["a\/b"],"dataByType":{"a/b":"dg=="}}])", "a/b=v"},
        {"unicode escape in a type", R"([{"types":["\u0061"],"dataByType":{"a":"dg=="}}])", "a=v"},
        {"non-ASCII type", "[{\"types\":[\"\xC3\xA9\"],\"dataByType\":{\"\xC3\xA9\":\"dg==\"}}]", "\xC3\xA9=v"},
        {"other keys of every kind",
         R"([{"n":1.5,"t":true,"x":null,"o":{"p":[1,{"q":-2e3}]},"types":["a"],"dataByType":{"a":"dg=="},"z":"s"}])",
         "a=v"},
        {"a deep value under another key", R"([{"d":)" + deep + R"(,"types":["a"],"dataByType":{"a":"dg=="}}])",
         "a=v"},
        {"types given twice, the last one good", R"([{"types":"a","types":["a"],"dataByType":{"a":"dg=="}}])", "a=v"},
        {"types given twice, the last one bad", R"([{"types":["a"],"types":5,"dataByType":{"a":"dg=="}}])",
         "absent"},
        {"a data key twice, the last one good", R"([{"types":["a"],"dataByType":{"a":"!!","a":"dg=="}}])", "a=v"},
        {"a data key twice, the last one bad", R"([{"types":["a"],"dataByType":{"a":"dg==","a":"!!"}}])", "absent"},
        {"dataByType twice: the last replaces the first",
         R"([{"types":["a","b"],"dataByType":{"a":"dg=="},"dataByType":{"b":"dw=="}}])", "b=w"},
        {"a data value that is an array", R"([{"types":["a"],"dataByType":{"a":["dg=="]}}])", "absent"},
        {"a data value that is a number", R"([{"types":["a"],"dataByType":{"a":1}}])", "absent"},
        {"a type that is a number", R"([{"types":["a",1],"dataByType":{"a":"dg=="}}])", "absent"},
        {"a type that is an object", R"([{"types":["a",{}],"dataByType":{"a":"dg=="}}])", "absent"},
        {"dataByType an array", R"([{"types":["a"],"dataByType":[]}])", "absent"},
        {"no types", R"([{"dataByType":{"a":"dg=="}}])", "absent"},
        {"trailing comma", R"([{"types":["a"],"dataByType":{"a":"dg=="}},])", "absent"},
        {"trailing text", R"([{"types":["a"],"dataByType":{"a":"dg=="}}]x)", "absent"},
        {"two documents", R"([{"types":["a"],"dataByType":{"a":"dg=="}}][])", "absent"},
        {"unclosed", R"([{"types":["a"],"dataByType":{"a":"dg=="}})", "absent"},
        {"a bare tab inside a string", "[{\"types\":[\"a\tb\"],\"dataByType\":{\"a\tb\":\"dg==\"}}]", "absent"},
        {"invalid UTF-8 inside a string", "[{\"types\":[\"a\xFF\"],\"dataByType\":{\"a\xFF\":\"dg==\"}}]", "absent"},
        {"the list an object", R"({"types":["a"],"dataByType":{"a":"dg=="}})", "absent"},
        {"an element a string", R"(["a"])", "absent"},
        {"an empty list", "[]", "absent"},
        {"an item after a bad one", R"([{"types":5,"dataByType":{}},{"types":["a"],"dataByType":{"a":"dg=="}}])",
         "absent"},
        // The strict rules of all outside JSON: no NUL anywhere, at most 512 deep (the list and
        // its item are two of them).
        {"a NUL after the list", plain + std::string(1, '\0') + "[]", "absent"},
        {"a value nested to the limit", R"([{"d":)" + nested(510) + R"(,"types":["a"],"dataByType":{"a":"dg=="}}])",
         "a=v"},
        {"a value nested past the limit", R"([{"d":)" + nested(511) + R"(,"types":["a"],"dataByType":{"a":"dg=="}}])",
         "absent"},
    };
    // Each listing is stored undeflated behind marker 1, so the row's text reaches the decoder
    // unchanged.
    for (const Case& c : cases)
        EXPECT_EQ(describe(PasteReader::items(withMarker(1, asBytes(c.json)), noFolder)), c.expected) << c.name;
}

// A stored value with marker 2 holds just a file name. These checks fix which names are accepted
// and which kinds of file are read.
TEST(PasteReaderRawItems, ExternalFilesAreReadByUuidNameOnly) {
    test::TempFolder temp;
    const fs::path folder = temp / "_EXTERNAL_DATA";
    fs::create_directories(folder);
    const std::string name = Uuid::random().uuidString();
    // The file holds the deflated listing without a marker byte; the marker belongs to the stored
    // value alone.
    test::writeFile(folder / name, asText(test::deflateRaw(asBytes(test::itemsJson({{{"a"}, {{"a", "far"}}}})))));
    // The name as the column holds it: zero bytes anywhere are ignored.
    Bytes value{2, 0};
    // Together with the zero before and after it, the name arrives as marker, zero, UUID text,
    // zero. Without skipping the zeros it would not parse as a UUID.
    for (char c : name)
        value.push_back(static_cast<std::uint8_t>(c));
    value.push_back(0);
    EXPECT_EQ(describe(PasteReader::items(value, folder)), "a=far");

    // Not a UUID: nothing is read, not even a file that exists under that name.
    test::writeFile(folder / "notes", asText(test::deflateRaw(asBytes(test::itemsJson({{{"a"}, {{"a", "x"}}}})))));
    // The file exists and holds a valid listing, so only the check of the name can refuse it.
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes("notes")), folder)), "absent");
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes("../" + name)), folder)), "absent");
    // A UUID without a file.
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes(Uuid::random().uuidString())), folder)), "absent");

    // A FIFO is opened without blocking and refused; so is a folder.
    const std::string fifo = Uuid::random().uuidString();
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes(fifo)), folder)), "absent");
    const std::string sub = Uuid::random().uuidString();
    // The folder has a valid UUID name, so it passes the name check and must be refused for what
    // it is.
    fs::create_directories(folder / sub);
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes(sub)), folder)), "absent");

    // A file over the cap is not read (sparse: it costs no disk).
    const std::string huge = Uuid::random().uuidString();
    test::writeFile(folder / huge, "[");
    // One byte over the limit is the smallest size to be refused. The file has to exist before it
    // can be resized, hence the short write first.
    fs::resize_file(folder / huge, PasteReader::externalFileLimit + 1);
    EXPECT_EQ(describe(PasteReader::items(withMarker(2, asBytes(huge)), folder)), "absent");
}

// Covers the rules for a single stream: it must be complete, fill the whole input, stay within the
// output limit and have no zlib wrapper.
TEST(PasteReaderInflate, CapsOutputAndRejectsBrokenStreams) {
    // No bytes at all are no stream, which differs from a stream that inflates to nothing.
    EXPECT_FALSE(PasteReader::inflate({}));
    const Bytes text = test::randomBytes(300'000, 7);
    const auto back = PasteReader::inflate(test::deflateRaw(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
    // Exactly at the limit passes; one byte more fails.
    const Bytes zeros(100'000, 0);
    const Bytes packed = test::deflateRaw(zeros, 9);
    // The limit is inclusive: 100,000 bytes of output fit a limit of 100,000 and fail one of
    // 99,999.
    EXPECT_TRUE(PasteReader::inflate(packed, 100'000));
    EXPECT_FALSE(PasteReader::inflate(packed, 99'999));
    // A whole stream with bytes after it is not one stream: plain JSON can start with one.
    EXPECT_TRUE(PasteReader::inflate(asBytes("[\n ")));
    // The characters "[", newline and space read as a final block with fixed codes: one literal
    // byte 0xA5, then the end of the block. If leftover input were accepted, an indented listing
    // would inflate to that single byte and never be read as JSON.
    EXPECT_FALSE(PasteReader::inflate(asBytes("[\n {\"types\":[]}]")));
    Bytes followed = test::deflateRaw(text);
    // Even a single zero byte behind a complete stream is enough to refuse it.
    followed.push_back(0);
    EXPECT_FALSE(PasteReader::inflate(followed));
    // A zlib-wrapped stream is not raw DEFLATE.
    Bytes wrapped(compressBound(zeros.size()));
    // compress reads this as the room available and overwrites it with the length it used.
    uLongf size = wrapped.size();
    ASSERT_EQ(compress(wrapped.data(), &size, zeros.data(), zeros.size()), Z_OK);
    // Cut to the real length, so that the refusal is due to the wrapper and not to unused bytes at
    // the end. The wrapper is a two-byte header in front and a checksum behind the raw stream.
    wrapped.resize(size);
    EXPECT_FALSE(PasteReader::inflate(wrapped));
}

// An inflater object keeps its state between calls, so it has to start afresh for each value. The
// steps place a good value behind each kind of failure to show that nothing carries over.
TEST(PasteReaderInflate, OneInflaterServesValueAfterValue) {
    // Whatever the value before it did (finished, broke off, ran over the cap, was cut short),
    // each value decodes as it does on its own.
    const Bytes text = test::randomBytes(70'000, 3);
    const Bytes packed = test::deflateRaw(text);
    const Bytes truncated(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    const Bytes zeros = test::deflateRaw(Bytes(100'000, 0), 9);
    const Bytes garbage = test::randomBytes(500, 4);
    // Each step points at one of the values above. The size is the expected output length, and no
    // size means that the step must fail.
    struct Step {
        const Bytes* value;
        std::size_t limit;
        std::optional<std::size_t> size;
    };
    // The order matters: a good stream follows the truncated one and the garbage, and the zeros
    // that just failed at 99,999 succeed at 100,000 on the very next call.
    const Step steps[] = {
        {&packed, PasteReader::inflateLimit, text.size()}, {&truncated, PasteReader::inflateLimit, std::nullopt},
        {&packed, PasteReader::inflateLimit, text.size()}, {&zeros, 99'999, std::nullopt},
        {&zeros, 100'000, 100'000},                        {&garbage, PasteReader::inflateLimit, std::nullopt},
        {&packed, PasteReader::inflateLimit, text.size()},
    };
    // Declared outside the loop on purpose; one inflater per step would test nothing about reuse.
    PasteReader::Inflater inflater;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto out = inflater(*steps[i].value, steps[i].limit);
        EXPECT_EQ(out.has_value(), steps[i].size.has_value()) << i;
        // A fresh inflater run on the same value and limit must agree with the reused one on
        // success or failure.
        EXPECT_EQ(out.has_value(), PasteReader::inflate(*steps[i].value, steps[i].limit).has_value()) << i;
        if (out && steps[i].size) {
            EXPECT_EQ(out->size(), *steps[i].size) << i;
            // The bytes are compared for the random text, where leftovers of an earlier value
            // would show; for the zeros the length is enough.
            if (steps[i].value == &packed) {
                EXPECT_EQ(*out, text) << i;
            }
        }
    }
}

// A small stored value can claim a huge output, so the cap has to hold both in inflate and when a
// whole value is decoded.
TEST(PasteReaderInflate, ABombOverTheCapFallsBackToAbsent) {
    // 8 MiB of zeros deflate to about 8 KB; decoding must stop at the cap, not allocate it all.
    const Bytes bomb = test::deflateBomb(8);
    // 64u << 10 is 65,536 bytes. This makes sure that the input really is small before its output
    // is judged.
    EXPECT_LT(bomb.size(), 64u << 10);
    EXPECT_FALSE(PasteReader::inflate(bomb, test::inflateCap));
    // The cap is passed through items as its third argument. The bytes are not JSON either, so
    // trying them as a plain listing gives nothing.
    EXPECT_EQ(describe(PasteReader::items(withMarker(1, bomb), noFolder, test::inflateCap)), "absent");
    // The same stream is whole: only the cap turns it away.
    const auto under = PasteReader::inflate(bomb, 2 * test::inflateCap);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->size(), std::size_t{8} << 20);
}

// ---- Previews ----

Bytes binaryPlist(plist_t dict) {
    char* data = nullptr;
    std::uint32_t size = 0;
    plist_to_bin(dict, &data, &size);
    Bytes out(data, data + size);
    std::free(data);
    // The helper consumes the dictionary, which lets callers pass a freshly built one without
    // cleaning up.
    plist_free(dict);
    return out;
}

// Consumes its dictionary just as binaryPlist does; only the output format differs.
Bytes xmlPlist(plist_t dict) {
    char* data = nullptr;
    std::uint32_t size = 0;
    plist_to_xml(dict, &data, &size);
    Bytes out(data, data + size);
    std::free(data);
    plist_free(dict);
    return out;
}

// Builds a dictionary with a type and one more string. The dictionary owns both string nodes, so
// the caller only has to hand it to one of the writers above.
plist_t textDict(const char* type, const char* key, const char* value) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "type", plist_new_string(type));
    plist_dict_set_item(dict, key, plist_new_string(value));
    return dict;
}

// Begins a PNG and stops early: the 8-byte signature, then a header chunk announcing 13 bytes of
// which only the width 3 and the height 2 follow. These 24 bytes are enough for the decoder to
// take the data as an image.
const Bytes pngBytes = [] {
    Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 3, 0, 0, 0, 2};
    return png;
}();

TEST(PasteReaderPreview, PreviewTable) {
    const std::string pngBase64 = Base64::encode(pngBytes);
    std::string wrapped; // with line breaks every 8 characters, as some writers do
    // The 24 bytes give 32 Base64 characters, so this makes four lines of 8, the last one also
    // ending in a line break.
    for (std::size_t i = 0; i < pngBase64.size(); i += 8)
        wrapped += pngBase64.substr(i, 8) + "\r\n";
    struct Case {
        const char* name;
        Bytes value;
        std::string expected;
    };
    // Turns a JSON value into the bytes of its compact text, the form in which a JSON preview
    // arrives.
    const auto js = [](const json& value) { return bytesOf(value.dump()); };
    // A colour keeps its low 24 bits: 255 gives #0000FF, 16777216 is 0x1000000 and gives #000000,
    // and -1 has all bits set and gives #FFFFFF. In a file list a relative path drops only itself,
    // while an entry that is no string refuses the whole list. Each path becomes an item of its
    // own, with a space written as %20. Image data counts only if its bytes look like an image,
    // which plain text does not.
    const Case cases[] = {
        {"empty", {}, "absent"},
        {"JSON text", js({{"type", "text"}, {"text", "hello"}}), "public.utf8-plain-text=hello"},
        {"JSON empty text", js({{"type", "text"}, {"text", ""}}), "absent"},
        {"link", js({{"type", "link"}, {"url", "https://a.example/"}}),
         "public.utf8-plain-text=https://a.example/, public.url=https://a.example/"},
        {"link with empty url", js({{"type", "link"}, {"url", ""}}), "absent"},
        {"color 255", js({{"type", "color"}, {"colorCode", 255}}), "public.utf8-plain-text=#0000FF"},
        {"color 16777216", js({{"type", "color"}, {"colorCode", 16777216}}), "public.utf8-plain-text=#000000"},
        {"color negative", js({{"type", "color"}, {"colorCode", -1}}), "public.utf8-plain-text=#FFFFFF"},
        {"color as text", js({{"type", "color"}, {"colorCode", "255"}}), "absent"},
        {"two files", js({{"type", "files"}, {"filePaths", {"/tmp/a b.txt", "/tmp/c"}}}),
         "public.file-url=file:///tmp/a%20b.txt | public.file-url=file:///tmp/c"},
        {"relative paths are dropped", js({{"type", "files"}, {"filePaths", {"docs/a", "/tmp/c"}}}),
         "public.file-url=file:///tmp/c"},
        {"only relative paths", js({{"type", "files"}, {"filePaths", {"docs/a"}}}), "absent"},
        {"empty file list", js({{"type", "files"}, {"filePaths", json::array()}}), "absent"},
        {"file list with a number", js({{"type", "files"}, {"filePaths", {"/a", 1}}}), "absent"},
        {"image without type", js({{"imageData", pngBase64}}), "public.png=" + std::string(asText(pngBytes))},
        {"image with line breaks in Base64", js({{"type", "image"}, {"imageData", wrapped}}),
         "public.png=" + std::string(asText(pngBytes))},
        {"type not a string takes the image route", js({{"type", 5}, {"imageData", pngBase64}}),
         "public.png=" + std::string(asText(pngBytes))},
        {"image data of plain text", js({{"imageData", Base64::encode(asBytes("just text here"))}}), "absent"},
        {"empty dictionary", js(json::object()), "absent"},
        {"top level array", js(json::array({1, 2})), "absent"},
        {"JSON text with a NUL after it", bytesOf(json({{"type", "text"}, {"text", "hello"}}).dump() + '\0' + "{}"),
         "absent"},
        {"binary plist text", binaryPlist(textDict("text", "text", "hello")), "public.utf8-plain-text=hello"},
        {"XML plist text", xmlPlist(textDict("text", "text", "hello")), "public.utf8-plain-text=hello"},
        {"binary plist color", [] {
             plist_t dict = plist_new_dict();
             plist_dict_set_item(dict, "type", plist_new_string("color"));
             // Wider than 24 bits on purpose: the leading 0x12 is cut off and ABCDEF remains.
             plist_dict_set_item(dict, "colorCode", plist_new_uint(0x12ABCDEF));
             return binaryPlist(dict);
         }(), "public.utf8-plain-text=#ABCDEF"},
        {"binary plist files", [] {
             plist_t dict = plist_new_dict();
             plist_dict_set_item(dict, "type", plist_new_string("files"));
             plist_t paths = plist_new_array();
             plist_array_append_item(paths, plist_new_string("/x/y"));
             // The path was appended first, but the order does not matter, as the dictionary takes
             // over the array node itself.
             plist_dict_set_item(dict, "filePaths", paths);
             return binaryPlist(dict);
         }(), "public.file-url=file:///x/y"},
        {"binary plist array at the top", [] {
             // A well-formed property list, so the refusal is due to the top value being no
             // dictionary.
             plist_t array = plist_new_array();
             plist_array_append_item(array, plist_new_string("x"));
             return binaryPlist(array);
         }(), "absent"},
        {"broken binary plist", bytesOf("bplist00garbage"), "absent"},
        {"binary plist text holding a zero byte", [] {
             // Written by hand: the library's own writer cannot put a zero byte in a string.
             const std::uint8_t file[] = {
                 'b', 'p', 'l', 'i', 's', 't', '0', '0',
                 0xD2, 1, 2, 3, 4,                  // dictionary of two: keys 1, 2; values 3, 4
                 0x54, 't', 'y', 'p', 'e',          // "type"
                 0x54, 't', 'e', 'x', 't',          // "text"
                 0x54, 't', 'e', 'x', 't',          // "text"
                 0x53, 'a', 0, 'b',                 // "a\0b"
                 8, 13, 18, 23, 28,                 // offsets
                 0, 0, 0, 0, 0, 0, 1, 1,            // trailer: offset and reference sizes
                 0, 0, 0, 0, 0, 0, 0, 5,            // five objects
                 0, 0, 0, 0, 0, 0, 0, 0,            // the top one is the first
                 0, 0, 0, 0, 0, 0, 0, 32,           // the offset table's place
             };
             // Offsets count from the start of the file. After the 8 header bytes the dictionary
             // takes 5, so the first string is at 13; three strings of 5 bytes each lead to 18, 23
             // and 28, and the last takes 4, which puts the offset table at 32. Changing the
             // length of one object means adjusting the later offsets and the trailer.
             return Bytes(std::begin(file), std::end(file));
         }(), "public.utf8-plain-text=a"}, // the library ends the string there; no abort
    };
    // Leaving out the folder selects the preview route, where the value has no marker byte.
    for (const Case& c : cases)
        EXPECT_EQ(describe(PasteReader::items(c.value)), c.expected) << c.name;
}

// A marker type must set the concealed flag even when it carries no bytes and so yields no
// representation. It therefore has to be noticed before empty entries are dropped.
TEST(PasteReaderRawItems, SecretMarkersAreNotedWhateverTheirBytes) {
    struct Case {
        const char* name;
        ItemSpec item;
        bool concealed;
    };
    // The marker may stand in the types list, in the data keys or in both. The password hint is
    // the exception, as its value matters: "secret" conceals the item and "public" does not.
    const Case cases[] = {
        {"concealed, listed without data", {{"public.utf8-plain-text", "org.nspasteboard.ConcealedType"},
                                            {{"public.utf8-plain-text", "hunter2"}}}, true},
        {"concealed, unlisted with data", {{"public.utf8-plain-text"},
                                           {{"public.utf8-plain-text", "pw"}, {"org.nspasteboard.ConcealedType", ""}}},
         true},
        {"legacy private type", {{"public.utf8-plain-text", "com.agilebits.onepassword"},
                                 {{"public.utf8-plain-text", "pw"}, {"com.agilebits.onepassword", "1"}}}, true},
        {"password hint secret", {{"public.utf8-plain-text", "x-kde-passwordManagerHint"},
                                  {{"public.utf8-plain-text", "pw"}, {"x-kde-passwordManagerHint", "secret"}}}, true},
        {"password hint other", {{"public.utf8-plain-text", "x-kde-passwordManagerHint"},
                                 {{"public.utf8-plain-text", "pw"}, {"x-kde-passwordManagerHint", "public"}}}, false},
        {"plain text", {{"public.utf8-plain-text"}, {{"public.utf8-plain-text", "pw"}}}, false},
    };
    for (const Case& c : cases) {
        // Calls decodeRawItems and not items, because the concealed flag is part of its result and
        // the plain item list has no place for it.
        const auto decoded = PasteReader::decodeRawItems(inlineItems({c.item}), noFolder);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->concealed, c.concealed) << c.name;
    }
}

} // namespace
} // namespace orvel
