#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace orvel {

// An alert in the look of Tavra's own windows instead of a stock message box: the modal card
// holding a symbol, the message in semibold, the informative text, a picture when there is one,
// and the buttons, right-aligned in the order given. A destructive button is filled in the danger
// colour and never the default: with one present, Return chooses the cancel button. Escape
// chooses the cancel button.
class ThemedAlert final : public QDialog {
    Q_OBJECT
public:
    enum class Role { normal, cancel, destructive };
    struct Button {
        QString title;
        Role role = Role::normal;
    };

    static constexpr int cardPadding = 24;
    static constexpr int contentWidth = 360;
    static constexpr int pictureSide = 260;

    ThemedAlert(QString message, QString informative, std::vector<Button> buttons,
                std::string symbol = "exclamationmark.triangle", QWidget* parent = nullptr,
                const QImage& picture = {});

    // Shows the alert on the screen under the pointer and waits for an answer: the index of the
    // button chosen, or none when it was closed without one.
    std::optional<std::size_t> ask();

    const QString& message() const { return message_; }
    const QString& informative() const { return informative_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString message_;
    QString informative_;
    std::vector<QPushButton*> buttons_;
    std::optional<std::size_t> cancel_;
    std::optional<std::size_t> chosen_;
};

} // namespace orvel
