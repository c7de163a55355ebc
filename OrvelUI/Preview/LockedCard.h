#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace orvel {

// The placeholder of a locked item, with a button that asks to unlock it.
class LockedCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int messageWidth = 340;

    // `unlock` runs once per click of the button.
    explicit LockedCard(std::function<void()> unlock, QWidget* parent = nullptr);

    QPushButton* unlockButton() const { return button_; }

private:
    QPushButton* button_;
};

} // namespace orvel
