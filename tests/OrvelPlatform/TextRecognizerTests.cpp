/*
 * Checks the path from image to text and boxes: the conversion of pixel boxes to fractions
 * measured from the bottom left, the lookup of a box for a range of characters, and recognition
 * itself. The first two use hand-made values, so they need no OCR engine. The recognition tests
 * draw known text into an image and compare what comes back with what was drawn, also from several
 * threads at once. The last two make the engine unavailable and take over the process-wide log
 * sink for a while, so they must put the old one back before they end.
 */
#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Recognition/RecognizedLine.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"
#include "support/GuiApplicationEnvironment.h"
#include "support/TextImage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace orvel;
using orvel::test::TextImage;

namespace {

// Pixel box (left, top, right, bottom) of a normalized rectangle in a width x height image.
QRectF pixels(const NormalizedRect& r, QSize size) {
    // Flips the vertical axis, as normalized y grows upwards and pixel y downwards. In an image
    // 200 high, y from 0.7 to 0.9 becomes 20 to 60 pixels from the top.
    return QRectF(QPointF(r.minX() * size.width(), (1 - r.maxY()) * size.height()),
                  QPointF(r.maxX() * size.width(), (1 - r.minY()) * size.height()));
}

std::vector<std::string> texts(const std::vector<RecognizedLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        out.push_back(line.text);
    }
    return out;
}

} // namespace

TEST(NormalizedRect, PixelBoxesFromTheTopLeftBecomeFractionsFromTheBottomLeft) {
    const NormalizedRect r = NormalizedRect::fromTopLeftPixels(10, 20, 30, 60, 100, 200);
    EXPECT_DOUBLE_EQ(r.minX(), 0.1);
    EXPECT_DOUBLE_EQ(r.maxX(), 0.3);
    EXPECT_DOUBLE_EQ(r.minY(), 0.7); // the bottom edge, 60 px down of 200
    EXPECT_DOUBLE_EQ(r.maxY(), 0.9);
    // The other box is given as x, y, width, height, so it spans 0.5 to 0.6 across and 0.1 to 0.2
    // up. The union takes its right and bottom edges and keeps the left and top of r.
    const NormalizedRect both = r.united({0.5, 0.1, 0.1, 0.1});
    EXPECT_DOUBLE_EQ(both.minX(), 0.1);
    EXPECT_DOUBLE_EQ(both.maxX(), 0.6);
    EXPECT_DOUBLE_EQ(both.minY(), 0.1);
    EXPECT_DOUBLE_EQ(both.maxY(), 0.9);
}

