#pragma once

#include "OrvelUI/Preview/ImageSource.h"

#include <QImage>
#include <QSize>

namespace orvel::ImageDecoder {

// Previews never hold more than this many pixels on an image's longer side.
inline constexpr int maxPixelSize = 4096;

struct Decoded {
    QImage image;   // upright (the file's orientation applied), at most the asked size
    QSize fullSize; // the upright size capped at maxPixelSize: what the preview lays out
};

// The largest size within `limit` on the longer side, keeping the aspect ratio; never larger
// than `size`.
QSize cappedSize(QSize size, int limit);

// Decodes at no more than `limit` pixels on the longer side (a JPEG at the smallest of its cheap
// reductions that is at least that large, so possibly up to twice the limit), asking the decoder
// to scale while it decodes. Any thread. A null image when the
// file is missing or the bytes are no image.
Decoded decode(const ImageSource& source, int limit = maxPixelSize);

} // namespace orvel::ImageDecoder
