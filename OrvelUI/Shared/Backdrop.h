#pragma once

#include <QWidget>

#include <functional>

namespace orvel {

// The veil laid over a window's content while an overlay is open: the primary text colour at
// 22 %, so dark on a light desktop and light on a dark one. A click anywhere on it dismisses the
// overlay once; screen readers offer it as a button named "Close".
class Backdrop final : public QWidget {
    Q_OBJECT
public:
    static constexpr double opacity = 0.22;

    explicit Backdrop(std::function<void()> dismiss, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    std::function<void()> dismiss_;
    bool pressed_ = false;
};

} // namespace orvel
