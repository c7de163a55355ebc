/*
 * Runs a single reusable toast window through fade-in, waiting and fade-out. show() fills, sizes
 * and places the window, then starts the fade-in and the hide timer; the timer calls hide(), which
 * fades the window out and then hides it. Both share one fade pointer, and each calls stopFade()
 * before starting a new fade, so two fades never drive the opacity together. Without compositing
 * the toast appears and disappears at once.
 */
#include "OrvelUI/Shared/HUD.h"

#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/ToastView.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelUI/Shared/WindowPlacement.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace orvel {

HUD& HUD::shared() {
    // Lives until the process ends; its window is never closed.
    static HUD* instance = new HUD;
    return *instance;
}

bool HUD::isShowing() const { return window_ != nullptr && window_->isVisible(); }

void HUD::show(const QString& message, const std::string& symbol, double duration) {
    // The pointer is a QPointer, so it turns null if the window is destroyed, and the next show()
    // makes and sets up a new one.
    if (window_ == nullptr) {
        window_ = new ToastView;
        WindowChrome::makeFloating(*window_, true);
        window_->setWindowTitle(QStringLiteral("Tavra"));
        hideWork_.setSingleShot(true);
        // A coarse timer may fire 5 % early: the toast's time is the caller's.
        hideWork_.setTimerType(Qt::PreciseTimer);
        connect(&hideWork_, &QTimer::timeout, this, &HUD::hide);
    }
    // A fade-out still running belongs to the toast being replaced: its end must not hide this one.
    stopFade();
    // The content goes in before the size hint and the pill size are read, as both serve to place
    // this message.
    window_->setContent(message, symbol);
    const QSize size = window_->sizeHint();
    window_->resize(size);

    // The toast's own pointer test falls back to the primary screen only.
    QScreen* screen = QGuiApplication::screenAt(PointerScreen::pointerPosition());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        const int margin = window_->shadowMargin();
        const QRect pill = WindowPlacement::toast(screen->availableGeometry(), window_->pillSize());
        // The window is larger than the visible pill by the shadow margin on each side: with a
        // margin of 20, a 200x40 pill needs a 240x80 window.
        window_->setGeometry(pill.adjusted(-margin, -margin, margin, margin));
    }
    WindowChrome::shapeTo(*window_, WindowChrome::roundedRect(
                                        QRectF(QPointF(window_->shadowMargin(), window_->shadowMargin()),
                                               QSizeF(window_->pillSize())),
                                        ToastView::radius));
    window_->setAccessibleName(message);

    const bool fades = WindowChrome::compositing();
    // Set before show(), so the window does not flash at full opacity before the fade-in. The fade
    // has no start value and so begins from this 0.
    window_->setWindowOpacity(fades ? 0 : 1);
    window_->show();
    window_->raise();
    if (fades) {
        fade_ = new QPropertyAnimation(window_, "windowOpacity", this);
        fade_->setDuration(fadeInMs);
        fade_->setEndValue(1.0);
        fade_->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QAccessibleEvent alert(window_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);

    // Restarting the single-shot timer drops the earlier hide. A duration of 2.5 gives 2500 ms,
    // and a negative one counts as 0.
    hideWork_.start(std::max(0, static_cast<int>(duration * 1000)));
}

void HUD::stopFade() {
    if (fade_ != nullptr) {
        // Disconnected first, so that ending the fade cannot run the handler that hides the
        // window.
        fade_->disconnect(this);
        fade_->stop();
        delete fade_;
    }
}

void HUD::hide() {
    if (window_ == nullptr) {
        return;
    }
    stopFade();
    if (!WindowChrome::compositing()) {
        window_->hide();
        return;
    }
    fade_ = new QPropertyAnimation(window_, "windowOpacity", this);
    fade_->setDuration(fadeOutMs);
    // With no start value, the fade-out begins at the current opacity, even if the fade-in had not
    // finished.
    fade_->setEndValue(0.0);
    QPointer<ToastView> window = window_;
    connect(fade_, &QPropertyAnimation::finished, this, [window] {
        if (window != nullptr) {
            window->hide();
        }
    });
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvel
