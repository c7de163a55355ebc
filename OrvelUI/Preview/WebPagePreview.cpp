/*
 * Shows a web page in a view that is made only when the first address arrives, then reused for
 * later ones. The page's callbacks look up onTitle_ and onLoading_ when they fire, so setInput()
 * can replace the handlers without making the page again.
 */
#include "OrvelUI/Preview/WebPagePreview.h"

#include "OrvelUI/Preview/HostedViewsModule.h"
#include "OrvelUI/Preview/Hosted/HostedViews.h"
#include "OrvelUI/Shared/LinkOpener.h"

#include <QVBoxLayout>

#include <unistd.h>

namespace orvel {

WebPagePreview::WebPagePreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
}

// The page, a child widget, goes with this one.
WebPagePreview::~WebPagePreview() = default;

void WebPagePreview::prepareEngineEnvironment() {
    // Chromium refuses to start as root with its sandbox on. A value already in the environment is
    // kept.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void WebPagePreview::setInput(const QUrl& url, TitleHandler onTitle, LoadingHandler onLoading) {
    onTitle_ = std::move(onTitle);
    onLoading_ = std::move(onLoading);
    // The new handlers are in place by now, so a repeated address updates them without a reload.
    if (loaded_ == url) {
        return;
    }
    if (page_ == nullptr) {
        const HostedViews* views = HostedViewsModule::views();
        if (views == nullptr) {
            // loaded_ is left unchanged, so a later call with this address tries again.
            return;
        }
        // The engine reads its environment when it starts, so this precedes the first page.
        prepareEngineEnvironment();
        page_ = views->makeWebPage(
            this, {.openLink = [](const QUrl& link) { LinkOpener::current().open(link); },
                   .loading =
                       [this](bool on) {
                           if (onLoading_) {
                               onLoading_(on);
                           }
                       },
                   .title =
                       [this](std::optional<QString> title) {
                           if (onTitle_) {
                               onTitle_(std::move(title));
                           }
                       }});
        layout()->addWidget(page_->widget());
    }
    loaded_ = url;
    page_->load(url);
}

} // namespace orvel
