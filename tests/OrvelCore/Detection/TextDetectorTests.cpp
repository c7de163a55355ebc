/*
 * Checks the text detectors one by one, mostly with tables that pair an input with the expected
 * answer, refusals next to acceptances. Link, email and colour detection return a normalised text
 * or nothing, the statistics return three counts, and the remaining detectors answer yes or no.
 * The last test feeds most of them an item of the greatest accepted length and one a single
 * character longer. No state passes between tests, and the input is printed on failure so that the
 * row can be found.
 */
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace orvel {
namespace {

using std::nullopt;

using test::repeat;

// The url is dereferenced without a check in the loop below, so a row in that table must hold a
// value; refusals belong in the separate test.
struct LinkCase {
    std::string input;
    std::optional<std::string> url;
};

TEST(LinkDetection, AcceptsWebLinksAndBareHosts) {
    const LinkCase cases[] = {
        {"example.com", "https://example.com"},
        {"Example.COM/Path?q=1", "https://Example.COM/Path?q=1"},
        {"example.com:8080", "https://example.com:8080"},
        {"example.com#top", "https://example.com#top"},
        {"readme.md/docs", "https://readme.md/docs"},
        {"www.readme.md", "https://www.readme.md"},
        {"docs.readme.md", "https://docs.readme.md"},
        {"-edge-.example.com", "https://-edge-.example.com"},
        {repeat("a", 63) + ".io", "https://" + repeat("a", 63) + ".io"},
        {"  https://example.com/a \n", "https://example.com/a"},
        {"HTTPS://example.com", "HTTPS://example.com"},
        {"ftp://files.example.org/pub", "ftp://files.example.org/pub"},
        {"wss://socket.example.net", "wss://socket.example.net"},
    };
    for (const auto& c : cases) {
        const auto url = TextDetector::link(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->absoluteString(), *c.url) << c.input;
    }
}

TEST(LinkDetection, RefusesWhatIsNotOneLink) {
    // The bare readme.md and archive.zip read as file names here, although .md passes above with
    // more context. A link inside a sentence is refused too: the whole trimmed input has to be the
    // link.
    const std::string cases[] = {
        "readme.md", "archive.zip", "localhost", "localhost:3000", "user@example.com",
        "file:///etc/hosts", "mailto://x.com", "http://", "my_host.com", "exa mple.com",
        "https://example.com/a b", "example.invalidtld", "a..com", ".com", repeat("a", 64) + ".io",
        "", "   ", "see example.com",
    };
    for (const auto& input : cases) {
        EXPECT_FALSE(TextDetector::link(input)) << input;
    }
}

TEST(TextStatistics, CountsWordsCharactersAndLines) {
    // The numbers are words, characters and lines, in that order. Characters are the ones a reader
    // sees: "a\r\nb" has three because CR LF is one, and the last row has eight because e with a
    // combining accent is one. A line feed starts a new line even at the very end, so "one two\n"
    // has two lines, whereas a lone CR separates words without starting a line. Empty text has
    // zero lines, not one.
    const std::pair<std::string_view, TextDetector::Stats> cases[] = {
        {"", {0, 0, 0}},
        {"one two\n", {2, 8, 2}},
        {"a\r\nb", {2, 3, 2}},
        {"a\tb", {2, 3, 1}},
        {"a\rb", {2, 3, 1}},
        {"  \n ", {0, 4, 2}},
        {"e\u0301t\u00e9 caf\u00e9", {2, 8, 1}},
    };
    for (const auto& [text, stats] : cases) {
        EXPECT_EQ(TextDetector::stats(text), stats) << text;
    }
}

TEST(EmailDetection, AddressTable) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"jane@example.com", "jane@example.com"},
        {"MAILTO:Jane.Doe@Example.com", "Jane.Doe@Example.com"},
        {"mailto:o'brien@example.ie", "o'brien@example.ie"},
        {"  user+tag%x@mail.example.co.uk\n", "user+tag%x@mail.example.co.uk"},
        {"a@-edge-.example.com", "a@-edge-.example.com"},
        {"jörg@bücher.de", "jörg@bücher.de"},
        {".a@x.com", nullopt},
        {"a.@x.com", nullopt},
        {"a..b@x.com", nullopt},
        {"a@com", nullopt},
        {"a@x..com", nullopt},
        {"a@x.c", nullopt},
        {"a@x.c2", nullopt},
        {"a@b@c.com", nullopt},
        {"a b@x.com", nullopt},
        {"a!b@x.com", nullopt},
        {"@x.com", nullopt},
        {"a@x_y.com", nullopt},
    };
    for (const auto& [input, address] : cases) {
        EXPECT_EQ(TextDetector::email(input), address) << input;
    }
}

