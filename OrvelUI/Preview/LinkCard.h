#pragma once

#include "OrvelCore/Model/ClipHeader.h"

#include <QScrollArea>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

namespace orvel {

class AssetStore;
class AsyncThumbnail;

// A link shown from its stored link-preview data: the page image, favicon and host, the title,
// the description, the full address and a button that opens it. Nothing here reaches the
// network: the pictures are files the enrichment worker stored.
class LinkCard final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int padding = 28;
    static constexpr int maxColumnWidth = 680;
    static constexpr int imageHeight = 260;
    static constexpr int imagePixels = 1600;
    static constexpr int faviconSide = 18;
    static constexpr int faviconPixels = 64;

    // `assets`: nullptr shows no pictures. Not owned. `open` runs once per click of the button.
    LinkCard(const ClipHeader& clip, QUrl url, const AssetStore* assets, std::function<void()> open,
             QWidget* parent = nullptr);

    // The URL's host as it holds it (percent-encoded), or the whole address without a host.
    static QString hostText(const QUrl& url);

    QLabel* hostLabel() const { return host_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QLabel* urlLabel() const { return url_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* openButton() const { return open_; }
    AsyncThumbnail* pageImage() const { return image_; }
    AsyncThumbnail* favicon() const { return favicon_; }

private:
    QLabel* host_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* url_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* open_ = nullptr;
    AsyncThumbnail* image_ = nullptr;
    AsyncThumbnail* favicon_ = nullptr;
};

} // namespace orvel
