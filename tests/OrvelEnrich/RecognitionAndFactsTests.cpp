/*
 * Checks Enricher and FileFacts against real files on disk: WAV, PDF, PNG and JPEG data built by
 * the helpers here, plus hostile shapes such as a FIFO, a playlist posing as a video and a symlink
 * loop. The FileFacts tests call the collector directly. The EnrichJobs tests add a clip to a
 * store, let an Enricher work through it and then read the header back from the store, so what
 * they check is what was written. The last tests look at recognition itself: the scaled size
 * handed to the recognizer, EXIF rotation and the boxes returned for words and lines.
 */
#include "OrvelCore/Base/Log.h"
#include "OrvelEnrich/Enricher.h"
#include "OrvelEnrich/FileFacts.h"
#include "OrvelEnrich/MediaReader.h"
#include "OrvelPlatform/Recognition/TesseractTextRecognizer.h"

#include "EnrichTestSupport.h"
#include "FakeSite.h"
#include "support/FakeTextRecognizer.h"
#include "support/GuiApplicationEnvironment.h"
#include "support/TextImage.h"

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTransform>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>

namespace orvel {
namespace {

using namespace std::chrono_literals;

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Creating the parents lets a test name a nested path such as tree/deep/er/b.bin without
    // preparing its folders. The stream closes when the function returns, so the bytes are on disk
    // before the next call reads them.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void writeFile(const std::filesystem::path& path, std::string_view text) { writeFile(path, Bytes(text.begin(), text.end())); }

// 16-bit mono PCM at 8 kHz.
Bytes wav(double seconds) {
    const std::uint32_t rate = 8000;
    // Whole samples first, then two bytes each, so the data size stays even. For 1.5 seconds that
    // is 12000 samples and 24000 bytes.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(seconds * rate) * 2;
    Bytes out;
    const auto text = [&](std::string_view s) { out.insert(out.end(), s.begin(), s.end()); };
    const auto u32 = [&](std::uint32_t v) {
        // RIFF stores numbers with the low byte first, so the bytes are shifted out explicitly and
        // do not depend on the host's byte order.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    text("RIFF");
    // The RIFF size counts everything after this field: 36 bytes of remaining header plus the
    // samples. At 1.5 seconds it is 24036, in a file of 24044 bytes.
    u32(36 + dataSize);
    text("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second, which is the rate times the two bytes of a mono frame. It has to agree
    // with the rate and the data size, or a reader could work out another duration.
    u32(rate * 2);
    u16(2);
    u16(16);
    text("data");
    u32(dataSize);
    // Zero samples are silence; only their number matters to the tests.
    out.resize(out.size() + dataSize, 0);
    return out;
}

// Writes a PDF with the given number of pages. The painter is declared after the writer and so is
// destroyed first, which ends the painting; the document is complete only once the function has
// returned.
void writePdf(const std::filesystem::path& path, int pages) {
    QPdfWriter writer(QString::fromStdString(path.string()));
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // Starting the painter already opens the first page, so a new one is added only between
        // pages: three pages take two calls. Without the check the count would be one too high.
        if (i > 0) {
            writer.newPage();
        }
        painter.drawText(100, 100, QString("Page %1").arg(i + 1));
    }
}

// ---- File facts on real files ----

TEST(FileFacts, RealFiles) {
    test::EnrichFolder folder;
    writeFile(folder / "tree/a.txt", std::string(100, 'a'));
    writeFile(folder / "tree/deep/er/b.bin", std::string(250, 'b'));
    // The hidden file counts towards the folder's size: 100 + 250 + 7 gives the 357 expected
    // below. Following the link back to the tree would add to that sum or never end.
    writeFile(folder / "tree/.hidden", std::string(7, 'h'));
    std::filesystem::create_symlink(folder / "tree", folder / "tree/deep/loop"); // not followed
    // The same bytes go under three names, so any difference in the results comes from the name
    // alone. The upper-case .MOV shows that the suffix is matched without regard to case.
    writeFile(folder / "sound.wav", wav(1.5));
    writeFile(folder / "Clip.MOV", wav(1.5));
    writeFile(folder / "sound.ogg", wav(1.5)); // audio outside the media list: read as an image
    writePdf(folder / "three.pdf", 3);
    // The header looks like a PDF but no document follows, so the size is still reported and the
    // page count stays unset.
    writeFile(folder / "broken.pdf", "%PDF-1.4\nnot really");
    writeFile(folder / "picture.png", test::pngBytes(37, 21));
    // An empty file is present with size 0, which must differ from a missing one, where no facts
    // come back at all.
    writeFile(folder / "empty.mp4", "");

    struct Case {
        std::string name;
        std::optional<std::int64_t> size; // none: nothing there
        std::optional<double> duration;
        std::optional<std::int64_t> pages;
        std::optional<std::pair<std::int64_t, std::int64_t>> pixels;
    };
    const auto sizeOf = [&](const char* name) { return std::int64_t(std::filesystem::file_size(folder / name)); };
    const std::vector<Case> cases = {
        {"missing.txt", std::nullopt, {}, {}, {}},
        {"tree", 357, {}, {}, {}},
        {"sound.wav", sizeOf("sound.wav"), 1.5, {}, {}},
        {"Clip.MOV", sizeOf("Clip.MOV"), 1.5, {}, {}},
        {"sound.ogg", sizeOf("sound.ogg"), {}, {}, {}},
        {"three.pdf", sizeOf("three.pdf"), {}, 3, {}},
        {"broken.pdf", sizeOf("broken.pdf"), {}, {}, {}},
        {"picture.png", sizeOf("picture.png"), {}, {}, std::pair<std::int64_t, std::int64_t>(37, 21)},
        {"empty.mp4", 0, {}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto facts = FileFacts::collect((folder / c.name).string());
        // Whether anything was found is settled first, because the later checks dereference both
        // sides.
        ASSERT_EQ(facts.has_value(), c.size.has_value()) << c.name;
        if (!facts) {
            continue;
        }
        EXPECT_EQ(facts->fileSize, *c.size) << c.name;
        // Presence is compared separately, since the tolerance check below runs only when both
        // durations exist and would let a missing one pass.
        EXPECT_EQ(facts->durationSeconds.has_value(), c.duration.has_value()) << c.name;
        if (facts->durationSeconds && c.duration) {
            EXPECT_NEAR(*facts->durationSeconds, *c.duration, 0.01) << c.name;
        }
        EXPECT_EQ(facts->pageCount, c.pages) << c.name;
        EXPECT_EQ(facts->pixelSize, c.pixels) << c.name;
    }
}

TEST(FileFacts, AMissingMediaModuleReadsNothingAndSaysSoOnce) {
    test::EnrichFolder folder;
    writeFile(folder / "sound.wav", wav(1.5));
    writePdf(folder / "two.pdf", 2);
    // openRegularFile hands back a descriptor that this test owns: both are read several times and
    // closed at the end, after the last reader has used them.
    const auto sound = FileFacts::openRegularFile(folder / "sound.wav");
    const auto pdf = FileFacts::openRegularFile(folder / "two.pdf");
    ASSERT_TRUE(sound && pdf);
    // A function rather than a value, so each read gets the full allowance instead of what the
    // earlier reads left over.
    const auto deadline = [] { return std::chrono::steady_clock::now() + FileFacts::mediaReadDeadline; };
    // The files themselves are readable.
    EXPECT_TRUE(MediaReader::shared().mediaDuration(*sound, FileFacts::mediaDemuxers, deadline()));
    // The shared reader succeeds on the same descriptors first, so the empty results further down
    // can only come from the module that fails to load.
    EXPECT_EQ(MediaReader::shared().pdfPageCount(*pdf), 2);

    std::vector<std::string> logged;
    // The sink holds a reference to `logged`, so it must be replaced before that goes out of
    // scope. That is why no ASSERT, which would return early, stands between here and the
    // restoring call.
    const LogSink previous = setLogSink([&](LogLevel level, std::string_view, std::string_view message) {
        if (level == LogLevel::error) {
            logged.emplace_back(message);
        }
    });
    const MediaReader reader("tavra-no-such-media.so");
    EXPECT_EQ(reader.mediaDuration(*sound, FileFacts::mediaDemuxers, deadline()), std::nullopt);
    EXPECT_EQ(reader.pdfPageCount(*pdf), std::nullopt);
    // A third failing call, repeating the first, to show that the message is logged once per
    // reader and not once per read.
    EXPECT_EQ(reader.mediaDuration(*sound, FileFacts::mediaDemuxers, deadline()), std::nullopt);
    setLogSink(previous);
    ::close(*sound);
    ::close(*pdf);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("tavra-no-such-media.so"), std::string::npos) << logged[0];
}

// Opening a FIFO for reading normally blocks until a writer appears, and here none ever does. The
// collector runs on another thread so that the test can put a limit on the wait.
TEST(FileFacts, FifoNamedLikeAVideoDoesNotHang) {
    test::EnrichFolder folder;
    const auto fifo = folder / "stream.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto collected = std::async(std::launch::async, [&] { return FileFacts::collect(fifo.string()); });
    ASSERT_EQ(collected.wait_for(10s), std::future_status::ready);
    const auto facts = collected.get();
    ASSERT_TRUE(facts);
    // A FIFO still gives facts, with size 0 and no duration, rather than counting as missing.
    EXPECT_EQ(facts->fileSize, 0);
    EXPECT_FALSE(facts->durationSeconds);
}

// Both files are text that points to other media by URL, an HLS playlist and an FFmpeg concat
// script, under a video's name. Reading the duration must neither accept them nor fetch what they
// point to; the fake site's request log proves the second part.
TEST(FileFacts, PlaylistInAVideoFileReachesNoServer) {
    test::EnrichFolder folder;
    test::FakeSite site;
    const auto playlist = folder / "movie.mp4";
    writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + site.url("/segment.ts") +
                            "\n#EXT-X-ENDLIST\n");
    writeFile(folder / "concat.mp4", "ffconcat version 1.0\nfile '" + site.url("/other.mp4") + "'\n");
    for (const auto* name : {"movie.mp4", "concat.mp4"}) {
        const auto facts = FileFacts::collect((folder / name).string());
        ASSERT_TRUE(facts) << name;
        EXPECT_FALSE(facts->durationSeconds) << name;
    }
    EXPECT_TRUE(site.seen().empty());
}

// ---- The jobs writing through the store ----

class EnrichJobs : public ::testing::Test {
protected:
    // Builds an Enricher on the fixture's store with pauses that return at once and low power mode
    // off, so the jobs run without delay. The recognizer is passed as a bare pointer and must
    // outlive the Enricher. Text is still recognized when none is given, as
    // RecognizedTextIsStoredAndSearchable shows.
    std::unique_ptr<Enricher> make(const TextRecognizer* recognizer = nullptr) {
        Enricher::Environment env;
        env.pause = [](std::chrono::milliseconds, std::stop_token) {};
        env.isLowPowerMode = [] { return false; };
        env.recognizer = recognizer;
        return std::make_unique<Enricher>(fixture.store, Enricher::Options{}, updates.handler(), env);
    }
    ClipMetadata withFile(const std::filesystem::path& path) {
        ClipMetadata m;
        m.firstFilePath = path.string();
        return m;
    }
    ClipHeader run(const ClipHeader& clip, const TextRecognizer* recognizer = nullptr) {
        auto enricher = make(recognizer);
        enricher->enqueue(clip);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The header is then read afresh from the store, since the `clip` passed in does not show
        // the results.
        EXPECT_TRUE(enricher->waitUntilIdle(60s));
        return fixture.header(clip.id);
    }

