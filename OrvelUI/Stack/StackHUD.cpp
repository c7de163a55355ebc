/*
 * Shows the card of a paste stack in a floating window and takes it away again. follow() wires a
 * controller's callbacks to show() and hide(), and the view's close action back to the controller.
 * The panel is built on first need and then reused: show() places a hidden one on the pointer's
 * screen but resizes a visible one where it stands. Both directions call stopFade() before
 * starting a fade, and fadingOut_ marks a panel that is still visible but already leaving.
 */
#include "OrvelUI/Stack/StackHUD.h"

#include "OrvelServices/Stack/PasteStackController.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/PointerScreen.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"
#include "OrvelUI/Stack/StackHUDView.h"

#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace orvel {

StackHUD::StackHUD(QObject* parent) : QObject(parent) {}

// The panel has no parent, so it is deleted here and takes its view along; deleting null does
// nothing.
StackHUD::~StackHUD() { delete panel_.data(); }

// The callbacks hold QPointers, so controller and card may be destroyed in either order. A toast
// handler that is already set is kept.
void StackHUD::follow(PasteStackController& stack) {
    stack.showCard = [self = QPointer(this)](std::vector<std::string> upcoming, std::int64_t pasted,
                                             std::int64_t total) {
        if (self) {
            self->show(std::move(upcoming), pasted, total);
        }
    };
    stack.hideCard = [self = QPointer(this)] {
        if (self) {
            self->hide();
        }
    };
    onClose = [stack = QPointer(&stack)] {
        if (stack) {
            stack->end();
        }
    };
    if (!stack.toast) {
        stack.toast = [](const QString& message, std::string_view symbol) {
            HUD::shared().show(message, std::string(symbol), PasteStackController::toastSeconds);
        };
    }
}

// For a free area 1920 px wide at x = 0 and a card 300 px wide, x is 1620 - rightInset.
QRect StackHUD::placement(const QRect& available, QSize size) {
    return {available.x() + available.width() - rightInset - size.width(), available.y() + topInset, size.width(),
            size.height()};
}

QPropertyAnimation* StackHUD::fade() const { return fade_; }

bool StackHUD::isShown() const { return panel_ != nullptr && panel_->isVisible() && !fadingOut_; }

void StackHUD::stopFade() {
    if (fade_ != nullptr) {
        // Disconnected before it is stopped, so the fade-out's handler cannot hide a panel that
        // show() is about to keep.
        fade_->disconnect(this);
        fade_->stop();
        delete fade_;
    }
    fadingOut_ = false;
}

// Optional: winId() creates the native window ahead of the first show(), which would otherwise
// have to do it.
void StackHUD::prepare() {
    ensurePanel();
    (void)panel_->winId();
    (void)view_->sizeHint();
}

void StackHUD::ensurePanel() {
    if (panel_ == nullptr) {
        panel_ = new QWidget;
        WindowChrome::makeFloating(*panel_, false);
        panel_->setWindowTitle(ui::Tr::tr("Paste Stack"));
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new StackHUDView(model_, [self = QPointer(this)] {
            if (self && self->onClose) {
                self->onClose();
            }
        });
        layout->addWidget(view_);
        connect(view_, &StackHUDView::moved, this, &StackHUD::fitToCard);
    }
}

void StackHUD::show(std::vector<std::string> upcoming, std::int64_t pasted, std::int64_t total) {
    // The model is set before the view is measured, so the size is that of the new state.
    model_.setState({std::move(upcoming), pasted, total});
    ensurePanel();
    const QSize size = view_->sizeHint();
    // A show during the fade-out keeps the card: a running stack always has it up.
    const bool wasLeaving = fadingOut_;
    // Clears fadingOut_, hence the copy taken just above.
    stopFade();
    const bool compositing = WindowChrome::compositing();
    QScreen* screen = PointerScreen::underPointer();
    if (!panel_->isVisible() && screen != nullptr) {
        panel_->setGeometry(placement(screen->availableGeometry(), size));
        // Set before the panel is shown, so it does not flash at full opacity ahead of the fade.
        panel_->setWindowOpacity(compositing ? 0 : 1);
        panel_->show();
        panel_->raise();
        if (compositing) {
            fade_ = new QPropertyAnimation(panel_, "windowOpacity", this);
            fade_->setDuration(fadeInMs);
            fade_->setEndValue(1.0);
            fade_->start(QAbstractAnimation::DeleteWhenStopped);
        }
    } else {
        // While the card grows or shrinks the window holds both its old and its new size.
        const int height = view_->isChanging() ? std::max(panel_->height(), size.height()) : size.height();
        // The top-left corner stays put. Going from 200 to 260 px, or from 260 to 200, the window
        // is 260 px high until the change ends.
        panel_->setGeometry(QRect(panel_->geometry().topLeft(), QSize(size.width(), height)));
        if (wasLeaving) {
            panel_->setWindowOpacity(1);
        }
        if (panel_->isVisible()) {
            panel_->raise();
        }
    }
    fitToCard();
    view_->update();
}

void StackHUD::fitToCard() {
    // Runs from show() and at each moved() signal: during a change only the shape follows the
    // scene's height, and the first call after it trims the window to its final size.
    if (!view_->isChanging() && panel_->size() != view_->sizeHint()) {
        panel_->setGeometry(QRect(panel_->geometry().topLeft(), view_->sizeHint()));
    }
    const double height = view_->scene().height;
    WindowChrome::shapeTo(*panel_, WindowChrome::roundedRect(
                                       QRectF(StackHUDView::outerMargin, StackHUDView::outerMargin,
                                              StackHUDView::cardWidth, height - 2 * StackHUDView::outerMargin),
                                       StackHUDView::cornerRadius));
}

void StackHUD::hide() {
    // A second hide() during the fade-out returns here, so the fade is not restarted.
    if (panel_ == nullptr || !panel_->isVisible() || fadingOut_) {
        return;
    }
    stopFade();
    if (!WindowChrome::compositing()) {
        panel_->hide();
        return;
    }
    fadingOut_ = true;
    fade_ = new QPropertyAnimation(panel_, "windowOpacity", this);
    fade_->setDuration(fadeOutMs);
    // With no start value the fade begins at the current opacity, such as 0.6 when a fade-in was
    // cut short.
    fade_->setEndValue(0.0);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        fadingOut_ = false;
        if (panel_ != nullptr) {
            panel_->hide();
        }
    });
    fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace orvel
