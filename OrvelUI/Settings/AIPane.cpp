// The AI pane: the provider, whether clipboard content leaves this computer with it, why it
// cannot run now, the provider's API key (entered, tested, replaced, removed; kept only in the
// keyring), and its model names and server address. Every choice is written into the AI
// controller's settings at once.
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/AI/AIPaneState.h"
#include "OrvelUI/Settings/KeyStatusRow.h"
#include "OrvelUI/Settings/PreferenceControls.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/RadioChoice.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/SymbolView.h"
#include "OrvelUI/Shared/ThemedLabel.h"
#include "OrvelUI/Shared/Tr.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <functional>

namespace orvel {
namespace {

using SettingsText::q;

// This is a minimum width for the key field, which stretches with its row, but a fixed width for
// the model and server fields, so those three line up.
constexpr int fieldWidth = 240;
QString providerFooter() {
    return ui::Tr::tr(
        "AI only runs when you choose an action, and always shows you the result before anything is "
        "pasted.");
}
QString noController() {
    return ui::Tr::tr("AI settings can\u2019t be changed in this window.");
}

QString providerTitle(AIProviderID id) { return q(title(id)); }

// Sets a field's text only when it differs and holds no edit of the user's still going, so a
// refresh never rewrites what is being typed (a half-typed address that is not saved yet).
void follow(QLineEdit& field, const QString& text) {
    // Both tests matter. isModified() is true from the user's first keystroke until something
    // clears it, and the text comparison avoids a needless setText(), which would drop the undo
    // history and move the cursor. setText() emits textChanged but not textEdited, so filling a
    // field here does not write the value back into the settings.
    if (!field.isModified() && field.text() != text) {
        field.setText(text);
        // A long address shows its start (the scheme and host), not its tail.
        field.setCursorPosition(0);
    }
}

// Once the user leaves a field, it shows what is in force again.
void settleOnLeaving(QLineEdit& field, const std::function<void()>& refresh) {
    // The modified flag must be cleared before refresh runs, because follow() skips a modified
    // field and the rejected text would stay on show. The signal comes on Return as well as on
    // loss of focus. The callback is captured by copy since the parameter ends with this call,
    // while the field can be held by reference because it is also the connection's sender and
    // context.
    QObject::connect(&field, &QLineEdit::editingFinished, &field, [&field, refresh] {
        field.setModified(false);
        refresh();
    });
}

// Lays the items out in a row that keeps them at their natural width, with one stretch taking the
// spare room. stretchAfter is the zero-based index of the item before the stretch, and a negative
// value puts the stretch at the end. With five items and stretchAfter 1, items 0 and 1 sit at the
// left and items 2 to 4 are pushed to the right edge.
QWidget* line(int spacing, std::initializer_list<QWidget*> items, int stretchAfter = -1) {
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    int index = 0;
    for (QWidget* item : items) {
        row->addWidget(item, 0, Qt::AlignVCenter);
        if (index++ == stretchAfter) {
            row->addStretch(1);
        }
    }
    if (stretchAfter < 0) {
        row->addStretch(1);
    }
    return holder;
}

// The "AI provider" group: the picker, the privacy note and the availability line.
class ProviderGroup final : public QWidget {
public:
    // Builds the widgets once; later changes go through refresh(), which only updates them. The
    // closing refresh() has to come last because it uses the buttons, the symbol and both labels.
    explicit ProviderGroup(AIPaneState& state) : state_(state) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* group = new SettingsGroup(ui::Tr::tr("AI provider"), providerFooter(), this);
        column->addWidget(group);

        auto* choices = new QWidget;
        auto* list = new QVBoxLayout(choices);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        buttons_ = new QButtonGroup(this);
        for (const AIProviderID id : offeredAIProviderIDs) {
            auto* choice = new RadioChoice(providerTitle(id), choices);
            choice->setObjectName(q(rawValue(id)));
            // The enum value serves as the button's id, so the toggle handler can cast it back to
            // a provider and refresh() can find the button for a provider without a separate
            // table.
            buttons_->addButton(choice, static_cast<int>(id));
            list->addWidget(choice);
        }
        choices->setAccessibleName(ui::Tr::tr("AI provider"));
        QObject::connect(buttons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
            // Moving from one choice to another toggles two buttons, the old one off and the new
            // one on. Only the second names the new provider, so the first is ignored.
            if (checked) {
                state_.setProvider(static_cast<AIProviderID>(id));
            }
        });
        group->add(choices);

