#pragma once

#include "OrvelUI/Shared/ModalTransition.h"
#include "OrvelUI/Shared/Motion.h"

#include <QGraphicsEffect>
#include <QPointer>

#include <functional>

class QVariantAnimation;

namespace orvel {

// Fades, scales and slides a live widget while it enters or leaves: the widget keeps working
// (its text streams in, its field can hold the keyboard) while a graphics effect draws it with
// the frame's opacity, scale about the anchor and offset. Qt widgets cannot scale themselves.
class ViewTransition final : public QGraphicsEffect {
    Q_OBJECT
public:
    // Where the scale is anchored, as fractions of the widget's width and height.
    struct Anchor {
        double x = 0.5;
        double y = 0.5;
    };

    explicit ViewTransition(QObject* parent = nullptr);

    void setFrame(ModalTransition::Frame frame, Anchor anchor);
    const ModalTransition::Frame& frame() const { return frame_; }

    // Runs `phase` of an entrance (inserting) or exit on `widget` with the motion's timing; at the
    // end the effect is taken off again and `done` runs (when the widget still exists). A new run
    // on the same widget replaces one still going.
    static void play(QWidget& widget, const ModalTransition::Phase& phase, bool inserting, const Motion& motion,
                     std::function<void()> done = {});
    // The general form: the frame at each eased progress 0..1. With `keepLast` the last frame
    // stays drawn (a view faded out stays invisible until the next run); else the effect goes.
    static void animate(QWidget& widget, const Motion& motion, std::function<ModalTransition::Frame(double)> frameAt,
                        Anchor anchor, bool keepLast, std::function<void()> done = {});
    // A plain fade from one opacity to another.
    static void fade(QWidget& widget, double from, double to, const Motion& motion, std::function<void()> done = {});
    // Whether a run is going on `widget`.
    static bool isRunning(const QWidget& widget);

protected:
    void draw(QPainter* painter) override;

private:
    ModalTransition::Frame frame_{1, 1, 0};
    Anchor anchor_;
};

} // namespace orvel
