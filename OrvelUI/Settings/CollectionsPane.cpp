/*
 * Shows the collections as editable rows above a form that creates new ones. The pane does not
 * alter its rows directly: buttons, renames and the form call ClipLibrary, and its
 * collectionsChanged signal leads to rebuildRows(). Changes to the history arrive as
 * headersChanged and only rewrite the count labels, at most once per queued timer. Rows find their
 * collection by identifier, kept as a widget property and in the button handlers. The library is
 * held by reference and must outlive the pane.
 */
#include "OrvelUI/Settings/CollectionsPane.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RowIconButton.h"
#include "OrvelUI/Shared/TextField.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/ToggleSwitch.h"
#include "OrvelUI/Shared/Tr.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace orvel {
namespace {

using SettingsText::q;

// Marks a widget as a collection's row and carries the collection's identifier. rows() goes by its
// presence and refreshCounts() by its value.
constexpr const char* countProperty = "collectionID";
// The widest a row's name field starts, and the narrowest its saved search may become: every row
// then fits the pane, and the count and buttons stand in the same columns in every row.
constexpr int nameMaxWidth = 140;
constexpr int queryMinWidth = 60;

// Keeps a label's text cut short with "\u2026" to the width the row gives it; the whole text is
// its tool tip.
class ElidedToWidth final : public QObject {
public:
    // The label is the parent, so this object ends with it and label_ cannot dangle. The explicit
    // minimum width lets the layout shrink the label, which would otherwise insist on the width of
    // its text.
    ElidedToWidth(QLabel* label, QString text) : QObject(label), label_(label), text_(std::move(text)) {
        label->setToolTip(text_);
        label->setMinimumWidth(queryMinWidth);
        label->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // Cut from the whole text, not from what the label shows now, so that a wider row
            // brings letters back.
            label_->setText(QFontMetrics(label_->font()).elidedText(text_, Qt::ElideRight, label_->width()));
        }
        // The label still has to handle the event itself.
        return false;
    }

private:
    QLabel* label_;
    QString text_;
};

// Empty, or nothing but spaces and tabs. Both the form and the rename use this test, so neither
// accepts such a name.
bool blank(const QString& text) {
    return Text::trimmedSpacesAndTabs(text.toStdString()).empty();
}

} // namespace

CollectionsPane::CollectionsPane(ClipLibrary& library, QWidget* parent) : QWidget(parent), library_(library) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* pane = new SettingsPaneView(this);
    column->addWidget(pane);

    const QString footer =
        ui::Tr::tr("Add items with %1, or open a collection from the folder menu in the search bar and drag "
                   "items onto "
                   "it. Smart collections fill themselves from a search, like type:link site:%2.")
            .arg(q(KeyCodes::displayText(*KeyCodes::keyCodeForCharacter("g"), KeyCodes::ctrlMask)),
                 q(exampleSite));
    SettingsGroup* listed = pane->addGroup(ui::Tr::tr("Collections"), footer);
    // The rows get a widget and layout of their own, so rebuildRows() can empty that layout
    // completely without touching the rest of the group.
    rowsContent_ = new QWidget;
    list_ = new QVBoxLayout(rowsContent_);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(SettingsGroup::rowSpacing);
    listed->add(rowsContent_);

    SettingsGroup* form = pane->addGroup(ui::Tr::tr("New collection"), std::nullopt);
    auto* fields = new QWidget;
    auto* fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    emoji_ = new TextField(q(defaultEmoji), fields);
    emoji_->setFixedWidth(emojiFieldWidth);
    emoji_->setAlignment(Qt::AlignCenter);
    emoji_->setAccessibleName(ui::Tr::tr("Emoji"));
    name_ = new TextField({}, fields);
    name_->setPlaceholderText(ui::Tr::tr("Name"));
    name_->setAccessibleName(ui::Tr::tr("Name"));
    fieldRow->addWidget(emoji_);
    fieldRow->addWidget(name_, 1);
    form->add(fields);

    smart_ = new ToggleSwitch(ui::Tr::tr("Smart collection (a saved search)"));
    form->add(new SettingRow(ui::Tr::tr("Smart collection (a saved search)"), std::nullopt, smart_));

    query_ = new TextField;
    query_->setPlaceholderText(ui::Tr::tr("Search, e.g. type:link site:%1").arg(q(exampleSite)));
    query_->setAccessibleName(ui::Tr::tr("Search"));
    query_->setFont(Fonts::monospaced(12));
    query_->setVisible(false);
    form->add(query_);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    create_ = new PrimaryButton(ui::Tr::tr("Create"), buttons);
    buttonRow->addWidget(create_);
    form->add(buttons);

    connect(name_, &QLineEdit::textChanged, this, &CollectionsPane::updateForm);
    connect(query_, &QLineEdit::textChanged, this, &CollectionsPane::updateForm);
    connect(smart_, &QAbstractButton::toggled, this, [this](bool on) {
        query_->setVisible(on);
        updateForm();
    });
    connect(create_, &QPushButton::clicked, this, &CollectionsPane::createCollection);
    connect(name_, &QLineEdit::returnPressed, this, &CollectionsPane::createCollection);
    connect(query_, &QLineEdit::returnPressed, this, &CollectionsPane::createCollection);

    connect(&library_, &ClipLibrary::collectionsChanged, this, &CollectionsPane::rebuildRows);
    // Counts follow the list; a burst of changes (a load in pages) counts once.
    connect(&library_, &ClipLibrary::headersChanged, this, [this] {
        if (!countsQueued_) {
            // However many signals come before the timer fires, one recount follows: fifty changes
            // in a row cost one pass. The flag is cleared before counting, so a later change
            // queues a new recount.
            countsQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                countsQueued_ = false;
                refreshCounts();
            });
        }
    });
    // The signals report later changes only, so the first rows and the button's first state are
    // set here.
    rebuildRows();
    updateForm();
}

