// The thumbnail and icon cache offscreen: scaled decoding with the EXIF orientation, one decode
// for requests that overlap, the cache's limits, and views reused for another picture.
#include "OrvelUI/Shared/AsyncThumbnail.h"
#include "OrvelUI/Shared/FileIcon.h"
#include "OrvelUI/Shared/IconFile.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelUI/Panel/ClipTile.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelPlatform/Appearance/Appearance.h"

#include "OrvelServices/EventLoop.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelCore/Base/Log.h"
#include "support/FifoRelease.h"

#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <fstream>
#include <sys/stat.h>

namespace orvel {
namespace {


// Left half `left`, right half `right`.
QImage halves(int width, int height, QColor left, QColor right) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    // The right half takes the odd column: a width of 5 is split into 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

// Returns void because a fatal assertion requires it. A failure ends only this helper, and the
// calling test runs on.
void save(const QImage& image, const std::filesystem::path& file, const char* format = "JPEG") {
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format, 95));
}

// A JPEG whose EXIF orientation is 6: the stored picture must be turned a quarter clockwise.
void saveRotatedJpeg(const QImage& stored, const std::filesystem::path& file) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
    // APP1 "Exif", a big-endian TIFF header and one IFD entry: Orientation (0x0112), SHORT, 6.
    const unsigned char exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00, 0x00, 'M',  'M',  0x00, 0x2A,
        0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,
        0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    // The SOI marker is two bytes long, hence offset 2. The array has 36 bytes, and its length
    // field says 0x0022, or 34, because it counts itself but not the two marker bytes. The size is
    // passed explicitly since the data contains zero bytes, at which a plain string would end.
    jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof exif); // right after the SOI marker
    std::ofstream(file, std::ios::binary).write(jpeg.constData(), jpeg.size());
}

// Allows each channel to be off by up to 39, which absorbs the losses of lossy coding and scaling
// while keeping the plain colours used here apart. Alpha is not compared.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// GoogleTest builds a new fixture for each test, so the cache starts empty and its count of
// decodes starts at zero. Members are destroyed in reverse order, so the cache goes before the
// folder its files lie in.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Made with an empty argument; the tests of application icons build their own cache with a
    // folder of desktop entries.
    ThumbnailCache cache{{}};
};

TEST_F(ThumbnailCacheTest, AnExifRotatedJpegComesOutUprightWithinTheSize) {
    const auto file = folder / "portrait.jpg";
    saveRotatedJpeg(halves(400, 200, Qt::red, Qt::blue), file);
    const auto image = ThumbnailCache::downsample(file, 64);
    ASSERT_TRUE(image);
    // Turned upright: 200 x 400 shown, so 32 x 64; the stored left half is now on top.
    EXPECT_EQ(image->size(), QSize(32, 64));
    EXPECT_TRUE(near(image->pixelColor(16, 8), Qt::red)) << image->pixelColor(16, 8).name().toStdString();
    EXPECT_TRUE(near(image->pixelColor(16, 56), Qt::blue)) << image->pixelColor(16, 56).name().toStdString();

    // Never enlarged; nothing for a file that is no image, or none at all.
    EXPECT_EQ(ThumbnailCache::downsample(file, 1000)->size(), QSize(200, 400));
    // Closed at the end of the statement, so the words are on disk before the decode looks at
    // them.
    std::ofstream(folder / "notes.txt") << "just words";
    EXPECT_FALSE(ThumbnailCache::downsample(folder / "notes.txt", 64));
    EXPECT_FALSE(ThumbnailCache::downsample(folder / "absent.png", 64));
    // A FIFO under a picture's name is no picture, and the worker does not wait for a writer.
    const auto fifo = folder / "waiting.png";
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // plain open() here would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The inner check wants no picture; the outer one wants the call to have come back without the
    // FIFO being released for it.
    EXPECT_FALSE(test::neededFifoRelease(fifo, [&] { EXPECT_FALSE(ThumbnailCache::downsample(fifo, 64)); }));
}

