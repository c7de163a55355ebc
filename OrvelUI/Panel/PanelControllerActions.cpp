// The panel controller's side of the views' actions, the palette's keys and the panel's keys.
#include "OrvelUI/Panel/PanelController.h"

#include "OrvelUI/Library/ClipLibrary.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelDrag.h"
#include "OrvelUI/Panel/PanelViewModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

namespace orvel {

bool PanelController::panelKeyDown(const QKeyEvent& event) {
    if (model_.overlay() == Overlay::palette) {
        return paletteKeyDown(event);
    }
    const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
    switch (event.key()) {
    case Qt::Key_Escape:
        // An open preview goes first.
        if (preview_ && preview_->isUp()) {
            preview_->hide(true);
        } else if (model_.overlay() != Overlay::none) {
            model_.closeOverlay();
            focusSearchField();
        } else {
            close(true);
        }
        return true;
    case Qt::Key_Down: model_.moveSelection(1, shift); return true;
    case Qt::Key_Up: model_.moveSelection(-1, shift); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const std::vector<ClipHeader> clips = model_.selectedClips();
        if (!clips.empty()) {
            commit(clips, shift, std::nullopt, std::nullopt);
        }
        return true;
    }
    case Qt::Key_Space:
        if (event.modifiers() == Qt::ShiftModifier && model_.query().empty()) {
            togglePreview();
            return true;
        }
        return false;
    case Qt::Key_Y:
        if (event.modifiers() == Qt::ControlModifier) {
            togglePreview();
            return true;
        }
        return false;
    default: return false;
    }
}

bool PanelController::paletteKeyDown(const QKeyEvent& event) {
    if (!model_.palette()) {
        if (model_.overlay() != Overlay::none) {
            model_.setOverlay(Overlay::none);
        }
        return true;
    }
    const std::vector<PaletteItem> items = model_.palette()->filteredItems();
    const auto count = static_cast<std::int64_t>(items.size());
    const std::int64_t selection = model_.palette()->selection;
    const auto select = [this](std::int64_t index) {
        PaletteState palette = *model_.palette();
        palette.selection = index;
        model_.setPalette(std::move(palette));
    };
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection >= 0 && selection < count && items[static_cast<std::size_t>(selection)].run) {
            items[static_cast<std::size_t>(selection)].run();
        }
        return true;
    case Qt::Key_Escape:
        model_.closeOverlay();
        focusSearchField();
        return true;
    case Qt::Key_Down: select(std::min(selection + 1, std::max<std::int64_t>(count - 1, 0))); return true;
    case Qt::Key_Up: select(std::max<std::int64_t>(selection - 1, 0)); return true;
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
    if (clip.isLocked) {
        return;
    }
    const ClipLibrary& library = model_.library();
    std::optional<std::string> input;
    for (const ClipItem& item : library.items(clip.id)) {
        if ((input = ClipLibrary::plainText(item))) {
            break;
        }
    }
    if (!input) {
        input = library.previewText(clip.id);
    }
    if (!input) {
        return;
    }
    selectOnly(clip.id);
    if (aiRun) {
        aiRun(AIRequest{action, std::move(*input), tone, std::move(targetLanguage), AIModelTier::fast});
    }
    focusSearchField();
}

// ---- Hand-offs ----
// The full hand-off (unlocking, separators, restore, use marks) builds on these.

void PanelController::commit(const std::vector<ClipHeader>& clips, bool plain,
                             std::optional<PasteService::SeparatorKey> separator,
                             std::optional<RunningApplication> target) {
    std::vector<std::vector<ClipItem>> contents;
    for (const ClipHeader& clip : clips) {
        // A locked clip's items are sealed: nothing of it is pasted without an unlock.
        if (clip.isLocked) {
            continue;
        }
        contents.push_back(model_.library().items(clip.id));
    }
    if (contents.empty()) {
        return;
    }
    const std::optional<RunningApplication> into = target ? target : previousApp_;
    dismissImmediately();
    const auto mode = plain ? PasteboardWriter::Mode::plainText : PasteboardWriter::Mode::original;
    // The paste follows once the panel is gone and the target has the keyboard again.
    QTimer::singleShot(30, this, [this, contents = std::move(contents), into, mode, separator]() mutable {
        const auto finished = [weak = QPointer<PanelController>(this)](PasteService::Outcome outcome) {
            if (!weak) {
                return;
            }
            if (weak->didWritePasteboard) {
                weak->didWritePasteboard();
            }
            if (outcome.copyOnlyReason && weak->onCopyOnly) {
                weak->onCopyOnly(*outcome.copyOnlyReason);
            }
        };
        if (contents.size() == 1) {
            finished(pasteService_.paste(contents.front(), mode, into, false));
        } else {
            pasteService_.pasteSequence(std::move(contents), separator, into, finished);
        }
    });
}

void PanelController::copy(const ClipHeader& clip, bool toast) {
    if (clip.isLocked) {
        return;
    }
    pasteService_.paste(model_.library().items(clip.id), PasteboardWriter::Mode::original, std::nullopt, true);
    if (didWritePasteboard) {
        didWritePasteboard();
    }
    if (toast) {
        model_.showToast("Copied");
    }
}

std::unique_ptr<QMimeData> PanelController::dragProvider(const ClipHeader& clip) {
    auto data = std::make_unique<QMimeData>();
    recordPanelDrag(clip.id, Date::now());
    tagPanelDrag(*data, clip.id);
    if (!clip.isLocked) {
        for (const ClipItem& item : model_.library().items(clip.id)) {
            if (const auto text = ClipLibrary::plainText(item)) {
                data->setText(QString::fromStdString(*text));
                break;
            }
        }
    }
    return data;
}

// Built with the paste hand-off and the actions palette; until then these do nothing.
void PanelController::pasteSnippet(const SnippetRow&) {}
void PanelController::open() {}
void PanelController::share(const ClipHeader&) {}
void PanelController::openActions() {}
void PanelController::aiPaste() {}
void PanelController::aiCopy() {}
void PanelController::openAI() {}
void PanelController::transform() {}

} // namespace orvel