    test::StoreFixture fixture;
    test::UpdateLog updates;
};

TEST_F(EnrichJobs, FileFactsWrittenByKind) {
    test::EnrichFolder files;
    writeFile(files / "v.mp4", "");
    writeFile(files / "sound.wav", wav(1.5));
    writeFile(files / "p.png", test::pngBytes(30, 10));

    // A path with nothing behind it is recorded as size -1, which keeps it apart from an empty
    // file's 0 and leaves the clip due for another look.
    const auto gone = run(fixture.add(ClipKind::video, "v", withFile(files / "gone.mp4")));
    EXPECT_EQ(gone.metadata.fileSize, -1);
    EXPECT_FALSE(gone.metadata.durationSeconds);
    EXPECT_TRUE(Enricher::needsWork(gone, {})); // looked at again at every backfill

    const auto sound = run(fixture.add(ClipKind::video, "s", withFile(files / "sound.wav")));
    EXPECT_NEAR(sound.metadata.durationSeconds.value_or(0), 1.5, 0.01);

    const auto unreadable = run(fixture.add(ClipKind::video, "u", withFile(files / "v.mp4")));
    EXPECT_EQ(unreadable.metadata.fileSize, 0);
    EXPECT_FALSE(unreadable.metadata.durationSeconds);

    // The clip already carries 300 x 100 while the file is 30 x 10. The captured size has to win,
    // and the file size is filled in all the same.
    ClipMetadata captured = withFile(files / "p.png");
    captured.pixelWidth = 300;
    captured.pixelHeight = 100;
    captured.hasRecognizedText = false;
    const auto kept = run(fixture.add(ClipKind::image, "kept", captured));
    EXPECT_EQ(kept.metadata.pixelWidth, 300);
    EXPECT_TRUE(kept.metadata.fileSize);

    // Without a captured size the pixels come from the file, even for a clip of kind file.
    ClipMetadata uncaptured = withFile(files / "p.png");
    uncaptured.hasRecognizedText = false;
    const auto read = run(fixture.add(ClipKind::file, "read", uncaptured));
    EXPECT_EQ(read.metadata.pixelWidth, 30);
    EXPECT_EQ(read.metadata.pixelHeight, 10);
    // One update for each of the five clips run above, the missing file included.
    EXPECT_EQ(updates.headers().size(), 5u);
}

TEST_F(EnrichJobs, RecognizedTextIsStoredAndSearchable) {
    ASSERT_TRUE(TesseractTextRecognizer::shared().isAvailable());
    // Two lines, to show that they are stored in reading order and joined by a newline.
    const auto twoLines = test::TextImage::draw({700, 180}, {"Quarterly invoice ready", "Reference 48213"});
    const auto image = run(fixture.addImage(test::pngBytes(twoLines.image)));
    EXPECT_EQ(image.metadata.hasRecognizedText, true);
    EXPECT_EQ(fixture.store->recognizedText(image.id).value_or(std::nullopt),
              std::optional<std::string>("Quarterly invoice ready\nReference 48213"));
    // The term occurs only in the second line, so a match means that the whole text was indexed.
    const std::vector<std::string> terms = {"48213"};
    const auto found = fixture.store->fullTextMatches(terms, 10);
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->contains(image.id));

