#include "OrvelUI/Shared/TextField.h"

#include "OrvelUI/Shared/ControlField.h"

#include <QPainter>

namespace orvel {

TextField::TextField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    // The field is painted here; the style draws only the text and the caret.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 4px 7px; }"));
}

void TextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        paintControlField(painter, *this, radius);
    }
    QLineEdit::paintEvent(event);
}

} // namespace orvel
