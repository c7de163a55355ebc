/*
 * Builds a scrollable card for a link, once, in the constructor, from the clip's stored metadata
 * and the URL. The rows are stacked in a column of limited width, and a row whose data is absent
 * is not created, so its accessor returns null. The host stands in for a missing title, and a hint
 * is added when no title was stored at all. Opening the link is left to the callback passed in.
 */
#include "OrvelUI/Preview/LinkCard.h"

#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Preview/PreviewCardStyle.h"
#include "OrvelUI/Shared/AsyncThumbnail.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/Tr.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace orvel {

namespace {

using ui::Tr;

// Gives nullopt without a store or without a stored name; the constructor then leaves out the
// picture's widget altogether.
std::optional<std::filesystem::path> assetFile(const AssetStore* assets, const IndirectOptional<std::string>& name) {
    if (!assets || !name) {
        return std::nullopt;
    }
    return assets->path(*name);
}

} // namespace

// Fully encoded, an international host name appears in its ASCII "xn--" form. A mailto link has no
// host, so its whole address is returned.
QString LinkCard::hostText(const QUrl& url) {
    const QString host = url.host(QUrl::FullyEncoded);
    return host.isEmpty() ? url.toString(QUrl::FullyEncoded) : host;
}

LinkCard::LinkCard(const ClipHeader& clip, QUrl url, const AssetStore* assets, std::function<void()> open,
                   QWidget* parent)
    : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width, so with the horizontal bar off, long text wraps
    // instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(page);
    column->setMaximumWidth(maxColumnWidth);
    centring->addStretch(1);
    // The large stretch factor gives the column nearly all the width until it reaches its maximum;
    // the two outer stretches share the rest. In a page 1000 wide the column takes 680 and leaves
    // 160 on each side.
    centring->addWidget(column, 100);
    centring->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(14);
    const ClipMetadata& metadata = clip.metadata;

    if (const auto file = assetFile(assets, metadata.linkImageAsset)) {
        image_ = new AsyncThumbnail(column);
        image_->setFixedHeight(imageHeight);
        image_->setSource(*file, imagePixels);
        layout->addWidget(image_);
    }

    auto* source = new QHBoxLayout;
    source->setSpacing(8);
    if (const auto file = assetFile(assets, metadata.faviconAsset)) {
        favicon_ = new AsyncThumbnail(column);
        favicon_->setFixedSize(faviconSide, faviconSide);
        favicon_->setSource(*file, faviconPixels);
        source->addWidget(favicon_);
    }
    const QString host = hostText(url);
    host_ = PreviewCardStyle::label(host, Fonts::system(12.5, QFont::DemiBold), Theme::accent, column);
    source->addWidget(host_);
    source->addStretch(1);
    layout->addLayout(source);

    // Three cases: a title with text is shown as it is; an empty one is replaced by the host; an
    // absent one is replaced by the host and also brings up the hint below.
    const bool hasTitle = metadata.linkTitle && !metadata.linkTitle->empty();
    title_ = PreviewCardStyle::label(hasTitle ? QString::fromStdString(*metadata.linkTitle) : host,
                                     Fonts::withDesign(Fonts::system(22, QFont::DemiBold), Fonts::Design::rounded),
                                     Theme::textPrimary, column);
    title_->setWordWrap(true);
    // By default QLabel guesses the format, and a title containing markup would be rendered as
    // rich text. The description and address are set to plain text for the same reason.
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);

    if (metadata.linkDescription) {
        description_ = PreviewCardStyle::label(QString::fromStdString(*metadata.linkDescription),
                                               Fonts::system(14), Theme::textSecondary, column);
        description_->setWordWrap(true);
        description_->setTextFormat(Qt::PlainText);
        layout->addWidget(description_);
    }

    url_ = PreviewCardStyle::label(url.toString(QUrl::FullyEncoded), Fonts::monospaced(12.5), Theme::textSecondary,
                                   column);
    url_->setTextFormat(Qt::PlainText);
    url_->setWordWrap(true);
    // Lets the user select and copy the address by mouse or keyboard.
    url_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(url_);

    open_ = new PrimaryButton(Tr::tr("Open in Browser"), column);
    // The callback is moved into the connection and lives as long as it does. Calling an empty
    // std::function throws, hence the check.
    connect(open_, &QPushButton::clicked, this, [open = std::move(open)] {
        if (open) {
            open();
        }
    });
    layout->addWidget(open_, 0, Qt::AlignLeft);

    // Absent, not merely empty: the enrichment worker has not run (link previews are off).
    if (!metadata.linkTitle) {
        hint_ = PreviewCardStyle::label(
            Tr::tr("Titles, images and icons appear here when link previews are on (Settings \u2192 "
                   "Privacy). The Page view loads the site directly."),
            Fonts::system(11.5), Theme::textTertiary, column);
        hint_->setWordWrap(true);
        layout->addWidget(hint_);
    }
    // Takes up spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // Hands ownership of the page to the scroll area; it comes after the layout is set up, as
    // QScrollArea requires for the content to show.
    setWidget(page);
    // setWidget() fills the page with the palette's window colour; the card lies on the preview's ground.
    page->setAutoFillBackground(false);
}

} // namespace orvel
