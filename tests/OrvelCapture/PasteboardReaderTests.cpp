/*
 * Checks how the reader turns pasteboard items into a clip draft: which types it requests, what
 * the size limits drop, and how it derives plain text, file URLs, the source URL and the pixel
 * size. The fixture writes to an in-memory pasteboard and calls the reader directly, and counting
 * providers show which data was requested. One limit applies to a single representation and one to
 * the whole clip. While both hold, representations stay in pasteboard order; breaking either makes
 * the reader keep just the budget types, in budget order, as far as they fit.
 */
#include "OrvelCapture/PasteboardReader.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvel {
namespace {

using ::testing::ElementsAre;

namespace Types = PasteboardTypes;

constexpr std::int64_t MiB = 1024 * 1024;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// For the limit tests, where the size matters and the content does not; another value lets a test
// recognise its own bytes.
Bytes filled(std::size_t size, std::uint8_t value = 'x') {
    return Bytes(size, value);
}

// Encodes a plain one-colour picture in memory. If Qt cannot write the format, the expectation
// fails with its name, but the function still returns what it has.
Bytes imageBytes(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return Bytes(encoded.begin(), encoded.end());
}

std::vector<std::string> typesOf(const ClipItem& item) {
    return item.types();
}

// A pasteboard whose every read is counted per type, to show what the reader never asks for.
class ReaderTest : public ::testing::Test {
protected:
    // Makes a representation whose data is produced on request, so a count of zero proves that the
    // type was listed but not fetched. The provider hands out a copy of its data, and repeated
    // reads get the same bytes.
    Pasteboard::Representation counted(std::string type, Bytes data) {
        return {type, Pasteboard::Provider([this, type, data = std::move(data)] {
                    ++reads_[type];
                    return std::optional<Bytes>(data);
                })};
    }

    // Reads with a fixed date and without the screenshot flag, for the tests that do not look at
    // either.
    std::optional<ClipDraft> read(const ClipSource& source = {}) {
        return reader_.read(pasteboard_, source, Date{700000000}, false);
    }

    MemoryPasteboard pasteboard_;
    PasteboardReader reader_;
    std::map<std::string, int> reads_;
};

TEST_F(ReaderTest, NothingWorthKeepingGivesNoDraft) {
    // Nothing has been written yet, so there are no items at all.
    EXPECT_EQ(read(), std::nullopt);

    Pasteboard::WriteItem promises;
    // Built from the reader's own list, so a type added there is covered here without a change.
    for (std::string_view type : PasteboardReader::skippedTypes) {
        promises.push_back(counted(std::string(type), bytesOf("promise")));
    }
    pasteboard_.write({promises});
    EXPECT_EQ(read(), std::nullopt);
    EXPECT_TRUE(reads_.empty()) << "promise types are never requested";

    // A type listed without data leaves its item empty.
    pasteboard_.write(
        {{{std::string(Types::string), Pasteboard::Provider([] { return std::optional<Bytes>(); })}}});
    EXPECT_EQ(read(), std::nullopt);
}

TEST_F(ReaderTest, ReadsEveryItemAndRepresentationInOrder) {
    pasteboard_.write({
        {{"public.html", bytesOf("<b>one</b>")},
         {std::string(Types::string), bytesOf("one")},
         {"text/_moz_htmlcontext", bytesOf("<html>")}},
        {{std::string(Types::fileURL), bytesOf("file:///tmp/two%20words.txt")}},
        {{std::string(Types::url), bytesOf("https://example.com/")}},
    });
    const ClipSource source{
        .bundleID = "org.mozilla.firefox", .appName = "Firefox", .url = {}, .pageTitle = {}};
    // Date and screenshot flag are passed in and must come back unchanged in the draft.
    const auto draft = reader_.read(pasteboard_, source, Date{12345}, true);
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->items.size(), 3u);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre("public.html", Types::string, "text/_moz_htmlcontext"));
    EXPECT_EQ(draft->items[0].representations[0].data, bytesOf("<b>one</b>"));
    // The draft keeps the file URL as a representation and also parses it into fileURLs, where %20
    // becomes a space. The web address of the third item stays a representation only.
    EXPECT_THAT(typesOf(draft->items[1]), ElementsAre(Types::fileURL));
    EXPECT_EQ(draft->plainText, "one");
    ASSERT_EQ(draft->fileURLs.size(), 1u);
    EXPECT_EQ(draft->fileURLs[0].filePath(), "/tmp/two words.txt");
    // The copy names no source page, so the caller's source is unchanged, its empty URL included.
    EXPECT_EQ(draft->source, source);
    EXPECT_EQ(draft->capturedAt, Date{12345});
    EXPECT_TRUE(draft->isScreenshot);
    EXPECT_EQ(draft->hints, ClipMetadata{});
}

