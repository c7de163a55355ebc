#pragma once

namespace orvel {

// The values the "Copied" pulse draws from at one moment.
struct PulseFrame {
    double progress = 0; // how much of the outline is traced, 0...1
    double opacity = 0;  // of the traced outline
    double grow = 0;     // 0: the drop is as tall as the notch; 1: 24 points taller
    double label = 0;    // appearance of the "Copied" label
    bool visible = false;

    friend bool operator==(const PulseFrame&, const PulseFrame&) = default;
};

// One undisturbed pulse as a function of the time since its tick: the drop springs out, the
// label fades in, the trace runs from the bottom centre to both top corners, and from 1.45 s
// everything pulls back; from 2.3 s nothing is drawn. Reduce Motion is read twice, at the start
// and when the hide begins, so the two flags may differ.
namespace NotchPulseTimeline {

inline constexpr double traceStart = 0.3;
inline constexpr double hideStart = 1.45;
inline constexpr double end = 2.3; // hideStart + 0.85
inline constexpr double dropGrowth = 24;

PulseFrame at(double seconds, bool reducedAtStart, bool reducedAtHide);

// The standing pulse of the calibration's hold and the snapshot picture: grown, traced, labelled.
PulseFrame held();

} // namespace NotchPulseTimeline
} // namespace orvel
