#pragma once

#include <QWidget>

#include <functional>

namespace orvel {

// The input window over one notch: never takes the keyboard, but notices the pointer entering,
// leaving and clicking. It draws the notch-shaped trigger area in black (invisible over a real
// camera housing); without a compositor it is shaped to it.
class NotchTriggerPanel final : public QWidget {
public:
    explicit NotchTriggerPanel(const QRectF& notch);

    std::function<void()> onEnter;
    std::function<void()> onExit;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// The shelf's window: frameless, above the others, taking the keyboard while open so its search
// field can be typed into. Translucent with a compositor, otherwise cut to the shelf's shape.
class NotchShelfPanel final : public QWidget {
public:
    NotchShelfPanel();

    // After the window lost the keyboard.
    std::function<void()> onResignKey;

    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Takes the keyboard, asking the window manager as a pager would when it is refused.
    void activate();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

} // namespace orvel
