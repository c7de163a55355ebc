/*
 * Checks the image preview from the bottom up: the fit arithmetic and the decoder through direct
 * static calls, then the widget with its zoom, word selection and QR code clicks. The widget tests
 * share a fixture with a fixed appearance, a temporary folder and a scripted text recognizer.
 * Setting an image only starts the work, so these tests run the event loop until the canvas has a
 * picture or an analysis. Where nothing should arrive, they wait for the background work and then
 * process pending events before they look.
 */
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/CodeScanner.h"
#include "OrvelUI/Preview/ImageCanvas.h"
#include "OrvelUI/Preview/ImageDecoder.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/QRCode.h"
#include "PreviewTestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// An empty magnification means that no fit can be worked out, because the view or the image has no
// size yet.
struct FitCase {
    QSizeF bounds;
    QSizeF image;
    std::optional<double> magnification;
};

// Twenty on each side leaves 460x360 of a 500x400 view, and the smaller of the two ratios wins.
// For 920x360 that is min(460/920, 360/360) = 0.5. An image of 100x80 would come to 4.5 and is
// held at 1.0, while 460000x360 would come to 0.001 and is raised to 0.05.
TEST(ImageFit, FitsWithTwentyToSpareAndNeverEnlarges) {
    const FitCase cases[] = {
        {{500, 400}, {100, 80}, 1.0},          // small: shown at 100 %
        {{500, 400}, {460, 360}, 1.0},         // exactly fits with the margin
        {{500, 400}, {920, 360}, 0.5},         // shrunk by width
        {{500, 400}, {460, 720}, 0.5},         // shrunk by height
        {{500, 400}, {460000, 360}, 0.05},     // limited to the smallest magnification
        {{0, 400}, {100, 80}, std::nullopt},   // no view yet
        {{500, 400}, {0, 0}, std::nullopt},    // no image yet
    };
    for (const FitCase& c : cases) {
        const auto m = ImagePreview::fittedMagnification(c.bounds, c.image);
        // Must stop the test on a mismatch: the comparison below dereferences both optionals after
        // testing only one of them.
        ASSERT_EQ(m.has_value(), c.magnification.has_value());
        if (m) {
            EXPECT_NEAR(*m, *c.magnification, 1e-9) << c.image.width() << "x" << c.image.height();
        }
    }
}

// Returns the path it was given, so a call can stand directly inside ImageSource::file(). The
// suffix of the path decides the format.
QString writeImage(const QString& path, QSize size, QColor colour = QColor(0x40, 0x80, 0xC0)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
    return path;
}

TEST(ImageDecoding, CapsTheLongerSideAndKeepsTheShape) {
    QTemporaryDir folder;
    const QString wide = writeImage(folder.filePath("wide.png"), {5000, 1000});
    const ImageDecoder::Decoded decoded = ImageDecoder::decode(ImageSource::file(wide));
    EXPECT_EQ(decoded.image.size(), QSize(4096, 819));
    EXPECT_EQ(decoded.fullSize, QSize(4096, 819));
    const ImageDecoder::Decoded quick = ImageDecoder::decode(ImageSource::file(wide), 500);
    EXPECT_EQ(quick.image.size(), QSize(500, 100));
    EXPECT_EQ(quick.fullSize, QSize(4096, 819)); // laid out at the full size all the same

    QFile file(wide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Bytes in memory obey the same limit as a file: 5000 to 1000 is a fifth, so 1000 becomes 200.
    EXPECT_EQ(ImageDecoder::decode(ImageSource::data(file.readAll()), 1000).image.size(), QSize(1000, 200));
    // Failure is reported as a null image, both for a file that isn't there and for bytes that are
    // no image.
    EXPECT_TRUE(ImageDecoder::decode(ImageSource::file(folder.filePath("missing.png"))).image.isNull());
    EXPECT_TRUE(ImageDecoder::decode(ImageSource::data("not an image")).image.isNull());

    // A photo taken turned: the stored 400x200 shows as 200x400.
    QImage photo(400, 200, QImage::Format_RGB32);
    photo.fill(Qt::green);
    QImageWriter writer(folder.filePath("turned.jpg"));
    // The rotation is stored beside the pixels, which stay 400x200 in the file. The decoder has to
    // apply it and give both sizes for the upright picture: 200x400 in full, and 50x100 once the
    // longer side is limited to 100.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(photo));
    const ImageDecoder::Decoded turned = ImageDecoder::decode(ImageSource::file(folder.filePath("turned.jpg")), 100);
    EXPECT_EQ(turned.image.size(), QSize(50, 100));
    EXPECT_EQ(turned.fullSize, QSize(200, 400));
}

class ImagePreviews : public ::testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        ASSERT_TRUE(folder.isValid());
    }
    // The order matters. A test may leave the recognizer holding its callers, so it is released
    // first, or the wait for background work could block for good. The wait comes before the
    // fixture's members are destroyed because that work still uses the recognizer. The appearance
    // is unset last, as it points into this fixture.
    void TearDown() override {
        recognizer.release();
        ImagePreview::waitForBackgroundWork();
        Appearance::setCurrent(nullptr);
    }
    FixedAppearance appearance{ColorScheme::light, true};
    QTemporaryDir folder;
    test::ScriptedRecognizer recognizer;
};

