/*
 * Animates a live widget by drawing it through a graphics effect whose frame changes with time.
 * play() and fade() each build a function from progress to frame and hand it to animate(), which
 * installs the effect, drives it with a QVariantAnimation and cleans up at the end. The running
 * animation is kept in a dynamic property of the widget, where the next call looks for a run to
 * replace.
 */
#include "OrvelUI/Panel/ViewTransition.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace orvel {
namespace {

const char* const runProperty = "orvelViewTransition";

ViewTransition::Anchor anchorOf(ModalTransition::Anchor anchor) {
    return anchor == ModalTransition::Anchor::bottomTrailing ? ViewTransition::Anchor{1, 1}
                                                              : ViewTransition::Anchor{0.5, 0.5};
}

} // namespace

void ViewTransition::animate(QWidget& widget, const Motion& motion, std::function<ModalTransition::Frame(double)> frameAt,
                             Anchor anchor, bool keepLast, std::function<void()> done) {
    if (auto* previous = widget.property(runProperty).value<QVariantAnimation*>()) {
        // Disconnecting first means the replaced run neither touches the new effect nor calls its
        // own `done`.
        previous->disconnect();
        previous->stop();
        previous->deleteLater();
    }
    auto* effect = new ViewTransition(&widget);
    // Set before the effect is installed, so the first paint shows the frame for progress 0 and
    // not the default full-size, opaque one.
    effect->setFrame(frameAt(0), anchor);
    widget.setGraphicsEffect(effect); // replaces (and deletes) an earlier one
    // Without a duration the end state is applied at once, and `done` runs before animate()
    // returns.
    if (motion.durationMs <= 0) {
        if (keepLast) {
            effect->setFrame(frameAt(1), anchor);
        } else {
            widget.setGraphicsEffect(nullptr);
        }
        if (done) {
            done();
        }
        return;
    }
    auto* animation = new QVariantAnimation(&widget);
    widget.setProperty(runProperty, QVariant::fromValue(animation));
    animation->setDuration(motion.durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(motion.curve);
    QPointer<ViewTransition> live = effect;
    QObject::connect(animation, &QVariantAnimation::valueChanged, effect, [live, frameAt, anchor](const QVariant& v) {
        if (live) {
            live->setFrame(frameAt(v.toDouble()), anchor);
        }
    });
    QPointer<QWidget> target = &widget;
    QObject::connect(animation, &QVariantAnimation::finished, &widget,
                     [target, animation, live, frameAt, anchor, keepLast, done = std::move(done)] {
        if (!target) {
            return;
        }
        // Cleared before `done` runs, so a new run started from there finds no earlier one to
        // stop.
        target->setProperty(runProperty, QVariant());
        if (keepLast && live) {
            live->setFrame(frameAt(1), anchor);
        } else {
            target->setGraphicsEffect(nullptr);
        }
        // Deleted later because this code runs inside the animation's own signal.
        animation->deleteLater();
        if (done) {
            done();
        }
    });
    animation->start();
}

ViewTransition::ViewTransition(QObject* parent) : QGraphicsEffect(parent) {}

void ViewTransition::setFrame(ModalTransition::Frame frame, Anchor anchor) {
    frame_ = frame;
    anchor_ = anchor;
    update();
}

void ViewTransition::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (picture.isNull()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // An easing curve may overshoot: at progress 1.1 a fade from 0 to 1 yields 1.1, which is cut
    // to 1.
    painter->setOpacity(std::clamp(frame_.opacity, 0.0, 1.0));
    const QRectF box = boundingRect();
    const QPointF anchor(box.left() + box.width() * anchor_.x, box.top() + box.height() * anchor_.y);
    // Moves the anchor to the origin, scales, and moves it back, with dy added outside the scale
    // so it stays in unscaled units. For a 200 x 100 box anchored at {1, 1} and scaled by 0.5, the
    // bottom-right corner stays put and the top-left one lands at (100, 50), plus dy.
    painter->translate(anchor + QPointF(0, frame_.dy));
    painter->scale(frame_.scale, frame_.scale);
    painter->translate(-anchor);
    painter->drawPixmap(offset, picture);
    painter->restore();
}

void ViewTransition::play(QWidget& widget, const ModalTransition::Phase& phase, bool inserting, const Motion& motion,
                          std::function<void()> done) {
    const auto frameAt = [phase, inserting](double t) {
        return inserting ? ModalTransition::insertionFrame(phase, t) : ModalTransition::removalFrame(phase, t);
    };
    animate(widget, motion, frameAt, anchorOf(phase.anchor), false, std::move(done));
}

void ViewTransition::fade(QWidget& widget, double from, double to, const Motion& motion, std::function<void()> done) {
    const auto frameAt = [from, to](double t) { return ModalTransition::Frame{from + (to - from) * t, 1, 0}; };
    // The effect is taken off at the end, so after a fade to 0 the widget is drawn fully opaque
    // again unless `done` hides it. The anchor has no influence at scale 1.
    animate(widget, motion, frameAt, {}, false, std::move(done));
}

bool ViewTransition::isRunning(const QWidget& widget) {
    return widget.property(runProperty).value<QVariantAnimation*>() != nullptr;
}

} // namespace orvel