        symbol_ = new SymbolView("laptopcomputer", 13, Theme::success, QSize(16, 16));
        privacy_ = new ThemedLabel(QString(), 12, Theme::textSecondary);
        privacy_->setWordWrap(true);
        auto* note = new QWidget;
        auto* noteLine = new QHBoxLayout(note);
        noteLine->setContentsMargins(0, 0, 0, 0);
        noteLine->setSpacing(6);
        noteLine->addWidget(symbol_, 0, Qt::AlignVCenter);
        noteLine->addWidget(privacy_, 1, Qt::AlignVCenter);
        group->add(note);

        availability_ = new ThemedLabel(QString(), 11.5, Theme::warning);
        availability_->setWordWrap(true);
        group->add(availability_);
        refresh();
    }

    void refresh() {
        // Without a controller the picker and the privacy note keep what they last showed, while
        // the availability line below is still brought up to date.
        if (AIController* ai = state_.ai()) {
            const AIProviderID provider = state_.provider();
            showChosen(buttons_->button(static_cast<int>(provider)));
            // Both branches set the symbol as well as the text, because this widget outlives a
            // change of provider and would otherwise keep the other branch's half.
            if (ai->settings().sendsContentOffDevice(provider)) {
                symbol_->setSymbol("icloud", Theme::warning);
                privacy_->setText(
                    ui::Tr::tr("Items you run actions on are sent to %1. Everything else stays on "
                               "your computer.")
                        .arg(providerTitle(provider)));
            } else {
                symbol_->setSymbol("laptopcomputer", Theme::success);
                privacy_->setText(
                    ui::Tr::tr("Clipboard content never leaves your computer with this provider."));
            }
        }
        const auto& reason = state_.availability();
        availability_->setVisible(reason.has_value());
        availability_->setText(reason ? q(*reason) : QString());
    }

private:
    // Marks the provider's choice without telling anyone; a provider that is not offered (the
    // hosted service, set by other code) leaves every choice unmarked.
    void showChosen(QAbstractButton* chosen) {
        // A null pointer must not return here: it means that no offered choice matches, and the
        // marks still have to be cleared below.
        if (chosen != nullptr && chosen->isChecked()) {
            return;
        }
        // Blocking the group silences its idToggled, so a mark set from the state does not come
        // back as a call to setProvider(). Exclusivity does not depend on that signal, so checking
        // one button still unchecks the previous one.
        const QSignalBlocker quiet(buttons_);
        if (chosen != nullptr) {
            chosen->setChecked(true);
            return;
        }
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // all the choices are cleared. It must be restored afterwards, or the user could mark
        // several providers at once.
        buttons_->setExclusive(false);
        for (QAbstractButton* choice : buttons_->buttons()) {
            choice->setChecked(false);
        }
        buttons_->setExclusive(true);
    }

    AIPaneState& state_;
    QButtonGroup* buttons_;
    SymbolView* symbol_;
    ThemedLabel* privacy_;
    ThemedLabel* availability_;
};

// The key group's content for one provider: the saved key or the entry field, then the status.
class KeyRows final : public QWidget {
public:
    // Builds both the saved-key row and the entry row up front, and refresh() decides which one
    // shows. The buttons change nothing in the widgets themselves: they call the state, whose
    // changed signal leads back to refresh() through ProviderDetails. The provider is fixed for
    // the life of the object.
    KeyRows(AIPaneState& state, AIProviderID id) : state_(state), id_(id) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        const QString name = providerTitle(id);

