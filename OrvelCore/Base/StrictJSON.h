#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A strict RFC 8259 check that builds no document and never recurses, so copied text
// of any shape costs one pass and bounded memory.
namespace orvel::StrictJSON {

// Deeper documents are refused: no legitimate copy nests this far, and the pretty form
// of deeper nesting grows with the square of the depth.
inline constexpr int maximumDepth = 512;

enum class TopLevel { anyValue, object };

// True when the bytes are one JSON value (an object, when asked) nested at most maximumDepth deep.
// Every byte counts: a NUL anywhere is refused like any other stray byte.
bool accepts(std::string_view bytes, TopLevel topLevel = TopLevel::anyValue);

// For a JSON object: for each name, the finite number that the object's own member of that
// name holds (the last one when repeated), or nullopt when absent or not a finite number.
// nullopt when the bytes are not a JSON object.
std::optional<std::vector<std::optional<double>>> topLevelNumbers(std::string_view bytes,
                                                                  std::span<const std::string_view> names);

// The document, when accepts() takes the bytes; nullopt otherwise. Every JSON of outside or
// stored origin is read through here, so neither depth nor a NUL can surprise the reader.
std::optional<nlohmann::json> parse(std::string_view bytes, TopLevel topLevel = TopLevel::anyValue);

// parse(), with a refusal as the library's discarded value: the form readers that test
// is_discarded() expect.
nlohmann::json parseOrDiscarded(std::string_view bytes);

} // namespace orvel::StrictJSON