TEST_F(ThumbnailCacheTest, HeicDecodesThroughLibheif) {
    // Encoders are optional in libheif, so a build without one skips the test instead of failing
    // it.
    if (!heif_have_encoder_for_format(heif_compression_HEVC)) {
        GTEST_SKIP() << "libheif has no HEVC encoder here to make the fixture";
    }
    heif_image* image = nullptr;
    ASSERT_EQ(heif_image_create(128, 64, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
    ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 128, 64, 8).code, heif_error_Ok);
    int stride = 0;
    std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Rows are found through the stride, which may be larger than 128 * 3 bytes because
            // libheif can pad each row.
            std::uint8_t* p = pixels + y * stride + x * 3;
            p[0] = x < 64 ? 255 : 0; // red left, blue right
            p[1] = 0;
            p[2] = x < 64 ? 0 : 255;
        }
    }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code, heif_error_Ok);
    const auto file = folder / "photo.heic";
    ASSERT_EQ(heif_context_write_to_file(context, file.c_str()).code, heif_error_Ok);
    // The file is written by now, so the encoder, image and context can go; libheif's C interface
    // leaves freeing them to the caller.
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);

    // The longer side is brought to 32, so 128 x 64 becomes 32 x 16.
    const auto thumbnail = ThumbnailCache::downsample(file, 32);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(32, 16));
    // Samples well away from the edge at x = 16, where coding and scaling blend red and blue.
    EXPECT_TRUE(near(thumbnail->pixelColor(4, 8), Qt::red)) << thumbnail->pixelColor(4, 8).name().toStdString();
    EXPECT_TRUE(near(thumbnail->pixelColor(28, 8), Qt::blue)) << thumbnail->pixelColor(28, 8).name().toStdString();
}

TEST_F(ThumbnailCacheTest, OverlappingRequestsShareOneDecodeAndAnswerInOrder) {
    const auto file = folder / "photo.jpg";
    save(halves(600, 400, Qt::green, Qt::yellow), file);
    // Each answer holds the number of its request and the cache key of its pixmap, or 0 if there
    // was none.
    std::vector<std::pair<int, qint64>> answers;
    cache.thumbnail(file, 64, [&](std::optional<QPixmap> p) { answers.push_back({1, p ? p->cacheKey() : 0}); });
    cache.thumbnail(file, 64, [&](std::optional<QPixmap> p) { answers.push_back({2, p ? p->cacheKey() : 0}); });
    // Checked before any event is processed: the second request must have joined the first at the
    // moment it was made.
    EXPECT_EQ(cache.decodesStarted(), 1);
    EXPECT_TRUE(answers.empty()); // never before the decode, and only on the main thread
    // qWaitFor runs the event loop, which the finished decode needs in order to deliver its
    // answers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[0].first, 1);
    EXPECT_EQ(answers[1].first, 2);
    EXPECT_NE(answers[0].second, 0);
    // Equal cache keys mean both callers got the same pixmap data, not two equal pictures.
    EXPECT_EQ(answers[0].second, answers[1].second);
    // Cost is counted in bytes at four per pixel. 600 x 400 brought to 64 wide is 42.67 high,
    // rounded to 43, so the entry costs 11008.
    EXPECT_EQ(cache.cost(ThumbnailCache::thumbnailKey(file, 64)), 64 * 43 * 4);

    // A hit answers before the call returns; another size is another decode and entry.
    bool hit = false;
    // Nothing runs the event loop between this call and the check, so only a direct answer can set
    // the flag.
    cache.thumbnail(file, 64, [&](std::optional<QPixmap> p) { hit = p.has_value(); });
    EXPECT_TRUE(hit);
    bool large = false;
    // The size is part of the key, so the cached 64 pixel picture does not serve this request. 600
    // x 400 becomes 420 x 280.
    cache.thumbnail(file, 420, [&](std::optional<QPixmap> p) { large = p && p->size() == QSize(420, 280); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return large; }));
    EXPECT_EQ(cache.decodesStarted(), 2);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_EQ(cache.cost(ThumbnailCache::thumbnailKey(file, 420)), 420 * 280 * 4);
}

TEST_F(ThumbnailCacheTest, AFailedDecodeIsNotCached) {
    std::ofstream(folder / "notes.txt") << "just words";
    // The second round tells a remembered failure from a fresh try: the count of decodes must rise
    // to 2.
    for (int round = 1; round <= 2; ++round) {
        bool answered = false;
        bool empty = false;
        cache.thumbnail(folder / "notes.txt", 64, [&](std::optional<QPixmap> p) {
            answered = true;
            // A failure is still answered, with an empty optional, so a caller is not left
            // waiting.
            empty = !p;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }));
        EXPECT_TRUE(empty);
        EXPECT_EQ(cache.decodesStarted(), round);
        EXPECT_EQ(cache.count(), 0u);
    }
}

