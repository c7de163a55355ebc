#pragma once

#include <QWidget>

namespace orvel {

// The box around a multi-line text editor: a surface-filled rounded rectangle with a one-pixel
// hairline ring inside its edge.
class TextFrame final : public QWidget {
    Q_OBJECT
public:
    explicit TextFrame(double radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

} // namespace orvel
