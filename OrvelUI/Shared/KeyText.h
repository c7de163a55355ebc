#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QRectF;

// Key texts as every window draws them ("Ctrl+↩", "Shift+↑ Shift+↓"): in the key-cap font, with
// the key glyphs (arrows, Return, Tab, Delete, Escape) a size larger, since the font draws them
// no bigger than a lower-case letter.
namespace orvel::KeyText {

inline constexpr double glyphScale = 1.3;

// The key-cap font at that size: the system font, semibold, rounded where the desktop has it.
QFont font(double points);

// Whether the character is a key glyph drawn larger.
bool isGlyph(QChar character);

// The width draw() takes for the text.
double width(const QString& keys, const QFont& font);

// Draws the text in `rect` with that horizontal alignment, centred vertically, glyphs larger and
// on the same baseline as the words beside them.
void draw(QPainter& painter, const QRectF& rect, Qt::Alignment horizontal, const QString& keys, const QFont& font);

} // namespace orvel::KeyText