TEST_F(ThumbnailCacheTest, KeepsAtMostTheCountAndCostLimitsDroppingTheLeastRecentlyUsed) {
    const auto small = folder / "small.png";
    // Pictures are not enlarged, so this one stays at 2 x 2 or less whatever size is asked for.
    // That keeps the cost tiny and lets the count limit act first.
    save(halves(2, 2, Qt::red, Qt::blue), small, "PNG");
    int answered = 0;
    // One file fills the cache, since each size makes its own entry. The loop asks for one entry
    // more than the limit.
    for (int size = 1; size <= int(ThumbnailCache::countLimit) + 1; ++size) {
        cache.thumbnail(small, size, [&](auto) { ++answered; });
        if (size == 2) {
            // Both entries have to be in the cache before the first is touched, or the touch would
            // find nothing.
            ASSERT_TRUE(QTest::qWaitFor([&] { return answered == 2; }));
            cache.cached(ThumbnailCache::thumbnailKey(small, 1)); // used again: not the oldest any more
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered == int(ThumbnailCache::countLimit) + 1; }));
    EXPECT_EQ(cache.count(), ThumbnailCache::countLimit);
    EXPECT_TRUE(cache.cached(ThumbnailCache::thumbnailKey(small, 1)));
    // Touching entry 1 made entry 2 the least recently used, so it is the one dropped.
    EXPECT_FALSE(cache.cached(ThumbnailCache::thumbnailKey(small, 2)));

    // Three pictures of 1500 x 1500 cost 9 MB each: the third pushes the first out.
    ThumbnailCache costly{{}};
    const auto big = folder / "big.jpg";
    // Larger than the sizes asked for, so each picture really reaches 1500 pixels or more.
    save(halves(1600, 1600, Qt::red, Qt::blue), big);
    int done = 0;
    for (int size : {1500, 1501, 1502}) {
        costly.thumbnail(big, size, [&](auto) { ++done; });
        // Waits for each picture before asking for the next, which fixes the order in which they
        // enter the cache. The difference gives 1, 2 and 3 for the three sizes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return done == size - 1499; }));
    }
    EXPECT_LE(costly.totalCost(), ThumbnailCache::totalCostLimit);
    // The two that remain cost 1501 * 1501 * 4 + 1502 * 1502 * 4 = 18,036,020 bytes; keeping the
    // first as well would add 9,000,000.
    EXPECT_EQ(costly.count(), 2u);
    EXPECT_FALSE(costly.cached(ThumbnailCache::thumbnailKey(big, 1500)));
}

TEST_F(ThumbnailCacheTest, AReusedThumbnailViewIgnoresTheLatePictureOfItsOldFile) {
    const auto red = folder / "red.png";
    const auto blue = folder / "blue.png";
    save(halves(300, 300, Qt::red, Qt::red), red, "PNG");
    save(halves(300, 300, Qt::blue, Qt::blue), blue, "PNG");
    // Puts blue in the cache first, so that only red still needs a decode when the view asks for
    // it.
    bool blueReady = false;
    cache.thumbnail(blue, 32, [&](auto) { blueReady = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return blueReady; }));

    AsyncThumbnail view(nullptr, &cache);
    view.resize(32, 32);
    view.setSource(red, 32); // decoding
    // A view that has shown nothing yet stays empty while its first picture is decoded.
    EXPECT_FALSE(view.image());
    view.setSource(blue, 32); // reused for a cached picture: shown at once, without a fade
    ASSERT_TRUE(view.image());
    EXPECT_FALSE(view.isFading());
    // Red's decode runs on although the view has moved away; the test waits for its end to make
    // the late answer happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.isDecoding(ThumbnailCache::thumbnailKey(red, 32)); }));
    // Gives any delivery still queued the chance to reach the view, without which the next checks
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.currentKey(), ThumbnailCache::thumbnailKey(blue, 32));
    EXPECT_TRUE(near(view.image()->toImage().pixelColor(5, 5), Qt::blue));

    // A new size alone loads nothing; a new file that must be decoded fades in.
    view.setSource(blue, 64);
    // The key still names 32, so the view goes by the file and not the size: asking for the same
    // file at a larger size keeps the smaller picture.
    EXPECT_EQ(view.currentKey(), ThumbnailCache::thumbnailKey(blue, 32));
    const auto green = folder / "green.png";
    save(halves(300, 300, Qt::green, Qt::green), green, "PNG");
    view.setSource(green, 32);
    EXPECT_TRUE(near(view.image()->toImage().pixelColor(5, 5), Qt::blue)); // the old one stays meanwhile
    // Each poll dereferences the picture, which relies on the old one staying until the new one
    // replaces it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return near(view.image()->toImage().pixelColor(5, 5), Qt::green); }));
    // Checked right after the picture arrives, while the fade is still running.
    EXPECT_TRUE(view.isFading());
}

