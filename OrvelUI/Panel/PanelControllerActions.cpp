// The panel controller's side of the views' actions, the palette's keys and the panel's keys.
#include "OrvelUI/Panel/PanelController.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelContextActions.h"
#include "OrvelUI/Panel/PanelKey.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <map>

namespace orvel {

// The checks run from narrow to broad: an open overlay, then the Snippets scope, then keys known
// by code, then Ctrl commands by character. The first one that decides ends the search, so a key
// added further down never works while an earlier stage claims it.
bool PanelController::panelKeyDown(const QKeyEvent& event) {
    const PanelKey key = PanelKey::from(event);
    // A key that goes on to the field only edits the text, and its search can wait with the
    // others; any other key may act on the rows, which must then be those of the text on show.
    const bool plain = key.modifiers == 0 || (key.only(KeyCodes::shiftMask) && !key.isKey(KeyCodes::space));
    // Typing "a" or Shift+A counts as editing, and so does the delete key while there is text to
    // delete. With an empty query the delete key acts on clips instead, and Shift+Space may toggle
    // the preview, so neither counts.
    const bool editsText = plain && ((!event.text().isEmpty() && event.text().front().isPrint()) ||
                                     (key.isKey(KeyCodes::deleteKey) && !model_.query().empty()));
    // This has to come before any dispatch: Return pressed right after typing would otherwise act
    // on rows of the earlier text.
    if (!editsText) {
        model_.settleQuery();
    }
    // While an overlay is open its handler's answer is final, so none of the clip commands below
    // can run behind it.
    switch (model_.overlay()) {
    case Overlay::palette: return paletteKeyDown(event);
    case Overlay::aiResult: return aiResultKeyDown(key);
    case Overlay::cheatSheet:
        if (key.isKey(KeyCodes::escape) || (key.chars == "/" && key.only(KeyCodes::ctrlMask))) {
            model_.closeOverlay();
            focusSearchField();
        }
        return true; // the cheat sheet takes every key while it shows
    case Overlay::none: break;
    }
    // An empty answer means the snippet scope has no use for the key, and it carries on below.
    // Tab, for example, still changes the filter from there.
    if (model_.filter().filterCase() == PanelFilter::Case::snippets) {
        if (const std::optional<bool> decided = snippetKeyDown(key)) {
            return *decided;
        }
    }
    // Without a key code only the character is left to go by, and commandKeyDown matches on that.
    if (!key.keyCode) {
        return commandKeyDown(key);
    }
    const std::uint32_t mods = key.modifiers;
    const bool shift = key.has(KeyCodes::shiftMask);
    switch (*key.keyCode) {
    case KeyCodes::returnKey:
    case KeyCodes::keypadEnter: {
        // Only a bare Return pastes a snippet that matches the query. This is tested before the
        // selection, so it works even when no clip is selected.
        if (mods == 0) {
            if (const std::optional<SnippetRow> snippet = model_.snippetMatchingQuery()) {
                pasteSnippet(*snippet);
                return true;
            }
        }
        std::vector<ClipHeader> clips = model_.selectedClips();
        if (clips.empty()) {
            return true;
        }
        // The order of these branches settles combinations: Ctrl must stand alone, and Alt is
        // tested before Super. Alt+Super+Return therefore copies, and Ctrl+Alt+Return copies too.
        if (key.only(KeyCodes::ctrlMask)) {
            contextActions().startStack(std::move(clips));
        } else if (key.has(KeyCodes::altMask)) {
            // Of several selected clips only the first is copied, and without the toast.
            copy(clips.front(), false);
        } else if (key.has(KeyCodes::superMask)) {
            // Several clips are joined with a tab here, while the branch below passes no separator
            // of its own.
            commit(clips, false, PasteService::SeparatorKey::tab, std::nullopt);
        } else {
            // Shift asks for a plain paste. Ctrl+Shift+Return also ends here, because Ctrl was not
            // alone, and so pastes plain as well.
            commit(clips, shift, std::nullopt, std::nullopt);
        }
        return true;
    }
    // Tab steps the filter the same way as the right arrow, Shift+Tab the same way as the left
    // one.
    case KeyCodes::tab: model_.cycleFilter(!shift); return true;
    case KeyCodes::space:
        // Once there is text, Shift+Space is an ordinary space: commandKeyDown turns it down for
        // lack of Ctrl and the field receives it.
        if (key.only(KeyCodes::shiftMask) && model_.query().empty()) {
            togglePreview();
            return true;
        }
        return commandKeyDown(key);
    case KeyCodes::deleteKey:
        // Ctrl+Delete removes the selected clips even while text is typed. The bare key does so
        // only with an empty query, since otherwise it must edit the text.
        if (key.only(KeyCodes::ctrlMask) || (mods == 0 && model_.query().empty())) {
            deleteSelection();
            return true;
        }
        return false;
    case KeyCodes::escape: escapeChain(); return true;
    case KeyCodes::pageUp: model_.moveSelection(-PanelViewModel::pageStep, false); return true;
    case KeyCodes::pageDown: model_.moveSelection(PanelViewModel::pageStep, false); return true;
    case KeyCodes::leftArrow:
    case KeyCodes::rightArrow: {
        const bool right = key.isKey(KeyCodes::rightArrow);
        if (key.has(KeyCodes::shiftMask | KeyCodes::superMask | KeyCodes::altMask)) {
            return false; // the field extends its selection or moves by words
        }
        // Ctrl changes the filter wherever the caret is, a bare arrow only when the caret has
        // nowhere left to go. With "abc" typed, Right at position 3 moves to the next filter, but
        // at position 1 it moves the caret.
        if (key.only(KeyCodes::ctrlMask) || (mods == 0 && caretAtEdge(right))) {
            model_.cycleFilter(right);
            return true;
        }
        return false;
    }
    case KeyCodes::downArrow:
    case KeyCodes::upArrow: {
        const bool down = key.isKey(KeyCodes::downArrow);
        // Ctrl wins over Shift here: the jump to the first or last row takes no extend flag, while
        // a single step extends the selection with Shift.
        if (key.has(KeyCodes::ctrlMask)) {
            down ? model_.selectLast() : model_.selectFirst();
        } else {
            model_.moveSelection(down ? 1 : -1, shift);
        }
        return true;
    }
    default: return commandKeyDown(key);
    }
}

// Every key is reported as used, even one that does nothing, so no typing reaches the search field
// while the result shows.
bool PanelController::aiResultKeyDown(const PanelKey& key) {
    if (key.isKey(KeyCodes::returnKey) || key.isKey(KeyCodes::keypadEnter)) {
        aiPaste();
    } else if (key.isKey(KeyCodes::escape)) {
        // A task that is still running is cancelled before its overlay goes. With none set, Escape
        // just closes the result.
        if (aiTask) {
            aiTask();
        }
        model_.closeOverlay();
        focusSearchField();
    } else if (key.chars == "c" && key.only(KeyCodes::ctrlMask)) {
        aiCopy();
    }
    return true;
}

// The answer is either true or empty; no path returns false, so the choice to leave a key to the
// field is made by the general handling.
std::optional<bool> PanelController::snippetKeyDown(const PanelKey& key) {
    if (key.isKey(KeyCodes::upArrow) || key.isKey(KeyCodes::downArrow)) {
        model_.moveSnippetSelection(key.isKey(KeyCodes::downArrow) ? 1 : -1);
        return true;
    }
    if (key.isKey(KeyCodes::returnKey) || key.isKey(KeyCodes::keypadEnter)) {
        // Return is used up even when no snippet is selected, so it cannot fall through and paste
        // a clip.
        if (const std::optional<SnippetRow> row = model_.selectedSnippet()) {
            pasteSnippet(*row);
        }
        return true;
    }
    if (!key.only(KeyCodes::ctrlMask)) {
        return std::nullopt;
    }
    // The row is held by value, so its id stays usable after the panel is dismissed or the snippet
    // deleted. Without a row, the edit and delete keys stay undecided.
    const std::optional<SnippetRow> row = model_.selectedSnippet();
    if (key.chars == "n") {
        dismissImmediately();
        if (openSnippetEditor) {
            openSnippetEditor(std::nullopt, std::nullopt);
        }
        return true;
    }
    if (key.chars == "e" && row) {
        dismissImmediately();
        if (openSnippetEditor) {
            openSnippetEditor(row->id, std::nullopt);
        }
        return true;
    }
    if (key.isKey(KeyCodes::deleteKey) && row) {
        if (deleteSnippet) {
            deleteSnippet(row->id);
        }
        // The rows are read again because the model still holds the list from before the deletion.
        // Without a provider the list becomes empty.
        model_.setSnippetRows(snippetRows ? snippetRows() : std::vector<SnippetRow>{});
        model_.refresh(false);
        return true;
    }
    return std::nullopt;
}

// Takes Ctrl combinations by their character. A recognised command generally counts as used even
// when it finds nothing to act on; undo, select all and copy can instead be left to the field.
bool PanelController::commandKeyDown(const PanelKey& key) {
    if (!key.has(KeyCodes::ctrlMask)) {
        return false;
    }
    const std::string& chars = key.chars;
    const bool shift = key.has(KeyCodes::shiftMask);
    // The digit is the clip's number, counted from 1: '3' - '0' gives 3, and '0' is not accepted.
    // A number with no clip behind it is still used up.
    if (chars.size() == 1 && chars[0] >= '1' && chars[0] <= '9' &&
        (key.only(KeyCodes::ctrlMask) || key.only(KeyCodes::ctrlMask | KeyCodes::shiftMask))) {
        if (const std::optional<ClipHeader> clip = model_.clip(chars[0] - '0')) {
            commit({*clip}, shift, std::nullopt, std::nullopt);
        }
        return true;
    }
    if (chars == "p") {
        shift ? contextActions().toggleProtect() : model_.togglePinSelected();
        return true;
    }
    if (chars == "z") {
        // The field keeps its own undo while there is typing to undo.
        if (shift || !model_.query().empty() || model_.library().lastTrashed().empty()) {
            return false;
        }
        model_.undoDelete();
        return true;
    }
    if (chars == "a") {
        if (!shift) {
            return false; // the field selects its text
        }
        model_.selectAll();
        return true;
    }
    if (chars == "c") {
        // The field (or a code view) copies its own selected text.
        QWidget* focus = panel_->focusWidget();
        if (const auto* line = qobject_cast<QLineEdit*>(focus); line != nullptr && line->hasSelectedText()) {
            return false;
        }
        if (const auto* edit = qobject_cast<QTextEdit*>(focus); edit != nullptr && edit->textCursor().hasSelection()) {
            return false;
        }
        if (const auto* plain = qobject_cast<QPlainTextEdit*>(focus);
            plain != nullptr && plain->textCursor().hasSelection()) {
            return false;
        }
        if (const std::optional<ClipHeader> clip = model_.selected()) {
            copy(*clip, true);
        }
        return true;
    }
    // These methods take no clip and work from the panel's current state. The lookup uses the
    // character alone, so modifiers held besides Ctrl make no difference to it.
    static const std::map<std::string, void (PanelController::*)()> commands{
        {"y", &PanelController::togglePreview}, {"k", &PanelController::openActions},
        {"t", &PanelController::transform},     {"j", &PanelController::openAI},
        {"o", &PanelController::open},
    };
    if (const auto found = commands.find(chars); found != commands.end()) {
        (this->*(found->second))();
        return true;
    }
    // A second table is needed because these pointers belong to another class and are called on
    // contextActions().
    static const std::map<std::string, void (PanelContextActions::*)()> contextCommands{
        {"l", &PanelContextActions::toggleLock},   {"g", &PanelContextActions::addToCollection},
        {"s", &PanelContextActions::saveAsSnippet}, {"m", &PanelContextActions::merge},
        {"r", &PanelContextActions::revealInFolder},
    };
    if (const auto found = contextCommands.find(chars); found != contextCommands.end()) {
        (contextActions().*(found->second))();
        return true;
    }
    if (chars == "/") {
        // When called from panelKeyDown no overlay is open at this point, so this opens the sheet.
        // Closing it with the same keys is handled there, before commands are reached.
        model_.setOverlay(model_.overlay() == Overlay::cheatSheet ? Overlay::none : Overlay::cheatSheet);
        return true;
    }
    if (chars == "w") {
        close(true);
        return true;
    }
    if (chars == ",") {
        // The panel goes at once rather than with the animated exit Ctrl+W uses, so it is out of
        // the way before the settings open.
        dismissImmediately();
        if (openSettings) {
            openSettings(std::nullopt);
        }
        return true;
    }
    return false;
}

// Each press undoes one layer, the topmost first: the preview, a selection of two or more, the
// typed text, then the panel itself. One selected clip is not a layer, so with nothing typed and
// no preview the first press closes the panel.
void PanelController::escapeChain() {
    if (hidePreviewIfShown(true)) {
        return;
    }
    if (model_.selectedIDs().size() >= 2) {
        model_.setSelectedIDs({});
        return;
    }
    if (!model_.query().empty()) {
        model_.setQuery(std::string());
        return;
    }
    close(true);
}

// Decides whether a bare arrow may change the filter. An empty query counts as both edges, and
// that is answered before the field is needed.
bool PanelController::caretAtEdge(bool right) const {
    if (model_.query().empty()) {
        return true;
    }
    const QLineEdit* field = searchField_;
    // The field pointer becomes null when the field is destroyed. With text selected the arrow
    // must go to the field, where it ends the selection.
    if (field == nullptr || field->hasSelectedText()) {
        return false;
    }
    return right ? field->cursorPosition() >= field->text().size() : field->cursorPosition() == 0;
}

void PanelController::deleteSelection() {
    if (!model_.selectedClips().empty()) {
        model_.deleteSelected();
    }
}

bool PanelController::hidePreviewIfShown(bool animated) {
    if (!preview_ || !preview_->isUp()) {
        return false;
    }
    preview_->hide(animated);
    return true;
}

bool PanelController::paletteKeyDown(const QKeyEvent& event) {
    // The overlay can say palette while no palette state exists. The overlay is then reset and the
    // key used up, since everything below reads that state.
    if (!model_.palette()) {
        if (model_.overlay() != Overlay::none) {
            model_.setOverlay(Overlay::none);
        }
        return true;
    }
    // A local copy of the list keeps the chosen item's function alive while it runs, even if
    // running it closes or replaces the palette. The selection is an index into this filtered
    // list, not the full one.
    const std::vector<PaletteItem> items = model_.palette()->filteredItems();
    const auto count = static_cast<std::int64_t>(items.size());
    const std::int64_t selection = model_.palette()->selection;
    // The state is copied, changed and handed back whole, so the change goes through the model's
    // setter.
    const auto select = [this](std::int64_t index) {
        PaletteState palette = *model_.palette();
        palette.selection = index;
        model_.setPalette(std::move(palette));
    };
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The range check covers a filter that matches nothing: count is 0, so selection 0 fails
        // and Return does nothing.
        if (selection >= 0 && selection < count && items[static_cast<std::size_t>(selection)].run) {
            items[static_cast<std::size_t>(selection)].run();
        }
        return true;
    case Qt::Key_Escape:
        model_.closeOverlay();
        focusSearchField();
        return true;
    // The selection stops at the last item without wrapping: with 5 items, index 4 stays at 4.
    // With none, the upper limit is held at 0 rather than -1.
    case Qt::Key_Down: select(std::min(selection + 1, std::max<std::int64_t>(count - 1, 0))); return true;
    case Qt::Key_Up: select(std::max<std::int64_t>(selection - 1, 0)); return true;
    // Other keys are left to the palette's own text field, which is how its filter gets typed.
    default: return false;
    }
}

