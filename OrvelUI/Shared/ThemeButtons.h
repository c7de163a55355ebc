#pragma once

#include <QAbstractButton>
#include <QPushButton>

#include <functional>
#include <string>

namespace orvel {

// The prominent button of a window: an ink-filled capsule, 32 px tall, with 16 px on each side
// of its label (13 pt semibold, onInk). A pressed button fills at 85 %, a disabled one draws at
// 45 % opacity.
class PrimaryButton final : public QPushButton {
    Q_OBJECT
public:
    static constexpr int height = 32;
    static constexpr int padding = 16;

    explicit PrimaryButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The other buttons: a surface-filled capsule inside a one-pixel hairline ring, 32 px tall,
// 14 px on each side of its label (13 pt medium, textPrimary); pressed, it fills with
// surfacePressed. It takes no account of being disabled beyond Qt's own.
class SecondaryButton final : public QPushButton {
    Q_OBJECT
public:
    static constexpr int height = 32;
    static constexpr int padding = 14;

    explicit SecondaryButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A round 26 px icon button of a row: a symbol in a surface circle with a hairline ring, or, when
// prominent, in an ink circle without a ring. Hovering a plain one darkens its fill and symbol.
// Its tooltip and accessible name are its help text.
class RowIconButton final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int diameter = 26;
    static constexpr double symbolPoints = 11.5;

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