TEST_F(ThumbnailCacheTest, AReusedFileIconViewLoadsItsNewPath) {
    const auto text = folder / "a.txt";
    const auto picture = folder / "b.png";
    std::ofstream(text) << "words";
    save(halves(4, 4, Qt::red, Qt::blue), picture, "PNG");
    FileIcon view(nullptr, &cache);
    view.setPath(text);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image().has_value(); }));
    // A file icon has a fixed cost, unlike a thumbnail, whose cost follows its pixels.
    EXPECT_EQ(cache.cost(ThumbnailCache::fileIconKey(text)), ThumbnailCache::fileIconCost);

    view.setPath(picture);
    EXPECT_EQ(view.path(), picture);
    // Waits for the cache and then for the view, since the comparison below needs both to hold the
    // new icon.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.cached(ThumbnailCache::fileIconKey(picture)).has_value(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image().has_value(); }));
    // The same key shows that the view uses the cached pixmap itself.
    EXPECT_EQ(view.image()->cacheKey(), cache.cached(ThumbnailCache::fileIconKey(picture))->cacheKey());

    // Back to a cached path: at once, and a late icon of the other path is not taken.
    const auto third = folder / "c.json";
    std::ofstream(third) << "{}";
    // Starts loading a third icon and turns away at once, so its answer arrives while the view
    // shows another path.
    view.setPath(third);
    view.setPath(text);
    EXPECT_EQ(view.image()->cacheKey(), cache.cached(ThumbnailCache::fileIconKey(text))->cacheKey());
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.cached(ThumbnailCache::fileIconKey(third)).has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.image()->cacheKey(), cache.cached(ThumbnailCache::fileIconKey(text))->cacheKey());
}

// The icon of an application once its file has been read in the background.
std::optional<QPixmap> loadedAppIcon(ThumbnailCache& icons, std::string_view id) {
    bool arrived = false;
    auto first = icons.appIcon(id, [&] { arrived = true; });
    // Returns early if there is no icon at all or if the first answer is already final. Otherwise
    // that answer is only a placeholder for the one being loaded.
    if (!first || !icons.isLoadingAppIcon(id)) {
        return first;
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return arrived; }));
    // Read from the cache again, because the earlier result still holds the placeholder.
    return icons.cached(ThumbnailCache::appIconKey(id));
}

