#pragma once

#include "OrvelUI/Shared/CalloutView.h"

#include <functional>

class QLabel;

namespace orvel {

class PrimaryButton;

// The welcome callout after the first run: the application's icon and "Tavra lives here", where to
// click and which shortcut searches, and a "Got it" button that runs `close`. 330 px wide.
class CalloutCard final : public CalloutView {
    Q_OBJECT
public:
    static constexpr int columnWidth = 330;

    CalloutCard(const QString& shortcut, std::function<void()> close, QWidget* parent = nullptr);

    QString title() const;
    QLabel* message() const { return message_; }
    PrimaryButton* gotIt() const { return gotIt_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layOut();

    QLabel* title_;
    QLabel* message_;
    PrimaryButton* gotIt_;
};

} // namespace orvel
