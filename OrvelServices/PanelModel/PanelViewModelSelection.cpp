// Selection, deleting with undo, pinning, the toast and quick pick.

#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelServices/Words/Tr.h"

#include <QPointer>

#include <algorithm>
#include <climits>
#include <utility>

namespace orvel {
namespace {

const Logger panelLog{"panel"};

// Keys of the US layout named in the toasts' action hints (spelled so that lupdate, which
// stumbles over a qualified type at the start of a declaration, reads the texts below).
constexpr auto keyZ = std::uint32_t{6};
constexpr auto keyP = std::uint32_t{35};

using services::Tr;

// The toasts' action hints; the model holds UTF-8 text.
QString undoHint() {
    // The key text goes in as an argument, so a translation can place it anywhere in the sentence.
    return Tr::tr("Undo %1").arg(toQString(KeyCodes::displayText(keyZ, KeyCodes::ctrlMask)));
}

QString unprotectHint() {
    return Tr::tr("Unprotect with %1")
        .arg(toQString(KeyCodes::displayText(keyP, KeyCodes::ctrlMask | KeyCodes::shiftMask)));
}

} // namespace

// ---- Selection ----

void PanelViewModel::setSelectedID(std::optional<std::int64_t> id) {
    // Setting the same focus again neither signals nor runs the handler, so callers can set it
    // unconditionally.
    if (id == selectedID_) {
        return;
    }
    selectedID_ = id;
    emit selectedIDChanged();
    // The handler runs last, when the field already holds the new id and the signal's direct
    // listeners have run.
    if (onSelectionChange_) {
        onSelectionChange_();
    }
}

void PanelViewModel::setSelectedIDs(std::set<std::int64_t> ids) {
    if (ids == selectedIDs_) {
        return;
    }
    selectedIDs_ = std::move(ids);
    emit selectedIDsChanged();
}

std::optional<std::size_t> PanelViewModel::position(std::int64_t id) const {
    // A linear search of the listed clips. The focus is stored as an id rather than a row, so it
    // survives a refresh that moves the clip, and its position has to be looked up each time.
    const auto found = std::ranges::find(results_, id, &ClipHeader::id);
    return found == results_.end() ? std::nullopt
                                   : std::optional(static_cast<std::size_t>(found - results_.begin()));
}

std::optional<std::size_t> PanelViewModel::selectedIndex() const {
    return selectedID_ ? position(*selectedID_) : std::nullopt;
}

std::optional<ClipHeader> PanelViewModel::selected() const {
    const auto index = selectedIndex();
    return index ? std::optional(results_[*index]) : std::nullopt;
}

std::vector<ClipHeader> PanelViewModel::selectedClips() const {
    // Ids that are no longer listed drop out here, so the answer can be shorter than the
    // selection, even empty, without falling back to the focus. A selection of just one id is
    // ignored in favour of the focused clip.
    if (selectedIDs_.size() >= 2) {
        std::vector<ClipHeader> chosen;
        for (const ClipHeader& header : results_) {
            if (selectedIDs_.contains(header.id)) {
                chosen.push_back(header);
            }
        }
        return chosen;
    }
    if (auto focused = selected()) {
        return {std::move(*focused)};
    }
    return {};
}

void PanelViewModel::moveSelection(std::int64_t by, bool extend) {
    if (results_.empty()) {
        return;
    }
    const std::int64_t last = static_cast<std::int64_t>(results_.size()) - 1;
    const auto index = selectedIndex();
    // Without a listed focus the count starts one above the first row: moving by 1 lands on row 0
    // and by 8 on row 7. Any move up is clamped to row 0.
    const std::int64_t current = index ? static_cast<std::int64_t>(*index) : -1;
    const std::int64_t target = std::min(std::max<std::int64_t>(current + by, 0), last);

    if (extend) {
        // An anchor from another list, or from a range no longer selected, marks rows the user
        // cannot see: the range starts again at the focus.
        const bool anchorHolds = anchorIndex_ && anchorGeneration_ == listGeneration_ &&
                                 selectedIDs_ == anchorRange_ && *anchorIndex_ < results_.size();
        if (!anchorHolds) {
            // With no focus, current is -1, which would become a huge index when made unsigned, so
            // the range begins at the first row instead.
            anchorIndex_ = static_cast<std::size_t>(std::max<std::int64_t>(current, 0));
            anchorGeneration_ = listGeneration_;
        }
        // The focus may lie on either side of the anchor. With the anchor at 4, moving up to row 2
        // selects rows 2 to 4, and moving back down to row 3 shrinks that to 3 and 4.
        const std::size_t from = std::min(*anchorIndex_, static_cast<std::size_t>(target));
        const std::size_t to = std::max(*anchorIndex_, static_cast<std::size_t>(target));
        std::set<std::int64_t> range;
        for (std::size_t i = from; i <= to; ++i) {
            range.insert(results_[i].id);
        }
        // Remembered so that the next extending move can tell whether the multi-selection is still
        // this range; a toggle or a cleared selection makes the two differ.
        anchorRange_ = range;
        setSelectedIDs(std::move(range));
    } else {
        anchorIndex_.reset();
        setSelectedIDs({});
    }
    // The focus comes after the multi-selection, so the selection handler already sees the new
    // range.
    setSelectedID(results_[static_cast<std::size_t>(target)].id);
}

void PanelViewModel::toggleSelection(std::int64_t id) {
    std::set<std::int64_t> ids = selectedIDs_;
    // The first toggle takes the focused clip along: with clip 7 focused, toggling 9 selects both.
    // Toggling 7 itself leaves the set empty.
    if (ids.empty() && selectedID_) {
        ids.insert(*selectedID_);
    }
    // Erasing returns how many ids were removed; zero means the clip was not chosen yet and is
    // added.
    if (!ids.erase(id)) {
        ids.insert(id);
    }
    setSelectedIDs(std::move(ids));
    // The focus goes to the toggled clip even when the toggle took it out of the set.
    setSelectedID(id);
    anchorIndex_.reset();
}

// The focus stays where it is.
void PanelViewModel::selectAll() {
    std::set<std::int64_t> ids;
    for (const ClipHeader& header : results_) {
        ids.insert(header.id);
    }
    setSelectedIDs(std::move(ids));
}

void PanelViewModel::selectFirst() {
    setSelectedID(results_.empty() ? std::nullopt : std::optional(results_.front().id));
    // The anchor needs no reset: a Shift range has at least one row, so it never equals the empty
    // set and the next extending move starts afresh.
    setSelectedIDs({});
}

void PanelViewModel::selectLast() {
    setSelectedID(results_.empty() ? std::nullopt : std::optional(results_.back().id));
    setSelectedIDs({});
}

// ---- Deleting and pinning ----
//
// The library writes on its queue; a toast that announces a change waits for the store's answer,
// so nothing is reported as deleted or restored that was not.

void PanelViewModel::deleteSelected() {
    // The row is noted before anything is deleted, because afterwards the clip can no longer be
    // looked up. Without a listed focus nothing is deleted.
    const auto index = selectedIndex();
    if (results_.empty() || !index) {
        return;
    }
    std::vector<std::int64_t> ids;
    for (const ClipHeader& header : selectedClips()) {
        if (!trashing_.contains(header.id)) {
            ids.push_back(header.id);
        }
    }
    if (ids.empty()) {
        return; // already on their way to the trash
    }
    // Counts the clips asked for, not those moved; the difference later gives the number of
    // protected ones.
    const std::size_t chosen = ids.size();
    const std::size_t at = *index;
    // The answer may come after the model is gone; the pointer is then null and the callback does
    // nothing.
    QPointer<PanelViewModel> self(this);
    const std::vector<std::int64_t> moving =
        library_.trash(ids, [self, at, chosen, ids](StoreResult<std::vector<std::int64_t>> moved) {
            if (!self) {
                return;
            }
            // Cleared before the outcome is looked at, so a failed delete can be tried again. Ids
            // that were never entered are simply not found.
            for (const std::int64_t id : ids) {
                self->trashing_.erase(id);
            }
            if (!moved) {
                self->refresh(false);
                self->showToast(Tr::tr("Couldn’t delete").toStdString());
                return;
            }
            self->finishDelete(at, moved->size(), chosen);
        });
    if (moving.empty()) {
        finishDelete(at, 0, chosen); // every chosen clip is protected: nothing was written
        return;
    }
    trashing_.insert(moving.begin(), moving.end());
}

void PanelViewModel::finishDelete(std::size_t at, std::size_t trashed, std::size_t chosen) {
    // The refresh must come first, since the row number is applied to the list without the deleted
    // clips. Deleting row 2 focuses the clip that moved up to 2; deleting the last of five rows
    // gives min(4, 3), the new last row.
    refresh(false);
    if (!results_.empty()) {
        setSelectedID(results_[std::min(at, results_.size() - 1)].id);
    }
    setSelectedIDs({});
    if (trashed == 0) {
        showToast(Tr::tr("Protected items can’t be deleted").toStdString(), unprotectHint().toStdString());
    } else if (trashed < chosen) {
        showToast(Tr::tr("Deleted %1 · %2 protected").arg(trashed).arg(chosen - trashed).toStdString(),
                  undoHint().toStdString());
    } else if (trashed == 1) {
        showToast(Tr::tr("Deleted").toStdString(), undoHint().toStdString());
    } else {
        showToast(
            Tr::tr("Deleted %n item(s)", nullptr, static_cast<int>(std::min<std::size_t>(trashed, INT_MAX)))
                .toStdString(),
            undoHint().toStdString());
    }
}

void PanelViewModel::undoDelete() {
    // Read before the undo is asked for, because the callback needs the first id to focus it.
    const std::vector<std::int64_t> batch = library_.lastTrashed();
    if (batch.empty()) {
        return;
    }
    QPointer<PanelViewModel> self(this);
    library_.undoTrash([self, first = batch.front()](StoreResult<std::vector<std::int64_t>> restored) {
        if (!self) {
            return;
        }
        self->refresh(false);
        // A failed write and an empty answer show the same toast; only the empty one is logged
        // here.
        if (!restored || restored->empty()) {
            if (restored) {
                panelLog.info("nothing came back from the trash: it was emptied meanwhile");
            }
            self->showToast(Tr::tr("Couldn’t restore").toStdString());
            return;
        }
        // Set after the refresh, so that the clip can already be listed. The focus is stored even
        // if the current query or scope hides it.
        self->setSelectedID(first);
        self->showToast(Tr::tr("Restored").toStdString());
    });
}

void PanelViewModel::togglePinSelected() {
    std::vector<std::int64_t> ids;
    for (const ClipHeader& header : selectedClips()) {
        ids.push_back(header.id);
    }
    if (ids.empty()) {
        return;
    }
    for (const std::int64_t id : ids) {
        library_.togglePin(id);
    }
    QPointer<PanelViewModel> self(this);
    // One refresh follows all the toggles instead of one for each, and the first of the chosen
    // clips in list order gets the focus.
    library_.afterPendingWrites([self, first = ids.front()] {
        if (!self) {
            return;
        }
        self->refresh(false);
        self->setSelectedID(first);
    });
}

// ---- Quick pick ----

std::optional<int> PanelViewModel::quickPickNumber(std::int64_t id) const {
    const std::size_t count = std::min(quickPickCount, results_.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (results_[i].id == id) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

std::optional<ClipHeader> PanelViewModel::clip(int quickPick) const {
    // The lower bound is tested first, as a negative number would turn huge in the casts. With
    // three rows, 0, 4 and 10 all give nothing.
    if (quickPick < 1 || static_cast<std::size_t>(quickPick) > quickPickCount ||
        static_cast<std::size_t>(quickPick) > results_.size()) {
        return std::nullopt;
    }
    return results_[static_cast<std::size_t>(quickPick) - 1];
}

// ---- Toast ----

void PanelViewModel::setToast(std::optional<Toast> toast) {
    // Each shown toast has a fresh id and so passes this test even with the same text; it stops
    // only the clearing of a toast already gone.
    if (toast == toast_) {
        return;
    }
    toast_ = std::move(toast);
    emit toastChanged();
}

void PanelViewModel::showToast(std::string message, std::optional<std::string> action) {
    setToast(Toast{Uuid::random(), std::move(message), std::move(action)});
    // Starting the timer drops the shot of the toast before, so only the newest one clears;
    // the timer goes with the model, so no shot outlives it.
    toastTimer_->start(toastSeconds, [this] { setToast(std::nullopt); });
}

} // namespace orvel
