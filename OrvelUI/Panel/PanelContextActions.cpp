#include "OrvelUI/Panel/PanelContextActions.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Text/ClipMerge.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <algorithm>

namespace orvel {
namespace {

std::vector<std::int64_t> idsOf(const std::vector<ClipHeader>& clips) {
    std::vector<std::int64_t> ids;
    for (const ClipHeader& clip : clips) {
        ids.push_back(clip.id);
    }
    return ids;
}

template <class Hook, class... Arguments> void call(const Hook& hook, Arguments&&... arguments) {
    if (hook) {
        hook(std::forward<Arguments>(arguments)...);
    }
}

} // namespace

PanelContextActions::PanelContextActions(PanelViewModel& model, LockService* locks, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), locks_(locks), hooks_(std::move(hooks)) {}

bool PanelContextActions::unlockWindowOpen() const {
    return locks_ && locks_->cipher().has_value();
}

void PanelContextActions::toggleProtect() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    if (clips.empty()) {
        return;
    }
    // One toast once every flip has been answered: the state the store reports, or the failure.
    auto left = std::make_shared<std::size_t>(clips.size());
    auto failed = std::make_shared<bool>(false);
    QPointer<PanelViewModel> model(&model_);
    for (const ClipHeader& clip : clips) {
        model_.library().toggleProtected(clip.id, [model, left, failed](StoreResult<void> done) {
            *failed = *failed || !done;
            if (--*left > 0 || !model) {
                return;
            }
            model->refresh(false);
            if (*failed) {
                model->showToast("Couldn\u2019t change protection");
                return;
            }
            const auto selected = model->selected();
            model->showToast(selected && selected->isProtected ? "Protected: survives Clear History and limits"
                                                               : "No longer protected");
        });
    }
}

void PanelContextActions::toggleLock() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    if (clips.empty()) {
        return;
    }
    QPointer<PanelViewModel> model(&model_);
    const std::vector<std::int64_t> ids = idsOf(clips);
    if (clips.front().isLocked) {
        call(hooks_.unlockAndRetry, "remove the lock from this item", [model, ids] {
            if (!model) {
                return;
            }
            model->library().unlock(ids, [model](std::expected<void, ClipLibrary::LockFailure> done) {
                if (!model) {
                    return;
                }
                if (!done) {
                    model->showToast("Couldn\u2019t unlock: " + ClipLibrary::description(done.error()));
                    return;
                }
                model->refresh(false);
                model->showToast("Unlocked");
            });
        });
        return;
    }
    const std::size_t count = ids.size();
    model_.library().lock(ids, [model, count](std::expected<void, ClipLibrary::LockFailure> done) {
        if (!model) {
            return;
        }
        if (!done) {
            model->showToast("Couldn\u2019t lock: " + ClipLibrary::description(done.error()));
            return;
        }
        model->refresh(false);
        model->showToast(count == 1 ? std::string("Locked and encrypted")
                                    : "Locked " + NumberFormat::integer(static_cast<std::int64_t>(count)) + " items");
    });
}

std::vector<PaletteItem> PanelContextActions::collectionItems() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    std::vector<PaletteItem> items;
    QPointer<PanelContextActions> self(this);
    for (const ClipCollection& collection : model_.library().collections()) {
        if (collection.isSmart()) {
            continue; // a saved search never takes clips by hand
        }
        const bool member = std::ranges::all_of(clips, [&](const ClipHeader& clip) {
            return std::ranges::find(clip.collectionIDs, collection.id) != clip.collectionIDs.end();
        });
        const std::vector<std::int64_t> ids = idsOf(clips);
        const std::int64_t id = collection.id;
        const std::string name = collection.name;
        items.push_back(PaletteItem{
            .id = "col-" + NumberFormat::integer(collection.id),
            .title = collection.emoji ? *collection.emoji + " " + collection.name : collection.name,
            .subtitle = member ? std::optional<std::string>("Remove from collection") : std::nullopt,
            .symbol = member ? "checkmark.circle.fill" : "folder",
            .shortcut = std::nullopt,
            .isDestructive = false,
            .leavesDevice = false,
            .run = [self, ids, id, name, member] {
                if (!self) {
                    return;
                }
                QPointer<PanelViewModel> model(&self->model_);
                self->model_.library().setMembership(ids, id, !member, [model, name, member](StoreResult<void> done) {
                    if (!model) {
                        return;
                    }
                    model->refresh(false);
                    model->showToast(done ? (member ? "Removed from " : "Added to ") + name
                                          : (member ? "Couldn\u2019t remove from " : "Couldn\u2019t add to ") + name);
                });
                self->model_.closeOverlay();
                call(self->hooks_.focusSearchField);
            }});
    }
    items.push_back(PaletteItem{.id = "col-new",
                                .title = "New Collection\u2026",
                                .subtitle = std::nullopt,
                                .symbol = "folder.badge.plus",
                                .shortcut = std::nullopt,
                                .isDestructive = false,
                                .leavesDevice = false,
                                .run = [self] {
                                    if (self) {
                                        call(self->hooks_.dismissNow);
                                        call(self->hooks_.openSettings, std::string("collections"));
                                    }
                                }});
    return items;
}

