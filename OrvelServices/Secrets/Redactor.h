#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelPlatform/Recognition/NormalizedRect.h"
#include "OrvelPlatform/Recognition/RecognizedLine.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QImage;

namespace orvel {
class TextRecognizer;
class Url;
} // namespace orvel

// Covers the secrets, e-mail addresses and phone numbers that text recognition finds in an
// image with dark rounded boxes. Keeps no state between calls and may run on any thread;
// recognition takes a good part of a second on a large screenshot, so callers keep it off
// the UI thread.
namespace orvel::Redactor {

struct Result {
    Bytes png;              // the redacted image as a complete PNG file (RGBA)
    std::int64_t count = 0; // boxes painted, at least 1
    std::int64_t width = 0; // pixel size, that of the source image the right way up
    std::int64_t height = 0;
};

// Each text box grows by this many pixels on every side ...
inline constexpr double boxGrowth = 3;
// ... and gets corners that are quarter circles of this radius, in pixels.
inline constexpr double cornerRadius = 3;
// The opaque sRGB fill.
inline constexpr double fillRed = 0.07;
inline constexpr double fillGreen = 0.09;
inline constexpr double fillBlue = 0.11;

// The image in the file with its sensitive text covered. The file's orientation tag is
// applied first and only its first frame or page is used. nullopt when the URL is not a
// file, the file is not a readable image, or nothing sensitive is found.
std::optional<Result> redact(const Url& imageAt);
// The same with a given recognizer (the default is the shared Tesseract one).
std::optional<Result> redact(const Url& imageAt, const TextRecognizer& recognizer);

// The rectangles to cover in a decoded image, line by line and within a line in the order
// of sensitiveRanges; normalized, with the origin at the lower-left corner.
std::vector<NormalizedRect> sensitiveBoxes(const QImage& image, const TextRecognizer& recognizer);

// The ranges to cover in one line of text: the secret detector's matches, then each e-mail
// address and phone number among its words. A phone number may span several words ("+1 415
// 555 0100"); punctuation that the text wraps an address or number in stays uncovered.
// Ranges are neither merged nor de-duplicated.
std::vector<RecognizedLine::Range> sensitiveRanges(std::string_view lineText);

// Maximal runs of characters that are not white space (Unicode White_Space), in text order.
std::vector<RecognizedLine::Range> wordRanges(std::string_view text);

} // namespace orvel::Redactor
