#pragma once

#include "OrvelPlatform/Recognition/TextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

// A recognizer that reads the same lines in every image and records the images it was given.
class FakeTextRecognizer final : public TextRecognizer {
public:
    std::vector<RecognizedLine> lines;

    std::vector<RecognizedLine> recognize(const QImage& image) const override {
        const std::lock_guard lock(mutex_);
        seen_.push_back(image.size());
        return lines;
    }

    std::vector<QSize> seenSizes() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

    // A line of words at pixel boxes (from the top left) of an image of the given size;
    // glyphs split each word's box evenly by byte, which suits ASCII text.
    static RecognizedLine line(const std::vector<std::pair<std::string, QRect>>& words, QSize imageSize) {
        RecognizedLine out;
        const auto normalized = [&](double left, double top, double right, double bottom) {
            return NormalizedRect::fromTopLeftPixels(left, top, right, bottom, imageSize.width(),
                                                     imageSize.height());
        };
        for (const auto& [text, box] : words) {
            if (!out.text.empty()) {
                out.text += ' ';
            }
            RecognizedLine::Word word;
            word.range = {out.text.size(), out.text.size() + text.size()};
            word.box = normalized(box.left(), box.top(), box.left() + box.width(), box.top() + box.height());
            const double step = static_cast<double>(box.width()) / static_cast<double>(text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                word.glyphs.push_back({{word.range.lowerBound + i, word.range.lowerBound + i + 1},
                                       normalized(box.left() + step * i, box.top(),
                                                  box.left() + step * (i + 1), box.top() + box.height())});
            }
            out.text += text;
            out.words.push_back(std::move(word));
            out.box = out.words.size() == 1 ? out.words.back().box : out.box.united(out.words.back().box);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<QSize> seen_;
};

} // namespace orvel::test
