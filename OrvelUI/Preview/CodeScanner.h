#pragma once

#include "OrvelUI/Preview/DetectedCode.h"

#include <vector>

class QImage;

namespace orvel::CodeScanner {

// Every QR and bar code zbar finds in the image. Any thread; blocks while it scans.
std::vector<DetectedCode> scan(const QImage& image);

} // namespace orvel::CodeScanner
