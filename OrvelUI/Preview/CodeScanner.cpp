/*
 * Finds QR and bar codes by handing zbar a grayscale copy of the image and turning each symbol it
 * reports into a DetectedCode. The scanner, the frame and the pixel buffer are created anew for
 * each call, so calls share no state here. Results are copied out of zbar's symbols before the
 * frame that holds them is destroyed.
 */
#include "OrvelUI/Preview/CodeScanner.h"

#include "OrvelCore/Base/Text.h"

#include <QImage>

#include <zbar.h>

#include <algorithm>
#include <limits>
#include <string_view>

namespace orvel::CodeScanner {

std::vector<DetectedCode> scan(const QImage& image) {
    std::vector<DetectedCode> codes;
    if (image.isNull()) {
        return codes;
    }
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = gray.width();
    const int height = gray.height();
    // zbar wants tightly packed rows.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // QImage pads its rows to four bytes: a row 5 pixels wide takes 8 bytes, of which 5 are
        // copied.
        std::copy_n(gray.constScanLine(y), width, pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }

    zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
    // ZBAR_NONE applies the setting to all symbologies at once.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    // The bytes as encoded: zbar's own guess of the character set reads long UTF-8 texts as
    // Shift JIS. Decoded below instead.
    zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
    zbar::zbar_image_t* frame = zbar::zbar_image_create();
    // Y800 is one byte of brightness per pixel, matching the packed buffer.
    zbar::zbar_image_set_format(frame, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(frame, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // With no cleanup handler zbar does not free the data, so `pixels` must outlive the frame.
    zbar::zbar_image_set_data(frame, pixels.data(), pixels.size(), nullptr);

    // Zero means nothing was found and a negative value an error; both give an empty list.
    if (zbar::zbar_scan_image(scanner, frame) > 0) {
        for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(frame); symbol != nullptr;
             symbol = zbar::zbar_symbol_next(symbol)) {
            // Inverted limits, so the first point replaces all four.
            int left = std::numeric_limits<int>::max();
            int top = std::numeric_limits<int>::max();
            int right = std::numeric_limits<int>::min();
            int bottom = std::numeric_limits<int>::min();
            const unsigned points = zbar::zbar_symbol_get_loc_size(symbol);
            for (unsigned i = 0; i < points; ++i) {
                left = std::min(left, zbar::zbar_symbol_get_loc_x(symbol, i));
                // The right and bottom edges are exclusive: a lone point at x = 10 gives left 10
                // and right 11, a box one pixel wide.
                right = std::max(right, zbar::zbar_symbol_get_loc_x(symbol, i) + 1);
                top = std::min(top, zbar::zbar_symbol_get_loc_y(symbol, i));
                bottom = std::max(bottom, zbar::zbar_symbol_get_loc_y(symbol, i) + 1);
            }
            DetectedCode code;
            const std::string_view bytes(zbar::zbar_symbol_get_data(symbol), zbar::zbar_symbol_get_data_length(symbol));
            // Codes are UTF-8 nearly always; anything else is read as ISO 8859-1, the format's default.
            code.text = Text::isValidUtf8(bytes)
                            ? QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                            : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
            code.symbology = QString::fromLatin1(zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(symbol)));
            // Without points the limits still hold their extreme start values, so the box keeps
            // its default.
            if (points > 0) {
                code.box = NormalizedRect::fromTopLeftPixels(left, top, right, bottom, width, height);
            }
            codes.push_back(std::move(code));
        }
    }
    zbar::zbar_image_destroy(frame);
    zbar::zbar_image_scanner_destroy(scanner);
    return codes;
}

} // namespace orvel::CodeScanner
