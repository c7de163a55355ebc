#pragma once

#include "OrvelUI/Shared/ToastView.h"

#include <QObject>
#include <QPropertyAnimation>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>

class QScreen;

namespace orvel {


// The one transient toast: a symbol and a line of text near the bottom of the screen under the
// pointer. It fades in, stays `duration` seconds from the call, then fades out. It never takes the
// keyboard, lets clicks through to what lies beneath, and screen readers hear its text (an alert).
// Main thread only. The window is made on the first show and reused for every later one.
class HUD final : public QObject {
    Q_OBJECT
public:
    static constexpr int fadeInMs = 120;
    static constexpr int fadeOutMs = 200;

    static HUD& shared();

    // Shows the message now, replacing whatever the toast showed, and hides it `duration` seconds
    // from now; only the newest hide is pending.
    void show(const QString& message, const std::string& symbol, double duration);

    // The toast window, once made; for tests.
    ToastView* window() const { return window_; }
    bool isShowing() const;

private:
    HUD() = default;
    void hide();
    void stopFade();

    QPointer<ToastView> window_;
    QTimer hideWork_;
    QPointer<QPropertyAnimation> fade_;
};

} // namespace orvel
