/*
 * Builds a fixed-size sheet of shortcuts and search tokens from a table of texts, and recolours it
 * when the appearance changes. The constructor takes the table from sections(), has columnCount()
 * measure whether two columns fit, and then lays out the rows in a scroll area. Measuring and
 * showing share the same table, fonts and gaps, which is what makes the measured widths hold on
 * screen. The labels are kept in lists as they are made, and applyColours() walks those lists, so
 * it first runs once the grid is complete.
 */
#include "OrvelUI/Panel/CheatSheetView.h"

#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Panel/PanelScrollBar.h"
#include "OrvelUI/Shared/CardIconButton.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/KeyText.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using ui::Tr;

using KeyCodes::ctrlMask;
using KeyCodes::superMask;
using KeyCodes::altMask;
using KeyCodes::shiftMask;

// The padding and the column spacing enter both the grid layout and the sum in columnCount(). A
// change to one place alone would let two columns be chosen that don't fit.
constexpr int gridPadding = 18;
constexpr int gridRowSpacing = 16;
constexpr int gridColumnSpacing = 16;
// Counted in columnWidth() and set as the spacing of each row's line, so the measured width
// includes it.
constexpr int keyLabelGap = 8;
// A little room past the measured advance, so rounding never clips the last glyph.
constexpr int keySlack = 2;

// A character without a key code is shown as it is, and the modifiers are then left out: 'v' with
// Ctrl would read just "v".
QString keys(char character, std::uint32_t modifiers = 0) {
    const auto code = KeyCodes::keyCodeForCharacter(std::string(1, character));
    return QString::fromStdString(code ? KeyCodes::displayText(*code, modifiers) : std::string(1, character));
}

QString keys(std::uint16_t code, std::uint32_t modifiers = 0) {
    return QString::fromStdString(KeyCodes::displayText(code, modifiers));
}

// Shared by keyColumnWidth() and KeysLabel, so a text is measured in the font it is drawn with.
QFont keyFont() { return KeyText::font(11.5); }

// A key text in the key-cap font with its glyphs at a readable size.
class KeysLabel final : public QLabel {
public:
    KeysLabel(const QString& keys, QWidget* parent) : QLabel(keys, parent) {
        // Plain text keeps QLabel from taking a key text with markup characters in it for rich
        // text.
        setTextFormat(Qt::PlainText);
        setFont(keyFont());
    }

protected:
    // Replaces QLabel's own painting. The text goes into a strip one line high at the top of the
    // label, so it stands beside the first line of a description that wraps. The pen is read from
    // the theme at each paint, not from the style sheet.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Theme::accent.current());
        const double line = QFontMetricsF(font()).height();
        KeyText::draw(painter, QRectF(0, 0, width(), line), Qt::AlignLeft, text(), font());
    }
};
QFont labelFont() { return Fonts::system(12); }

QFont titleFont() {
    QFont font = Fonts::system(10.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    return font;
}

// The colour is written into the text as it is at the time of the call, so the style sheet has to
// be built again after an appearance change. QColor::name() gives #rrggbb, without alpha.
QString colour(const ThemeColor& c) { return QStringLiteral("color: %1;").arg(c.current().name()); }

} // namespace

