#include "OrvelUI/Preview/Hosted/ModuleViews.h"

#include "OrvelUI/Shared/Tr.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace orvel::hosted {
namespace {

using ui::Tr;

// Decides every navigation of the preview's page.
class GuardedPage final : public QWebEnginePage {
public:
    GuardedPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> openLink)
        : QWebEnginePage(profile, parent), openLink_(std::move(openLink)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            // Out to the user's browser or mail program, later on the main thread, so the
            // engine gets its answer at once; the page stays where it is.
            QTimer::singleShot(0, [open = openLink_, url] {
                if (open) {
                    open(url);
                }
            });
            return false;
        }
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            return true;
        }
        // Frames may show about:blank and inline documents; the page itself may not leave the web.
        return !isMainFrame && (scheme == QLatin1String("about") || scheme == QLatin1String("data"));
    }

private:
    std::function<void(const QUrl&)> openLink_;
};

class WebPageView final : public QWidget, public HostedWebPage {
public:
    WebPageView(QWidget* parent, Hooks hooks) : QWidget(parent), hooks_(std::move(hooks)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setFocusPolicy(Qt::NoFocus);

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
        auto* page = new GuardedPage(profile_, view_, hooks_.openLink);
        page->setBackgroundColor(Qt::transparent);
        view_->setPage(page);
        view_->setFocusPolicy(Qt::NoFocus);
        view_->setAccessibleName(Tr::tr("Web page"));
        layout->addWidget(view_);

        view_->installEventFilter(this);
        connect(view_, &QWebEngineView::loadStarted, this, [this] {
            refuseFocus();
            if (hooks_.loading) {
                hooks_.loading(true);
            }
        });
        connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (hooks_.loading) {
                hooks_.loading(false);
            }
            timeout_->stop();
            refuseFocus();
            if (ok && hooks_.title) {
                hooks_.title(pageTitle());
            }
        });
        timeout_ = new QTimer(this);
        timeout_->setSingleShot(true);
        timeout_->setInterval(timeoutSeconds * 1000);
        // Stopping ends the load as failed: loading off, no title.
        connect(timeout_, &QTimer::timeout, view_, &QWebEngineView::stop);
    }

    ~WebPageView() override {
        view_->stop();
        // The page must go before the profile it was made with.
        delete view_;
        view_ = nullptr;
    }

    QWidget* widget() override { return this; }
    QWebEngineView* webView() override { return view_; }

    void load(const QUrl& url) override {
        view_->load(url);
        timeout_->start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::ChildPolished) {
            refuseFocus();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void refuseFocus() {
        // The engine draws into a child widget of its own that asks for focus when it appears.
        for (QWidget* child : view_->findChildren<QWidget*>()) {
            child->setFocusPolicy(Qt::NoFocus);
            if (child->hasFocus()) {
                child->clearFocus();
            }
        }
    }

    std::optional<QString> pageTitle() const {
        const QString title = view_->title();
        // Without a title of its own the engine reports the address, with or without its scheme.
        const QUrl url = view_->url();
        if (title == url.toString() || title == url.toString(QUrl::RemoveScheme).mid(2)) {
            return std::nullopt;
        }
        return title;
    }

    Hooks hooks_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QTimer* timeout_ = nullptr;
};

} // namespace

HostedWebPage* makeWebPage(QWidget* parent, HostedWebPage::Hooks hooks) {
    return new WebPageView(parent, std::move(hooks));
}

} // namespace orvel::hosted
