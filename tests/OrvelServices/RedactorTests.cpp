#include "OrvelServices/Secrets/Redactor.h"

#include "OrvelCore/Base/Url.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "support/FakeTextRecognizer.h"
#include "support/GuiApplicationEnvironment.h"
#include "support/TextImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::FakeTextRecognizer;
using orvel::test::TextImage;
namespace fs = std::filesystem;

namespace {

const QRgb fillColour = qRgba(static_cast<int>(std::lround(Redactor::fillRed * 255)),
                              static_cast<int>(std::lround(Redactor::fillGreen * 255)),
                              static_cast<int>(std::lround(Redactor::fillBlue * 255)), 255);

std::string slice(std::string_view text, RecognizedLine::Range range) {
    return std::string(text.substr(range.lowerBound, range.upperBound - range.lowerBound));
}

std::vector<std::string> sensitiveTexts(std::string_view text) {
    std::vector<std::string> out;
    for (const auto range : Redactor::sensitiveRanges(text)) {
        out.push_back(slice(text, range));
    }
    return out;
}

QImage decodedPng(const Redactor::Result& result) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(result.png.data(), static_cast<int>(result.png.size()), "PNG"));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The pixel box (left, top, right, bottom on pixel cracks) that a normalized box covers.
QRect pixelBox(const NormalizedRect& r, QSize size) {
    const int left = static_cast<int>(std::lround(r.minX() * size.width()));
    const int right = static_cast<int>(std::lround(r.maxX() * size.width()));
    const int top = static_cast<int>(std::lround((1 - r.maxY()) * size.height()));
    const int bottom = static_cast<int>(std::lround((1 - r.minY()) * size.height()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The box painted over a text box: grown by 3 px on every side, corners rounded with radius
// 3, in the fill colour; everything more than a pixel outside it untouched.
void expectBoxPainted(const QImage& before, const QImage& after, const QRect& textBox) {
    const QRect box = textBox.adjusted(-3, -3, 3, 3); // inclusive pixel bounds
    const QRect image = after.rect();
    const int r = static_cast<int>(Redactor::cornerRadius);
    int wrong = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const bool inCorner =
                (x < box.left() + r || x > box.right() - r) && (y < box.top() + r || y > box.bottom() - r);
            if (image.contains(x, y) && !inCorner && after.pixel(x, y) != fillColour) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels inside the box that are not the fill colour";

    // The corner pixel itself lies mostly outside a quarter circle of radius 3.
    const QPoint corner = box.topLeft();
    if (image.contains(corner)) {
        EXPECT_NE(after.pixel(corner), fillColour) << "square corner";
        EXPECT_EQ(after.pixel(corner.x() + r, corner.y()), fillColour);
        EXPECT_EQ(after.pixel(corner.x(), corner.y() + r), fillColour);
    }

    int changed = 0;
    for (int y = box.top() - 6; y <= box.bottom() + 6; ++y) {
        for (int x = box.left() - 6; x <= box.right() + 6; ++x) {
            const bool outside =
                x < box.left() - 1 || x > box.right() + 1 || y < box.top() - 1 || y > box.bottom() + 1;
            if (outside && image.contains(x, y) && after.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
            }
        }
    }
    EXPECT_EQ(changed, 0) << "pixels outside the box that changed";
}

// Dark pixels of the source inside `area` (its text ink) that the result does not cover.
int uncoveredInk(const QImage& before, const QImage& after, const QRect& area) {
    int uncovered = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(before.pixel(x, y)) < 128 && after.pixel(x, y) != fillColour) {
                ++uncovered;
            }
        }
    }
    return uncovered;
}

int inkPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        }
    }
    return count;
}

