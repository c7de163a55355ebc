/*
 * Carries out the panel's commands on stored clips, mostly by reading the model's selection,
 * asking the library for a change and turning the answer into a toast. Collections and merging
 * take two steps: a palette is built from the selection, and the chosen item's closure later does
 * the work on the ids or clips it captured then. Those closures hold this object or the model
 * through a QPointer, since the panel can go away before they run. Work that needs the password
 * goes through the unlockAndRetry hook, whose continuation resumes it.
 */
#include "OrvelUI/Panel/PanelContextActions.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Text/ClipMerge.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Shared/Tr.h"

#include <algorithm>

namespace orvel {
namespace {

using ui::Tr;

std::string str(const QString& text) {
    return text.toStdString();
}

// The palette's title for merging with a separator, one whole text per separator.
QString mergeTitle(MergeSeparator::Kind kind) {
    switch (kind) {
    case MergeSeparator::Kind::newline: return Tr::tr("Merge with New Line");
    case MergeSeparator::Kind::blankLine: return Tr::tr("Merge with Blank Line");
    case MergeSeparator::Kind::space: return Tr::tr("Merge with Space");
    case MergeSeparator::Kind::comma: return Tr::tr("Merge with Comma");
    case MergeSeparator::Kind::commaSpace: return Tr::tr("Merge with Comma + Space");
    case MergeSeparator::Kind::tab: return Tr::tr("Merge with Tab");
    case MergeSeparator::Kind::custom: return Tr::tr("Merge with Custom");
    }
    return {};
}

std::vector<std::int64_t> idsOf(const std::vector<ClipHeader>& clips) {
    std::vector<std::int64_t> ids;
    for (const ClipHeader& clip : clips) {
        ids.push_back(clip.id);
    }
    return ids;
}

// An unset hook is skipped and the caller carries on; with unlockAndRetry unset, the continuation
// never runs and the clips stay as they are.
template <class Hook, class... Arguments> void call(const Hook& hook, Arguments&&... arguments) {
    if (hook) {
        hook(std::forward<Arguments>(arguments)...);
    }
}

} // namespace

PanelContextActions::PanelContextActions(PanelViewModel& model, LockService* locks, Hooks hooks, QObject* parent)
    : QObject(parent), model_(model), locks_(locks), hooks_(std::move(hooks)) {}

// False as well when there is no lock service, or once it has been destroyed and the QPointer
// reads null; startStack then takes the password route for locked clips.
bool PanelContextActions::unlockWindowOpen() const {
    return locks_ && locks_->cipher().has_value();
}

// Each clip gets its own toggle request and no common target state, so a mixed selection is not
// evened out.
void PanelContextActions::toggleProtect() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    if (clips.empty()) {
        return;
    }
    // One toast once every flip has been answered: the state the store reports, or the failure.
    auto left = std::make_shared<std::size_t>(clips.size());
    // Shared by all the callbacks, so one failed flip among several is enough for the failure
    // toast.
    auto failed = std::make_shared<bool>(false);
    QPointer<PanelViewModel> model(&model_);
    for (const ClipHeader& clip : clips) {
        model_.library().toggleProtected(clip.id, [model, left, failed](StoreResult<void> done) {
            *failed = *failed || !done;
            // The count drops before the model is tested, so every answer is counted. With three
            // clips it goes from 3 to 2, 1 and 0, and only the third answer gets past this line.
            if (--*left > 0 || !model) {
                return;
            }
            // Refreshed even after a failure, since other flips may have gone through, and before
            // selected() is read, so the toast is worded from the new state.
            model->refresh(false);
            if (*failed) {
                model->showToast(str(Tr::tr("Couldn\u2019t change protection")));
                return;
            }
            const auto selected = model->selected();
            model->showToast(str(selected && selected->isProtected
                                     ? Tr::tr("Protected: survives Clear History and limits")
                                     : Tr::tr("No longer protected")));
        });
    }
}