TEST_F(ThumbnailCacheTest, ApplicationIconsComeFromDesktopEntries) {
    const auto applications = folder / "applications";
    std::filesystem::create_directories(applications);
    const auto iconFile = folder / "editor.png";
    // Larger than an application icon, so the size checked below also shows that it was scaled
    // down.
    save(halves(48, 48, Qt::red, Qt::red), iconFile, "PNG");
    std::ofstream(applications / "org.example.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nIcon=" << iconFile.string() << "\n";
    std::ofstream(applications / "org.example.Plain.desktop")
        << "[Desktop Entry]\nType=Application\nName=Plain\nIcon=no-such-icon-anywhere\n";
    ThumbnailCache icons({applications});

    const auto editor = loadedAppIcon(icons, "org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->size(), QSize(ThumbnailCache::appIconPixels, ThumbnailCache::appIconPixels));
    EXPECT_TRUE(near(editor->toImage().pixelColor(16, 16), Qt::red));
    EXPECT_EQ(icons.cost(ThumbnailCache::appIconKey("org.example.Editor")), ThumbnailCache::appIconCost);

    // Installed without a themed icon: the bundled one. Not installed: none, not remembered.
    const auto plain = loadedAppIcon(icons, "org.example.Plain");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isNull());
    EXPECT_FALSE(icons.appIcon("org.example.Missing"));
    // Only Editor and Plain are counted, so the failed lookup left no entry.
    EXPECT_EQ(icons.count(), 2u);
    std::ofstream(applications / "org.example.Missing.desktop") << "[Desktop Entry]\nType=Application\nName=Late\n";
    // The desktop entry was written after the first lookup failed, and it is found because that
    // failure was not kept. It has no Icon= line and still gets a picture.
    EXPECT_TRUE(icons.appIcon("org.example.Missing"));
}

// An Icon= naming a FIFO once froze the main thread in open(): a view drawing that
// application's clip stopped the next copies from being taken in.
TEST_F(ThumbnailCacheTest, AnIconThatIsNoRegularFileNeverHoldsTheCallerUp) {
    const auto applications = folder / "applications";
    std::filesystem::create_directories(applications);
    const auto fifo = folder / "icon.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto large = folder / "large.png";
    { std::ofstream create(large); }
    // Growing the file by its size alone puts it one byte over the limit without writing any
    // picture data.
    std::filesystem::resize_file(large, IconFile::byteLimit + 1);
    for (const auto& [id, icon] : {std::pair{"org.example.Fifo", fifo}, std::pair{"org.example.Large", large}}) {
        std::ofstream(applications / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=X\nIcon=" << icon.string() << "\n";
    }
    std::vector<std::string> logged;
    // The sink is shared by the whole process and writes into a local vector, so it is put back
    // once both icons have been handled.
    const LogSink previous = setLogSink([&](LogLevel, std::string_view category, std::string_view message) {
        // Other categories are left out, so that the count of two below covers only messages about
        // these icons.
        if (category == "thumbnails") {
            logged.emplace_back(message);
        }
    });
    ThumbnailCache icons({applications});
    for (const std::string_view id : {"org.example.Fifo", "org.example.Large"}) {
        SCOPED_TRACE(id);
        std::optional<QPixmap> shown;
        bool arrived = false;
        // The request is made inside the helper, so a call that blocked on opening the FIFO would
        // show up as a release that was needed.
        EXPECT_FALSE(test::neededFifoRelease(fifo, [&] { shown = icons.appIcon(id, [&] { arrived = true; }); }));
        ASSERT_TRUE(shown); // the placeholder at once
        EXPECT_FALSE(shown->isNull());
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived; }));
        const auto kept = icons.cached(ThumbnailCache::appIconKey(id)); // the bundled symbol
        ASSERT_TRUE(kept);
        // Compares pixels: the fallback kept after the refusal looks the same as the placeholder
        // shown first, so the view does not change.
        EXPECT_EQ(kept->toImage(), shown->toImage());
    }
    setLogSink(previous);
    // One message per icon, in the order of the loop, because each one is awaited before the next
    // is asked for.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("it is a FIFO"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("it is larger than"), std::string::npos) << logged[1];
}

// A theme name is looked up in the user's theme, what it inherits and hicolor, at the size
// nearest above the icon's.
TEST_F(ThumbnailCacheTest, ThemedApplicationIconsAreFoundAtTheNearestSize) {
    const auto themes = folder / "icons";
    // Writes a square of one colour, so the colour of the result tells which file was chosen.
    const auto put = [&](const std::filesystem::path& relative, QColor colour, int side) {
        std::filesystem::create_directories((themes / relative).parent_path());
        save(halves(side, side, colour, colour), themes / relative, "PNG");
    };
    std::filesystem::create_directories(themes / "Mine");
    // Only Mine gets an index file; Parent and hicolor consist of nothing but folders with
    // pictures and must be searched all the same.
    std::ofstream(themes / "Mine/index.theme") << "[Icon Theme]\nName=Mine\nInherits=Parent\n";
    // Parent puts the size below apps and hicolor puts it above, so both folder layouts have to be
    // understood.
    put("Parent/apps/48/org.example.Themed.png", Qt::blue, 48);
    // Smaller than the 32 pixels wanted, so the 48 pixel picture is preferred and scaled down.
    put("Parent/apps/16/org.example.Themed.png", Qt::green, 16);
    put("hicolor/32x32/apps/org.example.Themed.png", Qt::red, 32); // the parent comes first
    put("hicolor/24x24/apps/org.example.Small.png", Qt::yellow, 24);
    const auto applications = folder / "applications";
    std::filesystem::create_directories(applications);
    for (const char* id : {"org.example.Themed", "org.example.Small"}) {
        std::ofstream(applications / (std::string(id) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=X\nIcon=" << id << "\n";
    }
    // The theme settings of QIcon belong to the whole process, so the old ones are kept for
    // restoring.
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({QString::fromStdString(themes.string())});
    QIcon::setThemeName(QStringLiteral("Mine"));
    ThumbnailCache icons({applications});
    const auto themed = loadedAppIcon(icons, "org.example.Themed");
    const auto small = loadedAppIcon(icons, "org.example.Small");
    // Restored ahead of the assertions, since a failing ASSERT would leave the test and skip this.
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);

    ASSERT_TRUE(themed);
    EXPECT_EQ(themed->size(), QSize(32, 32));
    // Blue means Parent's 48 pixel file won, although hicolor has one of exactly 32.
    EXPECT_TRUE(near(themed->toImage().pixelColor(16, 16), Qt::blue));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(24, 24)); // never enlarged
    EXPECT_TRUE(near(small->toImage().pixelColor(12, 12), Qt::yellow));
}

