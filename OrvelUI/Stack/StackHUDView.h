#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace orvel {

class StackHUDModel;

// The Paste Stack card: a header (symbol, name, status badge, close button), the explanation
// while collecting or the next three titles with a progress bar while running, and a footer with
// the keys. Painted from the model and repainted on each change of it. The close button ends
// the stack.
class StackHUDView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;
    static constexpr int outerMargin = 1;
    static constexpr int padding = 12;
    static constexpr int sectionSpacing = 10;
    static constexpr int rowSpacing = 4;
    static constexpr int cornerRadius = 14;
    static constexpr int closeSide = 20;
    static constexpr int shownRows = 3;

    StackHUDView(StackHUDModel& model, std::function<void()> close, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // Where the close button is, in the view's coordinates.
    QRect closeButtonRect() const;
    // The texts in the user's key words.
    static QString explanation();
    static QString footerText(bool finished);
    static QString closeToolTip();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The parts' places for the current state, from the top.
    struct Layout {
        QRect header;
        std::vector<QRect> rows;
        QRect more;     // empty when there is no more-line
        QRect progress; // empty unless running
        QRect explanation;
        QRect footer;
        int height = 0;
    };
    Layout layout() const;
    void refresh();

    StackHUDModel& model_;
    std::function<void()> close_;
    bool closeHovered_ = false;
};

} // namespace orvel
