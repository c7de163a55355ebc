/*
 * Plays an overlay's appearance or removal on a picture of it, with the overlay itself hidden
 * meanwhile. play() grabs the picture, lays it over the parent and drives it from t = 0 to 1;
 * insertionFrame() and removalFrame() turn t into opacity, scale and vertical shift, and the
 * picture paints that frame. At the end the picture goes, and after an insertion the real overlay
 * is shown in its place.
 */
#include "OrvelUI/Shared/ModalTransition.h"

#include "OrvelPlatform/Appearance/Appearance.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace orvel {
namespace {

// A picture of the overlay drawn over its parent while a transition runs.
class TransitionPicture final : public QWidget {
public:
    TransitionPicture(QWidget& overlay, ModalTransition::Phase phase)
        : QWidget(overlay.parentWidget()), picture_(overlay.grab()), phase_(phase) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // A sibling of the overlay, so the overlay's geometry holds unchanged in the shared
        // parent's coordinates.
        setGeometry(overlay.geometry());
        frame_ = {0, 1, 0};
    }
    void setFrame(ModalTransition::Frame frame) {
        frame_ = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(frame_.opacity);
        const QPointF anchor = phase_.anchor == ModalTransition::Anchor::bottomTrailing
                                   ? QPointF(width(), height())
                                   : QPointF(width() / 2.0, height() / 2.0);
        // Scales about the anchor, which stays put except for dy. With a 400 x 300 picture
        // anchored at its centre, scale 0.94 and dy 12 put the top left corner at (12, 21).
        painter.translate(anchor + QPointF(0, frame_.dy));
        painter.scale(frame_.scale, frame_.scale);
        painter.translate(-anchor);
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    ModalTransition::Phase phase_;
    ModalTransition::Frame frame_;
};

void play(QWidget& overlay, const ModalTransition::Phase& phase, bool inserting) {
    // The picture needs a parent to be drawn over; without one the overlay just takes its final
    // state.
    if (overlay.parentWidget() == nullptr) {
        overlay.setVisible(inserting);
        return;
    }
    auto* picture = new TransitionPicture(overlay, phase);
    // The first frame is set before the picture is shown, so an insertion starts out transparent
    // and a removal looks like the overlay it covers.
    picture->setFrame(inserting ? ModalTransition::insertionFrame(phase, 0) : ModalTransition::removalFrame(phase, 0));
    picture->show();
    picture->raise();
    // Hidden only after the picture has been grabbed and put on top.
    overlay.hide();
    auto* animation = new QVariantAnimation(picture);
    animation->setDuration(ModalTransition::durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, picture, [picture, phase, inserting](const QVariant& v) {
        const double t = v.toDouble();
        picture->setFrame(inserting ? ModalTransition::insertionFrame(phase, t) : ModalTransition::removalFrame(phase, t));
    });
    // The overlay may be destroyed while the picture is still moving, so the end of the animation
    // checks for it.
    QPointer<QWidget> live = &overlay;
    QObject::connect(animation, &QVariantAnimation::finished, picture, [picture, live, inserting] {
        if (live != nullptr && inserting) {
            live->show();
        }
        picture->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

ModalTransition ModalTransition::modalPop(bool reduceMotion) {
    // Frames take their opacity from t alone, so the default phases returned here still fade.
    if (reduceMotion) {
        return {};
    }
    return {{0.9, 0, Anchor::bottomTrailing}, {0.96, 0, Anchor::bottomTrailing}};
}

ModalTransition ModalTransition::modalRise(bool reduceMotion) {
    if (reduceMotion) {
        return {};
    }
    return {{0.94, 12, Anchor::centre}, {0.97, 0, Anchor::centre}};
}

ModalTransition ModalTransition::modalPop() { return modalPop(Appearance::current().reduceMotion()); }
ModalTransition ModalTransition::modalRise() { return modalRise(Appearance::current().reduceMotion()); }

// At t = 0 the overlay is transparent and displaced by the phase, at t = 1 it is opaque and at
// rest. For scale 0.94 and dy 12, t = 0.5 gives opacity 0.5, scale 0.97 and dy 6.
ModalTransition::Frame ModalTransition::insertionFrame(const Phase& phase, double t) {
    return {t, phase.scale + (1 - phase.scale) * t, phase.dy * (1 - t)};
}

ModalTransition::Frame ModalTransition::removalFrame(const Phase& phase, double t) {
    return {1 - t, 1 + (phase.scale - 1) * t, phase.dy * t};
}

void ModalTransition::playInsertion(QWidget& overlay) const { play(overlay, insertion, true); }
void ModalTransition::playRemoval(QWidget& overlay) const { play(overlay, removal, false); }

} // namespace orvel
