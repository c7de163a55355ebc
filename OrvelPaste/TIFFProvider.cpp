/*
 * Decodes the PNG into a QImage and encodes that as TIFF into a byte array in memory.
 */
#include "OrvelPaste/TIFFProvider.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace orvel {

std::optional<Bytes> TIFFProvider::operator()() const {
    // fromRawData makes no copy; the shared bytes behind png_ stay alive throughout this call.
    const QByteArray png = QByteArray::fromRawData(reinterpret_cast<const char*>(png_->data()),
                                                   static_cast<qsizetype>(png_->size()));
    const QImage image = QImage::fromData(png);
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "TIFF") || tiff.isEmpty()) {
        return std::nullopt;
    }
    const auto* begin = reinterpret_cast<const std::uint8_t*>(tiff.constData());
    return Bytes(begin, begin + tiff.size());
}

} // namespace orvel
