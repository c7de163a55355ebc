#pragma once

#include <QString>
#include <QWidget>

class QMediaPlayer;
class QToolButton;

namespace orvel {

class HostedVideo;

// An audio or video file with our own controls: play or pause, a position slider and the time.
// Nothing plays until the user starts it; hiding or removing the view pauses it. The player
// lives in tavra-hosted-views.so; without the module the view stays empty.
class VideoPreview final : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreview(QWidget* parent = nullptr);
    ~VideoPreview() override;

    // A new file replaces the player's source (not started); the same file keeps the position.
    void setSource(const QString& path);
    QString source() const;

    // nullptr without the module.
    QMediaPlayer* player() const;
    QToolButton* playButton() const;
    // "0:03 / 1:05"
    QString timeText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    HostedVideo* video_ = nullptr;
};

} // namespace orvel
