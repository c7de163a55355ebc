/*
 * Checks which links and resources of copied text a preview lets through, and how it shows and
 * updates text. Links are tried by emitting the signal that a click on an anchor would send, with
 * a recording opener in place. HTML is tried by asking the preview's document for resources that
 * really exist on disk, so a null answer means refused and not missing. The last tests take plain
 * text through its font, spacing and length limit, then set the same text twice to see that
 * selection and scroll position survive.
 */
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Preview/SealedTextDocument.h"
#include "OrvelUI/Preview/TextPreview.h"
#include "PreviewTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace orvel {
namespace {

// One expectation for two checks: what isOpenableLink() says and whether a click reaches the
// opener.
struct LinkCase {
    const char* url;
    bool opens;
};
// Besides allowed and refused schemes, the table has a scheme in capitals, allowed schemes with
// nothing after them, a relative path and an empty URL.
constexpr LinkCase linkCases[] = {
    {"https://example.com/a?b=c", true},
    {"http://example.com", true},
    {"HTTPS://EXAMPLE.COM/", true},
    {"mailto:someone@example.com", true},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"ftp://example.com/file", false},
    {"data:text/html,<b>x</b>", false},
    {"smb://server/share", false},
    {"vscode://file/etc/passwd", false},
    {"http://", false},
    {"mailto:", false},
    {"relative/path.html", false},
    {"", false},
};

TEST(PreviewLinks, OnlyWebAndMailLinksLeaveAPreview) {
    test::RecordingLinkOpener opener;
    TextPreview preview;
    preview.setInput({QStringLiteral("<a href=\"x\">x</a>"), true, {}, 0}, true, false);
    for (const LinkCase& c : linkCases) {
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isOpenableLink(url), c.opens) << c.url;
        // Cleared for each case, or a link opened earlier would be counted again.
        opener.opened.clear();
        // What a click on an anchor of the text does.
        emit preview.textView()->anchorClicked(url);
        EXPECT_EQ(opener.opened.size(), c.opens ? 1u : 0u) << c.url;
        // The view itself never follows a link.
        EXPECT_TRUE(preview.textView()->source().isEmpty()) << c.url;
    }
}

// An image of one colour compresses to very little, so even one with a huge pixel count stays
// small in bytes.
QByteArray pngBytes(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The type is written as given and not compared with the bytes, so a case can pair HTML or SVG
// text with its own type.
QString dataUrl(const QByteArray& bytes, const char* type = "image/png") {
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(type), QString::fromLatin1(bytes.toBase64()));
}

// Puts a red image and a style sheet that turns paragraphs red into a temporary folder. GoogleTest
// builds a new fixture for each test, and QTemporaryDir removes the folder with it.
class SealedHtml : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        imagePath = folder.filePath("secret.png");
        QFile image(imagePath);
        ASSERT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(pngBytes({8, 8}, Qt::red));
        image.close();
        cssPath = folder.filePath("style.css");
        QFile css(cssPath);
        ASSERT_TRUE(css.open(QIODevice::WriteOnly));
        css.write("p { color: #ff0000; }");
    }
    QTemporaryDir folder;
    QString imagePath;
    QString cssPath;
};

TEST_F(SealedHtml, AFileOnDiskIsNeverRead) {
    const QUrl fileUrl = QUrl::fromLocalFile(imagePath);
    // A plain document reads the file: this is what copied HTML must not do.
    QTextDocument plain;
    ASSERT_FALSE(plain.resource(QTextDocument::ImageResource, fileUrl).isNull());

    TextPreview preview;
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"%1\"></head><body>"
                                        "<p>Text</p><img src=\"%2\" width=8 height=8><img src=\"secret.png\">"
                                        "<img src=\"https://example.com/track.png\"></body></html>")
                             .arg(QUrl::fromLocalFile(cssPath).toString(), fileUrl.toString());
    // With the folder as base, the relative name "secret.png" leads to the real file. Without it
    // that check would prove nothing.
    preview.document()->setBaseUrl(QUrl::fromLocalFile(folder.path() + "/"));
    preview.setInput({html, true, {}, 0}, true, false);
    SealedTextDocument* document = preview.document();
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, fileUrl).isNull());
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl("secret.png")).isNull());
    EXPECT_TRUE(document->resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(cssPath)).isNull());
    EXPECT_TRUE(document->resource(QTextDocument::ImageResource, QUrl("https://example.com/track.png")).isNull());
    // The style sheet on disk did not colour the paragraph.
    const QTextCharFormat format = document->begin().begin().fragment().charFormat();
    // Red could come only from the style sheet, since the HTML itself sets no colour.
    EXPECT_NE(format.foreground().color(), QColor(Qt::red));
}

