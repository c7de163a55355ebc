/*
 * Builds the common frame of the settings panes: a column of groups, each a painted card with an
 * optional title above and a footer below, filled with rows of text and a control. A pane creates
 * a group with addGroup, and the caller then adds rows to it in the order they should appear. Qt's
 * parent ownership holds it together, since adding a widget to one of these layouts hands it to
 * the widget that owns the layout. The SettingsText helpers make the text pieces used inside and
 * below the cards.
 */
#include "OrvelUI/Settings/SettingsBlocks.h"

#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvel {
namespace {

// Paints the rounded background and outline behind a group's rows. It has no content of its own;
// SettingsGroup puts the row layout on it.
class Card final : public QWidget {
public:
    explicit Card(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The one-pixel pen is centred on the outline, so the rectangle moves in by half a pixel.
        // At 200 wide it runs from 0.5 to 199.5, and the line is not cut off at the edges.
        const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Theme::hairline.current(), 1));
        painter.setBrush(Theme::surface.current());
        painter.drawRoundedRect(bounds, SettingsGroup::cardRadius, SettingsGroup::cardRadius);
    }
};

} // namespace

SettingsGroup::SettingsGroup(const std::optional<QString>& title, const std::optional<QString>& footer,
                             QWidget* parent)
    : QWidget(parent), card_(new Card(this)) {
    auto* column = new QVBoxLayout(this);
    // The gap after a group is part of the group's own bottom margin, because the pane's column
    // uses no spacing.
    column->setContentsMargins(0, 0, 0, spaceBelow);
    column->setSpacing(spacing);
    if (title) {
        title_ = new ThemedLabel(title->toUpper(), 10.5, Theme::textTertiary, QFont::DemiBold, this);
        title_->setFont(Theme::sectionFont());
        title_->setContentsMargins(textInset, 0, 0, 0);
        // The label shows capitals, while assistive technology gets the title as it was written.
        title_->setAccessibleName(*title);
        column->addWidget(title_);
    }
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    rows_->setSpacing(rowSpacing);
    card_->setAccessibleName(title.value_or(QString()));
    column->addWidget(card_);
    if (footer) {
        ThemedLabel* note = SettingsText::note(*footer, this);
        note->setContentsMargins(textInset, 0, textInset, 0);
        column->addWidget(note);
    }
}

void SettingsGroup::add(QWidget* row) {
    rows_->addWidget(row);
}

// Gives the text as shown, so a group titled "Secrets" returns "SECRETS", and one without a title
// returns an empty string.
QString SettingsGroup::shownTitle() const {
    return title_ != nullptr ? title_->text() : QString();
}

SettingRow::SettingRow(const QString& title, const std::optional<QString>& detail, QWidget* control, QWidget* parent)
    : QWidget(parent), title_(new ThemedLabel(title, 13, Theme::textPrimary, QFont::Normal, this)), control_(control) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    text->addWidget(title_);
    if (detail) {
        auto* sentence = new ThemedLabel(*detail, 11.5, Theme::textSecondary, QFont::Normal, this);
        sentence->setWordWrap(true);
        text->addWidget(sentence);
    }
    line->addLayout(text, 1);
    // The layout already puts its spacing between text and control, so only the rest of the
    // minimum gap is added. If that gap were the smaller of the two, nothing would be added.
    line->addSpacing(minimumGap - spacing > 0 ? minimumGap - spacing : 0);
    if (control != nullptr) {
        control->setParent(this);
        // A switch or picker carries no caption, so it takes the row's title as its accessible
        // name. A name set earlier by the caller is kept.
        if (control->accessibleName().isEmpty()) {
            control->setAccessibleName(title);
        }
        line->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
    }
    setAccessibleName(title);
}

QString SettingRow::title() const {
    return title_->text();
}

SettingsPaneView::SettingsPaneView(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The stretch takes up spare height and keeps the groups at the top. It must stay the last
    // item, because add() counts on it.
    column_->addStretch(1);
}

SettingsGroup* SettingsPaneView::addGroup(const std::optional<QString>& title, const std::optional<QString>& footer) {
    auto* group = new SettingsGroup(title, footer, this);
    add(group);
    return group;
}

// A new pane holds just the stretch, so the first view goes in at index 0; with two views the
// count is 3 and the next goes in at 2.
void SettingsPaneView::add(QWidget* view) {
    // Before the closing stretch.
    column_->insertWidget(column_->count() - 1, view);
}

namespace SettingsText {

QString q(std::string_view text) {
    return toQString(text);
}

ThemedLabel* note(const QString& text, QWidget* parent) {
    auto* label = new ThemedLabel(text, 11.5, Theme::textTertiary, QFont::Normal, parent);
    label->setWordWrap(true);
    return label;
}

QWidget* statement(std::string_view symbol, const ThemeColor& colour, const QString& title, const QString& detail) {
    auto* view = new QWidget;
    auto* line = new QHBoxLayout(view);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The symbol has a fixed box and is aligned to the top, so it stays beside the title when the
    // detail wraps over several lines.
    line->addWidget(new SymbolView(std::string(symbol), 20, colour, QSize(28, 24)), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    for (auto* label : {new ThemedLabel(title, 13.5, Theme::textPrimary, QFont::DemiBold),
                        new ThemedLabel(detail, 12.5, Theme::textSecondary)}) {
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    line->addLayout(texts, 1);
    return view;
}

} // namespace SettingsText

} // namespace orvel