void PanelContextActions::toggleLock() {
    const std::vector<ClipHeader> clips = model_.selectedClips();
    if (clips.empty()) {
        return;
    }
    QPointer<PanelViewModel> model(&model_);
    // Fixed before the password prompt, so the unlock applies to the clips chosen now even if the
    // selection changes meanwhile.
    const std::vector<std::int64_t> ids = idsOf(clips);
    // The first clip decides for the whole selection: if it is locked, all the ids go to unlock,
    // otherwise all go to lock.
    if (clips.front().isLocked) {
        //: Completes "Tavra wants to …" in the password prompt.
        call(hooks_.unlockAndRetry, str(Tr::tr("remove the lock from this item")), [model, ids] {
            // The prompt may be answered after the model is gone, and the library is reached only
            // through the model.
            if (!model) {
                return;
            }
            model->library().unlock(ids, [model](std::expected<void, ClipLibrary::LockFailure> done) {
                if (!model) {
                    return;
                }
                if (!done) {
                    model->showToast(
                        str(Tr::tr("Couldn\u2019t unlock: %1")
                                .arg(ClipLibrary::description(done.error()))));
                    return;
                }
                model->refresh(false);
                model->showToast(str(Tr::tr("Unlocked")));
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
            model->showToast(str(Tr::tr("Couldn\u2019t lock: %1")
                                     .arg(ClipLibrary::description(done.error()))));
            return;
        }
        model->refresh(false);
        model->showToast(str(count == 1 ? Tr::tr("Locked and encrypted")
                                        : Tr::tr("Locked %n item(s)", nullptr, static_cast<int>(count))));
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
        // A collection counts as joined only when all the selected clips are in it: with two of
        // three inside, the item asks to add all three; with three of three, to remove them.
        // all_of is also true for no clips, a case addToCollection turns away beforehand.
        const bool member = std::ranges::all_of(clips, [&](const ClipHeader& clip) {
            return std::ranges::find(clip.collectionIDs, collection.id) != clip.collectionIDs.end();
        });
        const std::vector<std::int64_t> ids = idsOf(clips);
        const std::int64_t id = collection.id;
        const std::string name = collection.name;
        items.push_back(PaletteItem{
            .id = "col-" + NumberFormat::integer(collection.id),
            .title = collection.emoji ? *collection.emoji + " " + collection.name : collection.name,
            .subtitle =
                member ? std::optional<std::string>(str(Tr::tr("Remove from collection"))) : std::nullopt,
            .symbol = member ? "checkmark.circle.fill" : "folder",
            .shortcut = std::nullopt,
            .isDestructive = false,
            .leavesDevice = false,
            .run = [self, ids, id, name, member] {
                if (!self) {
                    return;
                }
                QPointer<PanelViewModel> model(&self->model_);
                // The direction was settled when the palette was built, so the item does what its
                // subtitle said even if membership has changed since.
                self->model_.library().setMembership(ids, id, !member, [model, name, member](StoreResult<void> done) {
                    if (!model) {
                        return;
                    }
                    model->refresh(false);
                    const QString collection = QString::fromStdString(name);
                    QString toast;
                    if (done) {
                        toast = member ? Tr::tr("Removed from %1").arg(collection)
                                       : Tr::tr("Added to %1").arg(collection);
                    } else {
                        toast = member ? Tr::tr("Couldn\u2019t remove from %1").arg(collection)
                                       : Tr::tr("Couldn\u2019t add to %1").arg(collection);
                    }
                    model->showToast(str(toast));
                });
                // This stands outside the callback: closing the overlay and focusing the field do
                // not depend on the library's answer, while the toast does.
                self->model_.closeOverlay();
                call(self->hooks_.focusSearchField);
            }});
    }
    items.push_back(PaletteItem{.id = "col-new",
                                .title = str(Tr::tr("New Collection\u2026")),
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
    model_.showPalette(str(Tr::tr("Add to collection\u2026")), collectionItems());
}

void PanelContextActions::saveAsSnippet() {
    const auto clip = model_.selected();
    // A snippet is stored in plain form: never from a locked clip.
    if (!clip || clip->isLocked) {
        return;
    }
    // The first item with plain text wins and later ones are not used; if none has any, the panel
    // stays open and no editor appears.
    for (const ClipItem& item : model_.library().items(clip->id)) {
        if (const auto text = ClipLibrary::plainText(item)) {
            call(hooks_.dismissNow);
            call(hooks_.openSnippetEditor, *text);
            return;
        }
    }
}

std::vector<PaletteItem> PanelContextActions::mergeItems() {
    // The headers go into each closure as they are now; mergeClips looks up the lock state again
    // because they may be old by then.
    const std::vector<ClipHeader> clips = model_.selectedClips();
    std::vector<PaletteItem> items;
    QPointer<PanelContextActions> self(this);
    for (const MergeSeparator& separator : MergeSeparator::presets()) {
        const std::string name(separator.title());
        items.push_back(PaletteItem{.id = "merge-" + name,
                                    .title = str(mergeTitle(separator.kind())),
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
        //: %1 the keys that widen the selection ("Shift+↑↓"), %2 the modifier held while clicking ("Ctrl").
        model_.showToast(
            str(Tr::tr("Select two or more items (%1 or %2+click)")
                    .arg(QString::fromStdString(displayText(upArrow, shiftMask) + keyName(downArrow)),
                         QString::fromStdString(modifierText(ctrlMask)))));
        return;
    }
    model_.showPalette(str(Tr::tr("Merge %n item(s)\u2026", nullptr, static_cast<int>(count))), mergeItems());
}

void PanelContextActions::mergeClips(const std::vector<ClipHeader>& clips, const MergeSeparator& separator) {
    ClipLibrary& library = model_.library();
    // The merged text would be stored in plain form: a locked clip is never part of it.
    const bool anyLocked = std::ranges::any_of(clips, [&](const ClipHeader& clip) {
        // The lock is looked up again, since the headers may date from when the palette opened: a
        // clip locked since then has isLocked false in its captured header but true in the current
        // one. If the library no longer returns a header, the old flag decides.
        const auto current = library.header(clip.id);
        return current ? current->isLocked : clip.isLocked;
    });
    if (anyLocked) {
        model_.closeOverlay();
        model_.showToast(str(Tr::tr("Locked items can\u2019t be merged. Remove their lock first.")));
        call(hooks_.focusSearchField);
        return;
    }
    std::vector<std::string> texts;
    for (const ClipHeader& clip : clips) {
        std::optional<std::string> text;
        for (const ClipItem& item : library.items(clip.id)) {
            // Assigns and tests in one step: the first item with plain text stands for the clip,
            // and its other items are left out.
            if ((text = ClipLibrary::plainText(item))) {
                break;
            }
        }
        if (!text) {
            text = library.previewText(clip.id);
        }
        // A clip with neither plain text nor preview text is skipped, so texts can be shorter than
        // clips.
        if (text) {
            texts.push_back(std::move(*text));
        }
    }
    // The new clip is stored with this application as its source, not with the sources of the
    // merged clips.
    ClipSource source;
    source.bundleID = std::string(ownBundleID);
    source.appName = "Tavra";
    library.addText(ClipMerge::merge(texts, separator, /*trimEach=*/true), std::move(source));
    model_.closeOverlay();
    model_.setSelectedIDs({});
    // Counts the texts, not the clips: four clips, one of them without text, are reported as
    // three.
    model_.showToast(str(Tr::tr("Merged %n item(s) into one", nullptr, static_cast<int>(texts.size()))));
    call(hooks_.focusSearchField);
}

void PanelContextActions::revealInFolder() {
    std::vector<std::string> paths;
    // A clip gives at most its first file path and clips without one are passed over, so the toast
    // below appears only when no selected clip has a path.
    for (const ClipHeader& clip : model_.selectedClips()) {
        if (clip.metadata.firstFilePath) {
            paths.push_back(*clip.metadata.firstFilePath);
        }
    }
    if (paths.empty()) {
        model_.showToast(str(Tr::tr("Nothing to reveal")));
        return;
    }
    call(hooks_.revealFiles, paths);
    call(hooks_.dismissNow);
}

void PanelContextActions::startStack(std::vector<ClipHeader> clips) {
    const bool anyLocked = std::ranges::any_of(clips, [](const ClipHeader& clip) { return clip.isLocked; });
    // Locked clips need the unlock window open before the stack starts. After the password the
    // method starts over with the same clips and tests the window again, so if it has closed by
    // then the password is asked for once more.
    if (anyLocked && !unlockWindowOpen()) {
        QPointer<PanelContextActions> self(this);
        //: Completes "Tavra wants to …" in the password prompt.
        call(hooks_.unlockAndRetry, str(Tr::tr("paste a locked item")), [self, clips] {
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
