#include "OrvelUI/Preview/QRCode.h"

#include "OrvelCore/Base/Text.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace orvel {
namespace {

// Modules of light margin around the code, as the standard asks, so readers find it.
constexpr int quietZone = 4;

struct FreeCode {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

std::optional<QImage> qrCodeImage(const QString& text, double side) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view message =
        Text::prefixCharacters({utf8.constData(), static_cast<std::size_t>(utf8.size())}, qrCodeCharacterLimit);
    const int pixels = static_cast<int>(std::lround(side));
    if (message.empty() || pixels <= 0) {
        return std::nullopt;
    }
    // Version 0: the smallest that holds the message; null (ERANGE) when none does.
    const std::unique_ptr<QRcode, FreeCode> code(
        QRcode_encodeData(static_cast<int>(message.size()), reinterpret_cast<const unsigned char*>(message.data()), 0,
                          QR_ECLEVEL_M));
    if (!code) {
        return std::nullopt;
    }
    const int modules = code->width + 2 * quietZone;
    QImage image(pixels, pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    // Module edges on whole pixels: each module spans floor(i * side / n) to floor((i + 1) * side / n).
    const auto edge = [&](int index) { return index * pixels / modules; };
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (code->data[y * code->width + x] & 1) {
                const int left = edge(x + quietZone);
                const int top = edge(y + quietZone);
                painter.drawRect(left, top, edge(x + quietZone + 1) - left, edge(y + quietZone + 1) - top);
            }
        }
    }
    painter.end();
    return image;
}

} // namespace orvel
