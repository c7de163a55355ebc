/*
 * Shows one clip in a frame of header, content area and footer. reload() queues the read:
 * readFacts() collects what the library and the disk say, choose() picks a Content from those
 * facts alone, and showContent() swaps in the widget that makeContentView() builds for it. The
 * link and image modes change the view of the same content without a new read. A locked clip needs
 * both unlocked_ and an open lock window before its items are read, and awaitingUnlock_ bridges
 * the time until that window opens.
 */
#include "OrvelUI/Preview/PreviewDocument.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Detection/JWTDecoder.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Text/TextTransform.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Panel/CodePane.h"
#include "OrvelUI/Preview/ColorPreview.h"
#include "OrvelUI/Preview/EmailCard.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/FileCard.h"
#include "OrvelUI/Preview/FileListPreview.h"
#include "OrvelUI/Preview/HostedViewsModule.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/LinkCard.h"
#include "OrvelUI/Preview/LockedCard.h"
#include "OrvelUI/Preview/PDFPreview.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Preview/PreviewFrameFooter.h"
#include "OrvelUI/Preview/PreviewFrameHeader.h"
#include "OrvelUI/Preview/TextPreview.h"
#include "OrvelUI/Preview/VideoPreview.h"
#include "OrvelUI/Preview/WebPagePreview.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace orvel {

namespace {

using ui::Tr;

using Case = PreviewDocument::Content::Case;

// A line one pixel high. Its colour is looked up while painting, so a change of appearance needs
// just a repaint.
class Hairline final : public QWidget {
public:
    explicit Hairline(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline.current()); }
};

// The content area's ground: the surface at 55 %.
class ContentArea final : public QWidget {
public:
    explicit ContentArea(QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(0, 0);
        connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A copy of the theme's colour, so lowering its alpha leaves the theme itself unchanged.
        QColor ground = Theme::surface.current();
        ground.setAlphaF(0.55f);
        QPainter(this).fillRect(rect(), ground);
    }
};

// A small indeterminate spinner: a turning arc.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        // One turn takes 900 ms and repeats without end. 0 and 360 degrees draw the same arc, so
        // the restart does not show.
        turn_.setStartValue(0.0);
        turn_.setEndValue(360.0);
        turn_.setDuration(900);
        turn_.setLoopCount(-1);
        connect(&turn_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        turn_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A ring of 16 by 16 in the middle of the widget, whatever the widget's size.
        const QRectF ring(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
        painter.setPen(QPen(Theme::textTertiary.current(), 2, Qt::SolidLine, Qt::RoundCap));
        // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock. The
        // negative start makes the arc turn clockwise: at 90 degrees it is -1440. The span of 270
        // * 16 leaves a quarter of the ring open.
        painter.drawArc(ring, static_cast<int>(-turn_.currentValue().toDouble() * 16), 270 * 16);
    }

private:
    QVariantAnimation turn_;
};

