#pragma once

#include <QString>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace orvel {

// An audio or video file with our own controls: play or pause, a position slider and the time.
// Nothing plays until the user starts it; hiding or removing the view pauses it.
class VideoPreview final : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreview(QWidget* parent = nullptr);
    ~VideoPreview() override;

    // A new file replaces the player's source (not started); the same file keeps the position.
    void setSource(const QString& path);
    QString source() const;

    QMediaPlayer* player() const { return player_; }
    QToolButton* playButton() const { return playButton_; }
    // "0:03 / 1:05"
    QString timeText() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refreshControls();

    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QVideoWidget* video_;
    QToolButton* playButton_;
    QSlider* slider_;
    QLabel* time_;
};

} // namespace orvel