// ---- Bindings ----

PanelActions PanelController::actions() {
    PanelActions bound;
    bound.paste = [this](const ClipHeader& clip) { commit({clip}, false, std::nullopt, std::nullopt); };
    bound.pastePlain = [this](const ClipHeader& clip) { commit({clip}, true, std::nullopt, std::nullopt); };
    bound.copy = [this](const ClipHeader& clip) {
        model_.setSelectedID(clip.id);
        copy(clip, true);
    };
    bound.pasteSnippet = [this](const SnippetRow& row) { pasteSnippet(row); };
    bound.togglePreview = [this](const ClipHeader& clip) {
        // togglePreview takes no clip and reads the model's selection, so the clip acted on must
        // be selected first. The open action below does the same.
        model_.setSelectedID(clip.id);
        togglePreview();
    };
    bound.open = [this](const ClipHeader& clip) {
        model_.setSelectedID(clip.id);
        open();
    };
    bound.share = [this](const ClipHeader& clip) { share(clip); };
    bound.dragProvider = [this](const ClipHeader& clip) { return dragProvider(clip); };
    bound.searchFieldCreated = [this](QLineEdit* field) { searchField_ = field; };
    bound.paletteFieldCreated = [this](QLineEdit* field) {
        // After the palette's view is in place.
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    };
    bound.closeOverlay = [this] {
        model_.closeOverlay();
        focusSearchField();
    };
    bound.openActions = [this] { openActions(); };
    bound.aiPaste = [this] { aiPaste(); };
    bound.aiCopy = [this] { aiCopy(); };
    bound.openAI = [this](const ClipHeader& clip) {
        // The clip becomes the sole selection, so an earlier multiple selection does not carry
        // over into the AI palette.
        selectOnly(clip.id);
        openAI();
    };
    bound.runAI = [this](const ClipHeader& clip, AIAction action, std::optional<AITone> tone,
                         std::optional<std::string> language) { runAI(clip, action, tone, std::move(language)); };
    bound.transform = [this](const ClipHeader& clip) {
        selectOnly(clip.id);
        transform();
    };
    // Each closure does nothing once the controller is gone.
    return PanelActions::guarded(this, std::move(bound));
}

void PanelController::selectOnly(std::int64_t id) {
    model_.setSelectedIDs({});
    model_.setSelectedID(id);
}

void PanelController::runAI(const ClipHeader& clip, AIAction action, std::optional<AITone> tone,
                            std::optional<std::string> targetLanguage) {
    // A locked clip's text is never read for an AI request; the call ends before the library is
    // asked for its items.
    if (clip.isLocked) {
        return;
    }
    const ClipLibrary& library = model_.library();
    std::optional<std::string> input;
    // The first item with plain text wins: for a picture followed by text, the text is sent. An
    // item whose text is empty still counts as found.
    for (const ClipItem& item : library.items(clip.id)) {
        if ((input = ClipLibrary::plainText(item))) {
            break;
        }
    }
    if (!input) {
        // The stored preview text stands in when no item has plain text. If that is missing too,
        // nothing is selected or run.
        input = library.previewText(clip.id);
    }
    if (!input) {
        return;
    }
    selectOnly(clip.id);
    if (aiRun) {
        aiRun(AIRequest{action, std::move(*input), tone, std::move(targetLanguage), AIModelTier::fast});
    }
    // The keyboard returns to the search field whether or not a runner is assigned.
    focusSearchField();
}

} // namespace orvel
