#pragma once

#include "OrvelUI/Preview/Hosted/HostedWebPage.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QWebEngineView;

namespace orvel {

// A link item as the live page: a throw-away browser with its own off-the-record profile
// (nothing on disk, nothing shared with another preview), no media until the user starts it,
// never taking the keyboard focus. A clicked link goes to LinkOpener (http, https and mailto
// only) instead of being followed; the page itself may only load http and https.
// The browser engine, in tavra-hosted-views.so, starts only when the first page is set.
class WebPagePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int timeoutSeconds = HostedWebPage::timeoutSeconds;

    using TitleHandler = std::function<void(std::optional<QString>)>;
    using LoadingHandler = std::function<void(bool)>;

    explicit WebPagePreview(QWidget* parent = nullptr);
    ~WebPagePreview() override;

    // Loads `url` unless it is the page this preview last loaded (in-page navigation keeps the
    // first URL), so a re-render keeps scroll position and history. The handlers are replaced
    // each time: the newest ones are called. Without the module the preview stays empty.
    void setInput(const QUrl& url, TitleHandler onTitle, LoadingHandler onLoading);
    const std::optional<QUrl>& loadedUrl() const { return loaded_; }

    // nullptr until the first setInput().
    QWebEngineView* webView() const { return page_ != nullptr ? page_->webView() : nullptr; }

    // The browser engine's sandbox cannot start as root; call before the engine starts.
    static void prepareEngineEnvironment();

private:
    HostedWebPage* page_ = nullptr;
    std::optional<QUrl> loaded_;
    TitleHandler onTitle_;
    LoadingHandler onLoading_;
};

} // namespace orvel