// A collection without clips has no entry in the result, so callers read a missing key as 0. A
// clip counts once for each of its collections: clips in {1, 2} and {2} give 1 for the first and 2
// for the second.
std::unordered_map<std::int64_t, std::size_t> CollectionsPane::memberCounts() const {
    // One pass over the history for every row: the list may hold 100,000 clips.
    std::unordered_map<std::int64_t, std::size_t> counts;
    for (const ClipHeader& header : library_.headers()) {
        for (const std::int64_t id : header.collectionIDs) {
            ++counts[id];
        }
    }
    return counts;
}

std::size_t CollectionsPane::memberCount(std::int64_t collection) const {
    // Counts the whole history for one number. Code that needs several should call memberCounts()
    // once, as rebuildRows() does.
    const auto counts = memberCounts();
    const auto found = counts.find(collection);
    return found == counts.end() ? 0 : found->second;
}

// A name is needed in either case, and a search only while the switch is on.
bool CollectionsPane::canCreate() const {
    if (blank(name_->text())) {
        return false;
    }
    return !smart_->isChecked() || !query_->text().isEmpty();
}

void CollectionsPane::updateForm() {
    create_->setEnabled(canCreate());
}

void CollectionsPane::createCollection() {
    // Return in the fields comes here directly, past the disabled button, so the condition is
    // checked again.
    if (!canCreate()) {
        return;
    }
    // The name exactly as typed; at most two characters of emoji.
    const std::string emojiText = emoji_->text().toStdString();
    // An emptied field means no emoji, not an empty one, and the row then shows fallbackEmoji.
    std::optional<std::string> emoji;
    if (!emojiText.empty()) {
        emoji = std::string(Text::prefixCharacters(emojiText, 2));
    }
    std::optional<std::string> query;
    // The switch decides: text left in the hidden search field is not saved with a plain
    // collection.
    if (smart_->isChecked() && !query_->text().isEmpty()) {
        query = query_->text().toStdString();
    }
    library_.createCollection(name_->text().toStdString(), std::move(emoji), std::move(query));
    // Clearing goes through the same signals as typing, which disables the button, and switching
    // off hides the search field. The emoji stays for the next collection.
    name_->clear();
    query_->clear();
    smart_->setChecked(false);
}

QList<QWidget*> CollectionsPane::rows() const {
    QList<QWidget*> found;
    for (int i = 0; i < list_->count(); ++i) {
        QWidget* row = list_->itemAt(i)->widget();
        // The label shown for an empty list sits in the same layout but lacks the property, so it
        // is left out.
        if (row != nullptr && row->property(countProperty).isValid()) {
            found.push_back(row);
        }
    }
    return found;
}

