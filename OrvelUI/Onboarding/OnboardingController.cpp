/*
 * Drives the first run from building its window to the callout that follows it. show wraps an
 * OnboardingView in a stay-on-top window and hands it two permission probes and a finish callback.
 * The view calls back with the login choice; finish then applies it, closes the window, runs the
 * caller's action and shows the callout, in that order. The window is owned here and survives
 * closing, so a later show brings the same one back.
 */
#include "OrvelUI/Onboarding/OnboardingController.h"

#include "OrvelCapture/PasteboardAccessProvider.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/App/AppServices.h"
#include "OrvelServices/App/LaunchAtLogin.h"
#include "OrvelUI/Onboarding/OnboardingView.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/MenuBarCallout.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/Tr.h"

#include <QEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

namespace orvel {
namespace {

QStringList keyCaps(const Shortcut& shortcut) {
    QStringList caps;
    for (const std::string& part : KeyCodes::displayParts(shortcut.keyCode, shortcut.modifiers)) {
        caps << QString::fromStdString(part);
    }
    return caps;
}

QString shortcutText(const Shortcut& shortcut) {
    return QString::fromStdString(KeyCodes::displayText(shortcut.keyCode, shortcut.modifiers));
}

} // namespace

OnboardingController::LoginItem OnboardingController::desktopLoginItem() {
    return {[] { return LaunchAtLogin::isEnabled(); }, [](bool on) { setLaunchAtLogin(on); }};
}

OnboardingController::OnboardingController(AppServices& app, std::function<QSystemTrayIcon*()> statusItem,
                                           std::function<void()> done, LoginItem loginItem)
    : app_(app), statusItem_(std::move(statusItem)), done_(std::move(done)), loginItem_(std::move(loginItem)) {}

OnboardingController::~OnboardingController() = default;

void OnboardingController::show() {
    if (!window_) {
        PasteService& paste = app_.pasteService();
        // Read once here: the state of the clipboard setting never changes while Tavra runs.
        auto clipboard = std::make_shared<PasteboardAccessProvider>();
        // The view's poll calls both probes again later, so what they hold must outlive this call:
        // the service by reference, the provider through a shared pointer.
        OnboardingView::Permissions permissions{
            [&paste] { return paste.canPostKeys(); },
            [clipboard] { return (*clipboard)(); },
        };
        // CustomizeWindowHint drops the default title bar buttons, so only a title and Close are
        // asked for, with no minimise or maximise.
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
        window_->setWindowTitle(
            ui::Tr::tr("Welcome to %1")
                .arg(QString::fromUtf8(Brand::name.data(), qsizetype(Brand::name.size()))));
        // The shortcut is read once here, so a later change does not reach the key caps of a view
        // already built.
        view_ = new OnboardingView(keyCaps(app_.preferences().shortcut()),
                                   [self = QPointer(this)](bool openAtLogin) {
                                       if (self) {
                                           self->finish(openAtLogin);
                                       }
                                   },
                                   std::move(permissions), OnboardingView::Step::welcome, std::nullopt, window_.get());
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        window_->setFixedSize(OnboardingView::width, OnboardingView::height);
        window_->installEventFilter(this);
    }
    PointerScreen::showOnPointerScreen(*window_);
    // Return reaches the page's default button from wherever the keyboard is in the view.
    if (view_ && window_->focusWidget() == nullptr) {
        view_->setFocus();
    }
}

OnboardingView* OnboardingController::view() const {
    return view_;
}

bool OnboardingController::isFloating() const {
    // Asks the native window and not the widget, since eventFilter clears the hint only there.
    return window_ && window_->windowHandle() != nullptr &&
           window_->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event) {
    // It floats only until it first loses the keyboard (the user went to another window); from
    // then on other windows may cover it. Set on the native window, so the window stays up.
    if (window_ && watched == window_.get() && event->type() == QEvent::WindowDeactivate && isFloating()) {
        window_->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingController::finish(bool openAtLogin) {
    // Writes only on a difference: with the entry already on and the box ticked, nothing is set.
    if (loginItem_.isEnabled && loginItem_.set && loginItem_.isEnabled() != openAtLogin) {
        loginItem_.set(openAtLogin);
    }
    if (window_) {
        // The filter goes first, so losing the keyboard by closing no longer reaches eventFilter.
        // The call can come from a button inside this window, so the window is closed but not
        // destroyed.
        window_->removeEventFilter(this);
        window_->close();
    }
    // The done action releases this controller later, not while this method runs.
    QPointer<QSystemTrayIcon> item = statusItem_ ? statusItem_() : nullptr;
    // Icon and shortcut are fetched before done_ runs; afterwards only locals are used, and the
    // QPointer turns null if done_ deletes the icon.
    const QString shortcut = shortcutText(app_.preferences().shortcut());
    if (done_) {
        done_();
    }
    MenuBarCallout::showWelcome(item, shortcut, welcomeCalloutSeconds);
}

} // namespace orvel