TEST_F(ReaderTest, TiffBesidePngIsNeverRead) {
    const Bytes png = imageBytes(3, 2, "PNG");
    // The rule works within one item: the first TIFF has a PNG beside it and is left out, while
    // the second item has nothing but its TIFF and keeps it.
    pasteboard_.write(
        {{counted(std::string(Types::tiff), bytesOf("II*\0tiff")), counted(std::string(Types::png), png)},
         {counted(std::string(Types::tiff), imageBytes(5, 4, "TIFF"))}});
    const auto draft = read();
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->items.size(), 2u);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::png));
    EXPECT_THAT(typesOf(draft->items[1]), ElementsAre(Types::tiff));
    EXPECT_EQ(reads_[std::string(Types::tiff)], 1) << "only the lone TIFF of the second item";
    // The type order wins over the item order: the PNG of the first item gives the size.
    EXPECT_EQ(draft->hints.pixelWidth, 3);
    EXPECT_EQ(draft->hints.pixelHeight, 2);
}

TEST_F(ReaderTest, PngOfALaterItemWinsOverAnEarlierTiff) {
    // Here the item order favours the 7×5 TIFF, in contrast to the test above. The size must still
    // be the 3×2 of the PNG, so it cannot come from whichever image is met first.
    pasteboard_.write({{{std::string(Types::tiff), imageBytes(7, 5, "TIFF")}},
                       {{std::string(Types::png), imageBytes(3, 2, "PNG")}}});
    const auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->hints.pixelWidth, 3);
    EXPECT_EQ(draft->hints.pixelHeight, 2);
}

TEST_F(ReaderTest, RepresentationLimitIsInclusiveAndAnOversizedOneTrimsTheClip) {
    reader_.maxRepresentationBytes = 100;
    reader_.maxClipBytes = 1000;
    // Exactly 100 bytes pass. The clip has 108 bytes in total, far below 1000, so the limit for
    // one representation is the one under test.
    pasteboard_.write({{{"public.html", filled(100)},
                        {"text/_moz_htmlcontext", bytesOf("ctx")},
                        {std::string(Types::string), bytesOf("small")}}});
    auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre("public.html", "text/_moz_htmlcontext", Types::string));

    // One byte more: dropped, and everything outside the budget types goes too.
    pasteboard_.write({{{"public.html", filled(101)},
                        {"text/_moz_htmlcontext", bytesOf("ctx")},
                        {std::string(Types::string), bytesOf("small")}}});
    draft = read();
    ASSERT_TRUE(draft);
    // The 3 bytes of context would fit easily. They go because an oversized neighbour switches the
    // whole clip to trimming, which keeps budget types alone.
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string));
}

TEST_F(ReaderTest, ClipLimitIsInclusiveAndOneByteMoreTrimsToBudgetOrder) {
    reader_.maxRepresentationBytes = 1000;
    reader_.maxClipBytes = 300;
    // The total is the HTML size plus 200, so 100 gives exactly the 300 allowed and 101 gives 301.
    const auto write = [this](std::size_t htmlSize) {
        pasteboard_.write({{{"public.html", filled(htmlSize)},
                            {"application/x-private", filled(100)},
                            {std::string(Types::string), filled(100)}}});
    };
    write(100);
    auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre("public.html", "application/x-private", Types::string));

    // After the private type has gone, 100 bytes of text and 101 of HTML make 201, so both
    // remaining types fit.
    write(101);
    draft = read();
    ASSERT_TRUE(draft);
    // Budget order, not pasteboard order; the private type is gone.
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string, "public.html"));
}

TEST_F(ReaderTest, TrimmingKeepsASmallerLaterTypeWhenAHigherOneDoesNotFit) {
    reader_.maxRepresentationBytes = 1000;
    reader_.maxClipBytes = 500;
    // Together 950 bytes against a budget of 500 that both items share. The text takes 300 and the
    // RTF of 400 no longer fits, but the HTML brings the sum to 450. The PNG of 60 would make 510
    // and is passed over, and the JPEG of 40 ends at 490. A reader that stopped at the first
    // misfit would keep the text alone.
    pasteboard_.write({
        {{std::string(Types::string), filled(300)},
         {"public.rtf", filled(400)},
         {"public.html", filled(150)}},
        {{std::string(Types::png), filled(60)}, {std::string(Types::jpeg), filled(40)}},
    });
    const auto draft = read();
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->items.size(), 2u);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string, "public.html"));
    EXPECT_THAT(typesOf(draft->items[1]), ElementsAre(Types::jpeg));
}

