/*
 * Shows an item's text in a read-only browser whose document loads no outside resources.
 * setInput() keeps the text in shown_ and lets showContent() rebuild the document only when the
 * result would differ. The rebuild sets the content first, then margins and line spacing, then the
 * colours. Plain text is coloured by the palette from applyColors(), while the colours of rich
 * text are written into the document itself, so a change of appearance repaints the first and
 * rebuilds the second.
 */
#include "OrvelUI/Preview/TextPreview.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Preview/SealedTextDocument.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/LinkOpener.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QVBoxLayout>

namespace orvel {
namespace {

using ui::Tr;

// Dark text of a page made for white paper turns light on the dark surface, keeping its hue.
QColor adaptedForDark(const QColor& color) {
    const QColor hsl = color.toHsl();
    // Colours in the light half stay as they are; a dark grey at lightness 0.2 becomes 0.8.
    if (hsl.lightnessF() >= 0.5) {
        return color;
    }
    // A grey has no hue: hslHueF() gives -1, which fromHslF() accepts, so greys stay grey. Alpha
    // is carried over.
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), 1.0 - hsl.lightnessF(), hsl.alphaF());
}

// The mirror of adaptedForDark(): light backgrounds turn dark and dark ones stay. Pale yellow at
// lightness 0.8 becomes a dark yellow at 0.2, and black on white becomes white on black, so the
// contrast survives.
QColor adaptedBackgroundForDark(const QColor& color) {
    const QColor hsl = color.toHsl();
    if (hsl.lightnessF() <= 0.5) {
        return color;
    }
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), 1.0 - hsl.lightnessF(), hsl.alphaF());
}

// Links of copied HTML carry the link colour of the moment they were parsed; they take the
// theme's accent instead, in either appearance.
void tintLinks(QTextDocument& document, const QColor& colour) {
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isAnchor()) {
                // Holds the foreground alone, so the merge leaves the link's address, weight and
                // other formatting in place.
                QTextCharFormat change;
                change.setForeground(colour);
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(change);
            }
        }
    }
}

// Rewrites the colours in the document itself, so the originals can be had again only by setting
// the HTML anew, as showContent() does.
void remapForeignColors(QTextDocument& document) {
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) {
                continue;
            }
            QTextCharFormat format = fragment.charFormat();
            QTextCharFormat change;
            bool changed = false;
            // Only colours the text sets itself are adapted. Text without one is drawn in the
            // palette's text colour, which already follows the theme.
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                change.setForeground(adaptedForDark(format.foreground().color()));
                changed = true;
            }
            if (format.hasProperty(QTextFormat::BackgroundBrush)) {
                change.setBackground(adaptedBackgroundForDark(format.background().color()));
                changed = true;
            }
            if (changed) {
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(change);
            }
        }
    }
}

} // namespace

TextPreview::TextPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QTextBrowser(this);
    // The view is the document's parent and so deletes it; setDocument() alone does not hand over
    // ownership.
    document_ = new SealedTextDocument(view_);
    view_->setDocument(document_);
    view_->setReadOnly(true);
    // The browser would otherwise navigate to a clicked link itself. With both settings off a
    // click only emits anchorClicked, which goes to LinkOpener.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    // Must follow setReadOnly(), which sets interaction flags of its own. Links answer to the
    // mouse only, while text can also be selected from the keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                   Qt::LinksAccessibleByMouse);
    view_->setFrameShape(QFrame::NoFrame);
    view_->viewport()->setAutoFillBackground(false);
    view_->setAutoFillBackground(false);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view_->setAccessibleName(Tr::tr("Item text"));
    layout->addWidget(view_);
    connect(view_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { LinkOpener::current().open(url); });
    // Plain text needs only the new palette, so it is not rebuilt and its selection and scroll
    // position stay.
    connect(&Appearance::current(), &Appearance::changed, this, [this] {
        applyColors();
        // Links and remapped colours were made for the previous appearance.
        if (shown_ && shown_->html) {
            showContent();
        }
    });
    applyColors();
}

TextPreview::~TextPreview() = default;

AttributedText TextPreview::plainAttributed(const QString& text, bool monospaced, double size) {
    AttributedText result;
    const QByteArray utf8 = text.toUtf8();
    // The result is a view into utf8, which must live until the text is converted back. Equal
    // sizes mean nothing was cut, and the original string is used without decoding: 1,000,001
    // ASCII characters leave 1,000,000 bytes and are decoded again.
    const std::string_view kept = Text::prefixCharacters({utf8.constData(), static_cast<std::size_t>(utf8.size())},
                                                         characterLimit);
    result.text = kept.size() == static_cast<std::size_t>(utf8.size())
                      ? text
                      : QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
    result.font = monospaced ? Fonts::monospaced(size - 1) : Fonts::system(size);
    result.lineSpacing = monospaced ? 2 : 3;
    return result;
}

void TextPreview::setInput(const AttributedText& text, bool wraps, bool adaptsForeignColors) {
    const bool adaptsChanged = adaptsForeignColors != adaptsForeignColors_;
    adaptsForeignColors_ = adaptsForeignColors;
    // A changed adaptsForeignColors alone rebuilds rich text only, as plain text carries no
    // colours to remap.
    if (!shown_ || *shown_ != text || (adaptsChanged && text.html)) {
        shown_ = text;
        showContent();
    }
    // Unwrapped lines can run past the viewport, so only then may a horizontal bar appear.
    view_->setLineWrapMode(wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    view_->setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Needs shown_ to be set. Setting the content discards the old formatting, so every step after it
// has to run again on each call.
void TextPreview::showContent() {
    const AttributedText& text = *shown_;
    document_->setDefaultFont(text.font);
    if (text.html) {
        document_->setHtml(text.text);
    } else {
        document_->setPlainText(text.text);
    }
    QTextFrameFormat frame = document_->rootFrame()->frameFormat();
    frame.setLeftMargin(horizontalInset);
    frame.setRightMargin(horizontalInset);
    frame.setTopMargin(verticalInset);
    frame.setBottomMargin(verticalInset);
    // Resets the root frame's margins as well, so it comes before setFrameFormat(), or it would
    // wipe out the insets.
    document_->setDocumentMargin(0);
    document_->rootFrame()->setFrameFormat(frame);
    if (!text.html && text.lineSpacing > 0) {
        QTextCursor cursor(document_);
        cursor.select(QTextCursor::Document);
        QTextBlockFormat block;
        // Adds the spacing in pixels between lines, whatever the font's height. Rich text keeps
        // the line heights it came with.
        block.setLineHeight(text.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(block);
    }
    adaptedDark_ = Appearance::current().colorScheme() == ColorScheme::dark;
    if (text.html && adaptsForeignColors_ && adaptedDark_) {
        remapForeignColors(*document_);
    }
    if (text.html) {
        // Comes after the remap, which could otherwise lighten the accent as if it were a colour
        // from the HTML.
        tintLinks(*document_, Theme::accent.current());
    }
    // The formatting edits above count as modifications of the document.
    document_->setModified(false);
}

void TextPreview::applyColors() {
    QPalette palette = view_->palette();
    palette.setColor(QPalette::Text, Theme::textPrimary.current());
    // With automatic background filling off, this lets the surface behind the view show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, Theme::accentSoft.current());
    palette.setColor(QPalette::HighlightedText, Theme::textPrimary.current());
    palette.setColor(QPalette::Link, Theme::accent.current());
    view_->setPalette(palette);
    view_->viewport()->update();
}

} // namespace orvel
