#pragma once

#include <QAbstractButton>

namespace orvel {

// An on/off switch: a 36 x 20 px capsule track, accent-filled when on and muted when off, with a
// white knob at the end that matches its state. Space and a click toggle it. Its accessible name
// is the label of the row it sits in (it draws none of its own).
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int trackWidth = 36;
    static constexpr int trackHeight = 20;
    static constexpr int knobInset = 2;

    explicit ToggleSwitch(const QString& accessibleName = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Shows a state without telling anyone (a setting changed elsewhere).
    void showState(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
