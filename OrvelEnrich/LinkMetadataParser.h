#pragma once

#include "OrvelCore/Base/Url.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a link preview needs from a fetched page: title, description, preview image, icon and
// meta-refresh target. A textual scan, no document tree: meta and link tags by substring search,
// their attributes by a linear scanner, the title element by substring search. Pure and
// stateless; safe from any thread.
namespace orvel::LinkMetadataParser {

struct Result {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<Url> imageURL;
    std::optional<Url> iconURL;
    std::optional<Url> refreshURL;

    friend bool operator==(const Result&, const Result&) = default;
};

// Characters (grapheme clusters) of the page that are read; the rest is dropped.
inline constexpr std::size_t inputCharacterLimit = 300'000;
// A tag scan stops once it holds more than this many tags (so at most 401 come back).
inline constexpr std::size_t tagLimit = 400;
// Characters kept of a cleaned title or description.
inline constexpr std::size_t outputCharacterLimit = 300;

// Never fails: whatever cannot be found stays absent. `page` is UTF-8 (ill-formed bytes are
// read as U+FFFD); `baseURL` resolves relative references.
Result parse(std::string_view page, const Url& baseURL);

// ---- The steps of parse, public for tests and benchmarks ----

// The text of every tag whose name begins with `name` ("<" + name, ASCII case-insensitive,
// through the next ">"), in document order, at most tagLimit + 1 of them.
std::vector<std::string_view> tags(std::string_view name, std::string_view text);

// name="value", name='value' and name=value pairs of one tag, read left to right as the ICU
// pattern ([a-zA-Z:-]+)\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)) finds them, in time linear in the
// tag's length. Names are lower-cased, values entity-decoded; a later name replaces an earlier.
std::map<std::string, std::string> attributes(std::string_view tag);
// The same pairs before lower-casing and decoding, in match order: what the differential test
// holds against the ICU pattern.
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    friend bool operator==(const RawAttribute&, const RawAttribute&) = default;
};
std::vector<RawAttribute> rawAttributes(std::string_view tag);

// The content of the first title element, entity-decoded; absent when there is none.
std::optional<std::string> titleElement(std::string_view text);
// White-space runs made one space, trimmed, cut to outputCharacterLimit characters; absent
// when nothing is left.
std::optional<std::string> cleaned(const std::optional<std::string>& text);
// Replaces &name; (22 known names), &#decimal; and &#xhex; references, in one pass.
std::string decodeEntities(std::string_view text);
// The first number of a "sizes" value ("32x32" -> 32, "16x16 32x32" -> 16, "any" -> none).
std::optional<std::int64_t> iconSize(std::string_view sizes);

// White space as ICU's \s reads it (the Unicode White_Space property).
bool isPatternSpace(char32_t codePoint);

} // namespace orvel::LinkMetadataParser