    // An image without text is recorded as false, not left unset, and no text is stored for it.
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const auto empty = run(fixture.addImage(test::pngBytes(blank)));
    EXPECT_EQ(empty.metadata.hasRecognizedText, false);
    EXPECT_EQ(fixture.store->recognizedText(empty.id).value_or(std::nullopt), std::nullopt);
}

TEST_F(EnrichJobs, LargeImagesReachTheRecognizerAt3000) {
    test::EnrichFolder files;
    // The longer side is halved to 3000 and the shorter follows in proportion, from 1500 to 750.
    // The fake's line is laid out in that scaled size.
    QImage wide(6000, 1500, QImage::Format_RGB32);
    wide.fill(Qt::white);
    writeFile(files / "wide.png", test::pngBytes(wide));
    test::FakeTextRecognizer recognizer;
    recognizer.lines = {test::FakeTextRecognizer::line({{"word", QRect(10, 10, 50, 20)}}, {3000, 750})};
    const auto shot = run(fixture.add(ClipKind::screenshot, "shot", withFile(files / "wide.png")), &recognizer);
    // Comparing the whole list also shows that the recognizer was called exactly once.
    EXPECT_EQ(recognizer.seenSizes(), (std::vector<QSize>{{3000, 750}}));
    EXPECT_EQ(fixture.store->recognizedText(shot.id).value_or(std::nullopt), std::optional<std::string>("word"));
    EXPECT_EQ(shot.metadata.pixelWidth, 6000); // file facts came first
}

// A JPEG whose pixels lie on their side, with the EXIF orientation (6: turn clockwise) that
// puts them upright.
Bytes sidewaysJpeg(const QImage& upright) {
    // A negative angle turns the picture counter-clockwise, so an upright 600 x 140 is stored as
    // 140 x 600, and the clockwise turn named by the tag undoes it.
    const QImage stored = upright.transformed(QTransform().rotate(-90));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    stored.save(&buffer, "JPEG", 95);
    // The segment length covers itself and all that follows: 2 + 6 for the Exif mark + 8 for the
    // TIFF header + 2 + 12 + 4 = 34. Adding an entry means changing both the length and the entry
    // count.
    const std::uint8_t exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,      // APP1, length 34
        'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,          // little-endian TIFF, IFD at 8
        0x01, 0x00,                                            // one entry
        0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, // orientation = 6
        0x00, 0x00, 0x00, 0x00,                                // no next IFD
    };
    // The segment goes directly behind the two-byte start marker, ahead of everything Qt wrote,
    // which is where EXIF readers look for it.
    Bytes out(data.begin(), data.begin() + 2); // SOI
    out.insert(out.end(), std::begin(exif), std::end(exif));
    out.insert(out.end(), data.begin() + 2, data.end());
    return out;
}

