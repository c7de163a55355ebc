/*
 * Feeds queued entries to the focused application, one per Ctrl+V. Activation grabs the key and
 * saves the clipboard; the current entry's payload is put on the clipboard ahead of its press, so
 * handlePaste() only has to post a keystroke. A moment later pendingAdvance_ runs advance(), which
 * writes the next payload or, with none left, starts endWork_ towards end(). While posting_ or
 * pendingAdvance_ marks a paste in progress, further presses are counted in waitingPresses_ and
 * replayed one at a time.
 */
#include "OrvelServices/Stack/PasteStackController.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPaste/PasteboardWriter.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/KeyPoster.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Stack/ClipTitle.h"
#include "OrvelServices/Words/Tr.h"

#include <QPointer>

namespace orvel {
namespace {

const Logger log("paste");

QString pasteKeys() { return QString::fromStdString(KeyCodes::displayText(KeyCodes::ansiV, KeyCodes::ctrlMask)); }

// The text before the first line feed that stands alone (a carriage return and line feed pair
// does not end the line).
std::string_view firstLine(std::string_view text) {
    // In "a\r\nb\nc" the feed at index 2 follows a carriage return and is passed over; the one at
    // index 4 ends the line, giving "a\r\nb". Testing i == 0 first keeps text[i - 1] inside the
    // view. The result borrows from `text` and must not outlive it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return text.substr(0, i);
        }
    }
    return text;
}

} // namespace

