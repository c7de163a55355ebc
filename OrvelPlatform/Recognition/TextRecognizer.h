#pragma once

#include "OrvelPlatform/Recognition/RecognizedLine.h"

#include <vector>

class QImage;

namespace orvel {

// Text recognition in images: what redaction and enrichment need from the OS (Tesseract on
// Linux). Implementations may be called from any thread, also at the same time. A call
// blocks for the whole recognition (a large screenshot takes a good part of a second), so
// keep it off the UI thread.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of text in the image, in reading order, each with its best reading only.
    // Empty when the image holds no text or recognition fails.
    virtual std::vector<RecognizedLine> recognize(const QImage& image) const = 0;
};

} // namespace orvel
