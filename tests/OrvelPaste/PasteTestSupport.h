/*
 * Builds clip data and turns pictures into bytes and back for the paste tests, as inline functions
 * that several test files can include. Text becomes bytes unchanged, with no terminator added. The
 * sample picture is encoded to make input, and what comes out is decoded and compared with it.
 */
#pragma once

#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <string_view>

namespace orvel::test {

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline ClipRepresentation representation(std::string_view type, std::string_view data) {
    return {std::string(type), bytesOf(data)};
}

// A clip of one item holding plain text.
inline ClipItem textItem(std::string_view text) {
    return ClipItem{{representation(PasteboardTypes::string, text)}};
}

// A small image with a few distinct pixels, so a wrong conversion shows.
inline QImage sampleImage() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 90));
    image.setPixelColor(0, 0, QColor(10, 220, 40));
    // Half transparent, so a conversion that drops the alpha channel is noticed.
    image.setPixelColor(3, 2, QColor(0, 0, 255, 128));
    return image;
}

inline Bytes encoded(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

inline QImage decoded(const Bytes& bytes) {
    // QImage's comparison takes the pixel format into account, so the result is brought to ARGB32,
    // the format of the sample picture.
    return QImage::fromData(
               QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())))
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace orvel::test
