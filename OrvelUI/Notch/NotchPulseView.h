#pragma once

#include "OrvelUI/Notch/NotchPulseTimeline.h"
#include "OrvelUI/Notch/NotchShape.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel {

class NotchPulseState;

// The shelf's accent and the pulse's colour.
QColor notchAccentColor();

// The "Copied" pulse around one notch: a black drop grows out of the notch, a glowing line runs
// round its outline from the bottom centre to both top corners, a "Copied" label fades in, and
// everything pulls back after about 1.5 s. It reacts to each change of the pulse state's tick
// (a new tick restarts it) and draws nothing before the first.
//
// As a window (the pulse panel) it never takes the keyboard, lets every click through, is mapped
// only while a pulse plays, and without a compositor is shaped to the drop. Its animation timer
// runs only while a pulse plays. Main thread only.
class NotchPulseView final : public QWidget {
public:
    static constexpr double sideMargin = 16;   // the panel is this much wider on each side
    static constexpr double bottomMargin = 34; // and this much deeper than the notch
    static constexpr int frameIntervalMs = 16;

    // `measures` is read at every pulse start and setFrame(), never per animation frame.
    NotchPulseView(QSizeF notchSize, NotchPulseState* pulse, std::function<NotchMeasures()> measures,
                   QWidget* parent = nullptr);
    ~NotchPulseView() override;

    // The panel around a notch rectangle (global coordinates): 16 wider on each side, 34 deeper,
    // its top edge on the screen's.
    static QRectF panelRect(const QRectF& notch);

    // Stands still at `frame` (the calibration's hold), stopping a pulse that plays.
    void setFrame(const PulseFrame& frame);
    const PulseFrame& frame() const { return frame_; }
    bool isAnimating() const { return timer_.isActive(); }
    QSizeF notchSize() const { return notchSize_; }
    // As read at the last pulse start or setFrame().
    const NotchMeasures& measures() const { return measures_; }

    // The pulse that plays (or played last) at `seconds` after its start, by its own timeline rather
    // than by how far the animation timer got: Reduce Motion as read at its start, and at its hide
    // (read now if the hide has not been reached yet).
    PulseFrame frameAt(double seconds);

    // Draws the current frame, or `frame`, onto a canvas of the view's size (0,0 at its top-left).
    void paintPulse(QPainter& painter);
    void paintPulse(QPainter& painter, const PulseFrame& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct TracePath {
        QRectF rect;
        double radius = -1;
        std::vector<QPointF> points;
        std::vector<double> lengths; // cumulative, from the first point
    };

    void start();
    void step();
    void present();
    QPainterPath trimmedTrace(const QRectF& rect, double radius, double from, double to);
    QRectF dropRect(const PulseFrame& frame) const;

    QSizeF notchSize_;
    QPointer<NotchPulseState> pulse_;
    std::function<NotchMeasures()> readMeasures_;
    NotchMeasures measures_;
    PulseFrame frame_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::int64_t playing_ = 0; // the tick of the pulse that plays
    bool reducedAtStart_ = false;
    std::optional<bool> reducedAtHide_;
    TracePath trace_;
    QPixmap check_;
};

} // namespace orvel
