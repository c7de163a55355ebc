/*
 * Holds the process-wide choice of appearance: one set by hand wins over the system's, which is
 * made on first use and never deleted. An appearance destroyed while it is set clears the pointer,
 * so current() falls back.
 */
#include "OrvelPlatform/Appearance/Appearance.h"

#include "OrvelPlatform/Appearance/SystemAppearance.h"

namespace orvel {
namespace {

Appearance* injected = nullptr;

} // namespace

Appearance::~Appearance() {
    if (injected == this) {
        injected = nullptr;
    }
}

Appearance& Appearance::current() {
    if (injected != nullptr) {
        return *injected;
    }
    static SystemAppearance* system = new SystemAppearance(); // lives for the process
    return *system;
}

void Appearance::setCurrent(Appearance* appearance) {
    // The swap itself emits no changed().
    injected = appearance;
}

void FixedAppearance::setColorScheme(ColorScheme scheme) {
    if (scheme != scheme_) {
        scheme_ = scheme;
        emit changed();
    }
}

void FixedAppearance::setReduceMotion(bool on) {
    if (on != reduceMotion_) {
        reduceMotion_ = on;
        emit changed();
    }
}

} // namespace orvel
