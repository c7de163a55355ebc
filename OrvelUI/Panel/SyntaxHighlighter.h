#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Colouring of code and JSON clips by an ordered list of rules: each rule paints its matches over
// what earlier rules painted, so later rules win (strings after keywords, comments last). Works on
// UTF-16 code units and needs no Qt; the views turn the result into formats.
namespace orvel::SyntaxHighlighter {

// Roles of the token palette. `background` and `lineNumber` colour the code pane, never a token.
enum class TokenRole {
    plainText, keyword, string, number, comment, type, functionCall, attribute, member, jsonKey,
    background, lineNumber
};

// A stretch of the text in one role, in UTF-16 code units. Comments are also set in italics.
struct Run {
    std::size_t start = 0;
    std::size_t length = 0;
    TokenRole role = TokenRole::plainText;
    friend bool operator==(const Run&, const Run&) = default;
};

// The cut text and runs that cover it from start to end without gaps, in order.
struct Highlight {
    std::u16string text;
    std::vector<Run> runs;
};

// The longest text highlighted, in user-perceived characters; the rest is dropped.
inline constexpr std::size_t characterLimit = 200'000;

// Highlights UTF-8 text for a language id (compared without case; absent means "code").
Highlight highlight(std::string_view text, const std::optional<std::string>& language);

// "JavaScript" for "javascript", "C++" for "cpp", and the capitalised id for ids not listed.
std::string languageDisplayName(std::string_view language);

// Keyword sets by language id.
const std::map<std::string, std::set<std::string>, std::less<>>& keywords();
// Languages whose line comments begin with "#".
bool usesHashComments(std::string_view lowercasedId);

// A match of a rule: the range of the painted group, in UTF-16 code units.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// Scanners that find the same ranges as the rules' patterns in one pass, without backtracking:
// slash-star comments (shortest match, may span lines), the generic string literals (double and
// single quotes end at a line feed, back quotes may span lines) and the JSON string values (after
// a colon) and keys (before one).
std::vector<Range> blockComments(std::u16string_view text);
std::vector<Range> stringLiterals(std::u16string_view text);
std::vector<Range> jsonStringValues(std::u16string_view text);
std::vector<Range> jsonKeys(std::u16string_view text);

} // namespace orvel::SyntaxHighlighter
