#include "OrvelUI/Preview/ImageDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvel::ImageDecoder {

QSize cappedSize(QSize size, int limit) {
    if (size.isEmpty()) {
        return {};
    }
    const int longer = std::max(size.width(), size.height());
    if (longer <= limit) {
        return size;
    }
    const double scale = static_cast<double>(limit) / longer;
    return {std::max(1, static_cast<int>(std::lround(size.width() * scale))),
            std::max(1, static_cast<int>(std::lround(size.height() * scale)))};
}

Decoded decode(const ImageSource& source, int limit) {
    QByteArray bytes = source.bytes;
    QBuffer buffer(&bytes);
    std::unique_ptr<QImageReader> reader;
    if (!source.path.isEmpty()) {
        reader = std::make_unique<QImageReader>(source.path);
    } else {
        reader = std::make_unique<QImageReader>(&buffer);
    }
    reader->setAutoTransform(true);
    const QSize stored = reader->size();
    if (stored.isEmpty()) {
        return {};
    }
    // Scaling happens before the orientation is applied, on the stored axes.
    const bool turned = reader->transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    QSize target = cappedSize(stored, limit);
    // A JPEG decodes at 1/2, 1/4 or 1/8 of its size for a fraction of the work; asking for
    // exactly such a size (at least the one wanted) also spares a smoothing pass afterwards.
    if (target != stored && reader->format() == "jpeg") {
        for (int denominator = 8; denominator >= 2; denominator /= 2) {
            const QSize reduced((stored.width() + denominator - 1) / denominator,
                                (stored.height() + denominator - 1) / denominator);
            if (std::max(reduced.width(), reduced.height()) >= std::max(target.width(), target.height())) {
                target = reduced;
                break;
            }
        }
    }
    if (target != stored) {
        reader->setScaledSize(target);
    }
    QImage image = reader->read();
    if (image.isNull()) {
        return {};
    }
    return {std::move(image), cappedSize(upright, maxPixelSize)};
}

} // namespace orvel::ImageDecoder
