#include "OrvelServices/Secrets/Redactor.h"

#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::Redactor {

namespace {

using Range = RecognizedLine::Range;

// Wrapping that prose and mail headers put around an address ("<a@b.co>", "a@b.co,").
constexpr std::string_view emailOpeners = "([{<\"'";
constexpr std::string_view emailClosers = ")]}>\"'.,;:!?";
// The same for a phone number, minus the brackets and dots a number may hold itself.
constexpr std::string_view phoneOpeners = "[{<\"'";
constexpr std::string_view phoneClosers = "]}>\"',;:!?";

std::string_view slice(std::string_view text, Range range) {
    return text.substr(range.lowerBound, range.upperBound - range.lowerBound);
}

Range stripped(std::string_view text, Range range, std::string_view openers, std::string_view closers) {
    while (range.lowerBound < range.upperBound &&
           openers.find(text[range.lowerBound]) != std::string_view::npos) {
        ++range.lowerBound;
    }
    while (range.lowerBound < range.upperBound &&
           closers.find(text[range.upperBound - 1]) != std::string_view::npos) {
        --range.upperBound;
    }
    return range;
}

std::optional<Range> emailRange(std::string_view text, Range word) {
    if (TextDetector::email(slice(text, word))) {
        return word;
    }
    const Range inner = stripped(text, word, emailOpeners, emailClosers);
    if (inner != word && inner.lowerBound < inner.upperBound && TextDetector::email(slice(text, inner))) {
        return inner;
    }
    return std::nullopt;
}

// The longest run of words from words[first] that reads as one phone number, so a number
// written in groups is covered whole. Returns the run's range and its last word.
std::optional<std::pair<Range, std::size_t>> phoneRange(std::string_view text,
                                                        const std::vector<Range>& words, std::size_t first) {
    std::optional<std::pair<Range, std::size_t>> found;
    for (std::size_t last = first; last < words.size(); ++last) {
        // A "+" only opens a number; one further on starts the next.
        if (last > first && slice(text, words[last]).find('+') != std::string_view::npos) {
            break;
        }
        const Range run =
            stripped(text, {words[first].lowerBound, words[last].upperBound}, phoneOpeners, phoneClosers);
        const std::string_view candidate = slice(text, run);
        if (CharacterClasses::exceedsCharacters(candidate, TextDetector::phoneCharacterLimit)) {
            break;
        }
        if (!candidate.empty() && TextDetector::isPhoneNumber(candidate)) {
            found = {run, last};
        }
    }
    return found;
}

// Undoes the rounding of a pixel edge that went through normalized coordinates, so box
// edges stay on pixel boundaries and are drawn crisp.
double snapped(double pixels) {
    const double nearest = std::round(pixels);
    return std::abs(pixels - nearest) < 1e-6 ? nearest : pixels;
}

std::optional<QImage> decode(const Url& url) {
    if (!url.isFileUrl()) {
        return std::nullopt;
    }
    const std::string path = url.filePath();
    QImageReader reader(QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size()))));
    // Recognize, paint and return the image the way it is shown, not as its pixels are stored.
    reader.setAutoTransform(true);
    QImage image = reader.read(); // the first frame or page
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

} // namespace

std::vector<Range> wordRanges(std::string_view text) {
    constexpr std::size_t none = std::string_view::npos;
    std::vector<Range> words;
    std::size_t start = none;
    for (const std::string_view character : CharacterClasses::characters(text)) {
        const auto offset = static_cast<std::size_t>(character.data() - text.data());
        if (CharacterClasses::isWhiteSpace(character)) {
            if (start != none) {
                words.push_back({start, offset});
                start = none;
            }
        } else if (start == none) {
            start = offset;
        }
    }
    if (start != none) {
        words.push_back({start, text.size()});
    }
    return words;
}

std::vector<Range> sensitiveRanges(std::string_view lineText) {
    std::vector<Range> ranges;
    // Only the built-in rules: the downloaded patterns are for clips, not for images.
    for (const SensitiveMatch& match : SensitiveDetector::matches(lineText, {})) {
        ranges.push_back({match.range.lowerBound, match.range.upperBound});
    }
    const std::vector<Range> words = wordRanges(lineText);
    for (std::size_t i = 0; i < words.size();) {
        if (const auto email = emailRange(lineText, words[i])) {
            ranges.push_back(*email);
            ++i;
        } else if (const auto phone = phoneRange(lineText, words, i)) {
            ranges.push_back(phone->first);
            i = phone->second + 1;
        } else {
            ++i;
        }
    }
    return ranges;
}

std::vector<NormalizedRect> sensitiveBoxes(const QImage& image, const TextRecognizer& recognizer) {
    std::vector<NormalizedRect> boxes;
    for (const RecognizedLine& line : recognizer.recognize(image)) {
        for (const Range range : sensitiveRanges(line.text)) {
            if (const auto box = line.boundingBox(range)) {
                boxes.push_back(*box);
            }
        }
    }
    return boxes;
}

std::optional<Result> redact(const Url& imageAt) {
    return redact(imageAt, TesseractTextRecognizer::shared());
}

std::optional<Result> redact(const Url& imageAt, const TextRecognizer& recognizer) {
    const auto decoded = decode(imageAt);
    if (!decoded) {
        return std::nullopt;
    }
    // 8-bit premultiplied RGBA in sRGB: the image drawn over a clear canvas is the image.
    QImage canvas = decoded->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull()) {
        return std::nullopt;
    }
    if (canvas.colorSpace().isValid() && canvas.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        canvas.convertToColorSpace(QColorSpace::SRgb);
    }
    canvas.setColorSpace(QColorSpace::SRgb);

    const std::vector<NormalizedRect> boxes = sensitiveBoxes(canvas, recognizer);
    if (boxes.empty()) {
        return std::nullopt;
    }

    const double width = canvas.width();
    const double height = canvas.height();
    QPainter painter(&canvas);
    if (!painter.isActive()) {
        return std::nullopt;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = QColor::fromRgbF(fillRed, fillGreen, fillBlue, 1.0);
    for (const NormalizedRect& box : boxes) {
        // Normalized boxes grow upwards from the bottom; the canvas counts rows from the top.
        const double left = snapped(box.minX() * width);
        const double right = snapped(box.maxX() * width);
        const double top = snapped((1.0 - box.maxY()) * height);
        const double bottom = snapped((1.0 - box.minY()) * height);
        const QRectF grown = QRectF(QPointF(left, top), QPointF(right, bottom))
                                 .adjusted(-boxGrowth, -boxGrowth, boxGrowth, boxGrowth);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRoundedRect(grown, cornerRadius, cornerRadius);
        painter.fillPath(path, fill);
    }
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(canvas)) {
        return std::nullopt;
    }
    return Result{Bytes(png.begin(), png.end()), static_cast<std::int64_t>(boxes.size()),
                  static_cast<std::int64_t>(canvas.width()), static_cast<std::int64_t>(canvas.height())};
}

} // namespace orvel::Redactor