TEST_F(EnrichJobs, ExifOrientationIsApplied) {
    test::EnrichFolder files;
    const auto upright = test::TextImage::draw({600, 140}, {"Turned upright"});
    writeFile(files / "photo.jpg", sidewaysJpeg(upright.image));
    // If the orientation were ignored, the size would come out as 140 x 600 and the text would lie
    // on its side.
    const QImage thumbnail = Enricher::recognitionThumbnail(files / "photo.jpg");
    EXPECT_EQ(thumbnail.size(), QSize(600, 140));
    EXPECT_EQ(Enricher::recognize(thumbnail), "Turned upright");
}

TEST(TextRegions, TwoWordsGiveThreeRegions) {
    const auto line = test::TextImage::draw({500, 120}, {"Hello world"});
    const auto regions = Enricher::textRegions(line.image);
    // The words come first, from left to right, and the line that holds them last. The count is
    // asserted because the indexing below depends on it.
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0].first, "Hello");
    EXPECT_EQ(regions[1].first, "world");
    EXPECT_EQ(regions[2].first, "Hello world");
    // Boxes run from the lower left: both words sit on one line, the first left of the second,
    // and the line holds both.
    EXPECT_LT(regions[0].second.maxX(), regions[1].second.minX() + 0.01);
    EXPECT_NEAR(regions[0].second.minY(), regions[1].second.minY(), 0.05);
    EXPECT_LE(regions[2].second.minX(), regions[0].second.minX() + 1e-9);
    EXPECT_GE(regions[2].second.maxX(), regions[1].second.maxX() - 1e-9);
    // Measured from the top edge, text drawn near the top would have a small y, so this bound also
    // catches boxes that were not flipped.
    EXPECT_GT(regions[0].second.minY(), 0.3); // the text is drawn near the top
}

} // namespace
} // namespace orvel