TEST_F(ReaderTest, TextRtfdAndOversizedTiffEndWithTheTextAlone) {
    reader_.maxRepresentationBytes = 1000;
    // The TIFF is one byte over the limit and starts the trimming. The RTFD is small enough by
    // itself but does not survive it.
    pasteboard_.write({{{std::string(Types::string), bytesOf("caption")},
                        {std::string(Types::rtfd), filled(50)},
                        {std::string(Types::tiff), filled(1001)}}});
    const auto draft = read();
    ASSERT_TRUE(draft);
    ASSERT_EQ(draft->items.size(), 1u);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string));
    EXPECT_EQ(draft->plainText, "caption");
}

// A copy too large to keep is never carried whole: the plain text obeys the limits too.
TEST_F(ReaderTest, PlainTextComesOnlyFromTheKeptRepresentation) {
    reader_.maxRepresentationBytes = 1000;
    reader_.maxClipBytes = 1500;
    pasteboard_.write({{{std::string(Types::string), filled(5000, 'a')}}});
    // The one representation is over the limit, so nothing is left and there is no draft.
    EXPECT_EQ(read(), std::nullopt);

    pasteboard_.write(
        {{{std::string(Types::string), filled(5000, 'a')}, {"public.html", bytesOf("<p>a…</p>")}}});
    auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre("public.html"));
    // The text was on the pasteboard but was dropped for its size. The draft must say that it has
    // none instead of carrying the 5000 bytes by another way.
    EXPECT_EQ(draft->plainText, std::nullopt);

    // Within the representation limit but over the clip budget with the HTML.
    pasteboard_.write({{{"public.html", filled(900)}, {std::string(Types::string), filled(900, 'b')}}});
    // 900 and 900 make 1800 against 1500. The text comes first in budget order and is kept,
    // although the HTML is listed first on the pasteboard.
    draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string));
    EXPECT_EQ(draft->plainText, std::string(900, 'b'));
}

TEST_F(ReaderTest, OnceTrimmingIsCertainOtherTypesAreNotRead) {
    reader_.maxRepresentationBytes = 1000;
    reader_.maxClipBytes = 1500;
    // The order matters: the HTML breaks the limit of 1000 before the private type is reached.
    // From then on that type cannot be kept, so its 900 bytes are not fetched, while the text
    // after it still is.
    pasteboard_.write({{counted("public.html", filled(2000)), counted("application/x-big", filled(900)),
                        counted(std::string(Types::string), bytesOf("kept"))}});
    const auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string));
    // Indexing a type that was not read inserts a zero, so this also holds when the map has no
    // entry for it.
    EXPECT_EQ(reads_["application/x-big"], 0);
}

TEST_F(ReaderTest, RealLimitsAtTheirEdges) {
    // The other tests set small limits of their own. These two lines pin the defaults on which the
    // sizes below are built.
    ASSERT_EQ(reader_.maxRepresentationBytes, 40 * MiB);
    ASSERT_EQ(reader_.maxClipBytes, 50 * MiB);
    // 40 MiB + 10 MiB: exactly the clip budget, kept whole in pasteboard order.
    pasteboard_.write(
        {{{"application/x-private", filled(40 * MiB)}, {std::string(Types::string), filled(10 * MiB)}}});
    auto draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre("application/x-private", Types::string));
    EXPECT_EQ(draft->byteSize(), 50 * MiB);

    // One byte over the representation limit.
    pasteboard_.write({{{"public.html", filled(40 * MiB + 1)}, {std::string(Types::string), bytesOf("t")}}});
    draft = read();
    ASSERT_TRUE(draft);
    EXPECT_THAT(typesOf(draft->items[0]), ElementsAre(Types::string));
}

TEST_F(ReaderTest, SourceUrlFromTheBrowsersTargets) {
    struct Case {
        const char* name;
        std::string type;
        Bytes data;
        std::optional<std::string> expected;
    };
    // Writes the low byte of each unit first, without a byte order mark or a terminator, so "h"
    // becomes 0x68 0x00.
    const auto utf16 = [](std::u16string_view text) {
        Bytes bytes;
        for (char16_t unit : text) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        return bytes;
    };
    // The same Firefox type appears once in UTF-16 and once in UTF-8, so the reader has to tell
    // the encoding from the bytes. Surrounding white space is removed, and http and https are
    // accepted while file and javascript are not.
    const std::vector<Case> cases = {
        {"chromium identifier, padded", std::string(Types::chromiumSourceURL),
         bytesOf("  https://a.example/x?q=1\n"), "https://a.example/x?q=1"},
        {"chromium on Linux", "chromium/x-source-url", bytesOf("https://b.example/page"),
         "https://b.example/page"},
        {"firefox in UTF-16", "text/x-moz-url-priv", utf16(u"https://c.example/wiki"),
         "https://c.example/wiki"},
        {"firefox in UTF-8", "text/x-moz-url-priv", bytesOf("http://d.example/"), "http://d.example/"},
        {"file scheme", std::string(Types::chromiumSourceURL), bytesOf("file:///etc/passwd"), std::nullopt},
        {"javascript scheme", "chromium/x-source-url", bytesOf("javascript:alert(1)"), std::nullopt},
        {"not a URL", "chromium/x-source-url", bytesOf("hello there"), std::nullopt},
    };
    for (const Case& c : cases) {
        pasteboard_.write({{{std::string(Types::string), bytesOf("copied")}, {c.type, c.data}}});
        const auto draft = read();
        // A rejected address costs the draft its source URL, not its existence: the copied text is
        // still kept.
        ASSERT_TRUE(draft) << c.name;
        const std::optional<std::string> url =
            draft->source.url ? std::optional(draft->source.url->absoluteString()) : std::nullopt;
        EXPECT_EQ(url, c.expected) << c.name;
    }
}