        masked_ = new ThemedLabel(QString(), 13, Theme::textPrimary);
        masked_->setFont(Fonts::monospaced(13));
        masked_->setAccessibleName(ui::Tr::tr("Saved %1 API key").arg(name));
        testSaved_ = new SecondaryButton(ui::Tr::tr("Test"));
        auto* replace = new SecondaryButton(ui::Tr::tr("Replace"));
        auto* remove = new SecondaryButton(ui::Tr::tr("Remove"));
        // The stretch goes after item 1, the masked key, so the lock and the key stay at the left
        // and the three buttons at the right.
        saved_ = line(10, {new SymbolView("lock.fill", 12, Theme::success), masked_, testSaved_, replace, remove}, 1);
        savedNote_ =
            SettingsText::note(ui::Tr::tr("Saved. Only the start and the last four characters are shown."));
        QObject::connect(testSaved_, &QPushButton::clicked, this, [this] { state_.testSavedKey(id_); });
        QObject::connect(replace, &QPushButton::clicked, this, [this] {
            state_.beginReplace(id_);
            // Focus is asked for after beginReplace(), because the field belongs to the entry row,
            // which refresh() keeps hidden as long as the saved key is shown.
            field_->setFocus();
        });
        QObject::connect(remove, &QPushButton::clicked, this, [this] { state_.removeKey(id_); });

        field_ = new QLineEdit;
        field_->setEchoMode(QLineEdit::Password);
        field_->setPlaceholderText(ui::Tr::tr("Paste your %1 API key").arg(name));
        field_->setAccessibleName(ui::Tr::tr("%1 API key").arg(name));
        field_->setFont(Fonts::system(13));
        field_->setMinimumWidth(fieldWidth);
        testDraft_ = new SecondaryButton(ui::Tr::tr("Test"));
        save_ = new PrimaryButton(ui::Tr::tr("Save"));
        cancel_ = new LinkButton(ui::Tr::tr("Cancel"));
        entry_ = new QWidget;
        auto* entryLine = new QHBoxLayout(entry_);
        entryLine->setContentsMargins(0, 0, 0, 0);
        entryLine->setSpacing(8);
        entryLine->addWidget(field_, 1);
        entryLine->addWidget(testDraft_);
        entryLine->addWidget(save_);
        entryLine->addWidget(cancel_);
        // textEdited reports only the user's own edits, so the setText() in refresh() does not
        // loop back as a new draft. The draft is kept in the state for this provider, not in the
        // field.
        QObject::connect(field_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { state_.setDraft(id_, text.toStdString()); });
        QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { state_.saveKey(id_); });
        QObject::connect(testDraft_, &QPushButton::clicked, this, [this] { state_.testDraft(id_); });
        QObject::connect(save_, &QPushButton::clicked, this, [this] { state_.saveKey(id_); });
        QObject::connect(cancel_, &QPushButton::clicked, this, [this] { state_.cancelReplace(id_); });

        auto* spinner = new QProgressBar;
        // An equal minimum and maximum of 0 turns the bar into a busy indicator, which suits a
        // check whose progress is unknown.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 6);
        checking_ = line(8, {spinner, new ThemedLabel(ui::Tr::tr("Checking with %1\u2026").arg(name), 12,
                                                      Theme::textSecondary)});
        status_ = new KeyStatusRow;

        for (QWidget* part : std::initializer_list<QWidget*>{saved_, savedNote_, entry_, checking_, status_}) {
            column->addWidget(part);
        }
        refresh();
    }

    // Shows either the saved key with its note or the entry row, never both, then one of the
    // progress line, the last result or neither. It can be called at any time, as it takes
    // everything from the state.
    void refresh() {
        const bool stored = state_.showsSavedKey(id_);
        // Only a test of this provider counts, so a test running for another one neither disables
        // the button nor shows progress here.
        const bool running = state_.testing() == id_;
        saved_->setVisible(stored);
        savedNote_->setVisible(stored);
        masked_->setText(q(state_.savedKey(id_).value_or(std::string())));
        testSaved_->setEnabled(!running);

        entry_->setVisible(!stored);
        const QString draft = QString::fromStdString(state_.draft(id_));
        // While the user types, the draft already equals the field's text, so the field is left
        // alone and the cursor stays in the middle of an edit. The text differs when the state
        // changed the draft by itself, for instance by emptying it, and then the field follows. No
        // isModified() test is needed as in follow(), since each edit reaches the draft at once.
        if (field_->text() != draft) {
            field_->setText(draft);
        }
        testDraft_->setEnabled(state_.canTestDraft(id_));
        save_->setEnabled(state_.canSave(id_));
        // Cancel goes back to the saved key, so it is offered only when there is one.
        cancel_->setVisible(state_.savedKey(id_).has_value());

        checking_->setVisible(running);
        const auto status = state_.keyStatus(id_);
        // An earlier result is hidden while a new test runs, so it cannot be taken for the outcome
        // of that test.
        status_->setVisible(!running && status.has_value());
        if (status) {
            status_->setCheck(*status);
        }
    }

