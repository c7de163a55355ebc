#include "OrvelUI/Preview/SealedTextDocument.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QUrl>

namespace orvel {
namespace {

// The payload of a data: URL ("data:image/png;base64,...") whose media type is an image;
// empty when it is something else, malformed or larger than the limit.
QByteArray inlineImageBytes(const QUrl& url) {
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    // Base64 grows by a third; refuse before decoding anything that cannot fit.
    if (static_cast<std::size_t>(encoded.size()) > SealedTextDocument::inlineImageByteLimit / 3 * 4 + 1024) {
        return {};
    }
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) {
        return {};
    }
    const QByteArray header = encoded.left(comma).toLower();
    if (!header.startsWith("image/")) {
        return {};
    }
    const QByteArray body = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    QByteArray bytes;
    if (header.endsWith(";base64")) {
        auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return {};
        }
        bytes = *decoded;
    } else {
        bytes = body;
    }
    if (static_cast<std::size_t>(bytes.size()) > SealedTextDocument::inlineImageByteLimit) {
        return {};
    }
    return bytes;
}

} // namespace

QVariant SealedTextDocument::loadResource(int type, const QUrl& name) {
    // Never the base class: it reads local files and asks the parent widget, which would load
    // file: and relative URLs from the disk.
    if (type != QTextDocument::ImageResource || name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    QByteArray bytes = inlineImageBytes(name);
    if (bytes.isEmpty()) {
        return {};
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // A few bytes of PNG can claim a huge canvas; check the size before decoding it.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > inlineImagePixelLimit || size.height() > inlineImagePixelLimit) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    return image;
}

} // namespace orvel
