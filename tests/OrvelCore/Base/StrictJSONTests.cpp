/*
 * Checks a JSON reader that takes a whole document or refuses it, with strict rules for numbers,
 * escapes, UTF-8, structure and nesting depth. parse() builds a document, accepts() gives just the
 * verdict, and parseEvents() passes events to a handler, from a text or from a source that
 * delivers it in pieces. The tests hold these ways to one verdict, first on fixed tables, then on
 * damaged documents compared with the nlohmann parser. The last test shows that the verdict of the
 * event reader does not depend on what the handler answers to a fault.
 */
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/StrictJSONEvents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orvel {
namespace {

using json = nlohmann::json;
using namespace std::string_literals;

// Depth 3 gives "[[[]]]", with the opening brackets all before the closing ones, so the innermost
// array lies exactly depth levels down.
std::string nestedArrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// The document and its kinds of number, shown so that 1, 1.0 and -0.0 differ.
std::string shown(const std::optional<json>& document) {
    // The tests compare this text because the library's == takes 1 and 1.0 as equal, and 0.0 and
    // -0.0 too. "refused" cannot be mistaken for a document, as a JSON string is dumped with its
    // quotes.
    return document ? document->dump() + " " + std::string(document->type_name()) : "refused";
}

TEST(StrictJSONParse, BuildsTheDocumentOrRefuses) {
    // An empty expected means that the text must be refused. A document that is just null is a
    // json value and so stays distinct from a refusal.
    struct Case {
        std::string text;
        std::optional<json> expected;
    };
    // Integers keep 64-bit precision while they fit: 18446744073709551615 stays an integer and one
    // more becomes a double, and the same happens below -9223372036854775808. A number too large
    // for a double is refused, but one too small, such as 1e-400, becomes 0.0. Of duplicate keys
    // the last wins and replaces the earlier value whole. Depth counts open levels and not
    // brackets in total: two arrays of 511 side by side in one more array reach 512 and are read,
    // while 513 levels are refused.
    const std::vector<Case> cases = {
        // numbers keep the kind a reader of the document expects
        {"0", json(std::uint64_t{0})},
        {"-0", json(std::int64_t{0})},
        {"-0.0", json(-0.0)},
        {"18446744073709551615", json(std::numeric_limits<std::uint64_t>::max())},
        {"18446744073709551616", json(18446744073709551616.0)},
        {"-9223372036854775808", json(std::numeric_limits<std::int64_t>::min())},
        {"-9223372036854775809", json(-9223372036854775809.0)},
        {"1E+2", json(100.0)},
        {"2.5e-1", json(0.25)},
        {"1e-400", json(0.0)},
        {"4.9e-324", json(4.9e-324)},
        {"1" + std::string(400, '0'), std::nullopt},
        {"1e400", std::nullopt},
        {"-1e400", std::nullopt},
        {"01", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"+1", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"0x10", std::nullopt},
        {"NaN", std::nullopt},
        {"Infinity", std::nullopt},
        // strings: escapes decoded, UTF-8 checked
        {R"("\u00e9\/\"\\\b\f\n\r\t")", json("\xC3\xA9/\"\\\b\f\n\r\t")},
        {R"("\ud83d\ude00")", json("\xF0\x9F\x98\x80")},
        {R"("a\u0000b")", json("a\0b"s)},
        {R"("\uFFFF")", json("\xEF\xBF\xBF")},
        {"\"\x7F\xF0\x9F\x98\x80\xE2\x82\xAC\"", json("\x7F\xF0\x9F\x98\x80\xE2\x82\xAC")},
        {R"("\ud800")", std::nullopt},
        {R"("\udc00\ud800")", std::nullopt},
        {R"("\ud800\u0041")", std::nullopt},
        {R"("\ud800\n")", std::nullopt},
        {R"("\u12")", std::nullopt},
        {R"("\u12G4")", std::nullopt},
        {R"("\u-123")", std::nullopt},
        {R"("\u+123")", std::nullopt},
        {R"("\a")", std::nullopt},
        {"\"\\", std::nullopt},
        {"\"tab\there\"", std::nullopt},
        {"\"unterminated", std::nullopt},
        {"\"\xC0\x80\"", std::nullopt},          // overlong NUL
        {"\"\xE0\x9F\xBF\"", std::nullopt},      // overlong
        {"\"\xED\xA0\x80\"", std::nullopt},      // a surrogate written as UTF-8
        {"\"\xF4\x90\x80\x80\"", std::nullopt},  // beyond U+10FFFF
        {"\"\xE2\x82\"", std::nullopt},          // cut short
        {"\"\x80\"", std::nullopt},
        {"\"\xFF\"", std::nullopt},
        // structure
        {" \t\r\n{ \"a\" : [ 1 , true , false , null , { } , [ ] ] }\n ",
         json::object({{"a", json::array({1, true, false, nullptr, json::object(), json::array()})}})},
        {R"({"a":1,"a":{"x":true}})", json::object({{"a", json::object({{"x", true}})}})},
        {R"({"a":[1,2],"a":2})", json::object({{"a", 2}})},
        {R"({"":""})", json::object({{"", ""}})},
        {R"({"a":1,})", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {R"({"a" 1})", std::nullopt},
        {R"({"a":})", std::nullopt},
        {"{1:2}", std::nullopt},
        {R"({"a":1}{)", std::nullopt},
        {R"({"a":1]})", std::nullopt},
        {"[1}", std::nullopt},
        {"[1 2]", std::nullopt},
        {"tru", std::nullopt},
        {"nul", std::nullopt},
        {"truex", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\f{}", std::nullopt},
        {"\xC2\xA0{}", std::nullopt},
        {"{}/**/", std::nullopt},
        // a byte order mark only first; a raw NUL nowhere
        {"\xEF\xBB\xBF{}", json::object()},
        {"\xEF\xBB{}", std::nullopt},
        {" \xEF\xBB\xBF{}", std::nullopt},
        {"{}\0"s, std::nullopt},
        {"[1]\0 junk"s, std::nullopt},
        {"\"a\0b\""s, std::nullopt},
        // depth
        {nestedArrays(512), json::parse(nestedArrays(512))},
        {nestedArrays(513), std::nullopt},
        {"[" + nestedArrays(511) + "," + nestedArrays(511) + "]", json::parse("[" + nestedArrays(511) + "," + nestedArrays(511) + "]")},
    };
    // Each text goes through both parse() and accepts(), which must give one verdict. Messages
    // show just the first 80 bytes, since some rows are hundreds of brackets long.
    for (const Case& c : cases) {
        EXPECT_EQ(shown(StrictJSON::parse(c.text)), shown(c.expected)) << c.text.substr(0, 80);
        EXPECT_EQ(StrictJSON::parse(c.text).has_value(), StrictJSON::accepts(c.text)) << c.text.substr(0, 80);
    }
    // Looks at the sign bit itself, because -0.0 == 0.0 is true.
    EXPECT_TRUE(std::signbit(StrictJSON::parse("-0.0")->get<double>()));
}

TEST(StrictJSONParse, ObjectAtTheTopWhenAsked) {
    // All six are valid documents, and the second call in the loop proves it, so a refusal in the
    // first call comes from the top-level rule alone. The text "{}" inside quotes is a string and
    // does not count as an object.
    const std::pair<std::string, bool> cases[] = {
        {"{}", true}, {R"( {"a":[]} )", true}, {"[]", false}, {"1", false}, {R"("{}")", false}, {"null", false},
    };
    for (const auto& [text, isObject] : cases) {
        EXPECT_EQ(StrictJSON::parse(text, StrictJSON::TopLevel::object).has_value(), isObject) << text;
        EXPECT_TRUE(StrictJSON::parse(text).has_value()) << text;
    }
}

// Every prefix of a set of documents and every one-byte change to them, against the
// library's own strict parser with the two rules it lacks (no NUL, bounded depth).
TEST(StrictJSONParse, AgreesWithTheLibraryParserOnDamagedDocuments) {
    // Between them the seeds hold escapes, a surrogate pair, raw UTF-8 of two to four bytes, both
    // 64-bit limits, exponents and nesting, so that a changed byte can land inside each of these.
    const std::string seeds[] = {
        R"({"type":"copy","text":"h\u00e9llo \ud83d\ude00","n":[0,-1,2.5e3,18446744073709551615,-0.0]})",
        R"([true,false,null,{"a":{"b":[]}},"\"\\\/\b\f\n\r\t",1E-2,-9223372036854775808])",
        "{\"k\xC3\xA9y\":\"\xE2\x82\xAC\xF0\x9F\x98\x80\",\"x\":\"\\u0041\"}",
    };
    // Bytes that mean something to a JSON or UTF-8 reader: punctuation, parts of numbers and
    // escapes, white space, a control byte, a continuation byte, lead bytes and 0xFF, which UTF-8
    // never uses. This is an array and not a string, so the final NUL counts as an entry like the
    // others.
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', '.', 'e', 'u', ' ', '\t',
                                 '\n', '\x01', '\x7F', '\x80', '\xC3', '\xED', '\xF4', '\xFF', 'a', 'D', '\0'};
    // accept() is asked first because json::parse throws on a bad text. The depth rule needs no
    // check here: the seeds are shallow and a change adds at most one bracket.
    const auto library = [](const std::string& text) -> std::optional<json> {
        if (text.find('\0') != std::string::npos || !json::accept(text)) {
            return std::nullopt;
        }
        return json::parse(text);
    };
    std::vector<std::string> variants;
    for (const std::string& seed : seeds) {
        // Runs from the empty text to the whole seed, so the undamaged document is among the
        // variants.
        for (std::size_t length = 0; length <= seed.size(); ++length) {
            variants.push_back(seed.substr(0, length));
        }
        for (std::size_t at = 0; at < seed.size(); ++at) {
            for (const char byte : replacements) {
                // Each position is damaged twice per byte, once by overwriting and once by
                // inserting. With "[1]", position 1 and '-', that gives "[-]", which is bad, and
                // "[-1]", which is good. With 26 bytes in the list, a seed of n bytes yields 52n
                // such variants.
                std::string changed = seed;
                changed[at] = byte;
                variants.push_back(changed);
                variants.push_back(seed.substr(0, at) + byte + seed.substr(at));
            }
        }
    }
    int accepted = 0;
    for (const std::string& text : variants) {
        const auto ours = StrictJSON::parse(text);
        // An assertion and not an expectation, so the first mismatch ends the test instead of
        // being repeated over thousands of variants.
        ASSERT_EQ(shown(ours), shown(library(text))) << text;
        ASSERT_EQ(StrictJSON::accepts(text), ours.has_value()) << text;
        accepted += ours ? 1 : 0;
    }
    // The damage must leave some documents whole, or nothing was compared.
    EXPECT_GT(accepted, 100);
}

