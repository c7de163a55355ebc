/*
 * Centres one tinted symbol in a widget of fixed size. The pixmap is asked for at each paint and
 * not kept, so a new symbol, appearance or pixel ratio shows with the next repaint.
 */
#include "OrvelUI/Shared/SymbolView.h"

#include "OrvelUI/Shared/Symbols.h"

#include <QPainter>

namespace orvel {

SymbolView::SymbolView(std::string symbol, int side, const ThemeColor& colour, QSize frame, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), side_(side), colour_(colour) {
    // A default QSize is -1 by -1 and so invalid, which makes the symbol's own square the frame.
    setFixedSize(frame.isValid() ? frame : QSize(side, side));
}

void SymbolView::setSymbol(std::string symbol, const ThemeColor& colour) {
    symbol_ = std::move(symbol);
    colour_ = colour;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize side(side_, side_);
    const QRect at(QPoint((width() - side_) / 2, (height() - side_) / 2), side);
    painter.drawPixmap(at, Symbols::pixmap(symbol_, side, colour_.current(), devicePixelRatioF()));
}

} // namespace orvel
