/*
 * Turns the result of a key check into a coloured row. setCheck stores the check and passes
 * symbol, colour and text on to the two child widgets, while paintEvent goes back to the stored
 * check for the background. Both ask look, so symbol and tint can't disagree.
 */
#include "OrvelUI/Settings/KeyStatusRow.h"

#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/WindowChrome.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvel {

// The switch has no default, so a compiler that checks enum switches can point out an outcome
// missing here. A value outside the four cases gets the warning look.
KeyStatusRow::Look KeyStatusRow::look(AIKeyCheck::Outcome outcome) {
    using Outcome = AIKeyCheck::Outcome;
    switch (outcome) {
    case Outcome::valid: return {"checkmark.circle.fill", Theme::success};
    case Outcome::warning: return {"exclamationmark.triangle.fill", Theme::warning};
    case Outcome::invalid: return {"xmark.octagon.fill", Theme::danger};
    case Outcome::unreachable: return {"wifi.exclamationmark", Theme::warning};
    }
    return {"exclamationmark.triangle.fill", Theme::warning};
}

KeyStatusRow::KeyStatusRow(QWidget* parent)
    : QWidget(parent), symbol_(new SymbolView("checkmark.circle.fill", 13, Theme::success, QSize(16, 16), this)),
      message_(new ThemedLabel(QString(), 12, Theme::textPrimary, QFont::Normal, this)) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(8);
    message_->setWordWrap(true);
    line->addWidget(symbol_, 0, Qt::AlignTop);
    line->addWidget(message_, 1, Qt::AlignTop);
    setAccessibleName(QString());
}

void KeyStatusRow::setCheck(const AIKeyCheck& check) {
    check_ = check;
    const Look shown = look(check.outcome);
    symbol_->setSymbol(std::string(shown.symbol), shown.colour);
    message_->setText(QString::fromStdString(check.message));
    // Read as one element: the message says it all.
    setAccessibleName(message_->text());
    // The tint is painted by this widget from check_, so it needs its own repaint besides the
    // children's changes.
    update();
}

QString KeyStatusRow::message() const { return message_->text(); }

void KeyStatusRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is resolved on each paint instead of being stored.
    QColor fill = look(check_.outcome).colour.current();
    fill.setAlphaF(tint);
    painter.fillPath(WindowChrome::roundedRect(QRectF(rect()), radius), fill);
}

} // namespace orvel