private:
    AIPaneState& state_;
    AIProviderID id_;
    QWidget* saved_;
    ThemedLabel* masked_;
    SecondaryButton* testSaved_;
    ThemedLabel* savedNote_;
    QWidget* entry_;
    QLineEdit* field_;
    SecondaryButton* testDraft_;
    PrimaryButton* save_;
    LinkButton* cancel_;
    QWidget* checking_;
    KeyStatusRow* status_;
};

// The "Models" group: the fast and smart model names and the server address.
class ModelRows final : public QWidget {
public:
    // Edits are written to the state on each keystroke, under this provider's id. When a field is
    // left, refresh() shows the value the state then holds, which may differ from what was typed.
    ModelRows(AIPaneState& state, AIProviderID id) : state_(state), id_(id) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* group = new SettingsGroup(ui::Tr::tr("Models"), std::nullopt, this);
        column->addWidget(group);
        fast_ = field();
        smart_ = field();
        server_ = field();
        group->add(new SettingRow(ui::Tr::tr("Fast"), std::nullopt, fast_));
        group->add(new SettingRow(ui::Tr::tr("Smart"), std::nullopt, smart_));
        group->add(new SettingRow(ui::Tr::tr("Server"), std::nullopt, server_));
        note_ = new ThemedLabel(QString(), 11.5, Theme::warning);
        note_->setWordWrap(true);
        note_->setAlignment(Qt::AlignRight);
        group->add(note_);
        QObject::connect(fast_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { state_.setModel(id_, AIModelTier::fast, text.toStdString()); });
        QObject::connect(smart_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { state_.setModel(id_, AIModelTier::smart, text.toStdString()); });
        QObject::connect(server_, &QLineEdit::textEdited, this,
                         [this](const QString& text) { state_.setServer(id_, text.toStdString()); });
        // refresh() covers all three fields, but follow() passes over one that is still being
        // edited, so leaving one field does not disturb another.
        for (QLineEdit* edited : {fast_, smart_, server_}) {
            settleOnLeaving(*edited, [this] { refresh(); });
        }
        refresh();
    }

    void refresh() {
        follow(*fast_, q(state_.model(id_, AIModelTier::fast)));
        follow(*smart_, q(state_.model(id_, AIModelTier::smart)));
        follow(*server_, q(state_.server(id_)));
        // The note goes with the server address and is read again on each refresh, so it can
        // appear or vanish while the address is being typed.
        const auto note = state_.serverNote(id_);
        note_->setVisible(note.has_value());
        note_->setText(note ? q(*note) : QString());
    }

private:
    static QLineEdit* field() {
        auto* made = new QLineEdit;
        made->setFixedWidth(fieldWidth);
        made->setFont(Fonts::system(13));
        return made;
    }

    AIPaneState& state_;
    AIProviderID id_;
    QLineEdit* fast_;
    QLineEdit* smart_;
    QLineEdit* server_;
    ThemedLabel* note_;
};

// The groups that depend on the provider, made anew when it changes.
class ProviderDetails final : public QWidget {
public:
    explicit ProviderDetails(AIPaneState& state) : state_(state), column_(new QVBoxLayout(this)) {
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        rebuild();
    }

