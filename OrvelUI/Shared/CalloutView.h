#pragma once

#include "OrvelUI/Shared/WindowPlacement.h"

#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <optional>

namespace orvel {

// What both tray callouts draw: a card with an arrow head pointing at the tray icon, inside a
// transparent margin that carries the shadow. Subclasses give the numbers and fill the card.
class CalloutView : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int margin;       // transparent margin around arrow and card
        QSize arrow;      // the arrow head; its row is as tall as it is
        int arrowCentreY; // from the top of the row (pointing up)
        int arrowInset;   // the arrow keeps this far from the card column's sides
        double radius;    // card corners
        double shadowOpacity;
        double shadowBlur;
        double shadowDy;
    };

    WindowPlacement::CalloutArrow arrow() const { return arrow_; }
    std::optional<int> arrowX() const { return arrowX_; }
    // The arrow's side and its centre inside the card column (nullopt: the middle).
    void setArrow(WindowPlacement::CalloutArrow arrow, std::optional<int> arrowX);

    // The card, and the card with its arrow head, in widget coordinates.
    QRectF cardRect() const;
    QPainterPath shape() const;
    QPainterPath headPath() const;
    // The arrow head's centre x in the card column, after keeping it off the sides.
    double arrowCentre() const;

protected:
    CalloutView(Style style, QWidget* parent);
    const Style& style() const { return style_; }
    // Space the arrow row takes above or below the card.
    int arrowRowHeight() const;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Style style_;
    WindowPlacement::CalloutArrow arrow_ = WindowPlacement::CalloutArrow::none;
    std::optional<int> arrowX_;
};

// The arrow head: a triangle in `rect` pointing up (its tip at the middle of the top edge) or down.
QPainterPath trianglePath(const QRectF& rect, bool pointingUp);

// The application's icon at `side` px, else the clipboard symbol in the accent colour.
QPixmap applicationIcon(int side, qreal devicePixelRatio);

} // namespace orvel