// A JPEG whose EXIF orientation tag (6) says: turn the stored pixels a quarter clockwise to
// show them. Qt writes no orientation, so the tag goes in by hand as an APP1 segment.
QByteArray jpegWithOrientation6(const QImage& stored) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(stored));
    // TIFF header (big-endian), one IFD entry: Orientation (0x0112), SHORT, count 1, value 6.
    const char exif[] = "Exif\0\0"
                        "MM\0\x2a\0\0\0\x08"
                        "\0\x01"
                        "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0"
                        "\0\0\0\0";
    const QByteArray body(exif, sizeof(exif) - 1);
    QByteArray segment("\xff\xe1", 2);
    const int length = static_cast<int>(body.size()) + 2;
    segment.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xff)).append(body);
    EXPECT_TRUE(jpeg.startsWith("\xff\xd8"));
    jpeg.insert(2, segment);
    return jpeg;
}

class RedactorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavra-redactor-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    Url save(const QImage& image, const std::string& name, const char* format = "png") {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format));
        return Url::fileUrl(path.string());
    }
    Url saveBytes(const QByteArray& bytes, const std::string& name) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        return Url::fileUrl(path.string());
    }

    static QImage white(QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        return image;
    }

    fs::path dir_;
};

} // namespace

// Finding what to cover in one line of text.

TEST(RedactorText, WordsAreRunsBetweenWhiteSpace) {
    EXPECT_TRUE(Redactor::wordRanges("").empty());
    EXPECT_TRUE(Redactor::wordRanges(" \t\u00a0 ").empty());
    const std::string text = "  one\ttwo\u2003thr\u00e9e "; // a tab and an em space between words
    std::vector<std::string> words;
    for (const auto range : Redactor::wordRanges(text)) {
        words.push_back(slice(text, range));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"one", "two", "thr\u00e9e"}));
}

