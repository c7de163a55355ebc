/*
 * Makes plain QLabels that recolour themselves: each function applies the colour once, then again
 * at every Appearance::changed.
 */
#include "OrvelUI/Shared/ThemedLabels.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/Symbols.h"

#include <QLabel>
#include <QPalette>

#include <cmath>
#include <string>

namespace orvel::ThemedLabels {

QLabel* label(const QString& text, const QFont& font, ThemeColor colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Captures by value, because the connection keeps this lambda after the function has returned.
    const auto apply = [label, colour] {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour.current());
        palette.setColor(QPalette::Text, colour.current());
        label->setPalette(palette);
    };
    apply();
    // With the label as context, Qt drops the connection when the label is destroyed, so apply
    // cannot run on a dead pointer.
    QObject::connect(&Appearance::current(), &Appearance::changed, label, apply);
    return label;
}

QLabel* symbol(std::string_view name, double points, ThemeColor colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Rounded up to whole pixels: 11.5 gives 12.
    const int side = static_cast<int>(std::ceil(points));
    label->setFixedSize(side, side);
    // The name is copied into a string, since the view's characters may be gone by the next
    // change.
    const auto apply = [label, name = std::string(name), side, colour] {
        label->setPixmap(Symbols::pixmap(name, {side, side}, colour.current(), label->devicePixelRatioF()));
    };
    apply();
    QObject::connect(&Appearance::current(), &Appearance::changed, label, apply);
    return label;
}

} // namespace orvel::ThemedLabels
