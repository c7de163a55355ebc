#pragma once

#include "OrvelUI/Shared/CapsuleButton.h"

namespace orvel {

// The other buttons: a surface-filled capsule inside a one-pixel hairline ring, 14 px on each side
// of its label (13 pt medium, textPrimary); pressed, it fills with surfacePressed; disabled, it
// draws at 45 % opacity.
class SecondaryButton final : public CapsuleButton {
    Q_OBJECT
public:
    static constexpr int padding = 14;

    explicit SecondaryButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace orvel