TEST(RedactorText, CoversSecretsAddressesAndPhoneNumbers) {
    struct Case {
        std::string_view line;
        std::vector<std::string> covered;
    };
    const Case cases[] = {
        {"The quick brown fox", {}},
        {"Contact jane.doe@example.com for access", {"jane.doe@example.com"}},
        // A rule's match is its value only, not the key name before it.
        {"api_key=Zx8Kq2Lm9Pw4Rt7Yv3Nb", {"Zx8Kq2Lm9Pw4Rt7Yv3Nb"}},
        // A number written in groups is one number, covered whole.
        {"Call +1 415 555 0100 today", {"+1 415 555 0100"}},
        {"Call (415) 555-0100, or write", {"(415) 555-0100"}},
        {"Desk: +44 20 7946 0958", {"+44 20 7946 0958"}},
        // A plus opens a number: the room number before it stays visible.
        {"Room 12 +1 415 555 0100", {"+1 415 555 0100"}},
        // Two numbers side by side are covered either way.
        {"+1 415 555 0100 +1 415 555 0199", {"+1 415 555 0100", "+1 415 555 0199"}},
        {"Order 12345678 shipped", {}},
        // Punctuation around an address is no part of it, but no longer hides it.
        {"From: Jane Doe <jane@example.com>", {"jane@example.com"}},
        {"Write to jane@example.com.", {"jane@example.com"}},
        {"Mail mailto:jane@example.com", {"mailto:jane@example.com"}},
        // A rule match that the phone test also accepts counts twice.
        {"Card 3782-822463-10005", {"3782-822463-10005", "3782-822463-10005"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sensitiveTexts(c.line), c.covered) << c.line;
    }
}

// Painting, with a recognizer that reads fixed words at known places.

TEST_F(RedactorTest, PaintsRoundedBoxesThreePixelsLargerInTheFillColour) {
    const QSize size(240, 100);
    QImage source = white(size);
    // Half the image is see-through: the result keeps that, while boxes are opaque.
    for (int y = 60; y < 100; ++y) {
        for (int x = 0; x < 240; ++x) {
            source.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    const Url url = save(source, "screen.png");
    FakeTextRecognizer recognizer;
    recognizer.lines = {
        FakeTextRecognizer::line({{"mail", {10, 20, 40, 15}}, {"jane@example.com", {60, 20, 90, 15}}}, size),
        FakeTextRecognizer::line({{"+1", {10, 70, 20, 12}},
                                  {"415", {36, 70, 30, 12}},
                                  {"555", {70, 70, 30, 12}},
                                  {"0100", {104, 70, 40, 12}}},
                                 size),
    };

    const auto result = Redactor::redact(url, recognizer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 2);
    EXPECT_EQ(result->width, 240);
    EXPECT_EQ(result->height, 100);
    const QImage after = decodedPng(*result);
    ASSERT_EQ(after.size(), size);
    EXPECT_TRUE(after.hasAlphaChannel());

    const QImage before = source.convertToFormat(QImage::Format_ARGB32);
    expectBoxPainted(before, after, {60, 20, 90, 15});
    // The phone number's four groups lie under one box, gaps included.
    expectBoxPainted(before, after, {10, 70, 134, 12});
    EXPECT_EQ(qAlpha(after.pixel(200, 90)), 0);
}

TEST_F(RedactorTest, BoxesAtTheEdgeAreCutOffAndOverlapsCountTwice) {
    const QSize size(200, 60);
    const QImage source = white(size);
    const Url url = save(source, "edge.png");
    FakeTextRecognizer recognizer;
    recognizer.lines = {FakeTextRecognizer::line({{"3782-822463-10005", {0, 0, 120, 14}}}, size)};

    const auto result = Redactor::redact(url, recognizer);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 2); // the card rule and the phone test
    const QImage after = decodedPng(*result);
    ASSERT_EQ(after.size(), size);
    // The box starts 3 px outside the image, so its rounded corner is outside too.
    EXPECT_EQ(after.pixel(0, 0), fillColour);
    expectBoxPainted(source, after, {0, 0, 120, 14});
}

TEST_F(RedactorTest, GivesNothingWhenNothingIsSensitive) {
    const QSize size(200, 60);
    const Url url = save(white(size), "plain.png");
    FakeTextRecognizer recognizer;
    recognizer.lines = {
        FakeTextRecognizer::line({{"Hello", {10, 10, 40, 14}}, {"world", {60, 10, 40, 14}}}, size)};
    EXPECT_FALSE(Redactor::redact(url, recognizer));
    EXPECT_EQ(recognizer.seenSizes().size(), 1u);
}

TEST_F(RedactorTest, GivesNothingForWhatIsNotAReadableImage) {
    FakeTextRecognizer recognizer;
    recognizer.lines = {FakeTextRecognizer::line({{"jane@example.com", {0, 0, 10, 10}}}, {20, 20})};
    const Url text = saveBytes("jane@example.com is not a picture", "notes.png");
    const Url truncated = saveBytes(QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "cut.png");
    const Url missing = Url::fileUrl((dir_ / "missing.png").string());
    const Url remote = *Url::parse("https://example.com/screen.png");
    for (const Url& url : {text, truncated, missing, remote}) {
        EXPECT_FALSE(Redactor::redact(url, recognizer)) << url.absoluteString();
    }
    EXPECT_TRUE(recognizer.seenSizes().empty());
}

TEST_F(RedactorTest, AppliesTheOrientationTagBeforeRecognition) {
    const QImage upright = white({300, 120});
    // Stored a quarter turn counter-clockwise; the tag turns it back.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    const Url url = saveBytes(jpegWithOrientation6(stored), "photo.jpg");
    FakeTextRecognizer recognizer;
    recognizer.lines = {FakeTextRecognizer::line({{"jane@example.com", {20, 20, 100, 16}}}, {300, 120})};

    const auto result = Redactor::redact(url, recognizer);
    ASSERT_TRUE(result);
    EXPECT_EQ(recognizer.seenSizes(), std::vector<QSize>{QSize(300, 120)});
    EXPECT_EQ(result->width, 300);
    EXPECT_EQ(result->height, 120);
}

// End to end, with Tesseract reading text drawn into the test's images.

TEST_F(RedactorTest, CoversAnAddressAndAnAPIKeyInAScreenshot) {
    const TextImage fixture = TextImage::draw(
        {900, 200}, {"Contact jane.doe@example.com for access", "api_key=Zx8Kq2Lm9Pw4Rt7Yv3Nb"});
    const QImage before = fixture.image.convertToFormat(QImage::Format_ARGB32);
    const Url url = save(before, "screen.png");

    const auto result = Redactor::redact(url);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 2);
    EXPECT_EQ(result->width, 900);
    EXPECT_EQ(result->height, 200);
    const QImage after = decodedPng(*result);

    // The boxes sit where recognition put the text, with the painting's geometry and colour ...
    const auto boxes = Redactor::sensitiveBoxes(before, TesseractTextRecognizer::shared());
    ASSERT_EQ(boxes.size(), 2u);
    for (const auto& box : boxes) {
        expectBoxPainted(before, after, pixelBox(box, before.size()));
    }
    // ... and hide all ink of the address and the key, while the rest stays readable.
    const QRect address = fixture.textRect(0, "jane.doe@example.com");
    const QRect key = fixture.textRect(1, "Zx8Kq2Lm9Pw4Rt7Yv3Nb");
    ASSERT_GT(inkPixels(before, address), 100);
    EXPECT_EQ(uncoveredInk(before, after, address), 0);
    EXPECT_EQ(uncoveredInk(before, after, key), 0);
    for (const QRect& visible :
         {fixture.textRect(0, "Contact"), fixture.textRect(0, "access"), fixture.textRect(1, "api_key")}) {
        EXPECT_EQ(uncoveredInk(before, after, visible), inkPixels(before, visible));
    }
}

TEST_F(RedactorTest, CoversAPhoneNumberWrittenInGroupsWithOneBox) {
    const TextImage fixture = TextImage::draw({700, 120}, {"Call +1 415 555 0100 today"});
    const QImage before = fixture.image.convertToFormat(QImage::Format_ARGB32);
    const auto result = Redactor::redact(save(before, "phone.png"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 1);
    const QImage after = decodedPng(*result);

    const QRect number = fixture.textRect(0, "+1 415 555 0100");
    EXPECT_EQ(uncoveredInk(before, after, number), 0);
    // One box: the gaps between the groups are covered too.
    const int middle = number.center().y();
    for (int x = number.left() + 2; x < number.right() - 2; ++x) {
        EXPECT_EQ(after.pixel(x, middle), fillColour) << "x " << x;
    }
    for (const QRect& visible : {fixture.textRect(0, "Call"), fixture.textRect(0, "today")}) {
        EXPECT_EQ(uncoveredInk(before, after, visible), inkPixels(before, visible));
    }
}

TEST_F(RedactorTest, AScreenshotWithNothingSensitiveGivesNothing) {
    const TextImage fixture = TextImage::draw(
        {900, 140}, {"The quick brown fox jumps over the lazy dog", "Meeting moved to Thursday"});
    EXPECT_FALSE(Redactor::redact(save(fixture.image, "plain.png")));
    EXPECT_FALSE(Redactor::redact(save(white({640, 480}), "blank.png")));
}

TEST_F(RedactorTest, ReadsARotatedPhotoTheRightWayUp) {
    const TextImage fixture = TextImage::draw({760, 120}, {"Contact jane.doe@example.com today"});
    const QImage upright = fixture.image.convertToFormat(QImage::Format_RGB32);
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    ASSERT_EQ(stored.size(), QSize(120, 760));
    const auto result = Redactor::redact(saveBytes(jpegWithOrientation6(stored), "photo.jpg"));

    ASSERT_TRUE(result);
    EXPECT_EQ(result->count, 1);
    EXPECT_EQ(result->width, 760);
    EXPECT_EQ(result->height, 120);
    const QImage after = decodedPng(*result);
    ASSERT_EQ(after.size(), QSize(760, 120));
    EXPECT_EQ(uncoveredInk(upright, after, fixture.textRect(0, "jane.doe@example.com")), 0);
}
