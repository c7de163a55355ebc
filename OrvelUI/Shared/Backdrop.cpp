#include "OrvelUI/Shared/Backdrop.h"

#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace orvel {
namespace {

// Screen readers meet the backdrop as a button.
QAccessibleInterface* accessibleBackdrop(const QString& className, QObject* object) {
    if (className == QLatin1String("orvel::Backdrop") && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Button);
    }
    return nullptr;
}

} // namespace

Backdrop::Backdrop(std::function<void()> dismiss, QWidget* parent) : QWidget(parent), dismiss_(std::move(dismiss)) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleBackdrop);
        return true;
    }();
    (void)installed;
    setAccessibleName(ui::Tr::tr("Close"));
    setAttribute(Qt::WA_NoSystemBackground);
}

void Backdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor veil = Theme::textPrimary.current();
    veil.setAlphaF(opacity);
    painter.fillRect(rect(), veil);
}

void Backdrop::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Backdrop::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!pressed_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
        pressed_ = false;
        return;
    }
    pressed_ = false;
    // The overlay and this backdrop may go away in the dismissal: it runs after this event.
    QTimer::singleShot(0, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
}

void Backdrop::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as a press of its own click.
    mousePressEvent(event);
}

} // namespace orvel
