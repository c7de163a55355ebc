/*
 * Renders the preview widgets into PNG files, once per colour scheme, and checks little beyond
 * loading and saving. The PDF, video and text samples are made once in a scratch folder; each pass
 * then switches the shared Appearance, builds fresh widgets, feeds them and sends them through
 * drawn(). The image and video views finish loading later, so the test waits for them before it
 * draws. The appearance and the recognizer are locals that the widgets depend on, so both outlive
 * the loop and are detached or drained at the end.
 */
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/FileCard.h"
#include "OrvelUI/Preview/ImageCanvas.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/PDFPreview.h"
#include "OrvelUI/Preview/QRCode.h"
#include "OrvelUI/Preview/TextPreview.h"
#include "OrvelUI/Preview/VideoPreview.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "PreviewTestSupport.h"
#include "TestMedia.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Drawn on the preview card's surface, as the preview window shows them.
QImage drawn(QWidget& widget) {
    // A widget that was never shown may not have its style applied yet; this forces it before
    // rendering.
    widget.ensurePolished();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and rendering with DrawChildren alone leaves out the
    // widget's own window background, so the surface colour has to be laid down first.
    image.fill(Theme::surface.current());
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Compares each channel on its own, limit included, and ignores alpha: with a tolerance of 1, red
// 250 matches 251 but not 252.
bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pictures of each view in light and dark, for people to look at, written to TAVRA_SNAPSHOT_DIR
// (default: a folder in the temporary directory), with a few probes.
TEST(PreviewSnapshots, EachViewInLightAndDark) {
    FixedAppearance appearance(ColorScheme::light, true);
    Appearance::setCurrent(&appearance);
    // The default folder has a fixed name, so a later run overwrites the earlier pictures.
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-preview-snapshots"));
    QDir().mkpath(folder);
    QTemporaryDir scratch;
    ASSERT_TRUE(test::writeTestPdf(scratch.filePath("doc.pdf"), 2));
    ASSERT_TRUE(test::writeTestVideo(scratch.filePath("clip.avi")));
    QFile notes(scratch.filePath("Quarterly notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write(QByteArray(12'345, 'n'));
    // Closing flushes the buffered bytes, so the file has its full 12,345 bytes before the file
    // card looks at it.
    notes.close();

    // Declared outside the loop because the image previews keep using it from background work. Its
    // holds flag stays false, so recognition answers without waiting for release().
    test::ScriptedRecognizer recognizer;
    recognizer.words = {"Tavra", "keeps", "copies"};
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set before the widgets of this pass are built, so they start out in the right scheme.
        appearance.setColorScheme(scheme);
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");

        TextPreview plain;
        plain.resize(420, 220);
        plain.setInput(TextPreview::plainAttributed(QStringLiteral("func greet(name: String) {\n    print(\"Hello, "
                                                                   "\\(name)\")\n}\n// a second line of code"),
                                                    true, 13),
                       true, false);
        const QImage plainImage = drawn(plain);
        // Passes only if the fill made by drawn() still shows at this point near the corner.
        EXPECT_TRUE(near(plainImage.pixelColor(5, 5), Theme::surface.current(), 1)) << "the view draws no background";
        EXPECT_TRUE(plainImage.save(folder + "/text-plain" + suffix));

        TextPreview rich;
        rich.resize(420, 220);
        // The sample carries a fixed dark text colour and a reference to a local image, so the
        // pictures show how the view treats both in each scheme.
        rich.setInput({QStringLiteral("<h3>Meeting notes</h3><p>Copied from a <b>web page</b> with a "
                                      "<a href=\"https://example.com\">link</a> and <span style=\"color:#202020\">dark "
                                      "text</span>.</p><img src=\"file:///usr/share/pixmaps/debian-logo.png\">"),
                       true, Fonts::system(13), 0},
                      true, true);
        EXPECT_TRUE(drawn(rich).save(folder + "/text-rich" + suffix));

        QImage photo(800, 500, QImage::Format_RGB32);
        photo.fill(QColor(0x9C, 0xB8, 0xD8));
        // The temporary painter is destroyed at the end of the statement, which ends painting
        // before the image is saved.
        QPainter(&photo).fillRect(100, 300, 600, 150, QColor(0x3C, 0x5A, 0x3C));
        ASSERT_TRUE(photo.save(scratch.filePath("photo.png")));
        ImagePreview image(nullptr, &recognizer);
        image.resize(420, 300);
        image.show();
        image.setImage(ImageSource::file(scratch.filePath("photo.png")));
        // Analysis arrives later than setImage() returns, and selectWords() needs the recognized
        // words, so the selection has to follow this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return image.canvas()->analysis().has_value(); }, 10000));
        image.canvas()->selectWords(0, 1);
        EXPECT_TRUE(drawn(image).save(folder + "/image" + suffix));
        image.hide();

        FileCard card;
        card.resize(420, 300);
        card.setSource(notes.fileName());
        EXPECT_TRUE(drawn(card).save(folder + "/file-card" + suffix));

        PDFPreview pdf;
        pdf.resize(420, 300);
        pdf.setSource(scratch.filePath("doc.pdf"));
        // Matches the two pages asked of writeTestPdf() above.
        EXPECT_EQ(pdf.pageCount(), 2);
        EXPECT_TRUE(drawn(pdf).save(folder + "/pdf" + suffix));

        // The controls; the frame itself is drawn by the video output, not by render().
        VideoPreview video;
        video.resize(420, 300);
        video.setSource(scratch.filePath("clip.avi"));
        // The total time appears only once the player has read the clip, so this waits for the
        // one-second duration before drawing the controls.
        EXPECT_TRUE(QTest::qWaitFor([&] { return video.timeText().endsWith(QStringLiteral("/ 0:01")); }, 10000));
        EXPECT_TRUE(drawn(video).save(folder + "/video" + suffix));

        const auto code = qrCodeImage(QStringLiteral("https://example.com"), 260);
        ASSERT_TRUE(code);
        EXPECT_TRUE(code->save(folder + "/qr-code" + suffix));
    }
    recognizer.release();
    // Background recognition may still be using the recognizer, which is destroyed when the test
    // returns.
    ImagePreview::waitForBackgroundWork();
    // The appearance is a local, so the shared pointer must not keep its address after the test.
    Appearance::setCurrent(nullptr);
}

} // namespace
} // namespace orvel