TEST(ColorDetection, RecognisesCssForms) {
    // Output is upper-case hex, with an alpha pair appended unless the colour is opaque, so
    // "#abcf" gives "#AABBCC" but "#abcd" gives "#AABBCCDD". Shares are rounded to the nearest of
    // 255 steps: an alpha of 50% is 127.5 and gives 80. In "rgba(+1e2, 5e-1%, .4, 25%)" red is
    // 100, or 64 in hex; 0.5% of 255 is 1.275, so 01; .4 rounds to 00; and 25% is 63.75, so 40.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"#abc", "#AABBCC"},
        {"#AbCdEf80", "#ABCDEF80"},
        {"#abcf", "#AABBCC"},
        {"#aabbccff", "#AABBCC"},
        {"#abcd", "#AABBCCDD"},
        {" #abcdef\n", "#ABCDEF"},
        {"#abcde", nullopt},
        {"0xff8000", "#FF8000"},
        {"0x00ff80", "#00FF80"},
        {"0xff80", nullopt},
        {"rgb(255, 0, 0)", "#FF0000"},
        {"RGB(100%,0%,0%)", "#FF0000"},
        {"rgb(255 0 0 / 50%)", "#FF000080"},
        {"rgba(0,0,0,0)", "#00000000"},
        {"rgba(0,0,0,1)", "#000000"},
        {"rgb(0, 0, 0, 0.5)", "#00000080"},
        {"rgba(+1e2, 5e-1%, .4, 25%)", "#64010040"},
        {"hsl(120, 100%, 50%)", "#00FF00"},
        {"hsl(0, 0%, 50%)", "#808080"},
        {"hsla(240deg 100% 50% / 0.5)", "#0000FF80"},
        {"rgb(256, 0, 0)", nullopt},
        {"rgb(255, 0)", nullopt},
        {"rgb(red, 0, 0)", nullopt},
        {"rgb(255, 0, 0", nullopt},
        {"rgbx(255, 0, 0)", nullopt},
        {"rgb(nan, 0, 0)", nullopt},
        {"rgb(inf, 0, 0)", nullopt},
        {"cmyk(0, 0, 0, 1)", nullopt},
        {"red", nullopt},
        // Full-width digits count as hex digits and come out as ASCII, so the value reads back.
        {"#ｆｆ８８００", "#FF8800"},
        {"#ＡＢＣ", "#AABBCC"},
        {"0xＦＦ８０００", "#FF8000"},
        {"#A\u0301BC", nullopt},
        {"＃abc", nullopt},
    };
    for (const auto& [input, hex] : cases) {
        EXPECT_EQ(TextDetector::colorHex(input), hex) << input;
    }
}

TEST(JSONDetection, Table) {
    // A valid document is not enough: the outermost value must be an object or array, and the bare
    // "{}" and "[]" are refused while "{ }" passes. The last row holds a byte that is not UTF-8
    // inside a string, which makes the text invalid.
    const std::pair<std::string_view, bool> cases[] = {
        {"{}", false},          {"[]", false},          {"[1]", true},
        {" \n{\"a\": 1}\n ", true}, {"{ }", true},      {"{\"a\": 1]", false},
        {"[1,]", false},        {"\"text\"", false},    {"42", false},
        {"{a: 1}", false},      {"[1] [2]", false},     {"[\"\xff\"]", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isJSON(input), expected) << input;
    }
}

