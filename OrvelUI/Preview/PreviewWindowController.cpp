/*
 * Runs the preview window through placing, entrance and exit. A show places the window and orders
 * it in with its content still hidden, then turns the content on in the next event-loop turn. A
 * hide turns the content off and leaves the window up until closeWork_ ends in finishClose(). Both
 * advance generation_, so an entrance queued by an overtaken show does nothing. The size written
 * by saveSize() comes back through savedSize() when position() runs for the next show.
 */
#include "OrvelUI/Preview/PreviewWindowController.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/Preview/PreviewWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <vector>

namespace orvel {
namespace {

const Logger log("preview");

// The size is rounded apart from the position, so it does not depend on where the window lands: x
// 10.6 with width 460.4 gives 11 and 460.
QRect rounded(const QRectF& frame) {
    return {static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
            static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height()))};
}

} // namespace

PreviewWindowController::PreviewWindowController(Source source, QObject* parent)
    : QObject(parent), source_(std::move(source)), window_(std::make_unique<PreviewWindow>()) {
    // The screen's close is this controller's own animated hide, whatever the owner gave.
    PreviewActions actions = source_.actions;
    actions.close = [weak = QPointer<PreviewWindowController>(this)] {
        if (weak) {
            weak->hide(true);
        }
    };
    screen_ = new PreviewScreen(source_.model, presentation_, source_.locker, std::move(actions), source_.content);
    // The window owns the screen from here. window_ is declared after source_ and presentation_,
    // so it is destroyed before them, and the screen with it.
    window_->setContent(screen_);
    closeWork_ = new QTimer(this);
    closeWork_->setSingleShot(true);
    // A coarse timer may be off by about 5%, which is 8 ms of the 160.
    closeWork_->setTimerType(Qt::PreciseTimer);
    closeWork_->setInterval(closeDelay);
    connect(closeWork_, &QTimer::timeout, this, &PreviewWindowController::finishClose);
}

PreviewWindowController::~PreviewWindowController() {
    closeWork_->stop();
    window_->onResignKey = nullptr;
    window_->onResizeEnded = nullptr;
}

QWidget* PreviewWindowController::window() const { return window_.get(); }

// False during an exit, when the window is still visible, and between show() and its next-turn
// step.
bool PreviewWindowController::isUp() const { return window_->isVisible() && presentation_.isShown(); }

bool PreviewWindowController::hasPendingClose() const { return closeWork_->isActive(); }

void PreviewWindowController::setOnResignKey(std::function<void()> handler) {
    window_->onResignKey = std::move(handler);
}

void PreviewWindowController::setOnResizeEnded(std::function<void()> handler) {
    window_->onResizeEnded = std::move(handler);
}

void PreviewWindowController::show() {
    // A close left from an earlier hide would otherwise take away the window being shown.
    closeWork_->stop();
    const std::uint64_t generation = ++generation_;
    position();
    presentation_.setShown(false);
    window_->setOwner(source_.owner);
    window_->show();
    window_->raise();
    QTimer::singleShot(0, this, [this, generation] {
        // A hide (or a later show) since then has the last word.
        if (generation == generation_) {
            presentation_.setShown(true);
        }
    });
}

// Checks the window, not isUp(), so it also acts during an exit: hide(false) then ends it at once,
// and hide(true) starts the delay again.
void PreviewWindowController::hide(bool animated) {
    if (!window_->isVisible()) {
        return;
    }
    ++generation_;
    presentation_.setShown(false);
    closeWork_->stop();
    if (animated && !Appearance::current().reduceMotion()) {
        closeWork_->start();
        return;
    }
    finishClose();
}

void PreviewWindowController::finishClose() {
    closeWork_->stop();
    // The window is hidden before didClose runs, so the callback already finds isUp() false.
    window_->hide();
    if (source_.didClose) {
        source_.didClose();
    }
}

std::optional<QSizeF> PreviewWindowController::savedSize() const {
    const std::optional<DefaultsValue> stored = source_.defaults.object(sizeKey);
    if (!stored || stored->string() == nullptr) {
        return std::nullopt;
    }
    return PreviewPlacement::parseSize(*stored->string());
}

void PreviewWindowController::saveSize() {
    source_.defaults.set(sizeKey, DefaultsValue(PreviewPlacement::sizeText(QSizeF(window_->size()))));
}

void PreviewWindowController::position() {
    const QRect anchor = source_.anchor ? source_.anchor() : QRect();
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    std::optional<int> primary;
    for (int i = 0; i < screens.size(); ++i) {
        frames.push_back(screens[i]->geometry());
        if (screens[i] == QGuiApplication::primaryScreen()) {
            primary = i;
        }
    }
    const std::optional<int> index = PreviewPlacement::chooseScreen(frames, anchor, primary);
    if (!index) {
        log.info("no screen for the preview; it stays where it was");
        return;
    }
    QScreen* screen = screens[*index];
    const QSizeF requested = PreviewPlacement::requestedSize(savedSize(), source_.placement, QRectF(anchor));
    const PreviewPlacement::Result placed =
        PreviewPlacement::frame(QRectF(screen->availableGeometry()), QRectF(anchor), requested, source_.placement);
    // Creates the native window, since windowHandle() is null before the first show without it.
    // The screen is set before the frame that was computed for it.
    window_->winId();
    if (QWindow* handle = window_->windowHandle(); handle != nullptr && handle->screen() != screen) {
        handle->setScreen(screen);
    }
    window_->place(rounded(placed.frame));
    presentation_.setSide(placed.side);
}

} // namespace orvel
