#pragma once

#include "OrvelCore/Detection/ColorValue.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace orvel {

// A colour item: a large swatch with its hex value, each text format of the colour with a
// one-click copy, and its contrast against white and black. A copy is one plain string and
// nothing else (no marker of Tavra's own), so the history captures it like any other copy.
class ColorPreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 28;
    static constexpr int swatchSide = 180;
    static constexpr int swatchRadius = 20;
    static constexpr int minColumnWidth = 280;
    // How far the column gives way in a window too narrow for the swatch and a 280 px column:
    // values are cut shorter rather than the column running past the window's edge.
    static constexpr int narrowestColumnWidth = 150;
    static constexpr int maxColumnWidth = 460;

    explicit ColorPreview(const ColorValue& color, QWidget* parent = nullptr);

    // The WCAG 2 contrast ratio of the colour's red, green and blue (alpha left out) against
    // white and against black.
    struct Contrast {
        double onWhite = 1;
        double onBlack = 1;
    };
    static Contrast contrast(const ColorValue& color);
    // Black at 75 % when black contrasts at least as well as white (ties go to black), else
    // white at 92 %.
    static QColor swatchLabelColor(const ColorValue& color);
    static QString contrastText(const ColorValue& color);

    const ColorValue& color() const { return color_; }
    // The name of the format copied last; nothing until a row is clicked.
    const std::optional<QString>& copied() const { return copied_; }
    int formatCount() const { return static_cast<int>(rows_.size()); }
    QAbstractButton* formatRow(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    QLabel* contrastLabel() const { return contrast_; }
    QWidget* swatch() const { return swatch_; }

    // Writes a copied value; the system clipboard unless replaced.
    std::function<void(const QString&)> writeText;

private:
    void copy(const QString& name, const QString& value);

    ColorValue color_;
    std::optional<QString> copied_;
    std::vector<QAbstractButton*> rows_;
    QWidget* swatch_ = nullptr;
    QLabel* contrast_ = nullptr;
};

} // namespace orvel