// The order of the sections decides their place: even positions go to the left column and odd ones
// to the right, so "Navigate" stands above "Selected item" and "Paste" above "Search". In one
// column they follow each other as listed.
std::vector<CheatSheetView::Section> CheatSheetView::sections(const QString& panelShortcut) {
    const QString space = QStringLiteral(" ");
    // Put into the Paste Stack label below, so the shortcut named in that sentence is worded like
    // those in the key column.
    const QString pasteKeys = keys('v', ctrlMask);
    return {
        {Tr::tr("Navigate"),
         {
             {panelShortcut, Tr::tr("Open or close Tavra")},
             {keys(KeyCodes::upArrow) + space + keys(KeyCodes::downArrow), Tr::tr("Move")},
             {keys(KeyCodes::upArrow, shiftMask) + space + keys(KeyCodes::downArrow, shiftMask),
              Tr::tr("Select several")},
             {keys(KeyCodes::leftArrow) + space + keys(KeyCodes::rightArrow) + QStringLiteral(" / ") +
                  keys(KeyCodes::tab),
              Tr::tr("Switch category")},
             {keys('1', ctrlMask) + QStringLiteral("\u20139"), Tr::tr("Paste that item")},
             {keys(KeyCodes::escape), Tr::tr("Clear search, then close")},
         }},
        {Tr::tr("Paste"),
         {
             {keys(KeyCodes::returnKey), Tr::tr("Paste")},
             {keys(KeyCodes::returnKey, shiftMask), Tr::tr("Paste as plain text")},
             {keys(KeyCodes::returnKey, altMask), Tr::tr("Copy only")},
             {keys(KeyCodes::returnKey, superMask), Tr::tr("Paste selection with Tab between")},
             {keys('m', ctrlMask), Tr::tr("Merge selection into one item")},
             {keys(KeyCodes::returnKey, ctrlMask),
              Tr::tr("Paste Stack: each %1 pastes the next").arg(pasteKeys)},
             {keys('c', superMask | ctrlMask), Tr::tr("Start or end Paste Stack, anywhere")},
         }},
        {Tr::tr("Selected item"),
         {
             {keys(KeyCodes::space, shiftMask) + QStringLiteral("  ") + keys('y', ctrlMask),
              Tr::tr("Preview")},
             {keys('k', ctrlMask), Tr::tr("All actions")},
             {keys('t', ctrlMask), Tr::tr("Transform text")},
             {keys('j', ctrlMask), Tr::tr("AI actions")},
             {Tr::tr("Right-click"), Tr::tr("Menu with AI actions")},
             {keys('p', ctrlMask), Tr::tr("Pin")},
             {keys('p', ctrlMask | shiftMask), Tr::tr("Protect")},
             {keys('l', ctrlMask), Tr::tr("Lock / unlock")},
             {keys('g', ctrlMask), Tr::tr("Add to collection")},
             {keys('s', ctrlMask), Tr::tr("Save as snippet")},
             {keys('o', ctrlMask), Tr::tr("Open")},
             {keys('r', ctrlMask), Tr::tr("Show in Folder")},
             {keys(KeyCodes::deleteKey, ctrlMask), Tr::tr("Delete")},
             {keys('z', ctrlMask), Tr::tr("Undo delete")},
         }},
        {Tr::tr("Search"),
         {
             {QStringLiteral("type:image"), Tr::tr("By kind")},
             {QStringLiteral("app:chrome"), Tr::tr("By source app")},
             {QStringLiteral("site:github.com"), Tr::tr("By website")},
             {QStringLiteral("from:yesterday"), Tr::tr("By date")},
             {QStringLiteral("in:work"), Tr::tr("In a collection")},
             {QStringLiteral("is:pinned"), Tr::tr("Pinned only")},
             {Tr::tr("\"exact words\""), Tr::tr("Phrase")},
         }},
    };
}

// Measures every second section from `column`, which is 0 or 1: sections 0 and 2 for the left
// side, 1 and 3 for the right. A widest key text of 120.4 gives 122.4 with the slack and 123
// rounded up; texts that all stay under the minimum give 108.
int CheatSheetView::keyColumnWidth(const std::vector<Section>& sections, int column) {
    double widest = minimumKeyColumn;
    for (std::size_t i = static_cast<std::size_t>(column); i < sections.size(); i += 2) {
        for (const Row& row : sections[i].rows) {
            widest = std::max(widest, KeyText::width(row.keys, keyFont()) + keySlack);
        }
    }
    return static_cast<int>(std::ceil(widest));
}

// Adds the key column, the gap and the widest label. With keys at 108 and a widest label of 150.2,
// that is 108 + 8 + 153 = 269. Section titles are not measured.
int CheatSheetView::columnWidth(const std::vector<Section>& sections, int column) {
    const QFontMetricsF metrics(labelFont());
    double widest = 0;
    for (std::size_t i = static_cast<std::size_t>(column); i < sections.size(); i += 2) {
        for (const Row& row : sections[i].rows) {
            widest = std::max(widest, metrics.horizontalAdvance(row.label) + keySlack);
        }
    }
    return keyColumnWidth(sections, column) + keyLabelGap + static_cast<int>(std::ceil(widest));
}

int CheatSheetView::columnCount(const std::vector<Section>& sections) {
    // `width` is the class constant, not QWidget::width(), so the answer doesn't depend on a live
    // widget. The room is 572 - 36 - 16 = 520: sides of 269 and 250 stand next to each other,
    // sides of 269 and 252 do not.
    const int room = width - 2 * gridPadding - gridColumnSpacing;
    return columnWidth(sections, 0) + columnWidth(sections, 1) <= room ? 2 : 1;
}

