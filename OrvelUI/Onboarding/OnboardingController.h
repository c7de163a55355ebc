#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace orvel {

class AppServices;
class OnboardingView;

// The first-run window: built and shown once per first run, floating above other windows until
// it first loses the keyboard, and ended by its Finish button, which applies the login choice,
// closes the window, runs `done` and shows the welcome callout at the tray icon. Its close button
// only closes it: nothing is recorded and the next start opens it again. Main thread only.
class OnboardingController final : public QObject {
    Q_OBJECT
public:
    // How long the welcome callout stays after Finish.
    static constexpr double welcomeCalloutSeconds = 12;

    // Starting at login, as Finish reads and changes it.
    struct LoginItem {
        std::function<bool()> isEnabled;
        std::function<void(bool)> set;
    };
    // The desktop's autostart entry.
    static LoginItem desktopLoginItem();

    // `statusItem` is the tray icon the welcome callout points at (none without a tray).
    OnboardingController(AppServices& app, std::function<QSystemTrayIcon*()> statusItem, std::function<void()> done,
                         LoginItem loginItem = desktopLoginItem());
    ~OnboardingController() override;

    // Builds the window on the first call and brings it up on the pointer's screen.
    void show();
    // Ends the first run with the user's login choice.
    void finish(bool openAtLogin);

    QWidget* window() const { return window_.get(); }
    OnboardingView* view() const;
    // Whether the window still floats above the others.
    bool isFloating() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppServices& app_;
    std::function<QSystemTrayIcon*()> statusItem_;
    std::function<void()> done_;
    LoginItem loginItem_;
    std::unique_ptr<QWidget> window_;
    QPointer<OnboardingView> view_;
};

} // namespace orvel
