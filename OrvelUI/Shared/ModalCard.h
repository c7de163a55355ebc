#pragma once

#include <QWidget>

namespace orvel {

// The rounded card that holds an overlay's content: a surface of radius 16 with a 0.5 px hairline
// and two soft shadows, `padding` px inside the space it is given (only the shadows draw in that
// margin). The content fills the card and is clipped to its corners; it brings its own spacing.
// Clicks on the card stay on the card.
class ModalCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr double radius = 16;

    ModalCard(QWidget* content, int padding, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    int padding() const { return padding_; }
    QRect cardRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* content_;
    int padding_;
};

} // namespace orvel
