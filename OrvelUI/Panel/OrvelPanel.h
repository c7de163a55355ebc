#pragma once

#include <QWidget>

#include <functional>

namespace orvel {

// The search panel's window: a frameless 620 x 468 tool window above the others, titled
// "Tavra", that takes the keyboard when shown and is only ever hidden, never destroyed, while
// the application runs. It draws its rounded card (corner radius 20, the theme's window
// background, a hairline border inside) behind the content; without a compositor it is opaque
// and shaped to the card instead.
class OrvelPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 620;
    static constexpr int height = 468;
    static constexpr double cornerRadius = 20;
    static constexpr double borderWidth = 0.5;

    OrvelPanel();

    // Called after the panel lost the keyboard to another window (ours or another
    // application's); nothing is called when it is empty.
    std::function<void()> onResignKey;
    // Called when the panel became the active window.
    std::function<void()> onBecomeKey;

    // The content fills the panel; the panel owns it. A second call replaces the first content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Asks the window manager to make the panel the active window. Qt's own request carries the
    // time of the last input event Qt saw, which a global hot key leaves stale, and window managers
    // then refuse it; a pager's request (source 2) is honoured.
    void activate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sendActivation();

    QWidget* content_ = nullptr;
    // The window manager ignores a request for a window it has not mapped yet: the request is
    // repeated once the window is exposed.
    bool activationPending_ = false;
};

} // namespace orvel
