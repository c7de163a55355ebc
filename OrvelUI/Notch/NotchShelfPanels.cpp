/*
 * Two bare windows for the notch. The trigger panel turns pointer events into its onEnter, onExit
 * and onClick callbacks, and the shelf panel holds one content widget stretched over its whole
 * area. Neither decides when the shelf opens or closes: the owner sets the callbacks, and an unset
 * one is skipped.
 */
#include "OrvelUI/Notch/NotchShelfPanels.h"

#include "OrvelUI/Notch/NotchShape.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace orvel {

NotchTriggerPanel::NotchTriggerPanel(const QRectF& notch) {
    WindowChrome::makeFloating(*this, false);
    setWindowTitle(ui::Tr::tr("Tavra Notch"));
    setAccessibleName(ui::Tr::tr("Tavra Notch"));
    setGeometry(QRect(static_cast<int>(std::floor(notch.left())), static_cast<int>(std::floor(notch.top())),
                      static_cast<int>(std::ceil(notch.width())), static_cast<int>(std::ceil(notch.height()))));
}

void NotchTriggerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode replaces pixels instead of blending, so the transparent fill really clears; with
    // the default mode it would leave the old pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), WindowChrome::compositing() ? QColor(Qt::transparent) : QColor(Qt::black));
    painter.fillPath(notchTriggerPath(QRectF(rect())), Qt::black);
}

void NotchTriggerPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WindowChrome::shapeTo(*this, notchTriggerPath(QRectF(rect())));
}

void NotchTriggerPanel::enterEvent(QEnterEvent*) {
    if (onEnter) {
        onEnter();
    }
}

void NotchTriggerPanel::leaveEvent(QEvent*) {
    if (onExit) {
        onExit();
    }
}

void NotchTriggerPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) {
        onClick();
    }
}

NotchShelfPanel::NotchShelfPanel() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(ui::Tr::tr("Tavra Shelf"));
    setAccessibleName(ui::Tr::tr("Tavra Shelf"));
    if (WindowChrome::compositing()) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    setPalette(dark);
}

// The content must not be null, as it is used at once. Qt hides a widget when its parent changes,
// so it has to be shown afterwards. Sizing it here covers a panel that gets no further resize.
void NotchShelfPanel::setContent(QWidget* content) {
    content_ = content;
    content_->setParent(this);
    content_->setGeometry(rect());
}

void NotchShelfPanel::activate() {
    activateWindow();
    if (!isActiveWindow()) {
        WindowChrome::requestActivation(*this);
    }
}

void NotchShelfPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange comes for gaining as well as losing the keyboard; the isActiveWindow test
    // keeps the losses.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onResignKey) {
        onResignKey();
    }
}

void NotchShelfPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != nullptr) {
        content_->setGeometry(rect());
    }
}

} // namespace orvel
