#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace orvel {

// An e-mail address with a button that starts a new message to it.
class EmailCard final : public QWidget {
    Q_OBJECT
public:
    // `open` runs once per click of the button.
    EmailCard(const QString& address, std::function<void()> open, QWidget* parent = nullptr);

    QLabel* addressLabel() const { return address_; }
    QPushButton* newEmailButton() const { return button_; }

private:
    QLabel* address_;
    QPushButton* button_;
};

} // namespace orvel
