#include "OrvelUI/Shared/ThemedLabel.h"

#include "OrvelUI/Shared/Fonts.h"

namespace orvel {

ThemedLabel::ThemedLabel(const QString& text, double points, const ThemeColor& colour, QFont::Weight weight,
                         QWidget* parent)
    : QLabel(text, parent), colour_(colour) {
    setFont(Fonts::system(points, weight));
    setTextFormat(Qt::PlainText);
}

void ThemedLabel::setColour(const ThemeColor& colour) {
    colour_ = colour;
    update();
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
    // Only a real difference sets the palette, so painting never asks for another paint.
    const QColor wanted = colour_.current();
    if (palette().color(QPalette::WindowText) != wanted) {
        QPalette tinted = palette();
        tinted.setColor(QPalette::WindowText, wanted);
        setPalette(tinted);
    }
    QLabel::paintEvent(event);
}

} // namespace orvel