TEST(UUIDDetection, Table) {
    // Either letter case passes and outer space is trimmed, but hyphens are required at their
    // places: the last row has the right digits and hyphen count with one hyphen moved by a
    // character.
    const std::pair<std::string_view, bool> cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {" 123E4567-E89B-12D3-A456-426614174000\n", true},
        {"123e4567e89b12d3a456426614174000", false},
        {"{123e4567-e89b-12d3-a456-426614174000}", false},
        {"123e4567-e89b-12d3-a456-42661417400g", false},
        {"123e4567-e89b-12d3a-456-426614174000", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isUUID(input), expected) << input;
    }
}

std::string piece(std::string_view json) {
    return Base64::encodeUrlSafe(asBytes(json));
}

TEST(JWTShape, Table) {
    // The header and payload are good, so the rows can damage one part at a time. {"a":1} is 7
    // bytes and encodes without padding to 10 characters, which is too short for a header. The
    // payload gets a lighter look: "eyJ", the encoding of just the opening {", is enough. The
    // header is examined further, since a trailing space after its object passes and a trailing
    // bracket does not.
    const std::string header = piece(R"({"alg":"HS256","typ":"JWT"})");
    const std::string payload = piece(R"({"sub":"1"})");
    const std::pair<std::string, bool> cases[] = {
        {header + "." + payload + ".c2lnbmF0dXJl", true},
        {header + "." + payload + ".", true},
        {header + "." + payload, false},
        {header + "." + payload + ".a.b", false},
        {piece(R"({"a":1})") + "." + payload + ".x", false},  // 10 characters
        {header + ".eyJ.x", true},
        {header + ".ey.x", false},
        {piece(R"({"alg":"HS256"} )") + "." + payload + ".x", true},
        {piece(R"({"alg":"HS256"}])") + "." + payload + ".x", false},
        {header + "." + payload + ".si+g", false},
        {"abc" + header.substr(3) + "." + payload + ".x", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isJWT(input), expected) << input;
    }
}

TEST(FilePathDetection, Table) {
    // A path starts with "/" or "~/" and needs something after it; a second slash at the start is
    // refused. Spaces inside names are fine, even before a slash as in "/a /b", but a space
    // straight after a slash, as in "/a / b", is not.
    const std::pair<std::string_view, bool> cases[] = {
        {"/usr/bin", true}, {"~/Documents", true}, {"/a", true}, {"~/x", true},
        {"/Users/me/My Files/a.txt", true}, {"/a /b", true},
        {"/", false}, {"//", false}, {"~/", false}, {"//server/share", false},
        {"./build.sh", false}, {"usr/bin", false}, {"/a / b", false}, {"/a\n/b", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isFilePath(input), expected) << input;
    }
}

TEST(PhoneDetection, Table) {
    // Plain digits need a plus sign or some grouping to count as a phone number, so "5555550123"
    // fails while "555-555-0123" passes. After a plus, 7 digits are enough and 6 are too few; 16
    // are too many. Separators may not be doubled or come first.
    const std::pair<std::string_view, bool> cases[] = {
        {"+15555550123", true}, {"555 555 0123", true}, {"555-555-0123", true},
        {"(555)5550123", true}, {"+1 (555) 555-0123", true}, {"+1234567", true},
        {"5555550123", false}, {"555.555.0123", false}, {"+123456", false},
        {"+1234567890123456", false}, {"555--555-0123", false}, {"555-555-0123x", false},
        {"-555-555-0123", false}, {"", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isPhoneNumber(input), expected) << input;
    }
}