TEST_F(ReaderTest, SourceUrlFallsThroughToTheNextItemAndLeavesACallersUrlAlone) {
    // The file address of the first item is rejected, and that must not end the search before the
    // second item is tried.
    pasteboard_.write(
        {{{std::string(Types::string), bytesOf("x")}, {"chromium/x-source-url", bytesOf("file:///x")}},
         {{"chromium/x-source-url", bytesOf("https://second.example/")}}});
    auto draft = read();
    ASSERT_TRUE(draft && draft->source.url);
    EXPECT_EQ(draft->source.url->absoluteString(), "https://second.example/");

    ClipSource given;
    given.url = Url::parse("https://given.example/");
    // The pasteboard still offers second.example, but a URL already set by the caller takes
    // precedence.
    draft = read(given);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->source.url, given.url);
}

TEST_F(ReaderTest, FileUrlsOfEveryItemButNotOtherUrls) {
    pasteboard_.write({
        {{std::string(Types::fileURL), bytesOf("file:///home/u/a.txt")},
         {std::string(Types::string), bytesOf("a")}},
        {{std::string(Types::fileURL), bytesOf("file:///home/u/Gr%C3%BC%C3%9Fe.png")}},
        {{std::string(Types::url), bytesOf("https://example.com/")}},
        {{std::string(Types::fileURL), bytesOf("file:///home/u/raw ü.txt\r\n")}},
    });
    const auto draft = read();
    ASSERT_TRUE(draft);
    // Three of the four items count, since the web address is not a file. The last one shows that
    // an unescaped space and ü are accepted and that the line end after the name is cut off.
    ASSERT_EQ(draft->fileURLs.size(), 3u);
    EXPECT_EQ(draft->fileURLs[0].filePath(), "/home/u/a.txt");
    EXPECT_EQ(draft->fileURLs[1].filePath(), "/home/u/Grüße.png");
    EXPECT_EQ(draft->fileURLs[2].filePath(), "/home/u/raw ü.txt");
}

// Qt writes no GIF: a 3×2 one in two colours, made by hand.
Bytes gifBytes() {
    const std::uint8_t gif[] = {
        'G',  'I',  'F',  '8',  '9',  'a', 3, 0, 2, 0, 0x80, 0, 0, // screen 3×2, 2-colour table
        0xff, 0xff, 0xff, 0,    0,    0,                           // white, black
        0x2c, 0,    0,    0,    0,    3,   0, 2, 0, 0,             // image 3×2 at 0,0
        2,    3,    0x84, 0x1d, 0x05, 0,                           // LZW data
        0x3b,
    };
    return Bytes(std::begin(gif), std::end(gif));
}

TEST(PasteboardReaderPixelSize, ReadsHeadersOfEveryImageFormat) {
    // The size differs in width and height, so exchanged values would be noticed.
    for (const char* format : {"PNG", "JPEG", "TIFF", "WEBP"}) {
        const Bytes data = imageBytes(3, 2, format);
        EXPECT_EQ(PasteboardReader::pixelSize(data), (PasteboardReader::PixelSize{3, 2})) << format;
    }
    EXPECT_EQ(PasteboardReader::pixelSize(gifBytes()), (PasteboardReader::PixelSize{3, 2})) << "GIF";
    EXPECT_EQ(PasteboardReader::pixelSize(bytesOf("definitely not an image")), std::nullopt);
    EXPECT_EQ(PasteboardReader::pixelSize({}), std::nullopt);
    Bytes truncated = imageBytes(3, 2, "PNG");
    // A PNG has 8 signature bytes, and its width starts at byte 16. Ten bytes are therefore enough
    // to recognise the format but not to give a size, and the result must be nullopt.
    truncated.resize(10);
    EXPECT_EQ(PasteboardReader::pixelSize(truncated), std::nullopt);
}

} // namespace
} // namespace orvel
