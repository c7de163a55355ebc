/*
 * Wraps the player view that the hosted-views module makes once, in the constructor, and passes
 * calls on to it. When the module gives no views, video_ stays null: setSource() does nothing and
 * the getters return null or an empty string.
 */
#include "OrvelUI/Preview/VideoPreview.h"

#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Preview/HostedViewsModule.h"
#include "OrvelUI/Preview/Hosted/HostedViews.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QVBoxLayout>

namespace orvel {

VideoPreview::VideoPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const HostedViews* views = HostedViewsModule::views();
    if (views == nullptr) {
        return;
    }
    video_ = views->makeVideo(
        this, {.timeFont = Fonts::monospaced(11),
               .playIcon =
                   [](bool playing) {
                       // The button shows what a press will do, so a playing file gets the pause
                       // symbol.
                       return Symbols::icon(playing ? "pause.fill" : "play.fill", Theme::textPrimary.current());
                   },
               .durationText = [](double seconds) { return QString::fromStdString(durationText(seconds)); }});
    layout->addWidget(video_->widget());
}

VideoPreview::~VideoPreview() {
    if (video_ != nullptr) {
        // Done here, before the base destructor deletes the child widgets.
        video_->pause();
    }
}

void VideoPreview::setSource(const QString& path) {
    if (video_ != nullptr) {
        video_->setSource(path);
    }
}

QString VideoPreview::source() const { return video_ != nullptr ? video_->source() : QString(); }

QMediaPlayer* VideoPreview::player() const { return video_ != nullptr ? video_->player() : nullptr; }

QToolButton* VideoPreview::playButton() const { return video_ != nullptr ? video_->playButton() : nullptr; }

QString VideoPreview::timeText() const { return video_ != nullptr ? video_->timeText() : QString(); }

// Also reached when a parent is hidden, so playback stops with the whole preview. Nothing here
// resumes it on the next show.
void VideoPreview::hideEvent(QHideEvent* event) {
    if (video_ != nullptr) {
        video_->pause();
    }
    QWidget::hideEvent(event);
}

} // namespace orvel
