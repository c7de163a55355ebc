/*
 * Computes the pulse's look at a given moment from the time and two Reduce Motion flags alone,
 * keeping no state but its easing curves. at() builds each value from a showing phase and a hiding
 * phase; the hide starts from the value the showing phase had reached, so nothing jumps where they
 * meet. tween() covers the eased changes of fixed length, spring() the drop's growth.
 */
#include "OrvelUI/Notch/NotchPulseTimeline.h"

#include "OrvelUI/Shared/Motion.h"

#include <QEasingCurve>
#include <QPointF>

#include <algorithm>

namespace orvel::NotchPulseTimeline {
namespace {

QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

const QEasingCurve& easeIn() {
    static const QEasingCurve curve = bezier({0.42, 0}, {1, 1});
    return curve;
}
const QEasingCurve& easeOut() {
    static const QEasingCurve curve = bezier({0, 0}, {0.58, 1});
    return curve;
}
const QEasingCurve& traceCurve() {
    static const QEasingCurve curve = bezier({0.2, 0.7}, {0.25, 1});
    return curve;
}

// From `from` to `to` over [start, start + duration] along the curve.
double tween(double t, double start, double duration, double from, double to, const QEasingCurve& curve) {
    if (t <= start) {
        return from;
    }
    // Returning `to` here keeps the curve from being asked beyond 1, and a zero duration never
    // reaches the division.
    if (t >= start + duration) {
        return to;
    }
    return from + (to - from) * curve.valueForProgress((t - start) / duration);
}

double spring(double t, double start, double from, double to, double response, double damping) {
    if (t <= start) {
        return from;
    }
    return from + (to - from) * Motions::springProgress(response, damping, t - start);
}

// The drop while it shows: springing out, or already out under Reduce Motion.
double grown(double t, bool reducedAtStart) {
    return reducedAtStart ? 1.0 : spring(t, 0, 0, 1, 0.34, 0.82);
}

} // namespace

// The end is exclusive: at 2.3 s the default frame comes back, and its visible = false is what
// stops the view's timer.
PulseFrame at(double t, bool reducedAtStart, bool reducedAtHide) {
    PulseFrame f;
    if (t < 0 || t >= end) {
        return f;
    }
    f.visible = true;

    // Drop.
    const double growDelay = reducedAtHide ? 0.2 : 0.25;
    // The drop starts to shrink at 1.70 s, or at 1.65 s with reducedAtHide; before that the flag
    // changes nothing.
    const double shrinkStart = hideStart + growDelay;
    if (t < shrinkStart) {
        f.grow = grown(t, reducedAtStart);
    } else {
        const double from = grown(shrinkStart, reducedAtStart);
        f.grow = reducedAtHide ? tween(t, shrinkStart, 0.2, from, 0, easeIn())
                               : spring(t, shrinkStart, from, 0, 0.32, 0.95);
    }

    // Trace and label while showing, then their hide.
    double opacityShown = 0;
    double labelShown = 0;
    const double labelHideStart = hideStart + 0.1;
    if (reducedAtStart) {
        f.progress = 1;
        opacityShown = tween(std::min(t, hideStart), 0, 0.2, 0, 0.7, easeOut());
        labelShown = tween(std::min(t, labelHideStart), 0, 0.2, 0, 1, easeOut());
    } else {
        // At 0.65 s the curve is asked for (0.65 - 0.3) / 0.7 = 0.5; the trace is complete at 1.0
        // s.
        f.progress = t < traceStart ? 0 : tween(t, traceStart, 0.7, 0, 1, traceCurve());
        opacityShown = t < traceStart ? 0 : 0.9;
        labelShown = tween(std::min(t, labelHideStart), 0.1, 0.24, 0, 1, easeOut());
    }
    f.opacity = t < hideStart ? opacityShown : tween(t, hideStart, 0.3, opacityShown, 0, easeIn());
    f.label = t < labelHideStart ? labelShown : tween(t, labelHideStart, 0.18, labelShown, 0, easeIn());
    return f;
}

// In field order: progress, opacity, grow, label, visible. The 0.9 is the trace opacity with full
// motion, not the 0.7 of Reduce Motion.
PulseFrame held() {
    return {1, 0.9, 1, 1, true};
}

} // namespace orvel::NotchPulseTimeline