// Builds one row for the collection at this position, which must be below the size of the
// library's list. The position decides only which arrows are enabled; the handlers go by
// identifier.
QWidget* CollectionsPane::collectionRow(std::size_t index, std::size_t members, QWidget* parent) {
    const std::vector<ClipCollection>& all = library_.collections();
    const ClipCollection& collection = all[index];
    auto* line = new QWidget(parent);
    line->setProperty(countProperty, QVariant::fromValue<qlonglong>(collection.id));
    line->setAccessibleName(q(collection.name));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    row->addWidget(new ThemedLabel(q(collection.emoji.value_or(fallbackEmoji)), 13, Theme::textPrimary));

    // The name edits in place: Return or leaving the field renames; an empty name is put back.
    auto* name = new QLineEdit(q(collection.name), line);
    name->setFrame(false);
    name->setFont(Fonts::system(13));
    name->setAccessibleName(ui::Tr::tr("Name of %1").arg(q(collection.name)));
    name->setToolTip(ui::Tr::tr("Rename"));
    name->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    const QFontMetrics metrics(name->font());
    // A name 30 pixels wide asks for 42, while one of 300 stops at 140 and scrolls inside its
    // field.
    name->setMinimumWidth(std::min(metrics.horizontalAdvance(name->text()) + 12, nameMaxWidth));
    name->setCursorPosition(0); // a name longer than its field shows its beginning
    // The handler holds a copy of the collection, since the reference points into the library's
    // list, which can change while the row lives.
    connect(name, &QLineEdit::editingFinished, this, [this, name, collection] {
        const QString typed = name->text();
        if (blank(typed)) {
            name->setText(q(collection.name));
            return;
        }
        // The signal also comes when the field is left without an edit, and that must not write to
        // the library.
        if (typed.toStdString() == collection.name) {
            return;
        }
        // Starts from the whole collection, so the emoji, the search and the identifier go back
        // unchanged with the new name.
        ClipCollection renamed = collection;
        renamed.name = typed.toStdString();
        library_.updateCollection(std::move(renamed));
    });
    row->addWidget(name, 1);

    if (collection.query) {
        auto* query = new ThemedLabel(q(*collection.query), 11, Theme::textTertiary);
        query->setFont(Fonts::monospaced(11));
        query->setTextInteractionFlags(Qt::TextSelectableByMouse);
        new ElidedToWidth(query, q(*collection.query));
        // The search takes the room a plain collection leaves empty, and gives it up first.
        row->addWidget(query, 2);
    } else {
        row->addStretch(1);
    }

    auto* count = new ThemedLabel(QString::number(members), 11.5, Theme::textTertiary);
    count->setObjectName(QStringLiteral("count"));
    count->setAccessibleName(ui::Tr::tr("Items"));
    // Room for five digits in each row keeps the column in place while counts grow from 9 to 10 or
    // 99 to 100.
    count->setMinimumWidth(QFontMetrics(count->font()).horizontalAdvance(QStringLiteral("00000")));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A saved search has no members of its own: the count keeps its place, unseen.
    if (collection.isSmart()) {
        count->setText({});
    }
    row->addWidget(count);

    // Copied out for the handlers, which may run when the reference to the collection is no longer
    // valid.
    const std::int64_t id = collection.id;
    auto* up = new RowIconButton("chevron.up", ui::Tr::tr("Move Up"), false,
                                 [this, id] { library_.moveCollection(id, -1); });
    auto* down = new RowIconButton("chevron.down", ui::Tr::tr("Move Down"), false,
                                   [this, id] { library_.moveCollection(id, 1); });
    auto* remove = new RowIconButton("trash", ui::Tr::tr("Delete %1").arg(q(collection.name)), false,
                                     [this, id] { library_.deleteCollection(id); });
    // Every row shows both arrows, so that each stands in one column down the list; a move that
    // has nowhere to go is disabled.
    row->addWidget(up);
    row->addWidget(down);
    row->addWidget(remove);
    // Of three rows, index 0 cannot go up, and index 2 cannot go down because 2 + 1 equals the
    // size. A single row has both arrows disabled.
    up->setEnabled(index != 0);
    down->setEnabled(index + 1 != all.size());
    return line;
}

void CollectionsPane::rebuildRows() {
    // The old rows go once control is back in the event loop: a click inside one started this.
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            for (QLineEdit* field : old->findChildren<QLineEdit*>()) {
                // Must come before hide(): a field that loses the focus by being hidden reports
                // editingFinished, and its handler would send a rename in the middle of the
                // rebuild.
                field->disconnect(this);
            }
            // Out of the layout but not yet deleted, the row would otherwise stay visible over the
            // new ones.
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it does not delete the widget it
        // held.
        delete item;
    }
    const std::vector<ClipCollection>& all = library_.collections();
    const auto counts = memberCounts();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto found = counts.find(all[i].id);
        list_->addWidget(collectionRow(i, found == counts.end() ? 0 : found->second, rowsContent_));
    }
    if (all.empty()) {
        list_->addWidget(new ThemedLabel(ui::Tr::tr(emptyText), 12, Theme::textTertiary));
    }
}

// Changes the label texts in place instead of rebuilding, so a name being edited keeps its text
// and the focus while clips come in.
void CollectionsPane::refreshCounts() {
    const auto counts = memberCounts();
    for (QWidget* row : rows()) {
        const std::int64_t id = row->property(countProperty).toLongLong();
        const auto found = std::ranges::find(library_.collections(), id, &ClipCollection::id);
        // A row whose collection is no longer in the library is skipped, and a smart one keeps its
        // empty count.
        if (found == library_.collections().end() || found->isSmart()) {
            continue;
        }
        if (auto* count = row->findChild<ThemedLabel*>(QStringLiteral("count"))) {
            const auto counted = counts.find(id);
            count->setText(QString::number(counted == counts.end() ? 0 : counted->second));
        }
    }
}

QWidget* makeCollectionsPane(SettingsContext& context) {
    // Without a library there is nothing to refer to, so a placeholder is shown. Either way the
    // widget has no parent yet, and the caller has to place it.
    if (context.library == nullptr) {
        return SettingsPanes::placeholderPane();
    }
    return new CollectionsPane(*context.library);
}

} // namespace orvel
