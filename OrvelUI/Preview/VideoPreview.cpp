#include "OrvelUI/Preview/VideoPreview.h"

#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAudioOutput>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace orvel {

VideoPreview::VideoPreview(QWidget* parent)
    : QWidget(parent), player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)), video_(new QVideoWidget(this)),
      playButton_(new QToolButton(this)), slider_(new QSlider(Qt::Horizontal, this)), time_(new QLabel(this)) {
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    video_->setAspectRatioMode(Qt::KeepAspectRatio);

    playButton_->setAccessibleName(QStringLiteral("Play"));
    playButton_->setAutoRaise(true);
    playButton_->setFocusPolicy(Qt::NoFocus);
    slider_->setAccessibleName(QStringLiteral("Position"));
    slider_->setFocusPolicy(Qt::NoFocus);
    time_->setFont(Fonts::monospaced(11));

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

    connect(playButton_, &QToolButton::clicked, this, [this] {
        if (player_->playbackState() == QMediaPlayer::PlayingState) {
            player_->pause();
        } else {
            player_->play();
        }
    });
    connect(slider_, &QSlider::sliderMoved, player_, [this](int value) { player_->setPosition(value); });
    connect(player_, &QMediaPlayer::durationChanged, this, &VideoPreview::refreshControls);
    connect(player_, &QMediaPlayer::positionChanged, this, &VideoPreview::refreshControls);
    connect(player_, &QMediaPlayer::playbackStateChanged, this, &VideoPreview::refreshControls);
    refreshControls();
}

VideoPreview::~VideoPreview() {
    player_->pause();
}

void VideoPreview::setSource(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    if (player_->source() == url) {
        return;
    }
    player_->stop();
    player_->setSource(url);
}

QString VideoPreview::source() const {
    return player_->source().toLocalFile();
}

QString VideoPreview::timeText() const {
    return QString::fromStdString(durationText(static_cast<double>(player_->position()) / 1000.0)) +
           QStringLiteral(" / ") + QString::fromStdString(durationText(static_cast<double>(player_->duration()) / 1000.0));
}

void VideoPreview::refreshControls() {
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    playButton_->setIcon(Symbols::icon(playing ? "pause.fill" : "play.fill", Theme::textPrimary.current()));
    playButton_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    slider_->setRange(0, static_cast<int>(player_->duration()));
    if (!slider_->isSliderDown()) {
        slider_->setValue(static_cast<int>(player_->position()));
    }
    time_->setText(timeText());
}

void VideoPreview::hideEvent(QHideEvent* event) {
    player_->pause();
    QWidget::hideEvent(event);
}

} // namespace orvel
