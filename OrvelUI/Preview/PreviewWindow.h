#pragma once

#include <QWidget>

#include <chrono>
#include <functional>

class QTimer;

namespace orvel {

// The preview's window: a frameless tool window above the others and above the window that
// opened it (it is that window's transient), titled "Tavra Preview". Showing it never takes the
// keyboard; a click into it may. Its edges resize it. It draws nothing itself: the screen it
// hosts paints the card, and without a compositor the window is shaped to that card.
class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 460;
    static constexpr int minimumHeight = 360;
    // A press this close to an edge resizes the window.
    static constexpr int resizeBorder = 6;
    // Within this distance of a corner, a press on an edge resizes both ways.
    static constexpr int cornerReach = 20;
    // A user's resize counts as finished once the window kept its size this long (the window
    // manager runs the resize and tells no one when it ends).
    static constexpr std::chrono::milliseconds resizeSettle{300};
    static constexpr double cornerRadius = 18;

    PreviewWindow();
    ~PreviewWindow() override;

    // Called after the window lost the keyboard to another window; nothing when empty.
    std::function<void()> onResignKey;
    // Called once a resize that the program did not make has settled.
    std::function<void()> onResizeEnded;

    // The content fills the window; the window owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Keeps the window above `owner` (its transient), once both have native windows.
    void setOwner(QWidget* owner);
    // Moves and sizes the window as the program's own placement: not reported as a user's resize.
    void place(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Qt::Edges edgesAt(QPoint position) const;
    void watchNativeWindow();
    void applyOwner();

    QWidget* content_ = nullptr;
    QWidget* owner_ = nullptr;
    QTimer* resizeSettled_ = nullptr;
    bool placing_ = false;
    bool watching_ = false;
};

} // namespace orvel