TEST(StrictJSONParse, LargeStringsArriveWhole) {
    // Two million bytes, with one two-byte character set into the run of x. The document adds two
    // escapes after it, which must arrive decoded, so expected gets a real newline and the three
    // bytes of the euro sign.
    std::string text(2'000'000, 'x');
    text[1000] = '\xC3';
    text[1001] = '\xA9';
    std::string expected = text;
    const std::string document = R"({"pad":")" + text + R"(\n\u20ac"})";
    expected += "\n\xE2\x82\xAC";
    const auto parsed = StrictJSON::parse(document, StrictJSON::TopLevel::object);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->at("pad").get_ref<const std::string&>(), expected);

    // The rest of the text was accepted just above, so this byte alone accounts for the refusal.
    text[5000] = '\x01';  // one stray control byte deep inside
    EXPECT_FALSE(StrictJSON::parse(R"({"pad":")" + text + R"("})"));
}

// Builds the document from the events, through the library's own builder.
class Builder final : public nlohmann::json_sax<json> {
public:
    // The result is held by reference and has to outlive the builder. The false turns off
    // exceptions in the library's builder, so a fault shows in a return value.
    explicit Builder(json& result) : dom_(result, false) {}
    // This and the events below go on unchanged, and the inner builder's answer goes back to the
    // reader as it is.
    bool null() override { return dom_.null(); }
    bool boolean(bool v) override { return dom_.boolean(v); }
    bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& text) override { return dom_.number_float(v, text); }
    bool string(string_t& v) override { return dom_.string(v); }
    bool binary(binary_t& v) override { return dom_.binary(v); }
    bool start_object(std::size_t size) override { return dom_.start_object(size); }
    bool end_object() override { return dom_.end_object(); }
    bool start_array(std::size_t size) override { return dom_.start_array(size); }
    bool end_array() override { return dom_.end_array(); }
    bool key(string_t& v) override { return dom_.key(v); }
    // Answers false, the SAX sign to stop, without telling the inner builder. The test learns of
    // the fault from what parseEvents() returns.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
};

