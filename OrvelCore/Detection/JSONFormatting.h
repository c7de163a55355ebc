#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Pretty-printing and minifying JSON without rebuilding it: key order, number spelling
// and string escapes stay exactly as written; only the white space between tokens changes.
namespace orvel::TextTransform {

// Larger documents are not offered for reformatting.
inline constexpr std::size_t jsonByteLimit = 5'000'000;

// The trimmed text when it is a JSON object or array worth reformatting (no trailing
// commas, strict syntax, nesting within StrictJSON::maximumDepth); nullopt otherwise.
// The view points into `text`.
std::optional<std::string_view> jsonBytes(std::string_view text);

// The reformatted form may grow to this many times the document, or to the floor for small
// documents: enough for any real indentation, while a deep document of short lines, whose
// indentation grows with depth on every line, is refused instead of taking gigabytes.
inline constexpr std::size_t reformattedGrowthLimit = 16;
inline constexpr std::size_t reformattedByteFloor = 1024 * 1024;
std::size_t reformattedByteLimit(std::size_t inputSize);

// The document re-emitted with one `indent` per nesting level and a line per member,
// or minified when `indent` is nullopt. nullopt when jsonBytes refuses the text or the
// result would pass reformattedByteLimit.
std::optional<std::string> reformatJSON(std::string_view text, std::optional<std::string_view> indent);

// Whether reformatJSON would give a result for bytes jsonBytes accepted, without building it.
bool reformattedFits(std::string_view acceptedBytes, std::optional<std::string_view> indent);

} // namespace orvel::TextTransform
