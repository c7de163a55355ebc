/*
 * Builds two self-contained widgets that show the notch standing still, for whoever turns them
 * into pictures. Each function makes a canvas, hangs the state object on it, then creates the view
 * as the canvas's child on top of that state. The returned canvas therefore carries the whole
 * picture, except the panel model, which the shelf view takes by reference and the caller has to
 * keep alive.
 */
#include "OrvelUI/Notch/NotchSnapshots.h"

#include "OrvelUI/Notch/NotchPulseState.h"
#include "OrvelUI/Notch/NotchPulseView.h"
#include "OrvelUI/Notch/NotchShelfState.h"
#include "OrvelUI/Notch/NotchShelfView.h"

#include <QLinearGradient>
#include <QPainter>

namespace orvel::NotchSnapshots {
namespace {

const QColor backdropTop = QColor::fromRgbF(0.36f, 0.42f, 0.62f);
const QColor backdropBottom = QColor::fromRgbF(0.62f, 0.55f, 0.75f);

// A fixed canvas that paints its backdrop and holds one picture.
class Canvas final : public QWidget {
public:
    Canvas(QSize size, std::function<void(QPainter&, const QRect&)> backdrop)
        : size_(size), backdrop_(std::move(backdrop)) {
        // There is no layout on the canvas: its size is fixed here and the views are placed by
        // hand.
        setFixedSize(size);
    }
    QSize sizeHint() const override { return size_; }

    // Kept on the canvas because the views refer to them long after the function that built the
    // picture has returned.
    std::unique_ptr<NotchShelfState> state;
    std::unique_ptr<NotchPulseState> pulse;

protected:
    void paintEvent(QPaintEvent*) override {
        // An empty function is the transparent case; calling it would throw.
        if (backdrop_) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            backdrop_(painter, rect());
        }
    }

private:
    QSize size_;
    std::function<void(QPainter&, const QRect&)> backdrop_;
};

} // namespace

std::unique_ptr<QWidget> shelfPicture(PanelViewModel& model, bool transparent, std::function<NotchMeasures()> measures,
                                      std::function<QString()> shortcutText) {
    std::function<void(QPainter&, const QRect&)> backdrop;
    if (!transparent) {
        backdrop = [](QPainter& painter, const QRect& area) {
            QLinearGradient gradient(area.topLeft(), area.bottomLeft());
            gradient.setColorAt(0, backdropTop);
            gradient.setColorAt(1, backdropBottom);
            painter.fillRect(area, gradient);
        };
    }
    auto canvas = std::make_unique<Canvas>(shelfCanvas, std::move(backdrop));
    if (transparent) {
        // Otherwise the window's own background stands where the gradient would.
        canvas->setAttribute(Qt::WA_TranslucentBackground);
    }
    canvas->state = std::make_unique<NotchShelfState>();
    canvas->state->setNotchSize(notchSize);
    canvas->state->setExpanded(true);
    canvas->state->setTargetName(std::string(targetName));
    auto* view = new NotchShelfView(model, *canvas->state, NotchShelfActions{}, std::move(measures),
                                    std::move(shortcutText), canvas.get());
    view->setGeometry(QRect(QPoint(0, 0), shelfCanvas));
    // Brings the opening to its end, so that a picture taken at once doesn't catch the shelf on
    // its way.
    view->finishAnimations();
    return canvas;
}

std::unique_ptr<QWidget> pulsePicture(std::function<NotchMeasures()> measures) {
    // Read once and captured by value: the backdrop is painted after this function has returned,
    // and `measures` itself is moved into the view below.
    const NotchMeasures m = measures ? measures() : NotchMeasures{};
    auto canvas = std::make_unique<Canvas>(pulseCanvas, [m](QPainter& painter, const QRect& area) {
        painter.fillRect(area, backdropTop);
        QLinearGradient strip(0, 0, 0, 32);
        strip.setColorAt(0, QColor::fromRgbF(0.18f, 0.18f, 0.18f));
        strip.setColorAt(1, QColor::fromRgbF(0.13f, 0.13f, 0.13f));
        painter.fillRect(QRectF(0, 0, area.width(), 32), strip);
        const double w = m.drawnWidth(notchSize.width());
        // Centres the notch: a drawn width of 200 on the 420 wide canvas starts at (420 - 200) / 2
        // = 110.
        painter.fillPath(NotchShape{6, m.fillRadius()}.path(QRectF((area.width() - w) / 2, 0, w, notchSize.height())),
                         Qt::black);
    });
    canvas->pulse = std::make_unique<NotchPulseState>();
    auto* pulse = new NotchPulseView(notchSize, canvas->pulse.get(), std::move(measures), canvas.get());
    pulse->move((pulseCanvas.width() - pulse->width()) / 2, 0);
    pulse->setFrame(NotchPulseTimeline::held());
    return canvas;
}

} // namespace orvel::NotchSnapshots
