/*
 * Runs the panel's window: its card, its content and its claim to the keyboard. A call to activate
 * sends the request at once if the window is exposed; otherwise an event filter on the window
 * waits for the exposure and sends it then. Changes of activation go out through onBecomeKey and
 * onResignKey. The compositor is asked about once, at construction, and the translucency attribute
 * keeps the answer for resizeEvent.
 */
#include "OrvelUI/Panel/OrvelPanel.h"

#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace orvel {

OrvelPanel::OrvelPanel() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Tavra"));
    setAccessibleName(QStringLiteral("Tavra"));
    setFixedSize(width, height);
    if (WindowChrome::compositing()) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Repaints with the appearance: the card's colours resolve when painted.
    connect(&Appearance::current(), &Appearance::changed, this, qOverload<>(&QWidget::update));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void OrvelPanel::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        // Deletion waits for the event loop, so the old content may itself be the caller.
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        layout()->addWidget(content_);
    }
}

void OrvelPanel::activate() {
    activateWindow();
    // Null until the native window has been created; there is then nothing to watch.
    QWindow* window = windowHandle();
    if (window == nullptr) {
        return;
    }
    // A request still waiting already has its filter in place, so repeated calls share one filter
    // and one request.
    if (!activationPending_) {
        window->installEventFilter(this);
    }
    activationPending_ = true;
    if (window->isExposed()) {
        sendActivation();
    }
}

bool OrvelPanel::eventFilter(QObject* watched, QEvent* event) {
    // Expose events also arrive when a window stops being exposed, hence the isExposed check.
    if (event->type() == QEvent::Expose && activationPending_ && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        sendActivation();
    }
    return QWidget::eventFilter(watched, event);
}

void OrvelPanel::sendActivation() {
    activationPending_ = false;
    windowHandle()->removeEventFilter(this);
    // The activateWindow call in activate may already have worked.
    if (isActiveWindow()) {
        return;
    }
    WindowChrome::requestActivation(*this);
}

void OrvelPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    const auto& handler = isActiveWindow() ? onBecomeKey : onResignKey;
    if (handler) {
        handler();
    }
}

void OrvelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = WindowChrome::roundedRect(QRectF(rect()), cornerRadius);
    painter.fillPath(card, Theme::windowBackground.current());
    // Half of the 0.5 border: the path moves in by 0.25 and its radius drops to 19.75, so the
    // stroke stays inside the card.
    const double inset = borderWidth / 2;
    const QPainterPath edge =
        WindowChrome::roundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius - inset);
    painter.setPen(QPen(Theme::hairline.current(), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(edge);
}

void OrvelPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        WindowChrome::shapeTo(*this, WindowChrome::roundedRect(QRectF(rect()), cornerRadius));
    }
}

} // namespace orvel