// The table is read once here, with the shortcut already in it. A shortcut chosen later needs a
// new view.
CheatSheetView::CheatSheetView(QString panelShortcut, std::function<void()> close, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(width, height);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 10, 16, 10);
    heading_ = new QLabel(Tr::tr("Keyboard shortcuts"), this);
    heading_->setFont(Fonts::withDesign(Fonts::system(14, QFont::DemiBold), Fonts::Design::rounded));
    close_ =
        new CardIconButton("xmark", Tr::tr("Close (%1)").arg(keys(KeyCodes::escape)), std::move(close), this);
    // Like the scroll area below, the button takes no focus, so a click in the sheet leaves the
    // keyboard where it was.
    close_->setFocusPolicy(Qt::NoFocus);
    header->addWidget(heading_);
    header->addStretch(1);
    header->addWidget(close_);
    column->addLayout(header);

    rule_ = new QWidget(this);
    rule_->setFixedHeight(1);
    // Has the style sheet's background painted on this bare widget; applyColours() gives it the
    // hairline colour.
    rule_->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(rule_);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width, which is what makes long labels wrap. With the
    // horizontal bar off, there would be no way to reach text that ran past the edge.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    PanelScrollBar::apply(*scroll);
    auto* grid = new QWidget(scroll);
    grid->setAutoFillBackground(false);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(gridPadding, gridPadding, gridPadding, gridPadding);
    gridLayout->setVerticalSpacing(gridRowSpacing);
    gridLayout->setHorizontalSpacing(gridColumnSpacing);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);

    const std::vector<Section> table = sections(panelShortcut);
    // The Linux key words are longer than the glyphs the sheet was drawn for: where two sides
    // would wrap labels, the sections stand in one column (the sheet scrolls).
    const int columns = columnCount(table);
    // In one column all rows share the wider key width, so the labels line up down the whole
    // sheet: sides needing 123 and 108 both get 123. The second entry is read only with two
    // columns.
    const int keyWidths[2] = {
        columns == 2 ? keyColumnWidth(table, 0) : std::max(keyColumnWidth(table, 0), keyColumnWidth(table, 1)),
        keyColumnWidth(table, 1)};
    if (columns == 2) {
        // The row labels ask for no width of their own, so the measured widths are set as
        // minimums. Equal stretch alone would give sides needing 300 and 210 about 260 each, and
        // the left one would wrap although both fit.
        gridLayout->setColumnMinimumWidth(0, columnWidth(table, 0));
        gridLayout->setColumnMinimumWidth(1, columnWidth(table, 1));
    } else {
        // The second column is empty here and gives up its share of the width to the first.
        gridLayout->setColumnStretch(1, 0);
    }
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Section& section = table[i];
        auto* box = new QVBoxLayout();
        box->setSpacing(5);
        auto* title = new QLabel(section.title.toUpper(), grid);
        title->setFont(titleFont());
        titles_.push_back(title);
        box->addWidget(title);
        for (const Row& row : section.rows) {
            auto* line = new QHBoxLayout();
            line->setSpacing(keyLabelGap);
            auto* key = new KeysLabel(row.keys, grid);
            key->setFixedWidth(keyWidths[columns == 2 ? i % 2 : 0]);
            key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* label = new QLabel(row.label, grid);
            label->setTextFormat(Qt::PlainText);
            label->setFont(labelFont());
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Ignored makes the label take the width left over and wrap in it; a long text would
            // otherwise widen the grid.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // Joins both halves of the row, so a screen reader on the key also tells what it does.
            key->setAccessibleName(row.keys + QStringLiteral(": ") + row.label);
            line->addWidget(key, 0, Qt::AlignTop);
            line->addWidget(label, 1, Qt::AlignTop);
            box->addLayout(line);
            keyLabels_.push_back(key);
            labels_.push_back(label);
        }
        box->addStretch(1);
        const int place = static_cast<int>(i);
        // With two columns, section 3 goes to row 1, column 1; with one column it goes to row 3,
        // column 0.
        gridLayout->addLayout(box, columns == 2 ? place / 2 : place, columns == 2 ? place % 2 : 0, Qt::AlignTop);
    }
    scroll->setWidget(grid);
    // setWidget() switches auto-fill on, so switching it off before that call is not enough.
    grid->setAutoFillBackground(false); // the card's surface shows through
    column->addWidget(scroll, 1);

    // The signal tells of later changes only, so the first colours are set by hand, after the
    // label lists have been filled.
    connect(&Appearance::current(), &Appearance::changed, this, &CheatSheetView::applyColours);
    applyColours();
}

// Style sheets hold fixed colour values, so every one of them is written again on each change.
void CheatSheetView::applyColours() {
    heading_->setStyleSheet(colour(Theme::textPrimary));
    rule_->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::hairline.current().name()));
    for (QLabel* title : titles_) {
        title->setStyleSheet(colour(Theme::textTertiary));
    }
    for (QLabel* key : keyLabels_) {
        key->setStyleSheet(colour(Theme::accent));
    }
    for (QLabel* label : labels_) {
        label->setStyleSheet(colour(Theme::textPrimary));
    }
}

} // namespace orvel
