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

} // namespace Motions
} // namespace orvel