TEST(NumberDetection, Table) {
    // One sign, currency symbol or percent sign may accompany the digits, but a symbol without
    // digits is not a number. The symbol must touch them, so "12€" passes and "12 €" fails. Digits
    // of other scripts count, and exponents do not.
    const std::pair<std::string_view, bool> cases[] = {
        {"1,234.50", true}, {"-5%", true}, {"+3", true}, {"$12", true}, {"12€", true},
        {"1_000", true}, {"\u0661\u0662\u0663", true}, {".5", true}, {" 42 ", true},
        {".", false}, {"-", false}, {"$", false}, {"%", false}, {"1.2.3", false},
        {"1e5", false}, {"12 €", false}, {"€€12", false}, {"12a", false}, {"--1", false},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(TextDetector::isNumber(input), expected) << input;
    }
}

// Each detector accepts an item of exactly its limit and refuses one character (or byte) more.
TEST(DetectorLimits, AcceptAtTheLimitRefuseBeyond) {
    // The detectors return different types, so each row wraps its own in a function that answers
    // yes or no, and one loop can run them all.
    struct Limit {
        const char* name;
        std::function<bool(std::string_view)> accepts;
        std::string atLimit;
        std::string beyond;
    };
    const std::string jwtHead = piece(R"({"alg":"HS256"})") + "." + piece(R"({"sub":"1"})") + ".";
    // Four labels of 62 characters with their dots make 252, and "com" brings it to 255. With a
    // local part of 64 and the @ sign the address has 320 characters. The e added in the row
    // beyond lengthens the first label to just 63, so the total of 321 is what fails, not the
    // label.
    const std::string domain = repeat(repeat("d", 62) + ".", 4) + "com";  // 255 characters
    const std::string local = repeat("l", 64);
    // Filler is placed inside the text, because space at the ends could be trimmed before the
    // length is taken. The subtracted 12 is the length of the fixed part: "example.com/" in the
    // link row, "rgb(" plus "0, 0, 0)" in the colour row. For JSON, 1 + 2 x 2,499,998 + 3 gives
    // exactly 5,000,000 bytes. The phone rows keep the same seven digits, so just the length
    // changes, from 24 to 25.
    const Limit limits[] = {
        {"link", [](auto t) { return TextDetector::link(t).has_value(); },
         "example.com/" + repeat("p", 2048 - 12), "example.com/" + repeat("p", 2049 - 12)},
        {"email total", [](auto t) { return TextDetector::email(t).has_value(); },
         local + "@" + domain, local + "@e" + domain},
        {"email local part", [](auto t) { return TextDetector::email(t).has_value(); },
         local + "@x.com", local + "l@x.com"},
        {"colour", [](auto t) { return TextDetector::colorHex(t).has_value(); },
         "rgb(" + repeat(" ", 64 - 12) + "0, 0, 0)", "rgb(" + repeat(" ", 65 - 12) + "0, 0, 0)"},
        {"JSON", [](auto t) { return TextDetector::isJSON(t); },
         "[" + repeat("0,", 2'499'998) + "0 ]", "[" + repeat("0,", 2'499'998) + "0  ]"},
        {"JWT shape", [](auto t) { return TextDetector::isJWT(t); },
         jwtHead + repeat("s", 16384 - jwtHead.size()), jwtHead + repeat("s", 16385 - jwtHead.size())},
        {"file path", [](auto t) { return TextDetector::isFilePath(t); },
         "/" + repeat("a", 1023), "/" + repeat("a", 1024)},
        {"phone", [](auto t) { return TextDetector::isPhoneNumber(t); },
         "+1234" + repeat(" ", 16) + "567", "+1234" + repeat(" ", 17) + "567"},
        {"number", [](auto t) { return TextDetector::isNumber(t); },
         "1" + repeat("_", 38) + "1", "1" + repeat("_", 39) + "1"},
    };
    for (const auto& limit : limits) {
        // Both halves are needed: the first shows that the item is otherwise acceptable, so the
        // refusal in the second can be put down to the one extra character.
        EXPECT_TRUE(limit.accepts(limit.atLimit)) << limit.name;
        EXPECT_FALSE(limit.accepts(limit.beyond)) << limit.name;
    }
}

} // namespace
} // namespace orvel
