#pragma once

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QHelpEvent;
class QWidget;

namespace orvel {

// A button a widget paints itself rather than a child widget.
struct PaintedButton {
    QString name;          // what assistive technology reads
    QString toolTip;       // shown on hover; also the element's description
    QRectF rect;           // in the widget's coordinates
    std::function<void()> press;
};

// Tooltips and assistive technology for painted buttons: each button the list gives is a
// button element of the widget's accessible interface, after its child widgets, and can be
// pressed from there.
namespace PaintedButtons {

// `list` gives the buttons as they are now; it is asked at each use.
void attach(QWidget& widget, std::function<std::vector<PaintedButton>()> list);
// The button under a point, from the attached list.
std::optional<PaintedButton> at(QWidget& widget, QPointF point);
// For a widget's tooltip event: shows the tooltip of the button under the pointer, or hides it.
void showToolTip(QWidget& widget, const QHelpEvent& event);

} // namespace PaintedButtons
} // namespace orvel
