#include "OrvelUI/Preview/CodeScanner.h"
#include "OrvelUI/Preview/QRCode.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct QRCase {
    const char* name;
    QString text;
    bool fits;
};

// The edge of a QR code at error correction M is 2,331 bytes of UTF-8, whatever the characters.
TEST(QRCodes, HoldUpTo2331BytesAndReadBackThroughZbar) {
    const QString e = QStringLiteral("\u00E9");          // 2 bytes in UTF-8
    const QString euro = QStringLiteral("\u20AC");       // 3 bytes
    const QRCase cases[] = {
        {"short link", QStringLiteral("https://example.com/a?b=c"), true},
        {"2,331 ASCII bytes", QString(2331, QChar('a')), true},
        {"2,332 ASCII bytes", QString(2332, QChar('a')), false},
        {"1,165 two-byte characters and one byte: 2,331", e.repeated(1165) + QChar('a'), true},
        {"1,166 two-byte characters: 2,332", e.repeated(1166), false},
        {"777 three-byte characters: 2,331", euro.repeated(777), true},
        {"777 three-byte characters and one byte: 2,332", euro.repeated(777) + QChar('a'), false},
        {"3,000 characters, cut to 2,900, still too long", QString(3000, QChar('b')), false},
        {"empty", QString(), false},
    };
    for (const QRCase& c : cases) {
        const auto image = qrCodeImage(c.text, 260);
        ASSERT_EQ(image.has_value(), c.fits) << c.name;
        if (!image) {
            continue;
        }
        EXPECT_EQ(image->size(), QSize(260, 260)) << c.name;
        // Dark modules on light: the quiet zone's corner is white.
        EXPECT_EQ(image->pixelColor(1, 1), QColor(Qt::white)) << c.name;
        // The largest codes have 177 modules: read them back at a size where each is 4+ pixels.
        const auto readable = qrCodeImage(c.text, 800);
        const auto codes = CodeScanner::scan(*readable);
        ASSERT_EQ(codes.size(), 1u) << c.name;
        EXPECT_EQ(codes[0].symbology, "QR-Code") << c.name;
        EXPECT_EQ(codes[0].text, c.text) << c.name;
    }
}

TEST(QRCodes, TheCodeIsFoundWhereItIsDrawn) {
    const auto image = qrCodeImage(QStringLiteral("mailto:someone@example.com"), 400);
    ASSERT_TRUE(image);
    const auto codes = CodeScanner::scan(*image);
    ASSERT_EQ(codes.size(), 1u);
    // Inside the quiet zone, roughly the middle of the picture, origin at the lower left.
    const NormalizedRect box = codes[0].box;
    EXPECT_GT(box.x, 0.05);
    EXPECT_LT(box.maxX(), 0.95);
    EXPECT_GT(box.y, 0.05);
    EXPECT_LT(box.maxY(), 0.95);
    EXPECT_GT(box.width, 0.5);
    EXPECT_TRUE(CodeScanner::scan(QImage()).empty());
}

} // namespace
} // namespace orvel
