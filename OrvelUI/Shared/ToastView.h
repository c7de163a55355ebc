#pragma once

#include <QWidget>

#include <string>

namespace orvel {

// The toast's content: a pill of the primary text colour holding a symbol in the accent colour
// and one line of semibold text in the window background colour, so it is dark on a light desktop
// and light on a dark one. As wide as its text: it never wraps or truncates. With compositing, a
// transparent margin around the pill carries its shadow.
class ToastView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 10;
    static constexpr int spacing = 8;
    static constexpr double radius = 12;
    static constexpr double symbolPoints = 13;

    explicit ToastView(QWidget* parent = nullptr);

    void setContent(const QString& message, std::string symbol);
    const QString& message() const { return message_; }
    const std::string& symbol() const { return symbol_; }

    // The pill alone, and the margin around it for the shadow (0 without compositing).
    QSize pillSize() const;
    int shadowMargin() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    std::string symbol_;
};

} // namespace orvel