    // Empties the column and fills it for the current provider. Which groups appear depends on the
    // provider: a key group where it accepts a key, and model rows for anything but the on-device
    // one. KeyRows and ModelRows hold their provider's id from construction, so they are replaced,
    // not updated.
    void rebuild() {
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                // takeAt() removes the item from the layout but leaves the widget a visible child,
                // so it is hidden at once. The deletion waits for the event loop, which keeps a
                // widget alive if one of its own signals led here.
                old->hide();
                old->deleteLater();
            }
            // After takeAt() the layout item belongs to the caller. Deleting it does not delete
            // the widget it held.
            delete item;
        }
        // The old rows are about to be destroyed, and a provider may have neither kind of group.
        // refresh() relies on null to know which rows exist.
        keys_ = nullptr;
        models_ = nullptr;
        const AIProviderID id = state_.provider();
        if (acceptsAPIKey(id)) {
            const QString name = providerTitle(id);
            auto* group = new SettingsGroup(
                ui::Tr::tr("%1 key").arg(name),
                ui::Tr::tr(
                    "Stored in your keyring on this computer. Requests go directly from your computer to %1. "
                    "Test sends no clipboard content: it only asks %1 for its model list.")
                    .arg(name),
                this);
            keys_ = new KeyRows(state_, id);
            group->add(keys_);
            column_->addWidget(group);
        }
        if (id != AIProviderID::onDevice) {
            models_ = new ModelRows(state_, id);
            column_->addWidget(models_);
        }
    }

    void refresh() {
        if (keys_ != nullptr) {
            keys_->refresh();
        }
        if (models_ != nullptr) {
            models_->refresh();
        }
    }

private:
    AIPaneState& state_;
    QVBoxLayout* column_;
    KeyRows* keys_ = nullptr;
    ModelRows* models_ = nullptr;
};

// Whether AI tools (through tavra-mcp) may ask for the history; the bridge reads the setting on
// each request, so a flip counts from the next one.
void addAIToolsGroup(SettingsPaneView& pane, Preferences& preferences) {
    SettingsGroup* group = pane.addGroup(
        ui::Tr::tr("AI tools"),
        ui::Tr::tr("AI tools connected through tavra-mcp can search your clipboard history and read "
                   "single items, after you allow each request. Locked items and anything that looks "
                   "like a secret are never shared."));
    group->add(new SettingRow(ui::Tr::tr("Allow AI tools to read your history"), std::nullopt,
                              preferenceSwitch(preferences, Preferences::Setting::mcpEnabled,
                                               &Preferences::mcpEnabled, &Preferences::setMcpEnabled)));
}

} // namespace

// Builds the pane and wires one AIPaneState between its two groups: user input goes into the
// state, and its signals bring the groups up to date. Without a controller there is no state, and
// the pane holds a note in place of the provider groups. The AI tools group depends only on the
// preferences, so it is added either way.
QWidget* makeAIPane(SettingsContext& context) {
    auto* pane = new SettingsPaneView;
    if (context.ai == nullptr) {
        SettingsGroup* group = pane->addGroup(ui::Tr::tr("AI provider"), std::nullopt);
        group->add(SettingsText::note(noController()));
        addAIToolsGroup(*pane, context.preferences);
        return pane;
    }
    // The state is created on the heap because it must outlive this function: both groups keep a
    // reference to it.
    auto* state = new AIPaneState(*context.ai, pane);
    auto* provider = new ProviderGroup(*state);
    auto* details = new ProviderDetails(*state);
    pane->add(provider);
    pane->add(details);
    // A new provider needs other rows, so it rebuilds the details, while any other change only
    // refreshes them. The cheaper path also keeps the focus and the half-typed text in the fields.
    QObject::connect(state, &AIPaneState::providerChanged, details, [details] { details->rebuild(); });
    QObject::connect(state, &AIPaneState::changed, pane, [provider, details] {
        provider->refresh();
        details->refresh();
    });
    addAIToolsGroup(*pane, context.preferences);
    // Called after both connections are made, so that whatever it signals reaches the groups.
    state->appeared();
    return pane;
}

} // namespace orvel
