/*
 * A frameless tool window that stays on top, holds one content widget and reports through
 * callbacks when a resize has settled or the window stops being active. Having no system frame, it
 * filters its native window's mouse events and starts a system resize from presses near its edges.
 * Geometry set through place() is flagged so that it does not count as such a resize. Each show
 * renews the tie to the owner window and makes sure the mouse filter is installed.
 */
#include "OrvelUI/Preview/PreviewWindow.h"

#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace orvel {

PreviewWindow::PreviewWindow() {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Shown with a user time of zero: the window manager leaves the keyboard where it is.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // It is seldom the active window (the panel keeps the keyboard), yet its buttons explain
    // themselves on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowTitle(ui::Tr::tr("Tavra Preview"));
    setAccessibleName(ui::Tr::tr("Tavra Preview"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(820, 600);
    // Decided once, here; resizeEvent reads the attribute back to learn whether the corners must
    // be cut by a window shape.
    if (WindowChrome::compositing()) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    resizeSettled_ = new QTimer(this);
    resizeSettled_->setSingleShot(true);
    resizeSettled_->setInterval(resizeSettle);
    connect(resizeSettled_, &QTimer::timeout, this, [this] {
        if (onResizeEnded) {
            onResizeEnded();
        }
    });
}

PreviewWindow::~PreviewWindow() = default;

// The window becomes the parent of the new content and lets go of the old one through the event
// loop. Null just empties it.
void PreviewWindow::setContent(QWidget* content) {
    if (content_ != nullptr) {
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content_ != nullptr) {
        content_->setParent(this);
        layout()->addWidget(content_);
    }
}

void PreviewWindow::setOwner(QWidget* owner) {
    owner_ = owner;
    applyOwner();
}

void PreviewWindow::applyOwner() {
    if (owner_ == nullptr) {
        return;
    }
    // Both winId() calls are made for their side effect: they force the native windows to exist,
    // without which windowHandle() may be null and no transient parent could be set.
    owner_->winId();
    winId();
    if (windowHandle() != nullptr && owner_->windowHandle() != nullptr &&
        windowHandle()->transientParent() != owner_->windowHandle()) {
        windowHandle()->setTransientParent(owner_->windowHandle());
    }
}

void PreviewWindow::place(const QRect& frame) {
    // On a visible window setGeometry delivers the resize event before it returns, so resizeEvent
    // sees the flag while it is still up.
    placing_ = true;
    setGeometry(frame);
    placing_ = false;
}

void PreviewWindow::showEvent(QShowEvent* event) {
    // Qt sends this event just before the window appears, so the owner is already set when the
    // window manager first sees it.
    applyOwner();
    watchNativeWindow();
    QWidget::showEvent(event);
}

void PreviewWindow::watchNativeWindow() {
    // Mouse events reach the native window before any child widget: a press on the edge is
    // seen there even where the content covers it.
    if (!watching_ && windowHandle() != nullptr) {
        windowHandle()->installEventFilter(this);
        watching_ = true;
    }
}

// Gives one edge, two that meet in a corner, or none. A press on the top border within cornerReach
// of the left side counts as left and top, though it misses the left border. Left is tested before
// right and top before bottom, so opposite edges are not combined even in a very small window.
Qt::Edges PreviewWindow::edgesAt(QPoint position) const {
    Qt::Edges edges;
    const bool left = position.x() < resizeBorder;
    const bool right = position.x() >= width() - resizeBorder;
    const bool top = position.y() < resizeBorder;
    const bool bottom = position.y() >= height() - resizeBorder;
    // The rounded corners are cut out of the window: along an edge, the last stretch before a
    // corner resizes both ways.
    const bool nearLeft = position.x() < cornerReach;
    const bool nearRight = position.x() >= width() - cornerReach;
    const bool nearTop = position.y() < cornerReach;
    const bool nearBottom = position.y() >= height() - cornerReach;
    if (left || ((top || bottom) && nearLeft)) {
        edges |= Qt::LeftEdge;
    } else if (right || ((top || bottom) && nearRight)) {
        edges |= Qt::RightEdge;
    }
    if (top || ((left || right) && nearTop)) {
        edges |= Qt::TopEdge;
    } else if (bottom || ((left || right) && nearBottom)) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) {
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edgesAt(mouse->position().toPoint());
        // startSystemResize returns false where the platform cannot do it; the press then goes on
        // to the content like any other. A press that does start a resize is swallowed.
        if (mouse->button() == Qt::LeftButton && edges != Qt::Edges() && windowHandle()->startSystemResize(edges)) {
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While a button is held the cursor is left alone, so a drag begun in the content does not
        // change it on reaching an edge.
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(mouse->position().toPoint());
            Qt::CursorShape shape = Qt::ArrowCursor;
            if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
                shape = Qt::SizeFDiagCursor;
            } else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) {
                shape = Qt::SizeBDiagCursor;
            } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
                shape = Qt::SizeHorCursor;
            } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
                shape = Qt::SizeVerCursor;
            }
            // The arrow stands for "no edge" here, and the window's own cursor is removed instead
            // of being set to an arrow.
            if (shape == Qt::ArrowCursor) {
                windowHandle()->unsetCursor();
            } else {
                windowHandle()->setCursor(shape);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This event comes on gaining activation as well as on losing it, hence the second test.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onResignKey) {
        onResignKey();
    }
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A shape fits one size only, so it is cut anew on every resize.
    if (!testAttribute(Qt::WA_TranslucentBackground)) {
        WindowChrome::shapeTo(*this, WindowChrome::roundedRect(QRectF(rect()), cornerRadius));
    }
    // Each resize restarts the single-shot timer, so a drag with many steps ends in one
    // onResizeEnded call, after resizeSettle has passed without another. The visibility test
    // leaves out sizes set before the window is shown.
    if (!placing_ && isVisible()) {
        resizeSettled_->start();
    }
}

} // namespace orvel