void PanelContextActions::addToCollection() {
    if (model_.selectedClips().empty()) {
        return;
    }
    model_.showPalette(std::string(collectionsTitle), collectionItems());
}

void PanelContextActions::saveAsSnippet() {
    const auto clip = model_.selected();
    // A snippet is stored in plain form: never from a locked clip.
    if (!clip || clip->isLocked) {
        return;
    }
    for (const ClipItem& item : model_.library().items(clip->id)) {
        if (const auto text = ClipLibrary::plainText(item)) {
            call(hooks_.dismissNow);
            call(hooks_.openSnippetEditor, *text);
            return;
        }
    }
}

std::vector<PaletteItem> PanelContextActions::mergeItems() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    std::vector<PaletteItem> items;
    QPointer<PanelContextActions> self(this);
    for (const MergeSeparator& separator : MergeSeparator::presets()) {
        const std::string name(separator.title());
        items.push_back(PaletteItem{.id = "merge-" + name,
                                    .title = "Merge with " + name,
                                    .subtitle = std::nullopt,
                                    .symbol = "arrow.triangle.merge",
                                    .shortcut = std::nullopt,
                                    .isDestructive = false,
                                    .leavesDevice = false,
                                    .run = [self, clips, separator] {
                                        if (self) {
                                            self->mergeClips(clips, separator);
                                        }
                                    }});
    }
    return items;
}

void PanelContextActions::merge() {
    const std::size_t count = model_.selectedClips().size();
    if (count < 2) {
        using namespace KeyCodes;
        model_.showToast("Select two or more items (" + displayText(upArrow, shiftMask) + keyName(downArrow) + " or " +
                         modifierText(ctrlMask) + "+click)");
        return;
    }
    model_.showPalette("Merge " + NumberFormat::integer(static_cast<std::int64_t>(count)) + " items\u2026",
                       mergeItems());
}

void PanelContextActions::mergeClips(const std::vector<ClipHeader>& clips, const MergeSeparator& separator) {
    ClipLibrary& library = model_.library();
    // The merged text would be stored in plain form: a locked clip is never part of it.
    const bool anyLocked = std::ranges::any_of(clips, [&](const ClipHeader& clip) {
        const auto current = library.header(clip.id);
        return current ? current->isLocked : clip.isLocked;
    });
    if (anyLocked) {
        model_.closeOverlay();
        model_.showToast("Locked items can\u2019t be merged. Remove their lock first.");
        call(hooks_.focusSearchField);
        return;
    }
    std::vector<std::string> texts;
    for (const ClipHeader& clip : clips) {
        std::optional<std::string> text;
        for (const ClipItem& item : library.items(clip.id)) {
            if ((text = ClipLibrary::plainText(item))) {
                break;
            }
        }
        if (!text) {
            text = library.previewText(clip.id);
        }
        if (text) {
            texts.push_back(std::move(*text));
        }
    }
    ClipSource source;
    source.bundleID = std::string(ownBundleID);
    source.appName = "Tavra";
    library.addText(ClipMerge::merge(texts, separator, /*trimEach=*/true), std::move(source));
    model_.closeOverlay();
    model_.setSelectedIDs({});
    model_.showToast("Merged " + NumberFormat::integer(static_cast<std::int64_t>(texts.size())) + " items into one");
    call(hooks_.focusSearchField);
}

void PanelContextActions::revealInFolder() {
    std::vector<std::string> paths;
    for (const ClipHeader& clip : model_.selectedClips()) {
        if (clip.metadata.firstFilePath) {
            paths.push_back(*clip.metadata.firstFilePath);
        }
    }
    if (paths.empty()) {
        model_.showToast("Nothing to reveal");
        return;
    }
    call(hooks_.revealFiles, paths);
    call(hooks_.dismissNow);
}

void PanelContextActions::startStack(std::vector<ClipHeader> clips) {
    const bool anyLocked = std::ranges::any_of(clips, [](const ClipHeader& clip) { return clip.isLocked; });
    if (anyLocked && !unlockWindowOpen()) {
        QPointer<PanelContextActions> self(this);
        call(hooks_.unlockAndRetry, "paste a locked item", [self, clips] {
            if (self) {
                self->startStack(clips);
            }
        });
        return;
    }
    call(hooks_.dismissNow);
    call(hooks_.startStack, std::move(clips));
}

} // namespace orvel
