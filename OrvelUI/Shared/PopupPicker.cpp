/*
 * A combo box that paints its own field and holds its size fixed from width_ and fieldHeight.
 * Whatever changes width_ must call setFixedSize again, as the constructor and fitChoices do.
 */
#include "OrvelUI/Shared/PopupPicker.h"

#include "OrvelUI/Shared/ControlField.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

namespace orvel {

PopupPicker::PopupPicker(int width, const QString& accessibleName, QWidget* parent)
    : QComboBox(parent), width_(width) {
    setFont(Fonts::system(12.5));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
}

void PopupPicker::showIndex(int index) {
    // Signals are blocked only until this function returns, so listeners do not take the change
    // for a user's choice.
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void PopupPicker::fitChoices() {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    }
    // The three insets lie before the text, between text and chevron, and after the chevron. A
    // longest text of 120 px needs 120 + 30 + 10 + 2 = 162, so a width of 140 grows to 162 and one
    // of 200 stays.
    width_ = std::max(width_, widest + 3 * textInset + chevronSide + 2);
    setFixedSize(sizeHint());
}

QSize PopupPicker::sizeHint() const {
    return {width_, fieldHeight};
}

void PopupPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintControlField(painter, *this, radius);

    const QRect chevron(width() - textInset - chevronSide, (height() - chevronSide) / 2, chevronSide, chevronSide);
    painter.drawPixmap(chevron, Symbols::pixmap("chevron.down", chevron.size(), Theme::textSecondary.current(),
                                                devicePixelRatioF()));
    if (currentIndex() >= 0) {
        painter.setFont(font());
        painter.setPen(Theme::textPrimary.current());
        const QRect text = rect().adjusted(textInset, 0, -(2 * textInset + chevronSide), 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, text.width()));
    }
}

} // namespace orvel
