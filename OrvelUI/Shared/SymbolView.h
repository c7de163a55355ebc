#pragma once

#include "OrvelUI/Shared/Theme.h"

#include <QWidget>

#include <string>

namespace orvel {

// One symbol of the set in a theme colour, centred in a fixed frame; repainted in the current
// appearance like every painted view.
class SymbolView final : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string symbol, int side, const ThemeColor& colour, QSize frame = {}, QWidget* parent = nullptr);

    void setSymbol(std::string symbol, const ThemeColor& colour);
    const std::string& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    int side_;
    ThemeColor colour_;
};

} // namespace orvel