TEST_F(ImagePreviews, ShowsFitsAndKeepsTheZoomForTheSameImage) {
    ImagePreview preview(nullptr, &recognizer);
    preview.resize(540, 440);
    preview.show();
    const QString path = writeImage(folder.filePath("a.png"), {1000, 800});
    preview.setImage(ImageSource::file(path));
    // The analysis arrives after the load, so once it is there the size, the fit and the canvas
    // can be checked together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.canvas()->analysis().has_value(); }, 10000));
    EXPECT_EQ(preview.imageSize(), QSizeF(1000, 800));
    // (540 - 40) / 1000 and (440 - 40) / 800: both 0.5.
    EXPECT_NEAR(preview.magnification(), 0.5, 1e-9);
    EXPECT_EQ(preview.canvas()->size(), QSize(500, 400));
    EXPECT_FALSE(preview.userZoomed());

    // Ctrl+scroll zooms and the zoom survives a resize and an update with the same image.
    QWheelEvent wheel(QPointF(100, 100), preview.mapToGlobal(QPointF(100, 100)), {}, {0, 120}, Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers the wheel step before it returns, so the new zoom can be read on the next
    // line.
    QApplication::sendEvent(preview.viewport(), &wheel);
    EXPECT_TRUE(preview.userZoomed());
    const double zoomed = preview.magnification();
    EXPECT_GT(zoomed, 0.5);
    preview.resize(700, 600);
    // Exact equality on purpose: a zoom set by the user must not be recalculated on resize, unlike
    // a fitted one.
    EXPECT_EQ(preview.magnification(), zoomed);
    const std::uint64_t generation = preview.generation();
    preview.setImage(ImageSource::file(path));
    // The source is a new object with the same path. An unchanged generation shows that it counts
    // as the same image and starts no new load, which is why the analysis is still there.
    EXPECT_EQ(preview.generation(), generation);
    EXPECT_EQ(preview.magnification(), zoomed);
    EXPECT_TRUE(preview.canvas()->analysis().has_value());

    // Below 99 %, a double-click shows 100 %; a second one goes back to the fitted size.
    QTest::mouseDClick(preview.canvas(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(preview.userZoomed());
    EXPECT_NEAR(preview.magnification(), 1.0, 1e-9);
    QTest::mouseDClick(preview.canvas(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(preview.userZoomed());
    // (700 - 40) / 1000 and (600 - 40) / 800.
    EXPECT_NEAR(preview.magnification(), 0.66, 1e-9);
    // Back at the fitted size, the view follows its window again, so this resize changes the
    // magnification.
    preview.resize(540, 440);
    EXPECT_NEAR(preview.magnification(), 0.5, 1e-9);

    // Another image blanks the view at once and resets the zoom.
    preview.setImage(ImageSource::file(writeImage(folder.filePath("b.png"), {200, 100})));
    // Checked before the event loop runs again, so the old picture is gone even though the new one
    // has not arrived.
    EXPECT_TRUE(preview.canvas()->picture().isNull());
    EXPECT_FALSE(preview.canvas()->analysis().has_value());
    EXPECT_FALSE(preview.userZoomed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.canvas()->picture().isNull(); }, 10000));
    // 200x100 would fit at min(500/200, 400/100) = 2.5, but fitting stops at 1.0.
    EXPECT_NEAR(preview.magnification(), 1.0, 1e-9);
}

// Holds the first image inside the recognizer, replaces it, then lets both go on, so the old
// result can finish after the new image was set.
TEST_F(ImagePreviews, AStaleLoadNeverReachesTheView) {
    recognizer.holds = true;
    ImagePreview preview(nullptr, &recognizer);
    preview.resize(400, 300);
    preview.setImage(ImageSource::file(writeImage(folder.filePath("old.png"), {300, 200})));
    // Without this wait the second setImage could come before the first load had reached the
    // recognizer, and the test would not cover a result already under way.
    recognizer.awaitCalls(1); // the old image's text is being read
    preview.setImage(ImageSource::file(writeImage(folder.filePath("new.png"), {120, 60})));
    recognizer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.canvas()->analysis().has_value(); }, 10000));
    // The analysis seen above may come before the old load has ended. Waiting and then processing
    // events gives a late result its chance to arrive, so the checks below would notice it.
    ImagePreview::waitForBackgroundWork();
    QCoreApplication::processEvents();
    // The recognizer names the size it read: only the new image's text is shown.
    EXPECT_EQ(preview.canvas()->analysis()->lines.at(1).text, "120x60");
    EXPECT_EQ(preview.imageSize(), QSizeF(120, 60));
}

