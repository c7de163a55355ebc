#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Model/TextSubkind.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct ClipDraft;
struct ClipSource;

// Turns a captured draft into its kind, title, search body, metadata and content hash.
// Pure and stateless: safe from any thread, never fails, and never copies the draft's data.
namespace Classifier {

inline constexpr std::size_t maxIndexedCharacters = 100'000; // of a text, kept in its search body
inline constexpr std::size_t maxTitleLength = 240;           // of a title made from text

// File-name beginnings that screenshot and screen-recording tools use, in several languages.
extern const std::array<std::string_view, 32> screenshotNamePrefixes;

ClassifiedClip classify(const ClipDraft& draft);

// True when the name begins with one of screenshotNamePrefixes: case-sensitive, and
// canonically equivalent spellings ("e" + U+0301 for "é") match.
bool isScreenshotFileName(std::string_view name);

// The first line that holds more than spaces and tabs, trimmed of them, at most
// maxTitleLength characters.
std::string firstLine(std::string_view text);

// The bytes of the most preferred image type in any item (type order first, then items);
// a view into the draft.
std::optional<ByteView> imageData(const ClipDraft& draft);

Sha256::Digest sha256(std::string_view text);

// "\n" + the source's app name, URL host, URL and page title (those present), or "".
std::string sourceSearchText(const ClipSource& source);

// A link without its scheme, "www." and one trailing "/", at most maxTitleLength characters.
std::string linkDisplayTitle(std::string_view text);

// uuid, jwt, filePath, phone or number for a one-line text of at most 16384 characters.
std::optional<TextSubkind> textSubkind(std::string_view text);

} // namespace Classifier
} // namespace orvel