// Pictures drawn from a bundled symbol take the text colour of the appearance; a live switch
// between light and dark draws them again, in the cache and in a view that shows one.
TEST_F(ThumbnailCacheTest, SymbolPicturesFollowALiveSwitchOfAppearance) {
    // Declared before the cache and the view, so it is destroyed after both of them.
    FixedAppearance appearance{ColorScheme::light};
    Appearance::setCurrent(&appearance);
    const auto applications = folder / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "org.example.Plain.desktop")
        << "[Desktop Entry]\nType=Application\nName=Plain\nIcon=no-such-icon-anywhere\n";
    ThumbnailCache icons({applications});
    // The colour of the symbol's strokes: the darkest or lightest opaque pixel.
    const auto ink = [](const QPixmap& picture, ColorScheme scheme) {
        const QImage image = picture.toImage();
        const QColor wanted = Theme::textPrimary.resolve(scheme);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255 && near(pixel, wanted)) {
                    return true;
                }
            }
        }
        return false;
    };

    // The first answer is used without waiting, as both the placeholder and the final picture come
    // from a bundled symbol here.
    const auto before = icons.appIcon("org.example.Plain");
    ASSERT_TRUE(before);
    EXPECT_TRUE(ink(*before, ColorScheme::light));
    const auto file = folder / "data.unknown-kind";
    std::ofstream(file) << "\x01\x02";
    FileIcon view(nullptr, &icons);
    view.setPath(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image().has_value(); }));
    const bool themed = !ink(*view.image(), ColorScheme::light); // the machine's icon theme has one

    appearance.setColorScheme(ColorScheme::dark);
    // Asked for under the same name as before, so a cache that kept its old entry would return the
    // light drawing.
    const auto after = icons.appIcon("org.example.Plain");
    ASSERT_TRUE(after);
    EXPECT_TRUE(ink(*after, ColorScheme::dark));
    // An icon from the machine's theme has its own colours and need not follow the switch, so the
    // view is checked only if it shows a symbol.
    if (!themed) {
        // The path is not set again: the view must fetch the new drawing by itself, which may take
        // some turns of the event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.image() && ink(*view.image(), ColorScheme::dark); }));
    }
    // Cleared while the local appearance still exists, so that no later test finds a pointer to a
    // dead object.
    Appearance::setCurrent(nullptr);
}

TEST_F(ThumbnailCacheTest, TilesAskForTheirPictureAndRepaintWhenItArrives) {
    const auto file = folder / "tile.png";
    save(halves(200, 200, Qt::magenta, Qt::magenta), file, "PNG");
    ClipHeader clip;
    clip.kind = ClipKind::image;
    clip.metadata.firstFilePath = file.string();
    int arrived = 0;
    // The callback is how a tile reports that its picture has come; the tile does not paint again
    // by itself.
    const ClipTile tile{clip, nullptr, 36, [&] { ++arrived; }};
    QImage canvas(40, 40, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The braces end the painter before the canvas is read below.
        QPainter painter(&canvas);
        // The first paint is what asks for the picture, so it has to come before the wait.
        tile.paint(painter, QPointF(0, 0), ColorScheme::light);
    }
    EXPECT_FALSE(near(canvas.pixelColor(18, 18), Qt::magenta)); // the placeholder for now
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived == 1; }));
    {
        QPainter painter(&canvas);
        // Paints the same tile over the old canvas; the picture is ready now and covers the
        // placeholder.
        tile.paint(painter, QPointF(0, 0), ColorScheme::light);
    }
    EXPECT_TRUE(near(canvas.pixelColor(18, 18), Qt::magenta));
}

} // namespace
} // namespace orvel
