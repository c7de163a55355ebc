#pragma once

#include <QPointF>

class QWidget;

namespace orvel {

// How an overlay enters and leaves: each way fades, and may scale about an anchor and slide.
// Qt widgets cannot scale, so a transition paints a picture of the overlay and then shows the
// live widget (or hides it at the end).
struct ModalTransition {
    enum class Anchor { centre, bottomTrailing };

    struct Phase {
        double scale = 1; // insertion: the starting scale; removal: the ending one
        double dy = 0;    // insertion: starts this far below its place
        Anchor anchor = Anchor::centre;
        bool scales() const { return scale != 1 || dy != 0; }
    };

    Phase insertion;
    Phase removal;

    // The palette's: from 0.9 at the bottom-trailing corner, leaving at 0.96.
    static ModalTransition modalPop();
    // Result cards': from 12 px below at 0.94, leaving at 0.97, about the centre.
    static ModalTransition modalRise();
    // Under Reduce Motion both are plain fades; this reads the current appearance.
    static ModalTransition modalPop(bool reduceMotion);
    static ModalTransition modalRise(bool reduceMotion);

    // Duration of either phase.
    static constexpr int durationMs = 180;

    // For a phase at progress t (0..1 of its run): the overlay's opacity, scale and offset.
    struct Frame {
        double opacity;
        double scale;
        double dy;
    };
    static Frame insertionFrame(const Phase& phase, double t);
    static Frame removalFrame(const Phase& phase, double t);

    // Plays the insertion on a widget about to be shown, or the removal before hiding it.
    void playInsertion(QWidget& overlay) const;
    void playRemoval(QWidget& overlay) const;
};

} // namespace orvel