// The event reader takes exactly what parse() takes, and hands on the events of what it takes.
TEST(StrictJSONEvents, SameRulesAsTheDocumentReader) {
    // Besides good and bad syntax, the rows cover both sides of the depth limit, a NUL after the
    // document with and without more text, a byte order mark, a duplicate key, and a fault that
    // comes after a thousand line breaks.
    const std::string cases[] = {
        R"({"a":[1,2.5,"x",null,true]})", nestedArrays(512), nestedArrays(513),
        "[1]"s + '\0' + "[2]",           "[1]"s + '\0',      "\xEF\xBB\xBF[1]",
        R"({"a":1,"a":2})",              "[1,]",             "",
        R"({"n":[-0,1e2,-5,18446744073709551616],"s":"\u00e9\n"})",
        "[\n\t" + std::string(1000, '\n') + "x]",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        json built;
        Builder builder(built);
        const bool read = StrictJSON::parseEvents(text, builder);
        const auto parsed = StrictJSON::parse(text);
        EXPECT_EQ(read, parsed.has_value());
        // The contents are compared just for accepted texts, because a refused one may have sent
        // events before its fault and left a partial document.
        if (read && parsed) {
            EXPECT_EQ(built, *parsed);
        }
        // Pulled a few bytes at a time, as a reader of a stream does, with the same outcome.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            // Starts at 0 again for each piece size. The source below moves it by reference, so
            // successive calls continue where the last one stopped.
            std::size_t at = 0;
            const StrictJSON::ChunkSource source = [&](std::span<char> out) {
                // Hands out no more than the piece size, the room offered and what is left. The
                // four bytes of "[1,]" in pieces of 3 come as 3, then 1, then 0, and that 0 marks
                // the end.
                const std::size_t n = std::min({piece, out.size(), text.size() - at});
                std::copy_n(text.data() + at, n, out.data());
                at += n;
                return n;
            };
            json streamed;
            Builder streamBuilder(streamed);
            // Pieces of one byte split escapes, numbers, multi-byte characters and the byte order
            // mark between calls, and the verdict must still match that for the whole text.
            EXPECT_EQ(StrictJSON::parseEvents(source, streamBuilder), read) << piece;
            if (read) {
                EXPECT_EQ(streamed, built) << piece;
            }
        }
    }
}

