// Pictures of whole preview documents in light and dark, for people to look at, written to
// TAVRA_SNAPSHOT_DIR (default: a folder in the temporary directory), with a few probes.

#include "OrvelUI/Preview/PreviewDocumentSupport.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/PreviewFrameHeader.h"
#include "OrvelUI/Shared/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace orvel {
namespace {

using Case = PreviewDocument::Content::Case;

// Pictures are drawn by rendering the document into an image, so they hold the document's own
// pixels and nothing that lies over it on a desktop.
class PreviewDocumentSnapshots : public test::PreviewDocumentTest {
protected:
    // Polishing, showing and one turn of the event loop come before the render, so that styles are
    // applied and pending layout events are delivered; rendering earlier could catch widgets at
    // stale sizes. The image takes the document's size, which document() sets to 720 by 480.
    QImage drawn(PreviewDocument& document) {
        document.ensurePolished();
        document.show();
        QCoreApplication::processEvents();
        QImage image(document.size(), QImage::Format_ARGB32_Premultiplied);
        // QImage starts with undefined pixels, and DrawChildren alone leaves out the document's
        // own background. This fill is what translucent parts blend with.
        image.fill(Theme::windowBackground.current());
        document.render(&image, {}, {}, QWidget::DrawChildren);
        document.hide();
        return image;
    }
};

// Builds one clip for each of eight scenes, then draws them all in both colour schemes, sixteen
// pictures in total.
TEST_F(PreviewDocumentSnapshots, DocumentsInLightAndDark) {
    // Appearance is handed a pointer to this local object, so the object has to stay alive until
    // the pointer is reset at the end of the test.
    FixedAppearance appearance(ColorScheme::light, true);
    Appearance::setCurrent(&appearance);
    const QString folder = qEnvironmentVariableIsSet("TAVRA_SNAPSHOT_DIR")
                               ? qEnvironmentVariable("TAVRA_SNAPSHOT_DIR")
                               : QDir::temp().filePath(QStringLiteral("tavra-preview-snapshots"));
    // Creates missing parent folders too and succeeds if the folder is already there. Saving a
    // picture does not create folders.
    QDir().mkpath(folder);

    // Edits to a returned header change this copy and not the stored clip. The document is built
    // from the header it is handed, so that is enough to shape a scene.
    ClipHeader json = insertText(R"({"name":"Tavra","tags":["clipboard","history"],"count":3,"ok":true})");
    json.metadata.textSubkind = TextSubkind::json;
    json.metadata.wordCount = 5;
    json.source.appName = std::string("Terminal");

    ClipHeader colour = insertText("#3B82F6");
    colour.kind = ClipKind::color;
    colour.metadata.colorHex = std::string("#3B82F6");

    ClipHeader link = insertText("https://example.com/articles/clipboard-history");
    link.kind = ClipKind::link;
    // Must stay too long for the title label: the loop below expects it to end in an ellipsis.
    link.metadata.linkTitle = std::string("Keeping every copy: a short history of the clipboard");
    link.metadata.linkDescription = std::string("Why a clipboard that remembers changes how people write.");
    link.source.appName = std::string("Browser");

    ClipHeader email = insertText("ada@example.org");
    email.kind = ClipKind::email;

    // Nothing unlocks the lock service in this test, so the document stays on its locked card.
    const ClipHeader secret = locked(insertText("a locked note"));

    ClipHeader text = insertText("Meeting notes\n\nBring the quarterly numbers and the draft of the launch plan. "
                                 "Ask about the new office hours.");
    // Agrees with the text: 2 words in the heading plus 11 and 6 in the two sentences. The blank
    // line counts towards the 3 lines.
    text.metadata.wordCount = 19;
    text.metadata.lineCount = 3;

    // Deletes its files when it goes out of scope, so it lives in the test body and outlasts the
    // drawing.
    QTemporaryDir scratch;
    std::vector<ClipItem> fileItems;
    for (const char* name : {"Quarterly report.pdf", "Launch plan.txt", "Team photo.png"}) {
        QFile out(scratch.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(2048, 'x'));
        // One item per file, each holding just a file URL. Having several such items is what leads
        // to the file list instead of a single file card.
        fileItems.push_back(test::itemOf(
            {{PasteboardTypes::fileURL, Url::fileUrl(out.fileName().toStdString()).absoluteString()}}));
    }
    ClipHeader files = insertItems(std::move(fileItems));
    files.kind = ClipKind::file;

    ClipHeader gone = insertText("gone");
    gone.kind = ClipKind::file;
    // Has to be a path that does not exist on the machine running the test.
    gone.metadata.firstFilePath = std::string("/home/ada/Documents/Moved away.key");

    const struct {
        const char* name;
        ClipHeader clip;
        Case kind;
    } scenes[] = {
        {"document-json", json, Case::code},   {"document-colour", colour, Case::color},
        {"document-link", link, Case::link},   {"document-email", email, Case::email},
        {"document-locked", secret, Case::locked}, {"document-text", text, Case::text},
        {"document-files", files, Case::files},    {"document-missing", gone, Case::missing},
    };
    // Scheme and palette are set before any document of the pass is made, and documents are made
    // anew in each pass, so a picture never depends on a live switch of colours.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        // As the application does: Qt's own widgets in the theme's colours.
        QApplication::setPalette(Theme::palette(scheme));
        const QString suffix = scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        for (const auto& scene : scenes) {
            SCOPED_TRACE(scene.name);
            const auto made = document(scene.clip);
            // Stops before the drawing, so content of the wrong kind is not saved under the
            // scene's name.
            ASSERT_EQ(made->content().kind, scene.kind);
            const QImage image = drawn(*made);
            if (scene.kind == Case::link) {
                EXPECT_TRUE(made->header()->titleLabel()->text().endsWith(QChar(0x2026))) << "a long title is cut";
                // The card lies on the content area's ground: the surface at 55 % over the window.
                const QColor surface = Theme::surface.current();
                const QColor window = Theme::windowBackground.current();
                // Blends one channel. A surface value of 255 over a window value of 235 gives
                // 140.25 + 105.75 = 246.
                const auto mixed = [](int top, int under) { return int(std::lround(top * 0.55 + under * 0.45)); };
                const QColor ground(mixed(surface.red(), window.red()), mixed(surface.green(), window.green()),
                                    mixed(surface.blue(), window.blue()));
                // A point 20 pixels from the right edge and 100 from the bottom, expected to lie
                // beside the card. It holds only for a 720 by 480 picture.
                const QColor probe = image.pixelColor(700, 380);
                // The limit covers the red and blue differences together, so 2 off in both still
                // passes. That leaves room for rounding in the painter's blend.
                EXPECT_LE(std::abs(probe.red() - ground.red()) + std::abs(probe.blue() - ground.blue()), 4)
                    << probe.name().toStdString() << " vs " << ground.name().toStdString();
            }
            ASSERT_EQ(image.size(), QSize(720, 480));
            ASSERT_TRUE(image.save(QDir(folder).filePath(QString::fromUtf8(scene.name) + suffix)));
            // The hairline under the header bar.
            const int hairlineY = made->header()->height();
            EXPECT_EQ(image.pixelColor(360, hairlineY).rgb(), Theme::hairline.current().rgb());
        }
    }
    // Has to happen before the local appearance is destroyed, or the global pointer would dangle.
    Appearance::setCurrent(nullptr);
    QApplication::setPalette(Theme::palette(ColorScheme::light));
}

} // namespace
} // namespace orvel