TEST(RecognizedLine, BoxesOfRangesFollowWordsAndGlyphs) {
    // "key=AB cd": two words; the first spelled by glyphs 0.1 wide each.
    RecognizedLine line;
    line.text = "key=AB cd";
    // Ranges are half open, so 0 to 6 covers "key=AB" and leaves out the space at index 6.
    RecognizedLine::Word first{{0, 6}, {0.0, 0.2, 0.6, 0.3}, {}};
    for (std::size_t i = 0; i < 6; ++i) {
        // Glyphs sit at 0.25 with height 0.2, unlike the word's 0.2 and 0.3, so the expected boxes
        // show which of the two gave the height.
        first.glyphs.push_back({{i, i + 1}, {0.1 * static_cast<double>(i), 0.25, 0.1, 0.2}});
    }
    line.words = {first, {{7, 9}, {0.7, 0.2, 0.2, 0.3}, {}}};

    struct Case {
        RecognizedLine::Range range;
        std::optional<NormalizedRect> box;
    };
    // For 4 to 6, glyphs 4 and 5 span 0.4 to 0.6, hence a width of 0.2. For 4 to 9 the second word
    // ends at 0.9, hence 0.5.
    const Case cases[] = {
        {{0, 6}, NormalizedRect{0.0, 0.2, 0.6, 0.3}}, // a whole word: its own box
        {{4, 6}, NormalizedRect{0.4, 0.2, 0.2, 0.3}}, // part of a word: its glyphs, the word's height
        {{4, 9}, NormalizedRect{0.4, 0.2, 0.5, 0.3}}, // part of one word and all of the next
        {{7, 9}, NormalizedRect{0.7, 0.2, 0.2, 0.3}},
        {{8, 9}, NormalizedRect{0.7, 0.2, 0.2, 0.3}}, // no glyphs: the whole word
        {{6, 7}, std::nullopt},                       // the space between words
        {{3, 3}, std::nullopt},                       // empty
        {{9, 12}, std::nullopt},                      // past the end
    };
    for (const auto& c : cases) {
        const auto box = line.boundingBox(c.range);
        // Must stop the test on a mismatch, since the checks below read c.box whenever box has a
        // value.
        ASSERT_EQ(box.has_value(), c.box.has_value()) << c.range.lowerBound << "-" << c.range.upperBound;
        if (box) {
            // A tolerance, because steps such as 0.1 * 4 and sums of edges are not exact in binary
            // floating point.
            EXPECT_NEAR(box->minX(), c.box->minX(), 1e-12);
            EXPECT_NEAR(box->maxX(), c.box->maxX(), 1e-12);
            EXPECT_NEAR(box->minY(), c.box->minY(), 1e-12);
            EXPECT_NEAR(box->maxY(), c.box->maxY(), 1e-12);
        }
    }
}

TEST(TesseractTextRecognizer, ReadsRenderedLinesInOrderWithBoxesWhereTheTextIs) {
    const TextImage fixture = TextImage::draw({900, 200}, {"Contact jane.doe@example.com for access",
                                                           "The quick brown fox jumps over the lazy dog"});
    const auto lines = TesseractTextRecognizer::shared().recognize(fixture.image);

    ASSERT_EQ(texts(lines), (std::vector<std::string>{"Contact jane.doe@example.com for access",
                                                      "The quick brown fox jumps over the lazy dog"}));
    // The first line is higher up, so further from the bottom.
    EXPECT_GT(lines[0].box.minY(), lines[1].box.maxY());

    const QSize size = fixture.image.size();
    const RecognizedLine& line = lines[0];
    // Contact, the address, for and access. The assertion also guards the index 1 below.
    ASSERT_EQ(line.words.size(), 4u);
    const RecognizedLine::Word& address = line.words[1];
    EXPECT_EQ(line.text.substr(address.range.lowerBound, address.range.upperBound - address.range.lowerBound),
              "jane.doe@example.com");
    // The ink lies inside the advance and font height that drew it, give or take a pixel.
    const QRectF drawn = fixture.textRect(0, "jane.doe@example.com");
    // The drawn rectangle is in pixels from the top left, so the found box is brought to the same
    // form before they are compared.
    const QRectF found = pixels(address.box, size);
    EXPECT_TRUE(drawn.adjusted(-2, -2, 2, 2).contains(found))
        << "found " << found.x() << "," << found.y() << " " << found.width() << "x" << found.height();
    // Containment alone would accept a tiny box somewhere inside the word; this asks for nine
    // tenths of the drawn width.
    EXPECT_GT(found.width(), drawn.width() * 0.9);

    // Glyphs spell the word, left to right, inside its box.
    ASSERT_FALSE(address.glyphs.empty());
    std::string spelled;
    for (const auto& glyph : address.glyphs) {
        // Glyph ranges count from the start of the line's text, not from the start of the word.
        spelled += line.text.substr(glyph.range.lowerBound, glyph.range.upperBound - glyph.range.lowerBound);
        EXPECT_GE(glyph.box.minX(), address.box.minX() - 1e-9);
        EXPECT_LE(glyph.box.maxX(), address.box.maxX() + 1e-9);
    }
    EXPECT_EQ(spelled, "jane.doe@example.com");
    EXPECT_LT(address.glyphs.front().box.minX(), address.glyphs.back().box.minX());
}