PasteStackController::PasteStackController(Pasteboard& pasteboard, GlobalHotKeys& hotKeys, KeyPoster& keyPoster,
                                           ActiveWindow& activeWindow, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard), hotKeys_(hotKeys), keyPoster_(keyPoster), activeWindow_(activeWindow),
      reader_(std::make_unique<PasteService>(pasteboard, keyPoster, activeWindow, PasteScheduler::qtTimers())) {
    // Single shot, because one paste earns one advance and one finished queue earns one end.
    for (QTimer* timer : {&pendingAdvance_, &endWork_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    // advance() goes first, so a replayed press finds the next entry on the clipboard. That press
    // makes the paste pending again, so three waiting presses drain one per delay instead of all
    // pasting the same entry.
    connect(&pendingAdvance_, &QTimer::timeout, this, [this] {
        advance();
        if (waitingPresses_ > 0) {
            --waitingPresses_;
            handlePaste();
        }
    });
    connect(&endWork_, &QTimer::timeout, this, &PasteStackController::end);
}

PasteStackController::~PasteStackController() {
    if (pasteHotKey_) {
        hotKeys_.unregisterHotKey(*pasteHotKey_);
    }
}

QString PasteStackController::needsAccessibilityMessage() {
    return services::Tr::tr("Paste Stack needs the X server\u2019s XTEST extension to press %1, and this one has none.")
        .arg(pasteKeys());
}

QString PasteStackController::hotKeyTakenMessage() {
    return services::Tr::tr("Paste Stack couldn\u2019t take over %1. Another app may be using it as a shortcut.")
        .arg(pasteKeys());
}

void PasteStackController::showToast(const QString& message, std::string_view symbol) {
    if (toast) {
        toast(message, symbol);
    } else {
        log.notice("the Paste Stack did not start: {}", message.toStdString());
    }
}

void PasteStackController::write(const std::vector<ClipItem>& items) {
    // The stack's clipboard writes all go through here, the restoring one in end() included, so
    // that the hook follows each of them.
    PasteboardWriter::write(items, PasteboardWriter::Mode::original, pasteboard_);
    if (didWritePasteboard) {
        didWritePasteboard();
    }
}

bool PasteStackController::activate() {
    if (!keyPoster_.isTrusted()) {
        showToast(needsAccessibilityMessage(), "hand.raised");
        return false;
    }
    // A running stack keeps its first snapshot. Taking another here would save one of the stack's
    // own entries as the clipboard to put back.
    if (isActive_) {
        return true;
    }
    const std::uint16_t keyV = keyPoster_.virtualKeyCode("v").value_or(KeyCodes::ansiV);
    // The guarded pointer turns a press delivered after the controller is gone into nothing.
    auto registered = hotKeys_.registerHotKey(keyV, KeyCodes::ctrlMask, [self = QPointer(this)] {
        if (self) {
            ++self->hotKeyPresses_;
            self->handlePaste();
        }
    });
    if (!registered) {
        log.error("the Paste Stack could not take Ctrl+V: {}", message(registered.error()));
        showToast(hotKeyTakenMessage(), "exclamationmark.triangle");
        return false;
    }
    pasteHotKey_ = *registered;
    // A password manager's concealed or passing copy is neither kept nor brought back later:
    // its manager may have cleared it meanwhile.
    restore_ = reader_->snapshot();
    isActive_ = true;
    emit changed();
    return true;
}

void PasteStackController::start(std::vector<Entry> entries) {
    // The empty check comes first, so an empty list neither grabs the key nor shows a toast.
    if (entries.empty() || !activate()) {
        return;
    }
    // A stack started over a finished one must not be ended by that one's scheduled end.
    pendingAdvance_.stop();
    endWork_.stop();
    // The posting step in handlePaste() checks this flag, so a keystroke left waiting by the
    // replaced queue is held back while it is false.
    posting_ = false;
    waitingPresses_ = 0;
    queue_ = Queue(std::move(entries));
    write(queue_.current()->payload);
    updateHUD();
    emit changed();
}

void PasteStackController::toggle() {
    if (isActive_) {
        end();
        return;
    }
    // The clipboard is left as it is: an empty queue has no payload to write.
    if (activate()) {
        clearQueue();
        updateHUD();
    }
}

void PasteStackController::clearQueue() {
    queue_ = Queue();
    emit changed();
}

std::string PasteStackController::captureTitle(const ClipDraft& draft) {
    std::optional<std::string> text = draft.plainText;
    // The search stops at the first item that yields text, even blank text; a blank result then
    // falls through to the file name or "Image".
    for (std::size_t i = 0; !text && i < draft.items.size(); ++i) {
        text = ClipLibrary::plainText(draft.items[i]);
    }
    if (text && !Text::trimmed(*text).empty()) {
        return std::string(Text::trimmedSpacesAndTabs(firstLine(*text)));
    }
    if (!draft.fileURLs.empty()) {
        return draft.fileURLs.front().lastPathComponent();
    }
    return services::Tr::tr("Image").toStdString();
}

std::vector<PasteStackController::Entry> PasteStackController::entries(const std::vector<ClipHeader>& clips,
                                                                     const ClipLibrary& library) {
    std::vector<Entry> list;
    list.reserve(clips.size());
    for (const ClipHeader& clip : clips) {
        std::vector<ClipItem> items = library.items(clip.id);
        // Clips without items are dropped, so the list can be shorter than `clips`, or empty,
        // which start() ignores.
        if (!items.empty()) {
            list.push_back({oneLineTitle(clip, clipTitleLimit), std::move(items), clip.id});
        }
    }
    return list;
}

void PasteStackController::append(const ClipDraft& draft) {
    if (!isActive_) {
        return;
    }
    // Both are read before the append changes the total. With 1 of 3 entries pasted, 1 < 3 and
    // entry 1 is written back; with all 3 pasted, 3 < 3 fails and the new copy stays on the
    // clipboard as the next to paste.
    const std::int64_t position = queue_.position();
    const std::int64_t count = queue_.total();
    queue_.append({captureTitle(draft), draft.items, std::nullopt});
    // The copy has just replaced the current entry on the clipboard: it goes back, so the copy
    // waits its turn at the end instead of jumping ahead.
    if (position < count) {
        write(queue_.entries()[static_cast<std::size_t>(position)].payload);
    }
    // A copy just after the last paste keeps the stack running.
    endWork_.stop();
    updateHUD();
    emit changed();
}

void PasteStackController::handlePaste() {
    if (!isActive_) {
        return;
    }
    if (isAdvancePending()) {
        ++waitingPresses_;
        return;
    }
    const std::optional<RunningApplication> app = target ? target() : activeWindow_.frontmostApplication();
    if (!app) {
        // Nothing was pasted, so nothing moves on: no entry is passed over unpasted.
        log.notice("no focused application: the Paste Stack sent nothing and stays where it is");
        return;
    }
    // With no current entry the keystroke is still sent and pastes whatever the clipboard holds,
    // but no advance follows.
    const bool schedules = queue_.current() != nullptr;
    // Set before `post` can run, since `post` gives up when it is false.
    posting_ = true;
    const auto post = [self = QPointer(this), schedules] {
        if (!self || !self->posting_) {
            return; // the stack ended while the key was still down
        }
        self->posting_ = false;
        self->keyPoster_.postCommandV();
        if (schedules) {
            // The timer takes over from posting_ in keeping presses waiting. Without an entry no
            // timer starts, so the other branch drains the waiting presses itself.
            self->pendingAdvance_.start(self->advanceAfter);
        } else if (self->waitingPresses_ > 0) {
            --self->waitingPresses_;
            self->handlePaste();
        }
    };
    // Our own Ctrl+V must reach the application, not our grab of it.
    if (pasteHotKey_) {
        hotKeys_.runReleased(*pasteHotKey_, post);
    } else {
        post();
    }
}

void PasteStackController::advance() {
    // Reported before the queue moves, while current() is still the pasted entry. Captured copies
    // carry no clip ID and are not reported.
    if (const Entry* current = queue_.current(); current && current->clipID && didPaste) {
        didPaste(*current->clipID);
    }
    if (const Entry* next = queue_.advance()) {
        write(next->payload);
        updateHUD();
    } else {
        updateHUD(); // "Done"
        // With the default delays the stack ends about 350 + 1400 = 1750 ms after the last
        // keystroke.
        endWork_.start(endAfter);
    }
    emit changed();
}

void PasteStackController::end() {
    if (!isActive_) {
        return;
    }
    pendingAdvance_.stop();
    endWork_.stop();
    if (pasteHotKey_) {
        hotKeys_.unregisterHotKey(*pasteHotKey_);
        pasteHotKey_.reset();
    }
    waitingPresses_ = 0;
    posting_ = false;
    // Cleared before the restoring write and the hooks, so an append() or end() called from them
    // returns at once.
    isActive_ = false;
    if (!restore_.empty()) {
        write(restore_);
    }
    restore_.clear();
    queue_ = Queue();
    if (hideCard) {
        hideCard();
    }
    emit changed();
}

void PasteStackController::updateHUD() {
    std::vector<std::string> titles;
    for (const Entry& entry : queue_.upcoming()) {
        titles.push_back(entry.title);
    }
    if (showCard) {
        showCard(std::move(titles), queue_.pastedCount(), queue_.total());
    }
}

} // namespace orvel
