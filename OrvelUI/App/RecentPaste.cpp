/*
 * Takes a clip chosen in the tray menu through lookup, unlocking and a delayed paste, and tells
 * the user when it was only copied. activate() notes the target window and settles the lock, then
 * perform() reads the items and schedules the paste. The unlock answer and the scheduled work both
 * reach the object through a weak handle on self_, so they do nothing once it is destroyed.
 */
#include "OrvelUI/App/RecentPaste.h"

#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/Tr.h"

namespace orvel {

RecentPaste::RecentPaste(Wiring wiring)
    : wiring_(std::move(wiring)), self_(std::make_shared<RecentPaste*>(this)) {
    // perform() calls notice without testing it, so an empty one has to be replaced here.
    if (!wiring_.notice) {
        wiring_.notice = showCopyOnlyNotice;
    }
}

RecentPaste::~RecentPaste() {
    *self_ = nullptr;
}

void RecentPaste::activate(std::int64_t id, bool copyOnly) {
    const std::optional<ClipHeader> clip = wiring_.library.header(id);
    if (!clip) {
        return;
    }
    // Read while the menu is still open: the window the user worked in is the target.
    std::optional<RunningApplication> target = wiring_.activeWindow.frontmostApplication();
    if (clip->isLocked && wiring_.isUnlocked && !wiring_.isUnlocked() && wiring_.unlock) {
        std::weak_ptr<RecentPaste*> weak = self_;
        // The target read before the unlock prompt is carried along, since the prompt may itself
        // become the active window.
        wiring_.unlock(std::string(unlockReason), [weak, id, target, copyOnly](bool unlocked) {
            const auto self = weak.lock();
            if (unlocked && self && *self) {
                (*self)->perform(id, target, copyOnly);
            }
        });
        return;
    }
    perform(id, std::move(target), copyOnly);
}

void RecentPaste::perform(std::int64_t id, std::optional<RunningApplication> target, bool copyOnly) {
    // Read only after the lock has been settled, then moved into the closure, so the delayed paste
    // does not ask the library for them again.
    std::vector<ClipItem> items = wiring_.library.items(id);
    if (items.empty()) {
        return;
    }
    std::weak_ptr<RecentPaste*> weak = self_;
    wiring_.scheduler.schedule(pasteDelay, [weak, id, items = std::move(items), target = std::move(target), copyOnly] {
        const auto self = weak.lock();
        if (!self || !*self) {
            return;
        }
        RecentPaste& paste = **self;
        const PasteService::Outcome outcome =
            paste.wiring_.pasteService.paste(items, PasteboardWriter::Mode::original, target, copyOnly);
        // Has to follow paste(), because it acknowledges the clipboard contents that the paste has
        // just written.
        if (paste.wiring_.acknowledge) {
            paste.wiring_.acknowledge();
        }
        paste.wiring_.library.markUsed(id);
        if (!outcome.isPasted()) {
            paste.wiring_.notice(outcome);
        }
    });
}

std::optional<RecentPaste::Notice> RecentPaste::notice(const PasteService::Outcome& outcome) {
    // No copy-only reason means there is nothing to tell the user.
    if (!outcome.copyOnlyReason) {
        return std::nullopt;
    }
    const QString pasteKeys = QString::fromStdString(KeyCodes::displayText(KeyCodes::ansiV, KeyCodes::ctrlMask));
    switch (*outcome.copyOnlyReason) {
    case PasteService::CopyOnlyReason::needsAccessibility:
        return Notice{
            ui::Tr::tr("Copied. Press %1 to paste: this X server has no XTEST extension to paste for you.")
                .arg(pasteKeys),
                      "doc.on.clipboard", 3};
    case PasteService::CopyOnlyReason::secureInput:
        return Notice{ui::Tr::tr("Copied. Press %1 to paste (secure field).").arg(pasteKeys), "lock", 1.8};
    case PasteService::CopyOnlyReason::appPreference:
    case PasteService::CopyOnlyReason::requested:
        return Notice{ui::Tr::tr("Copied"), "doc.on.clipboard", 1.8};
    }
    return std::nullopt;
}

void RecentPaste::showCopyOnlyNotice(const PasteService::Outcome& outcome) {
    if (const auto shown = notice(outcome)) {
        HUD::shared().show(shown->message, shown->symbol, shown->duration);
    }
}

} // namespace orvel
