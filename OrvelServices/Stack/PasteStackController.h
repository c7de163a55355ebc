#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#ifndef Q_MOC_RUN
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelCore/Model/PasteStackQueue.h"
#include "OrvelPlatform/Input/GlobalHotKeys.h"
#include "OrvelPlatform/Windows/RunningApplication.h"
#endif

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ActiveWindow;
class ClipLibrary;
class KeyPoster;
class Pasteboard;
class PasteService;

// The Paste Stack: while it runs Tavra holds Ctrl+V, and each press pastes the next entry into
// the focused application; a moment later the entry after it goes onto the clipboard. It runs
// with a prepared list (clips chosen in the panel) or collects every copy made while it runs.
// After the last entry it ends by itself, gives Ctrl+V back and puts back what the clipboard
// held when it started. Its card and its toasts are the windows' (see the hooks). Main thread only.
class PasteStackController final : public QObject {
    Q_OBJECT
public:
    using Queue = PasteStackQueue<std::vector<ClipItem>>;
    using Entry = Queue::Entry;

    // After a press, the target has this long to read the entry before the next one replaces it.
    static constexpr std::chrono::milliseconds advanceDelay{350};
    // After the last entry, the stack ends this much later unless a copy continues it.
    static constexpr std::chrono::milliseconds endDelay{1400};
    static constexpr double toastSeconds = 3.5;

    PasteStackController(Pasteboard& pasteboard, GlobalHotKeys& hotKeys, KeyPoster& keyPoster,
                         ActiveWindow& activeWindow, QObject* parent = nullptr);
    ~PasteStackController() override;

    // Starts a prepared stack (or replaces the running one's entries); nothing for an empty list
    // or when the stack cannot take Ctrl+V.
    void start(std::vector<Entry> entries);
    // Takes Ctrl+V and saves the clipboard; true when the stack runs (already or now).
    bool activate();
    // The tray entry and Ctrl+Super+C: ends a running stack, else starts an empty one that
    // collects copies.
    void toggle();
    // A fresh capture, queued while the stack runs.
    void append(const ClipDraft& draft);
    // One press of Ctrl+V.
    void handlePaste();
    // After a paste: report it, move on, put the next entry on the clipboard or schedule the end.
    void advance();
    // Stops the stack and puts back the saved clipboard; nothing while inactive.
    void end();
    // Shows the card with the entries as they are now.
    void updateHUD();
    // Replaces the entries with none (collecting).
    void clearQueue();

    // The title of a capture's entry: its first line, else its first file's name, else "Image".
    static std::string captureTitle(const ClipDraft& draft);
    // The longest title of a stored clip's entry, in characters ("…" included).
    static constexpr std::size_t clipTitleLimit = 60;
    // One entry per chosen clip whose items can be read, in the given order; a locked clip's
    // title does not show its text.
    static std::vector<Entry> entries(const std::vector<ClipHeader>& clips, const ClipLibrary& library);

    // Called after every clipboard write of the stack; the monitor acknowledges it.
    std::function<void()> didWritePasteboard;
    // An entry from a stored clip was pasted.
    std::function<void(std::int64_t clipID)> didPaste;
    // Whom a press pastes into: the focused application by default; none sends no keystroke.
    std::function<std::optional<RunningApplication>()> target;
    // A stack that could not start says why; without it the reason is only logged.
    std::function<void(const QString& message, std::string_view symbol)> toast;
    // The card: shown with the upcoming titles and the counts at every change, hidden at the end.
    std::function<void(std::vector<std::string> upcoming, std::int64_t pasted, std::int64_t total)> showCard;
    std::function<void()> hideCard;
    // The delays, shortened by tests.
    std::chrono::milliseconds advanceAfter = advanceDelay;
    std::chrono::milliseconds endAfter = endDelay;

    const Queue& queue() const { return queue_; }
    bool isActive() const { return isActive_; }
    bool holdsHotKey() const { return pasteHotKey_.has_value(); }
    int hotKeyPresses() const { return hotKeyPresses_; }
    int waitingPresses() const { return waitingPresses_; }
    bool isAdvancePending() const { return pendingAdvance_.isActive() || posting_; }
    bool isEndScheduled() const { return endWork_.isActive(); }
    // Whether the clipboard saved at activation will be put back.
    bool willRestore() const { return !restore_.empty(); }

    // The toasts of a stack that could not start.
    static QString needsAccessibilityMessage();
    static QString hotKeyTakenMessage();

signals:
    // The stack started, ended, or its entries changed.
    void changed();

private:
    void write(const std::vector<ClipItem>& items);
    void showToast(const QString& message, std::string_view symbol);

    Pasteboard& pasteboard_;
    GlobalHotKeys& hotKeys_;
    KeyPoster& keyPoster_;
    ActiveWindow& activeWindow_;
    std::unique_ptr<PasteService> reader_; // reads the clipboard to save it

    Queue queue_;
    bool isActive_ = false;
    std::optional<GlobalHotKeys::Id> pasteHotKey_;
    int hotKeyPresses_ = 0;
    int waitingPresses_ = 0;
    // A keystroke waits for the user to let go of V.
    bool posting_ = false;
    std::vector<ClipItem> restore_;
    QTimer pendingAdvance_;
    QTimer endWork_;
};

} // namespace orvel
