#pragma once

#include "OrvelUI/Shared/CapsuleButton.h"

namespace orvel {

// The prominent button of a window: an ink-filled capsule with 16 px on each side of its label
// (13 pt semibold, onInk). Pressed, it fills at 85 %; disabled, it draws at 45 % opacity.
class PrimaryButton final : public CapsuleButton {
    Q_OBJECT
public:
    static constexpr int padding = 16;

    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);

    // A button that deletes or clears: filled in the danger colour instead of ink.
    void setDestructive(bool destructive);
    bool isDestructive() const { return destructive_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool destructive_ = false;
};

} // namespace orvel
