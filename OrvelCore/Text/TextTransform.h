#pragma once

#include "OrvelCore/Model/DecodingError.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Rewrites of a text clip offered before pasting: case, white space, encodings, JSON,
// lines and cleanup. Every function here is pure. The JSON reformatter lives beside
// this in JSONFormatting.h, in the same namespace.
namespace orvel::TextTransform {

// Declaration order is the palette order (allCases, applicable).
enum class Transform {
    uppercase,
    lowercase,
    titleCase,
    sentenceCase,
    camelCase,
    snakeCase,
    kebabCase,
    trimWhitespace,
    collapseWhitespace,
    removeLineBreaks,
    urlEncode,
    urlDecode,
    base64Encode,
    base64Decode,
    jsonPretty,
    jsonMinify,
    sortLines,
    sortLinesDescending,
    reverseLines,
    removeDuplicateLines,
    removeEmptyLines,
    smartQuotesToStraight,
    stripMarkdown,
};

enum class Group { case_, whitespace, encoding, json, lines, cleanup };

extern const std::array<Transform, 23> allCases;
extern const std::array<Group, 6> allGroups;

std::string_view rawValue(Transform transform);
std::optional<Transform> transformFromRaw(std::string_view raw); // exact, case-sensitive
std::string_view title(Transform transform);
Group group(Transform transform);

std::string_view rawValue(Group group); // "case" for Group::case_
std::optional<Group> groupFromRaw(std::string_view raw);
std::string_view title(Group group);

// JSON form of a transform: its raw value as a string; any other string is a data error.
void to_json(nlohmann::json& json, Transform transform);
std::expected<Transform, DecodingError> decodeTransform(const nlohmann::json& json);
void from_json(const nlohmann::json& json, Transform& transform); // throws DecodingFailure

// A text cut into lines. `separator` is CR LF when the text holds that pair anywhere,
// else LF; line transforms write every break with it.
struct LineSplit {
    std::vector<std::string> lines; // none holds a line break; at least one
    std::string separator;
    bool trailingBreak = false; // the text ended in a line break (removed before splitting)

    friend bool operator==(const LineSplit&, const LineSplit&) = default;
};
LineSplit lines(std::string_view text);

// Words for camelCase, snake_case and kebab-case: runs of letters and numbers, also split
// at lower-to-upper and number-to-upper steps and before the last capital of an acronym
// ("XMLFile" -> XML, File). Apostrophes vanish inside a word ("don't" -> "dont").
std::vector<std::string> words(std::string_view text);

// The transformed text, or nullopt when the transform cannot be carried out (only
// urlDecode, base64Decode, jsonPretty, jsonMinify). `locale` (an ICU locale identifier
// such as "de_DE") orders the line sorts; empty means the root collation.
std::optional<std::string> apply(Transform transform, std::string_view text, std::string_view locale = {});

// The transforms worth offering for the text, in case order; empty for an empty text.
std::vector<Transform> applicable(std::string_view text);

} // namespace orvel::TextTransform
