#pragma once

#include <QEasingCurve>

namespace orvel {

// One animation: the curve and how long it runs.
struct Motion {
    QEasingCurve curve;
    int durationMs = 0;
};

namespace Motions {

// Under Reduce Motion every spring becomes this short ease-out.
inline constexpr int reducedDurationMs = 100;

// A critically or under-damped spring from rest to its target: response is the period of the
// undamped oscillation in seconds (omega = 2 pi / response), damping the damping ratio zeta.
// Progress after `seconds`; 1 is the target.
double springProgress(double response, double damping, double seconds);
// How long the spring takes to stay within 0.1 % of its target, in seconds.
double springSettlingTime(double response, double damping);

// The ease-out of `durationMs`.
Motion easeOut(int durationMs);

// A spring as an easing curve run for its settling time. QEasingCurve takes only a plain
// function, so each spring is one instance: response and damping in thousandths.
template <int responseMilli, int dampingMilli> qreal springCurve(qreal t) {
    constexpr double response = responseMilli / 1000.0;
    constexpr double damping = dampingMilli / 1000.0;
    return springProgress(response, damping, t * springSettlingTime(response, damping));
}
template <int responseMilli, int dampingMilli> Motion spring() {
    QEasingCurve curve;
    curve.setCustomType(&springCurve<responseMilli, dampingMilli>);
    const double seconds = springSettlingTime(responseMilli / 1000.0, dampingMilli / 1000.0);
    return {curve, static_cast<int>(seconds * 1000 + 0.5)};
}

} // namespace Motions
} // namespace orvel
