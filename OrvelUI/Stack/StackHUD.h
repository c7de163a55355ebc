#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#ifndef Q_MOC_RUN
#include "OrvelUI/Stack/StackHUDModel.h"
#include "OrvelUI/Stack/StackHUDView.h"
#endif

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QPropertyAnimation;
class QWidget;

namespace orvel {

class PasteStackController;

// The floating card of a running Paste Stack, in the top-right corner of the screen under the
// pointer. It never takes the keyboard from the application being pasted into; its close button
// takes a click. Made on the first show and reused. Main thread only.
class StackHUD final : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeInMs = 180;
    static constexpr int fadeOutMs = 200;
    static constexpr int rightInset = 16;
    static constexpr int topInset = 12;

    explicit StackHUD(QObject* parent = nullptr);
    ~StackHUD() override;

    // The close button ends the stack.
    std::function<void()> onClose;

    // Shows the stack's card through this one from now on and lets its close button end it; a
    // stack without toasts of its own gets the shared toast.
    void follow(PasteStackController& stack);

    // Puts the state in and brings the card up (placed anew when it was hidden) or resizes it in
    // place, keeping its top-left corner.
    void show(std::vector<std::string> upcoming, std::int64_t pasted, std::int64_t total);
    // Fades the card out; nothing when it is not shown.
    void hide();
    // Makes the card's window and measures its text now, so that the first stack does not wait for
    // them.
    void prepare();

    StackHUDModel& model() { return model_; }
    // The card's window, once made.
    QWidget* window() const { return panel_; }
    StackHUDView* view() const { return view_; }
    bool isShown() const;
    // The window's fade in or out under way, null when there is none.
    QPropertyAnimation* fade() const;

    // The card of `size` in the top-right corner of the free area (y grows downward).
    static QRect placement(const QRect& available, QSize size);

private:
    void stopFade();
    void ensurePanel();
    void fitToCard();

    StackHUDModel model_;
    QPointer<QWidget> panel_;
    QPointer<StackHUDView> view_;
    QPointer<QPropertyAnimation> fade_;
    bool fadingOut_ = false;
};

} // namespace orvel