TEST_F(SealedHtml, InlineImagesLoadWithinTheirLimits) {
    struct Case {
        const char* name;
        QString url;
        bool loads;
    };
    const QByteArray small = pngBytes({20, 10}, Qt::blue);
    // A PNG that claims a canvas far beyond the pixel limit, in a few kilobytes.
    const QByteArray huge = pngBytes({SealedTextDocument::inlineImagePixelLimit + 1, 1}, Qt::white);
    // Noise does not compress: a PNG over the byte limit.
    QImage noise(1100, 1100, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        // Format_RGB32 keeps one 32-bit word per pixel, so a scan line can be filled as quint32
        // values.
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // Unsigned arithmetic wraps around, which is harmless here. A fixed formula in place
            // of random numbers gives the same picture on each run.
            line[x] = static_cast<quint32>((x * 2654435761u) ^ (y * 40503u) ^ (x * y * 97u));
        }
    }
    QByteArray big;
    QBuffer buffer(&big);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    // Makes sure the picture really is over the byte limit before a case below relies on it.
    ASSERT_GT(static_cast<std::size_t>(big.size()), SealedTextDocument::inlineImageByteLimit);
    const Case cases[] = {
        {"small png", dataUrl(small), true},
        {"not base64", QStringLiteral("data:image/png,%89PNG"), false},
        {"html, not an image", dataUrl("<script>1</script>", "text/html"), false},
        {"svg is not drawn", dataUrl("<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"), false},
        {"over the pixel limit", dataUrl(huge), false},
        {"over the byte limit", dataUrl(big), false},
        {"broken base64", QStringLiteral("data:image/png;base64,@@@@"), false},
    };
    for (const Case& c : cases) {
        // A new document for each case, so that no resource kept from an earlier one can answer.
        SealedTextDocument document;
        const QVariant loaded = document.resource(QTextDocument::ImageResource, QUrl(c.url));
        EXPECT_EQ(!loaded.isNull(), c.loads) << c.name;
    }
    TextPreview preview;
    preview.setInput({QStringLiteral("<img src=\"%1\">").arg(dataUrl(small)), true, {}, 0}, true, false);
    const QImage shown = preview.document()->resource(QTextDocument::ImageResource, QUrl(dataUrl(small))).value<QImage>();
    // The size of the small picture comes back, so the preview's own document decoded the inline
    // data.
    EXPECT_EQ(shown.size(), QSize(20, 10));
}

// The first three fields but pixels go in or pick the case; pixels, spacing and fixedPitch are
// what must come out. Monospaced text asked for at 13 is expected at about 12 pixels, other text
// at the size asked for.
struct FontCase {
    bool monospaced;
    double size;
    double pixels;
    double spacing;
    bool fixedPitch;
};
constexpr FontCase fontCases[] = {
    {true, 13, 12, 2, true},
    {false, 13.5, 13.5, 3, false},
};

TEST(TextPreviewText, PlainTextFontSpacingAndLimit) {
    for (const FontCase& c : fontCases) {
        const AttributedText text = TextPreview::plainAttributed(QStringLiteral("abc"), c.monospaced, c.size);
        EXPECT_EQ(text.lineSpacing, c.spacing);
        EXPECT_FALSE(text.html);
        // QFontInfo describes the font the system really found, not the one requested, hence the
        // tolerance of one pixel on the size below.
        EXPECT_EQ(QFontInfo(text.font).fixedPitch(), c.fixedPitch) << c.size;
        EXPECT_NEAR(QFontInfo(text.font).pixelSize(), c.pixels, 1.0) << c.size;
    }
    // Characters, not code units: each family emoji is one character of several.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // One family is three emoji of two UTF-16 units and two joiners of one: 3 * 2 + 2 = 8 units. A
    // limit that counted units would cut this text after an eighth of its characters.
    QString longText;
    longText.reserve(static_cast<qsizetype>(TextPreview::characterLimit + 1) * family.size());
    for (std::size_t i = 0; i < TextPreview::characterLimit + 1; ++i) {
        longText += family;
    }
    const AttributedText cut = TextPreview::plainAttributed(longText, false, 13);
    // One character over the limit loses just that character, whole, and nothing is added in its
    // place.
    EXPECT_EQ(cut.text.size(), static_cast<qsizetype>(TextPreview::characterLimit) * family.size());
    const QString exact = longText.left(static_cast<qsizetype>(TextPreview::characterLimit) * family.size());
    // Text exactly at the limit comes back unchanged.
    EXPECT_EQ(TextPreview::plainAttributed(exact, false, 13).text, exact);
}

TEST(TextPreviewText, AnEqualUpdateKeepsSelectionAndScroll) {
    TextPreview preview;
    preview.resize(300, 200);
    QString lines;
    for (int i = 0; i < 400; ++i) {
        lines += QStringLiteral("line %1\n").arg(i);
    }
    const AttributedText text = TextPreview::plainAttributed(lines, true, 13);
    preview.setInput(text, true, false);
    preview.show();
    QTextBrowser* view = preview.textView();
    QTextCursor cursor(view->document());
    cursor.setPosition(10);
    // KeepAnchor moves the caret and leaves the anchor at 10, which selects positions 10 to 30.
    cursor.setPosition(30, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    const int scrolled = view->verticalScrollBar()->value();
    // At 0 the later comparison would hold even if the update had jumped back to the top.
    ASSERT_GT(scrolled, 0);

    // Filling the document anew would drop the selection and scroll to the top, so an equal text
    // must be recognised and left alone.
    preview.setInput(text, true, false);
    EXPECT_EQ(view->textCursor().selectionStart(), 10);
    EXPECT_EQ(view->textCursor().selectionEnd(), 30);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);

    // Turning wrapping off: no line breaks of the view's own, a horizontal scroller when needed.
    preview.setInput(text, false, false);
    EXPECT_EQ(view->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // The text is still equal, so a change of wrapping alone must not cost the selection.
    EXPECT_EQ(view->textCursor().selectionEnd(), 30);

    AttributedText other = text;
    other.text += QStringLiteral("one more");
    preview.setInput(other, false, false);
    // Different text does replace the document, and the old selection goes with it.
    EXPECT_FALSE(view->textCursor().hasSelection());
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("one more")));
}

} // namespace
} // namespace orvel
