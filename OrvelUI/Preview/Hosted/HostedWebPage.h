#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWebEngineView;
class QWidget;

namespace orvel {

// The live web page as tavra-hosted-views.so builds it: a throw-away browser with its own
// off-the-record profile, no media until the user starts it, never taking the keyboard focus.
// The page may only load http and https; a clicked link goes to `openLink` instead.
// Shared by the program and the module: plain values and callbacks only.
class HostedWebPage {
public:
    static constexpr int timeoutSeconds = 60;

    // Called on the main thread.
    struct Hooks {
        // A link the user clicked; the page stays where it is.
        std::function<void(const QUrl&)> openLink;
        std::function<void(bool)> loading;
        // After a load that succeeded: the page's own title, nothing when it has none.
        std::function<void(std::optional<QString>)> title;
    };

    virtual ~HostedWebPage() = default;

    // The view's widget, owned by the parent it was made with.
    virtual QWidget* widget() = 0;
    virtual QWebEngineView* webView() = 0;
    // Loads `url`, giving up after timeoutSeconds.
    virtual void load(const QUrl& url) = 0;
};

} // namespace orvel
