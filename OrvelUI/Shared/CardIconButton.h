#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>
#include <string>

namespace orvel {

// The small round icon button of card headers and toolbars: a symbol in a muted circle that turns
// to the pressed fill and the primary text colour while the pointer is over it (a 0.12 s ease-out).
// Its tooltip and accessible name are its help text.
class CardIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int diameter = 26;
    static constexpr double symbolPoints = 11.5;
    static constexpr int hoverMs = 120;

    CardIconButton(std::string symbol, const QString& help, std::function<void()> action, QWidget* parent = nullptr);

    bool hovering() const { return hovering_; }
    // 0 at rest, 1 fully hovered; between while the change animates.
    double hoverProgress() const { return progress_; }
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovering(bool on);

    std::string symbol_;
    bool hovering_ = false;
    double progress_ = 0;
    QVariantAnimation animation_;
};

} // namespace orvel
