#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

#include <functional>

class QMediaPlayer;
class QToolButton;
class QWidget;

namespace orvel {

// An audio or video file with a play or pause button, a position slider and the time, as
// tavra-hosted-views.so builds it. Nothing plays until the user starts it.
// Shared by the program and the module: plain values and callbacks only.
class HostedVideo {
public:
    struct Hooks {
        QFont timeFont;
        // The button's symbol while playing (pause) or not (play), in the current theme.
        std::function<QIcon(bool playing)> playIcon;
        // "2:05" for 125 seconds.
        std::function<QString(double seconds)> durationText;
    };

    virtual ~HostedVideo() = default;

    // The view's widget, owned by the parent it was made with.
    virtual QWidget* widget() = 0;
    // A new file replaces the player's source (not started); the same file keeps the position.
    virtual void setSource(const QString& path) = 0;
    virtual QString source() const = 0;
    virtual void pause() = 0;
    virtual QMediaPlayer* player() const = 0;
    virtual QToolButton* playButton() const = 0;
    // "0:03 / 1:05"
    virtual QString timeText() const = 0;
};

} // namespace orvel
