#include "OrvelUI/Preview/WebPagePreview.h"

#include "OrvelUI/Preview/LinkOpener.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <unistd.h>

namespace orvel {

// Decides every navigation of the preview's page.
class WebPagePreview::Page final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            // Out to the user's browser or mail program, later on the main thread, so the
            // engine gets its answer at once; the page stays where it is.
            QTimer::singleShot(0, [url] { LinkOpener::current().open(url); });
            return false;
        }
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            return true;
        }
        // Frames may show about:blank and inline documents; the page itself may not leave the web.
        return !isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data"));
    }
};

WebPagePreview::WebPagePreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
}

WebPagePreview::~WebPagePreview() {
    if (view_ != nullptr) {
        view_->stop();
        // The page must go before the profile it was made with.
        delete view_;
        view_ = nullptr;
    }
}

void WebPagePreview::prepareEngineEnvironment() {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

void WebPagePreview::createView() {
    prepareEngineEnvironment();
    // A profile without a storage name is off the record: cookies, cache and storage in memory.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    view_ = new QWebEngineView(this);
    auto* page = new Page(profile_, view_);
    page->setBackgroundColor(Qt::transparent);
    view_->setPage(page);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setAccessibleName(QStringLiteral("Web page"));
    layout()->addWidget(view_);

    view_->installEventFilter(this);
    connect(view_, &QWebEngineView::loadStarted, this, [this] {
        refuseFocus();
        if (onLoading_) {
            onLoading_(true);
        }
    });
    connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (onLoading_) {
            onLoading_(false);
        }
        timeout_->stop();
        refuseFocus();
        if (ok && onTitle_) {
            onTitle_(pageTitle());
        }
    });
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    timeout_->setInterval(timeoutSeconds * 1000);
    // Stopping ends the load as failed: loading off, no title.
    connect(timeout_, &QTimer::timeout, view_, &QWebEngineView::stop);
}

bool WebPagePreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::ChildPolished) {
        refuseFocus();
    }
    return QWidget::eventFilter(watched, event);
}

void WebPagePreview::refuseFocus() {
    // The engine draws into a child widget of its own that asks for focus when it appears.
    for (QWidget* child : view_->findChildren<QWidget*>()) {
        child->setFocusPolicy(Qt::NoFocus);
        if (child->hasFocus()) {
            child->clearFocus();
        }
    }
}

std::optional<QString> WebPagePreview::pageTitle() const {
    const QString title = view_->title();
    // Without a title of its own the engine reports the address, with or without its scheme.
    const QUrl url = view_->url();
    if (title == url.toString() || title == url.toString(QUrl::RemoveScheme).mid(2)) {
        return std::nullopt;
    }
    return title;
}

void WebPagePreview::setInput(const QUrl& url, TitleHandler onTitle, LoadingHandler onLoading) {
    onTitle_ = std::move(onTitle);
    onLoading_ = std::move(onLoading);
    if (loaded_ == url) {
        return;
    }
    if (view_ == nullptr) {
        createView();
    }
    loaded_ = url;
    view_->load(url);
    timeout_->start();
}

} // namespace orvel
