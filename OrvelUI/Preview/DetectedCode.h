#pragma once

#include "OrvelPlatform/Recognition/NormalizedRect.h"

#include <QString>

namespace orvel {

// A QR or bar code found in an image: what it says, its kind ("QR-Code", "EAN-13") and where.
struct DetectedCode {
    QString text;
    QString symbology;
    NormalizedRect box;

    friend bool operator==(const DetectedCode&, const DetectedCode&) = default;
};

} // namespace orvel
