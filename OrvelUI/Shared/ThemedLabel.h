#pragma once

#include "OrvelUI/Shared/Theme.h"

#include <QLabel>

namespace orvel {

// A label in a theme colour and a font of the design's points, recoloured at each paint so a
// change of appearance reaches it like every painted view.
class ThemedLabel final : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, double points, const ThemeColor& colour, QFont::Weight weight = QFont::Normal,
                QWidget* parent = nullptr);

    void setColour(const ThemeColor& colour);
    const ThemeColor& colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor colour_;
};

} // namespace orvel
