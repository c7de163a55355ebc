#pragma once

#include "OrvelPlatform/Recognition/RecognizedLine.h"
#include "OrvelUI/Preview/DetectedCode.h"

#include <vector>

namespace orvel {

// What was found in an image: its lines of text and its codes, boxes normalized to the image.
struct LiveTextAnalysis {
    std::vector<RecognizedLine> lines;
    std::vector<DetectedCode> codes;
};

} // namespace orvel