TEST(TesseractTextRecognizer, ReadsTextOnATransparentBackground) {
    // Qt::transparent is black with zero alpha, so a reader that merely dropped the alpha would
    // see a black background.
    const TextImage fixture = TextImage::draw({700, 120}, {"Transparent background"}, Qt::transparent);
    EXPECT_EQ(texts(TesseractTextRecognizer::shared().recognize(fixture.image)),
              std::vector<std::string>{"Transparent background"});
}

TEST(TesseractTextRecognizer, FindsNothingInImagesWithoutText) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Covers an image too small to hold a letter; the null QImage below has no pixels at all.
    QImage tiny(2, 2, QImage::Format_RGB32);
    tiny.fill(Qt::black);
    auto& recognizer = TesseractTextRecognizer::shared();
    EXPECT_TRUE(recognizer.recognize(blank).empty());
    EXPECT_TRUE(recognizer.recognize(tiny).empty());
    EXPECT_TRUE(recognizer.recognize(QImage()).empty());
}

TEST(TesseractTextRecognizer, ThreadsRecognizingAtOnceEachGetTheWholeResult) {
    const TextImage fixture =
        TextImage::draw({800, 140}, {"Call +1 415 555 0100 today", "Threads share engines"});
    // One instance serves all the threads. It first reads the image alone, to give the result they
    // must match.
    const TesseractTextRecognizer recognizer;
    const auto expected = texts(recognizer.recognize(fixture.image));
    ASSERT_EQ(expected, (std::vector<std::string>{"Call +1 415 555 0100 today", "Threads share engines"}));

    constexpr int threadCount = 4;
    // Sized up front so that each thread writes its own element, without a lock and without the
    // vector moving.
    std::vector<std::vector<std::string>> results(threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            // The second round overwrites the first, so the comparison sees the result of a
            // repeated call.
            for (int round = 0; round < 2; ++round) {
                results[i] = texts(recognizer.recognize(fixture.image));
            }
        });
    }
    for (auto& thread : threads) {
        // All threads must be finished before results is read, and before the locals they capture
        // by reference go away.
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, expected);
    }
}

TEST(TesseractTextRecognizer, AMissingLanguageIsUnavailableAndReadsNothing) {
    std::vector<std::string> logged;
    // The sink holds a reference to logged, so it must not stay installed after this test returns.
    const LogSink previous = setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::error) {
            logged.emplace_back(message);
        }
    });
    const TesseractTextRecognizer recognizer("tavra-no-such-language");
    const TextImage fixture = TextImage::draw({400, 100}, {"Hello"});
    EXPECT_FALSE(recognizer.isAvailable());
    EXPECT_TRUE(recognizer.recognize(fixture.image).empty());
    // Restored before the assertions, because a failing ASSERT returns at once and would leave the
    // sink pointing at a dead vector.
    setLogSink(previous);
    // Said once, not on every call.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("tavra-no-such-language"), std::string::npos);
}

TEST(TesseractTextRecognizer, AMissingModuleIsUnavailableAndSaysSoOnce) {
    std::vector<std::string> logged;
    const LogSink previous = setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::error) {
            logged.emplace_back(message);
        }
    });
    // The language is the default one, so the module name is what makes this recognizer
    // unavailable.
    const TesseractTextRecognizer recognizer(std::string(TesseractTextRecognizer::defaultLanguage), {},
                                             "tavra-no-such-ocr.so");
    const TextImage fixture = TextImage::draw({400, 100}, {"Hello"});
    EXPECT_FALSE(recognizer.isAvailable());
    EXPECT_TRUE(recognizer.recognize(fixture.image).empty());
    // The third use after a failed load; the count below still allows one error in total.
    EXPECT_TRUE(recognizer.recognize(fixture.image).empty());
    setLogSink(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("tavra-no-such-ocr.so"), std::string::npos) << logged[0];
}
