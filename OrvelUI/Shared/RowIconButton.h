#pragma once

#include <QAbstractButton>

#include <functional>
#include <string>

namespace orvel {

// A round 26 px icon button of a row: a symbol in a surface circle with a hairline ring, or, when
// prominent, in an ink circle without a ring. Hovering a plain one darkens its fill and symbol.
// Its tooltip and accessible name are its help text.
class RowIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int diameter = 26;
    static constexpr double symbolPoints = 11.5;
    // A disabled button keeps its place, drawn faintly.
    static constexpr double disabledOpacity = 0.35;

    RowIconButton(std::string symbol, const QString& help, bool prominent, std::function<void()> action,
                  QWidget* parent = nullptr);

    const std::string& symbol() const { return symbol_; }
    bool prominent() const { return prominent_; }
    bool hovering() const { return hovering_; }
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string symbol_;
    bool prominent_;
    bool hovering_ = false;
};

} // namespace orvel
