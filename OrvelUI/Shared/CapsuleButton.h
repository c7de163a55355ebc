#pragma once

#include <QPainterPath>
#include <QPushButton>

namespace orvel {

// A text button shaped as a capsule 32 px tall, as wide as its label and the padding on each side.
// Subclasses paint the fill; drawLabel() centres the label.
class CapsuleButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int height = 32;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    CapsuleButton(const QString& text, int padding, QWidget* parent);

    static QPainterPath capsule(const QRectF& rect);
    void drawLabel(QPainter& painter, const QColor& colour) const;

private:
    int padding_;
};

} // namespace orvel
