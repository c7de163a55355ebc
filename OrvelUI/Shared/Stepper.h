#pragma once

#include <QWidget>

namespace orvel {

// A number with a minus and a plus button on either side, in one rounded surface field with a
// hairline ring: the buttons (and the Up and Down keys) move the value by its step within its
// bounds; a button whose direction is at the bound is drawn faded and does nothing.
class Stepper final : public QWidget {
    Q_OBJECT
public:
    static constexpr int fieldHeight = 28;
    static constexpr int buttonWidth = 26;
    static constexpr double radius = 7;

    Stepper(int minimum, int maximum, int step, const QString& accessibleName = {}, QWidget* parent = nullptr);

    int value() const { return value_; }
    // Clamped to the bounds; emits valueChanged() only for a real change.
    void setValue(int value);
    // Shows a value without telling anyone (a setting changed elsewhere).
    void showValue(int value);
    // How the value is written, "%1" by default.
    void setFormat(const QString& format);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int clamped(int value) const;
    QRect minusRect() const;
    QRect plusRect() const;

    int minimum_;
    int maximum_;
    int step_;
    int value_;
    QString format_ = QStringLiteral("%1");
};

} // namespace orvel