// Why nothing can be shown: a symbol, a title and the reason.
class MissingView final : public QWidget {
public:
    MissingView(const QString& message, QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(8);
        column->addStretch(1);
        column->addWidget(PreviewCardStyle::symbol("questionmark.folder", 30, Theme::textTertiary, this), 0,
                          Qt::AlignHCenter);
        column->addWidget(PreviewCardStyle::label(Tr::tr("Can\u2019t preview this"),
                                                  Fonts::system(15, QFont::DemiBold), Theme::textPrimary,
                                                  this),
                          0, Qt::AlignHCenter);
        QLabel* reason = PreviewCardStyle::label(message, Fonts::system(12.5), Theme::textSecondary, this);
        // The message can contain a file path; as plain text, a name with angle brackets is not
        // taken for markup.
        reason->setTextFormat(Qt::PlainText);
        reason->setAlignment(Qt::AlignHCenter);
        reason->setWordWrap(true);
        // A box layout does not ask a wrapping label for its height at a width: set it here.
        reason->setFixedWidth(420);
        // Depends on the text, font and word wrap set above, so it comes after them and would not
        // follow a later change.
        reason->setFixedHeight(reason->heightForWidth(420));
        column->addWidget(reason, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
};

// The live page, with a thin progress bar over its top edge while it loads.
class PageView final : public QWidget {
public:
    // There is no layout because the bar lies over the page, not beside it; resizeEvent() places
    // both by hand.
    explicit PageView(QWidget* parent) : QWidget(parent) {
        page_ = new WebPagePreview(this);
        bar_ = new QProgressBar(this);
        // A range from 0 to 0 puts the bar into its busy state, which needs no percentage.
        bar_->setRange(0, 0);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(2);
        bar_->hide();
        // Runs once now and again after a change of appearance. bar_ is the context of the
        // connection, so the closure is not called once the bar is gone.
        const auto tint = [this] {
            QPalette palette = bar_->palette();
            palette.setColor(QPalette::Highlight, Theme::accent.current());
            bar_->setPalette(palette);
        };
        tint();
        connect(&Appearance::current(), &Appearance::changed, bar_, tint);
    }
    WebPagePreview* page() const { return page_; }
    void setLoading(bool loading) {
        bar_->setVisible(loading);
        bar_->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        page_->setGeometry(rect());
        bar_->setGeometry(0, 0, width(), 2);
    }

private:
    WebPagePreview* page_;
    QProgressBar* bar_;
};

// The date as "Dec 16, 2026, 3:53 PM" in the user's locale and time zone.
QString lastUseText(Date date) {
    // The factory hands over ownership and may return null, for which the text is empty.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format) {
        return {};
    }
    // adoptTimeZone() takes ownership of the zone, so it must not be deleted here. ICU answers an
    // unknown zone ID with a zone that behaves like GMT, not with null.
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(Calendar::current().timeZoneID())));
    icu::UnicodeString text;
    // ICU dates count milliseconds since 1970, so 1.5 seconds become 1500.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return QString::fromStdString(out);
}

