#include "OrvelUI/Shared/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel::Motions {
namespace {

// Within this share of the distance the spring counts as settled.
constexpr double settledWithin = 0.001;

} // namespace

double springProgress(double response, double damping, double seconds) {
    const double omega = 2 * std::numbers::pi / response;
    if (damping >= 1) {
        // Critically damped (over-damped springs are treated alike).
        return 1 - (1 + omega * seconds) * std::exp(-omega * seconds);
    }
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * seconds) * (std::cos(omegaD * seconds) + decay / omegaD * std::sin(omegaD * seconds));
}

double springSettlingTime(double response, double damping) {
    const double omega = 2 * std::numbers::pi / response;
    return -std::log(settledWithin) / (std::min(damping, 1.0) * omega);
}

Motion easeOut(int durationMs) {
    return {QEasingCurve(QEasingCurve::OutCubic), durationMs};
}

} // namespace orvel::Motions
