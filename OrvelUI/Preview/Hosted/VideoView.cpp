/*
 * Plays a media file through a player that feeds a video widget and an audio output, with a row of
 * controls below. The player holds the state: the button and the slider act on it, and its change
 * signals lead back to refreshControls(), which redraws the controls from what the player reports.
 * The two callbacks in the hooks may be empty; the icon or the time texts are then left out.
 */
#include "OrvelUI/Preview/Hosted/ModuleViews.h"

#include "OrvelUI/Shared/Tr.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace orvel::hosted {
namespace {

using ui::Tr;

class VideoView final : public QWidget, public HostedVideo {
public:
    VideoView(QWidget* parent, Hooks hooks)
        : QWidget(parent), hooks_(std::move(hooks)), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)),
          video_(new QVideoWidget(this)), playButton_(new QToolButton(this)), slider_(new QSlider(Qt::Horizontal, this)),
          time_(new QLabel(this)) {
        player_->setAudioOutput(audio_);
        player_->setVideoOutput(video_);
        video_->setAspectRatioMode(Qt::KeepAspectRatio);

        playButton_->setAccessibleName(Tr::tr("Play"));
        playButton_->setAutoRaise(true);
        playButton_->setFocusPolicy(Qt::NoFocus);
        slider_->setAccessibleName(Tr::tr("Position"));
        slider_->setFocusPolicy(Qt::NoFocus);
        time_->setFont(hooks_.timeFont);

        auto* controls = new QHBoxLayout;
        controls->setContentsMargins(12, 6, 12, 8);
        controls->setSpacing(8);
        controls->addWidget(playButton_);
        controls->addWidget(slider_, 1);
        controls->addWidget(time_);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(video_, 1);
        layout->addLayout(controls);

        // Only asks the player to change; the icon follows when playbackStateChanged arrives.
        connect(playButton_, &QToolButton::clicked, this, [this] {
            if (player_->playbackState() == QMediaPlayer::PlayingState) {
                player_->pause();
            } else {
                player_->play();
            }
        });
        // sliderMoved comes from dragging, not from setValue(), so the updates in
        // refreshControls() do not seek the player in turn.
        connect(slider_, &QSlider::sliderMoved, player_, [this](int value) { player_->setPosition(value); });
        connect(player_, &QMediaPlayer::durationChanged, this, [this] { refreshControls(); });
        connect(player_, &QMediaPlayer::positionChanged, this, [this] { refreshControls(); });
        connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { refreshControls(); });
        // No signal has come yet, so the first icon and time text are set here.
        refreshControls();
    }

    // Runs while hooks_ still exists, so a state change raised by the pause can still reach
    // refreshControls(). The player itself is a child and is deleted later, by the QWidget
    // destructor.
    ~VideoView() override { player_->pause(); }

    QWidget* widget() override { return this; }

    void setSource(const QString& path) override {
        const QUrl url = QUrl::fromLocalFile(path);
        // Setting the source again would start over from the beginning, so the same file returns
        // early and keeps its position.
        if (player_->source() == url) {
            return;
        }
        player_->stop();
        player_->setSource(url);
    }

    QString source() const override { return player_->source().toLocalFile(); }
    void pause() override { player_->pause(); }
    QMediaPlayer* player() const override { return player_; }
    QToolButton* playButton() const override { return playButton_; }

    QString timeText() const override {
        return duration(player_->position()) + QStringLiteral(" / ") + duration(player_->duration());
    }

private:
    QString duration(qint64 milliseconds) const {
        // The player counts in milliseconds and the hook takes seconds: 125000 becomes 125.0,
        // shown as "2:05".
        return hooks_.durationText ? hooks_.durationText(static_cast<double>(milliseconds) / 1000.0) : QString();
    }

    void refreshControls() {
        const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
        if (hooks_.playIcon) {
            playButton_->setIcon(hooks_.playIcon(playing));
        }
        playButton_->setAccessibleName(playing ? Tr::tr("Pause") : Tr::tr("Play"));
        // The range must come before the value, because a slider clamps to its range: with the
        // default maximum of 99, a position of 5000 would end up at 99.
        slider_->setRange(0, static_cast<int>(player_->duration()));
        // While the user holds the handle, playback must not pull it away from the pointer.
        if (!slider_->isSliderDown()) {
            slider_->setValue(static_cast<int>(player_->position()));
        }
        time_->setText(timeText());
    }

    Hooks hooks_;
    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QVideoWidget* video_;
    QToolButton* playButton_;
    QSlider* slider_;
    QLabel* time_;
};

} // namespace

HostedVideo* makeVideo(QWidget* parent, HostedVideo::Hooks hooks) { return new VideoView(parent, std::move(hooks)); }

} // namespace orvel::hosted