// A handler that would let any fault pass, and says whether it was asked.
class Forgiving final : public nlohmann::json_sax<json> {
public:
    // Every event is answered with true, so a refusal can never come from this handler.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool key(string_t&) override { return true; }
    // To a SAX reader this true means carry on. It is the answer the test below needs in order to
    // tell the reader's own verdict from the handler's.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return true; }
};

// Mended: the reader reported success on bad bytes whenever the handler's parse_error answered
// true. Bad bytes are refused whatever the handler answers.
TEST(StrictJSONEvents, TheVerdictIsNeverTheHandlers) {
    // The faults differ in kind and place: syntax, a cut literal, a bad byte in a string, text or
    // a NUL after a complete document, no document at all, and nesting one level too deep.
    const std::string refused[] = {
        "[1,]", "{\"a\" 1}", "[1 2]", "tru", "\"\xFF\"", "[1]x", "", "[\n\n\nx]", "{}"s + '\0', nestedArrays(513),
    };
    for (const std::string& text : refused) {
        Forgiving handler;
        EXPECT_FALSE(StrictJSON::parseEvents(text, handler)) << text.substr(0, 40);
    }
    // The counterpart: with the same handler a good document is accepted, so the refusals above
    // are due to the texts.
    Forgiving handler;
    EXPECT_TRUE(StrictJSON::parseEvents(R"({"a":[1,"b"]})", handler));
}

} // namespace
} // namespace orvel