TEST_F(ImagePreviews, MissingFilesAndNonImagesStayBlank) {
    ImagePreview preview(nullptr, &recognizer);
    preview.resize(400, 300);
    int shown = 0;
    QObject::connect(&preview, &ImagePreview::pictureShown, [&] { ++shown; });
    preview.setImage(ImageSource::file(folder.filePath("gone.png")));
    // Each source is allowed to finish before the next is set, so the first failure isn't just
    // replaced by the second. Events are processed at the end because a count of zero means
    // nothing while a signal could still be queued.
    ImagePreview::waitForBackgroundWork();
    preview.setImage(ImageSource::data("plain text, not a picture"));
    ImagePreview::waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(preview.canvas()->picture().isNull());
    EXPECT_TRUE(preview.imageSize().isEmpty());
}

TEST_F(ImagePreviews, WordsAreSelectedByDraggingAndCopied) {
    recognizer.words = {"alpha", "beta", "gamma"};
    ImagePreview preview(nullptr, &recognizer);
    preview.resize(640, 480);
    preview.show();
    QImage bytesImage(600, 400, QImage::Format_RGB32);
    bytesImage.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bytesImage.save(&buffer, "PNG");
    // The image is handed over as PNG bytes, so selection is covered for a source that has no
    // file.
    preview.setImage(ImageSource::data(bytes));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.canvas()->analysis().has_value(); }, 10000));
    ImageCanvas* canvas = preview.canvas();
    // Three scripted words on the first line, plus the size the recognizer reports on the second,
    // which counts as one word.
    ASSERT_EQ(canvas->wordCount(), 4);

    // Drag from the first word to the second.
    QTest::mousePress(canvas, Qt::LeftButton, {}, canvas->wordRect(0).center().toPoint());
    // Built by hand so that it carries the held left button, which is what makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, canvas->wordRect(1).center(), canvas->mapToGlobal(canvas->wordRect(1).center()),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, canvas->wordRect(1).center().toPoint());
    EXPECT_EQ(canvas->selectedText(), "alpha beta");

    // Across lines: a line break between them. Ctrl+C copies.
    canvas->selectWords(1, 3);
    EXPECT_EQ(canvas->selectedText(), "beta gamma\n600x400");
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "beta gamma\n600x400");
    // A click beside every word ends the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(2, canvas->height() - 2));
    EXPECT_TRUE(canvas->selectedText().isEmpty());
}

// Each text is drawn as a QR code and must be found and read back. What differs is the click: the
// web address reaches the opener, while the file address and the plain words do not.
TEST_F(ImagePreviews, ACodeOpensOnlyWebAndMailLinks) {
    struct Case {
        const char* text;
        bool opens;
    };
    const Case cases[] = {{"https://example.com/menu", true}, {"file:///etc/passwd", false}, {"just words", false}};
    test::RecordingLinkOpener opener;
    recognizer.words = {};
    for (const Case& c : cases) {
        const auto code = qrCodeImage(QString::fromUtf8(c.text), 300);
        ASSERT_TRUE(code);
        // The hash gives each text its own file name, free of the slashes and colons in the text
        // itself.
        const QString path = folder.filePath(QStringLiteral("code-%1.png").arg(qHash(QString::fromUtf8(c.text))));
        ASSERT_TRUE(code->save(path));
        ImagePreview preview(nullptr, &recognizer);
        preview.resize(400, 400);
        preview.show();
        preview.setImage(ImageSource::file(path));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview.canvas()->analysis().has_value(); }, 10000)) << c.text;
        ASSERT_EQ(preview.canvas()->analysis()->codes.size(), 1u) << c.text;
        EXPECT_EQ(preview.canvas()->analysis()->codes[0].text, QString::fromUtf8(c.text));
        // Cleared for each case, since the opener outlives the loop and the count below must cover
        // this click alone.
        opener.opened.clear();
        QTest::mouseClick(preview.canvas(), Qt::LeftButton, {},
                          preview.canvas()->codeRect(0).center().toPoint());
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u) << c.text;
    }
}

} // namespace
} // namespace orvel
