#pragma once

#include <QRadioButton>

namespace orvel {

// One choice of a radio group, painted from the theme: a ring (an accent ring with an accent dot
// when chosen) and the label in 13 pt primary text. Exclusive within its parent like any radio
// button; the accessible role stays a radio button.
class RadioChoice final : public QRadioButton {
    Q_OBJECT
public:
    static constexpr int ring = 14;
    static constexpr int gap = 8;

    explicit RadioChoice(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& at) const override { return rect().contains(at); }
};

} // namespace orvel