// "1:02:05" from an hour on, "2:05" below.
QString durationFacts(double seconds) {
    if (seconds < 3600) {
        return QString::fromStdString(durationText(seconds));
    }
    // For 3725 seconds: 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5. Minutes and seconds are
    // padded to two digits, the hours are not.
    const auto total = static_cast<std::int64_t>(std::llround(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(total / 3600)
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Schemes are case-insensitive, so "HTTPS" counts as well; an empty scheme does not.
bool isWebScheme(const QString& scheme) {
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Lower case and without the dot, because choose() compares a lowercased suffix with them. Audio
// files are in the list too and so take the same Case::video as films.
const QStringList& PreviewDocument::mediaExtensions() {
    static const QStringList extensions{"mov", "mp4", "m4v", "mp3", "m4a", "wav", "aiff", "aac"};
    return extensions;
}

PreviewDocument::PreviewDocument(ClipHeader clip, ClipLibrary& library, LockService* locker, PreviewActions actions,
                                 Options options, QWidget* parent)
    : QWidget(parent), clip_(std::move(clip)), library_(library), locker_(locker), actions_(std::move(actions)),
      options_(options) {
    setAccessibleName(Tr::tr("Preview"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The header gets the members, not the parameters, which have been moved from by now.
    header_ = new PreviewFrameHeader(clip_, &library_.assets(), actions_, [this] { revealFile(); }, this);
    stack->addWidget(header_);
    stack->addWidget(new Hairline(this));
    contentArea_ = new ContentArea(this);
    stack->addWidget(contentArea_, 1);
    stack->addWidget(new Hairline(this));
    footer_ = new PreviewFrameFooter(actions_, this);
    stack->addWidget(footer_);

    // Without a lock service windowOpen() stays false, so a locked clip keeps its card.
    if (locker_) {
        // An unlock may finish long after the button was pressed (a slow password entry): the
        // content appears whenever the window opens while this document waits for it.
        connect(locker_, &LockService::windowChanged, this, [this] {
            // The waiting flag keeps a window that was opened for something else from revealing an
            // item nobody asked for here.
            if (awaitingUnlock_ && windowOpen()) {
                setUnlocked(true);
            }
        });
    }
    // Header, content area and footer must exist by now, since showContent() and refreshFrame()
    // use all three. This shows the initial content at once; reload() replaces it on a later turn.
    showContent();
    reload();
}

PreviewDocument::PreviewDocument(ClipHeader clip, ClipLibrary& library, LockService* locker, PreviewActions actions,
                                 QWidget* parent)
    : PreviewDocument(std::move(clip), library, locker, std::move(actions), Options{}, parent) {}

PreviewDocument::~PreviewDocument() = default;

bool PreviewDocument::windowOpen() const { return locker_ && locker_->isUnlocked(); }

// A clock in the options replaces the system's. readFacts() stores this time, and the expiry of a
// token is judged by it.
Date PreviewDocument::now() const { return (options_.clock ? *options_.clock : Clock::system()).now(); }

// Returns before anything is read: content_ and the view stay as they are until the queued call
// runs, and two calls in a row read twice.
void PreviewDocument::reload() {
    // Read on the next turn, so the spinner is up first and a document dropped at once reads nothing.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Has to come before the link mode is chosen, because offersPageMode() looks at the
            // kind and URL of content_.
            content_ = load();
            // Links open on their card unless link previews are on, and only web pages have a
            // live page at all: walking the history never loads a site by itself otherwise.
            linkMode_ = options_.linkPreviews && offersPageMode() ? LinkMode::page : LinkMode::card;
            // A new read goes back to the picture, even if the recognized text was on show before.
            imageMode_ = ImageMode::image;
            showContent();
        },
        Qt::QueuedConnection);
}

void PreviewDocument::setUnlocked(bool unlocked) {
    // Cleared before the early return, so that path ends the wait too.
    awaitingUnlock_ = false;
    // Read again also when it was unlocked before: the window may have closed in between and
    // left the card up.
    if (unlocked == unlocked_ && !(unlocked && content_.kind == Content::Case::locked)) {
        return;
    }
    // This alone reveals nothing: readFacts() also asks whether the window is open, and with it
    // closed the reload ends at the locked card again.
    unlocked_ = unlocked;
    reload();
}

void PreviewDocument::beginUnlock() {
    if (actions_.unlock) {
        actions_.unlock();
    }
    // awaitingUnlock_ is not set yet while the action runs, so the windowChanged handler ignores a
    // window that opens within that call. This test catches that case, and also a window that was
    // open all along.
    if (windowOpen()) {
        setUnlocked(true);
        return;
    }
    awaitingUnlock_ = true;
}

namespace {

// Keeps the order of the items and leaves out those whose file URL is absent, does not parse or
// has another scheme. The size of the result therefore counts usable paths, not items.
std::vector<QString> filesOf(const std::vector<ClipItem>& items) {
    std::vector<QString> files;
    for (const ClipItem& item : items) {
        const auto data = item.dataFor(PasteboardTypes::fileURL);
        if (!data) {
            continue;
        }
        const auto url = Url::parse(asText(*data));
        if (url && url->isFileUrl()) {
            files.push_back(QString::fromStdString(url->filePath()));
        }
    }
    return files;
}

// Goes on past items without text: a picture followed by a text item gives the text of the second.
std::optional<std::string> firstPlainText(const std::vector<ClipItem>& items) {
    for (const ClipItem& item : items) {
        if (auto text = ClipLibrary::plainText(item)) {
            return text;
        }
    }
    return std::nullopt;
}

// Looks at the first item alone, unlike firstPlainText(). Its representations are tried in their
// stored order; the order of imageTypes does not matter.
std::optional<QByteArray> firstImage(const std::vector<ClipItem>& items) {
    if (items.empty()) {
        return std::nullopt;
    }
    for (const ClipRepresentation& representation : items.front().representations) {
        if (std::ranges::find(PasteboardTypes::imageTypes, representation.type) != PasteboardTypes::imageTypes.end()) {
            // This constructor copies the bytes, so the result outlives the items.
            // lockedImageData() relies on that, as it passes a temporary vector.
            return QByteArray(reinterpret_cast<const char*>(representation.data.data()),
                              static_cast<qsizetype>(representation.data.size()));
        }
    }
    return std::nullopt;
}

PreviewDocument::Content imageFromAsset(const PreviewDocument::Facts& facts) {
    PreviewDocument::Content content;
    // Empty also when the clip names an asset but the store gave no path for it.
    if (!facts.previewAssetFile) {
        content.kind = Case::missing;
        content.message = Tr::tr("No image data");
        return content;
    }
    content.kind = Case::image;
    content.image = ImageSource::file(*facts.previewAssetFile);
    content.recognizedText = facts.recognizedText;
    return content;
}

// The end of choose() for whatever no other case took. The text comes from the items, else from
// the stored preview text, else from the clip's title.
PreviewDocument::Content textContent(const PreviewDocument::Facts& facts) {
    const ClipHeader& clip = facts.clip;
    PreviewDocument::Content content;
    std::optional<std::string> found = firstPlainText(facts.items);
    if (!found) {
        found = facts.previewText;
    }
    std::string text = found.value_or(clip.title);
    const auto subkind = clip.metadata.textSubkind;
    const auto& language = clip.metadata.codeLanguage;
    const bool isJWT = subkind == TextSubkind::jwt;
    const bool isJSON = subkind == TextSubkind::json;

    if (isJWT) {
        // A token that does not decode keeps its text as copied, but is still shown as code under
        // the name JWT.
        if (const auto token = JWTDecoder::decode(text, facts.now)) {
            const QString decoded = token->isExpired ? Tr::tr("// Header\n%1\n\n// Payload (expired)\n%2")
                                                     : Tr::tr("// Header\n%1\n\n// Payload\n%2");
            // arg() with two strings fills both places in one pass. Two chained calls would also
            // replace a "%2" that happens to stand inside the token's header.
            text = decoded.arg(QString::fromStdString(token->header), QString::fromStdString(token->payload))
                       .toStdString();
        }
    }
    if (isJWT || clip.kind == ClipKind::code || isJSON) {
        if ((language && *language == "json") || isJSON) {
            // When the transform gives no result, the text stays as it was.
            if (auto pretty = TextTransform::apply(TextTransform::Transform::jsonPretty, text)) {
                text = std::move(*pretty);
            }
        }
        // The decoded parts of a token are JSON, so they are coloured as such while the language
        // shown is JWT. A clip with no recorded language falls back to "code".
        const std::string highlightLanguage = isJWT ? "json" : language ? *language : "code";
        content.kind = Case::code;
        content.highlight = SyntaxHighlighter::highlight(text, highlightLanguage);
        content.language = isJWT ? "JWT" : highlightLanguage;
        // Moved last, because the highlighter above still reads the text. raw thus holds the
        // decoded or reformatted text, not the copied one.
        content.raw = std::move(text);
        return content;
    }
    if (clip.metadata.isRichText.value_or(false) && !facts.items.empty()) {
        // Copied HTML, shown through a document that loads nothing. There is no RTF reader on
        // this desktop, so an item with RTF alone falls to its plain text.
        if (const auto html = facts.items.front().dataFor(PasteboardTypes::html)) {
            // Takes the default attributes from an empty plain text, then swaps in the HTML source
            // and marks it as such. The length is passed along because the bytes need not end in a
            // zero.
            AttributedText rich = TextPreview::plainAttributed({}, false, 13.5);
            rich.text = QString::fromUtf8(reinterpret_cast<const char*>(html->data()), static_cast<qsizetype>(html->size()));
            rich.html = true;
            rich.lineSpacing = 0;
            content.kind = Case::text;
            content.text = std::move(rich);
            content.rich = true;
            return content;
        }
    }
    content.kind = Case::text;
    content.text = TextPreview::plainAttributed(QString::fromStdString(text), false, 13.5);
    return content;
}

} // namespace

PreviewDocument::Facts PreviewDocument::readFacts() const {
    Facts facts;
    facts.clip = clip_;
    facts.now = now();
    // Returns before the library is asked for anything, so neither the items nor the real title of
    // a locked clip are read. An earlier unlock does not count once the window has closed.
    if (clip_.isLocked && !(unlocked_ && windowOpen())) {
        facts.locked = true;
        return facts;
    }
    facts.items = library_.items(clip_.id);
    // Two files or more show as a list, without a look at the disk.
    std::vector<QString> paths = filesOf(facts.items);
    if (paths.size() >= 2) {
        paths.clear();
    }
    if (clip_.metadata.firstFilePath) {
        // With a single file the same path may now be in the list twice. choose() just looks paths
        // up in the result, so duplicates change nothing.
        paths.push_back(QString::fromStdString(*clip_.metadata.firstFilePath));
    }
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) {
            facts.existingFiles.push_back(path);
        }
    }
    if (clip_.previewAsset) {
        // If the store has no path for the asset, the fact stays empty and imageFromAsset()
        // reports that there is no image data.
        if (const auto file = library_.assets().path(*clip_.previewAsset)) {
            facts.previewAssetFile = QString::fromStdString(file->string());
        }
    }
    if (clip_.kind == ClipKind::image || clip_.kind == ClipKind::screenshot) {
        if (const auto text = library_.recognizedText(clip_.id)) {
            facts.recognizedText = QString::fromStdString(*text);
        }
    }
    if (clip_.isLocked) {
        facts.unlockedTitle = library_.unlockedTitle(clip_.id);
    }
    // Asked for just when the items hold no plain text, the one case in which textContent() looks
    // at it.
    if (!firstPlainText(facts.items)) {
        facts.previewText = library_.previewText(clip_.id);
    }
    return facts;
}

// The order of the tests decides: lock, several files, one file, then the clip's kind. An image
// clip that carries two file URLs therefore shows as a list.
PreviewDocument::Content PreviewDocument::choose(const Facts& facts) {
    const ClipHeader& clip = facts.clip;
    Content content;
    if (facts.locked) {
        content.kind = Case::locked;
        return content;
    }
    std::vector<QString> files = filesOf(facts.items);
    if (files.size() >= 2) {
        content.kind = Case::files;
        content.paths = std::move(files);
        return content;
    }

    std::optional<QString> path;
    // The recorded path wins over the one in the items: with B recorded and A in the single item,
    // B is shown.
    if (clip.metadata.firstFilePath) {
        path = QString::fromStdString(*clip.metadata.firstFilePath);
    } else if (files.size() == 1) {
        path = files.front();
    }
    if (path) {
        // Compares the strings exactly. That works because readFacts() builds its list from the
        // same two sources in the same way.
        if (std::ranges::find(facts.existingFiles, *path) != facts.existingFiles.end()) {
            // suffix() is what follows the last dot, so "talk.final.MP4" gives "mp4".
            const QString extension = QFileInfo(*path).suffix().toLower();
            // The extension is tested before the kind, so an image clip whose file ends in .pdf
            // opens as a PDF.
            if (mediaExtensions().contains(extension)) {
                content.kind = Case::video;
            } else if (extension == QLatin1String("pdf")) {
                content.kind = Case::pdf;
            } else if (clip.kind == ClipKind::image || clip.kind == ClipKind::screenshot) {
                content.kind = Case::image;
                content.image = ImageSource::file(*path);
                content.recognizedText = facts.recognizedText;
                return content;
            } else {
                content.kind = Case::file;
            }
            content.path = *path;
            return content;
        }
        // The file is gone, but a stored preview can still be shown, whatever the kind of the
        // clip.
        if (clip.previewAsset) {
            return imageFromAsset(facts);
        }
        content.kind = Case::missing;
        content.message = Tr::tr("The file was moved or deleted:\n%1").arg(*path);
        return content;
    }

    // The text a locked item really holds is its unlocked title; its stored title is masked.
    const auto itemText = [&] { return clip.isLocked ? facts.unlockedTitle.value_or(std::string()) : clip.title; };
    switch (clip.kind) {
    case ClipKind::link: {
        // The copied text itself: a link's title is a display form without its scheme, which
        // would turn http into https and loses hosts that only work with a scheme (localhost).
        const std::optional<std::string> copied = firstPlainText(facts.items);
        std::optional<Url> link;
        if (copied) {
            link = TextDetector::link(*copied);
        }
        // Taken when the items have no text or their text is not a link.
        if (!link) {
            link = TextDetector::link(itemText());
        }
        if (link) {
            content.kind = Case::link;
            // Strict mode makes a malformed address an invalid QUrl instead of repairing it into
            // something that was not copied.
            content.url = QUrl(QString::fromStdString(link->absoluteString()), QUrl::StrictMode);
            return content;
        }
        // Neither source gave a link, so the clip is shown as text.
        break;
    }
    case ClipKind::email:
        content.kind = Case::email;
        content.address = QString::fromStdString(itemText());
        return content;
    case ClipKind::color:
        if (clip.metadata.colorHex) {
            if (const auto color = ColorValue::parseHex(*clip.metadata.colorHex)) {
                content.kind = Case::color;
                content.color = *color;
                return content;
            }
        }
        // A missing or unreadable colour value ends up as text as well.
        break;
    case ClipKind::image:
    case ClipKind::screenshot:
        if (clip.previewAsset) {
            return imageFromAsset(facts);
        }
        // For a locked clip without a preview asset the picture comes from the item bytes that
        // readFacts() has already loaded. Other clips without an asset end at the message below.
        if (clip.isLocked) {
            if (auto bytes = firstImage(facts.items)) {
                content.kind = Case::image;
                content.image = ImageSource::data(std::move(*bytes));
                return content;
            }
        }
        content.kind = Case::missing;
        content.message = Tr::tr("No image data");
        return content;
    case ClipKind::text:
    case ClipKind::code:
    case ClipKind::video:
    case ClipKind::file:
        // A path would have returned above, so a video or file clip that gets here has none and is
        // shown by its text.
        break;
    }
    return textContent(facts);
}

// Reads the library anew on each call and keeps nothing. The result is empty when the first item
// has no image representation.
std::optional<QByteArray> PreviewDocument::lockedImageData() const {
    return firstImage(library_.items(clip_.id));
}

bool PreviewDocument::offersPageMode() const {
    return content_.kind == Case::link && isWebScheme(content_.url.scheme());
}

void PreviewDocument::setLinkMode(LinkMode mode) {
    // Page mode is refused for a link that has no web page. The same mode again changes nothing,
    // since showContent() would build a new view and load the page a second time.
    if (mode == linkMode_ || (mode == LinkMode::page && !offersPageMode())) {
        return;
    }
    linkMode_ = mode;
    showContent();
}

void PreviewDocument::setImageMode(ImageMode mode) {
    if (mode == imageMode_) {
        return;
    }
    imageMode_ = mode;
    showContent();
}

// The lock is tested first, so a stored link title cannot appear for a locked clip. Otherwise the
// live page's title counts in page mode, then the stored link title, then the clip's own; empty
// ones are passed over.
QString PreviewDocument::title() const {
    if (clip_.isLocked) {
        if (unlocked_) {
            if (const auto title = library_.unlockedTitle(clip_.id)) {
                return QString::fromStdString(*title);
            }
        }
        return lockedTitle();
    }
    if (content_.kind == Case::link && linkMode_ == LinkMode::page && pageTitle_ && !pageTitle_->isEmpty()) {
        return *pageTitle_;
    }
    if (clip_.metadata.linkTitle && !clip_.metadata.linkTitle->empty()) {
        return QString::fromStdString(*clip_.metadata.linkTitle);
    }
    return QString::fromStdString(clip_.title);
}

QStringList PreviewDocument::facts() const {
    QStringList facts;
    const ClipMetadata& metadata = clip_.metadata;
    const QLocale locale;
    if (clip_.kind == ClipKind::text || clip_.kind == ClipKind::code) {
        facts << (clip_.kind == ClipKind::text ? Tr::tr("Text") : Tr::tr("Code"));
    } else {
        // The orvel:: is needed, as the member title() hides the free function here. Cutting the
        // last letter turns a plural such as "Links" into "Link"; text and code have their own
        // words above.
        const QString plural = toQString(orvel::title(clip_.kind));
        facts << plural.left(plural.size() - 1);
    }
    // The source's host comes first; the application's name stands in when there is no host.
    if (clip_.source.url && clip_.source.url->host()) {
        facts << QString::fromStdString(*clip_.source.url->host());
    } else if (clip_.source.appName && !clip_.source.appName->empty()) {
        facts << QString::fromStdString(*clip_.source.appName);
    }
    facts << lastUseText(clip_.lastUsedAt);
    if (metadata.pixelWidth && metadata.pixelHeight) {
        facts << QStringLiteral("%1 \u00D7 %2").arg(*metadata.pixelWidth).arg(*metadata.pixelHeight);
    }
    if (metadata.durationSeconds) {
        facts << durationFacts(*metadata.durationSeconds);
    }
    if (metadata.pageCount) {
        facts << Tr::tr("%n page(s)", nullptr, static_cast<int>(*metadata.pageCount));
    }
    // The size of the file wins over the stored byte size, which stands in for pictures alone. A
    // size of zero is left out.
    if (metadata.fileSize && *metadata.fileSize > 0) {
        facts << QString::fromStdString(byteCountText(*metadata.fileSize));
    } else if ((clip_.kind == ClipKind::image || clip_.kind == ClipKind::screenshot) && clip_.byteSize > 0) {
        facts << QString::fromStdString(byteCountText(clip_.byteSize));
    }
    // A locked clip gets no word or line count, not even after an unlock, because isLocked
    // describes the clip and not the window.
    if ((clip_.kind == ClipKind::text || clip_.kind == ClipKind::code) && metadata.wordCount && !clip_.isLocked) {
        // The count goes in twice: as a number to pick the plural form, and as text with the
        // locale's grouping, so 12345 reads "12,345" in English.
        facts << Tr::tr("%1 word(s)", nullptr, static_cast<int>(*metadata.wordCount))
                     .arg(locale.toString(static_cast<qlonglong>(*metadata.wordCount)));
        if (metadata.lineCount && *metadata.lineCount >= 2) {
            facts << Tr::tr("%1 line(s)", nullptr, static_cast<int>(*metadata.lineCount))
                         .arg(locale.toString(static_cast<qlonglong>(*metadata.lineCount)));
        }
    }
    // The general value "code" names no language, so it is left out.
    if (metadata.codeLanguage && *metadata.codeLanguage != "code") {
        facts << QString::fromStdString(SyntaxHighlighter::languageDisplayName(*metadata.codeLanguage));
    }
    return facts;
}

// Asks the disk on each call, so the answer can change between two refreshes. It looks at the
// recorded path, not at file URLs inside the items.
bool PreviewDocument::hasFile() const {
    return clip_.metadata.firstFilePath && QFileInfo::exists(QString::fromStdString(*clip_.metadata.firstFilePath));
}

bool PreviewDocument::canOpen() const {
    // A file that was moved or deleted opens nothing and shows nothing in its folder.
    if (hasFile() || clip_.kind == ClipKind::link || clip_.kind == ClipKind::email) {
        return true;
    }
    // Open jumps back to a source page only over the web; any other scheme would do nothing.
    return clip_.source.url && isWebScheme(QString::fromStdString(clip_.source.url->scheme()));
}

// Tests the cases in the order of canOpen(), so text and action agree. The last text is also
// returned when nothing can be opened; refreshFrame() passes both to the header together.
QString PreviewDocument::openHelp() const {
    const QString keys = PreviewCardStyle::keys("o");
    if (hasFile()) {
        return Tr::tr("Open (%1)").arg(keys);
    }
    if (clip_.kind == ClipKind::link) {
        return Tr::tr("Open in browser (%1)").arg(keys);
    }
    if (clip_.kind == ClipKind::email) {
        return Tr::tr("New email (%1)").arg(keys);
    }
    return Tr::tr("Jump back to the page it came from (%1)").arg(keys);
}

void PreviewDocument::revealFile() {
    // The item this preview shows, whatever else is selected in the owner's list.
    if (!hasFile()) {
        // Asked again at the click, since the file may have gone after the button was shown.
        return;
    }
    // A fallback for options without file actions. It must live until the end of the call, because
    // files may refer to it.
    DesktopFileActions desktop;
    FileActions& files = options_.fileActions ? *options_.fileActions : desktop;
    files.showInFolder(QString::fromStdString(*clip_.metadata.firstFilePath));
}

void PreviewDocument::refreshFrame() {
    header_->setTitle(title());
    header_->setFacts(facts());
    if (offersPageMode()) {
        // The index follows the order of the list, page 0 and card 1, here and in the callback;
        // reordering the names means changing both.
        header_->setPicker(QStringList{Tr::tr("Page"), Tr::tr("Card")}, linkMode_ == LinkMode::page ? 0 : 1,
                           [self = QPointer(this)](int index) {
                               if (self) {
                                   self->setLinkMode(index == 0 ? LinkMode::page : LinkMode::card);
                               }
                           });
    } else if (content_.kind == Case::image && content_.recognizedText && !content_.recognizedText->isEmpty()) {
        header_->setPicker(QStringList{Tr::tr("Image"), Tr::tr("Text")},
                           imageMode_ == ImageMode::image ? 0 : 1, [self = QPointer(this)](int index) {
                               if (self) {
                                   self->setImageMode(index == 0 ? ImageMode::image : ImageMode::text);
                               }
                           });
    } else {
        // Takes away a picker that earlier content may have left in the header.
        header_->setPicker(std::nullopt, 0, {});
    }
    header_->setRevealShown(hasFile());
    header_->setOpen(canOpen(), openHelp());
    // Stays hidden for a locked clip even while its content is on show.
    header_->setShareShown(!clip_.isLocked);
    footer_->setZoomHintShown(content_.kind == Case::image);
}

void PreviewDocument::showContent() {
    // Built before the frame is refreshed, because building can set linkMode_ back to the card and
    // the picker has to show that.
    QWidget* view = makeContentView();
    if (contentView_) {
        // A hidden widget takes no room in the layout, so the new view gets the whole area at
        // once. The old one is deleted on a later turn, which lets code of it that is still
        // running finish.
        contentView_->hide();
        contentView_->deleteLater();
    }
    contentView_ = view;
    contentArea_->layout()->addWidget(contentView_);
    refreshFrame();
    // Sent last, so a listener finds the new view in place and the frame up to date.
    emit contentShown();
}

QWidget* PreviewDocument::makeContentView() {
    QWidget* area = contentArea_;
    FileActions* files = options_.fileActions;
    // Shared by the plain file case and by video and PDF, which fall back to it without the hosted
    // module.
    const auto fileCard = [&] {
        auto* view = new FileCard(area, files);
        view->setSource(content_.path);
        return view;
    };
    switch (content_.kind) {
    case Case::text: {
        auto* view = new TextPreview(area);
        view->setInput(content_.text, true, content_.rich);
        return view;
    }
    case Case::code: {
        auto* view = new CodePane(area);
        view->setInput(content_.highlight, content_.language, content_.raw);
        return view;
    }
    case Case::image:
        // Needs the text as well as the mode; without recognized text the picture is shown.
        if (imageMode_ == ImageMode::text && content_.recognizedText) {
            auto* view = new TextPreview(area);
            view->setInput(TextPreview::plainAttributed(*content_.recognizedText, false, 13.5), true, false);
            return view;
        } else {
            auto* view = new ImagePreview(area, options_.recognizer);
            view->setImage(content_.image);
            return view;
        }
    case Case::video: {
        // Without the module that plays it the file shows as any file Tavra cannot render.
        if (HostedViewsModule::views() == nullptr) {
            return fileCard();
        }
        auto* view = new VideoPreview(area);
        view->setSource(content_.path);
        return view;
    }
    case Case::pdf: {
        if (HostedViewsModule::views() == nullptr) {
            return fileCard();
        }
        auto* view = new PDFPreview(area);
        view->setSource(content_.path);
        return view;
    }
    case Case::file:
        return fileCard();
    case Case::files:
        return new FileListPreview(content_.paths, area, files);
    case Case::color:
        return new ColorPreview(*content_.color, area);
    case Case::link:
        if (linkMode_ == LinkMode::page && HostedViewsModule::views() == nullptr) {
            // Changes the member and not just this view, so that refreshFrame() and title() see
            // the card as well.
            linkMode_ = LinkMode::card;
        }
        if (linkMode_ == LinkMode::page) {
            auto* view = new PageView(area);
            // The page view can be replaced while the document lives on, so document and view are
            // guarded separately.
            const QPointer<PreviewDocument> self(this);
            const QPointer<PageView> page(view);
            view->page()->setInput(
                content_.url,
                [self](std::optional<QString> title) {
                    if (self) {
                        // Stored before title() is called, which reads it. It is kept after a
                        // switch to the card, where title() ignores it.
                        self->pageTitle_ = std::move(title);
                        self->header_->setTitle(self->title());
                    }
                },
                [self, page](bool loading) {
                    if (self) {
                        self->pageLoading_ = loading;
                    }
                    if (page) {
                        page->setLoading(loading);
                    }
                });
            return view;
        }
        return new LinkCard(clip_, content_.url, &library_.assets(), actions_.open, area);
    case Case::email:
        return new EmailCard(content_.address, actions_.open, area);
    case Case::missing:
        return new MissingView(content_.message, area);
    case Case::loading:
        return new Spinner(area);
    case Case::locked:
        // The button goes through beginUnlock() and not straight to the action, because the
        // document has to note that it is waiting for the window.
        return new LockedCard(
            [self = QPointer(this)] {
                if (self) {
                    self->beginUnlock();
                }
            },
            area);
    }
    // Keeps the result from being null for a kind that no case handles, since showContent() adds
    // it to the layout unchecked.
    return new QWidget(area);
}

} // namespace orvel
