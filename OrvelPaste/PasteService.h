#pragma once

#include "OrvelPaste/PasteboardWriter.h"

#include "OrvelCore/Model/ClipItem.h"
#include "OrvelPlatform/Windows/RunningApplication.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class ActiveWindow;
class KeyPoster;
class Pasteboard;
class PasteScheduler;

// Pastes chosen clips into another application: writes them to the clipboard,
// decides whether it may type the paste keystroke, brings the target forward and
// types Ctrl+V; types the keys that go with a paste; saves and restores the
// clipboard around a paste. Main thread only; nothing here throws.
//
// Key events carry no marker of their own on X11; the own-write marker on the
// clipboard is what tells our pastes apart.
class PasteService {
public:
    enum class CopyOnlyReason {
        needsAccessibility, // keys cannot be typed (no XTEST)
        secureInput,        // the target holds secure keyboard entry
        appPreference,      // the target is in copyOnlyApps
        requested,          // the caller asked only to copy
    };

    // What a paste did: the keystroke was typed, or the clips are only on the clipboard.
    struct Outcome {
        std::optional<CopyOnlyReason> copyOnlyReason;

        static Outcome pasted() { return {}; }
        static Outcome copiedOnly(CopyOnlyReason reason) { return {reason}; }
        bool isPasted() const { return !copyOnlyReason; }

        bool operator==(const Outcome&) const = default;
    };

    // The key typed between the clips of a sequence.
    enum class SeparatorKey { tab, returnKey };
    static std::uint16_t keyCode(SeparatorKey);

    // After each Ctrl+V of a sequence, and after each separator key.
    static constexpr std::chrono::milliseconds pasteInterval{180};
    static constexpr std::chrono::milliseconds separatorInterval{60};
    // How long a restore waits beyond its delay for the target to read, and how often it looks.
    static constexpr std::chrono::milliseconds readWaitLimit{2000};
    static constexpr std::chrono::milliseconds readPollInterval{20};

    // The process that holds secure keyboard entry: nullopt when it is off, -1 when
    // it is on and the owner is unknown.
    using SecureInputOwner = std::function<std::optional<std::int32_t>()>;

    // The references outlive the service; a restore keeps using the pasteboard and the
    // scheduler after the service is gone.
    PasteService(Pasteboard& pasteboard, KeyPoster& keyPoster, ActiveWindow& activeWindow,
                 PasteScheduler& scheduler);
    ~PasteService();
    PasteService(const PasteService&) = delete;
    PasteService& operator=(const PasteService&) = delete;

    // Application identifiers into which a paste never types (the copyOnlyBundleIDs setting).
    std::set<std::string> copyOnlyApps;
    // Called after each of our clipboard writes: the monitor's acknowledgeCurrentContents().
    PasteboardWriter::Acknowledge acknowledgeOwnWrite;
    // X11 has no session-wide secure keyboard entry: off unless set.
    SecureInputOwner secureInputOwner;

    // Whether keys can be typed into other windows (the X server has XTEST); asked anew at every call.
    bool canPostKeys() const;

    // Writes the clips (in every outcome), then types Ctrl+V unless one of the
    // copy-only rules holds. A copy is copyOnly true without a target.
    Outcome paste(const std::vector<ClipItem>& items, PasteboardWriter::Mode mode,
                  const std::optional<RunningApplication>& target, bool copyOnly);

    // Pastes one clip after the other, with the separator key between them and the
    // pauses after each; `done` gets the outcome after the last pause. The main
    // thread keeps running meanwhile. The clipboard keeps the last clip.
    void pasteSequence(std::vector<std::vector<ClipItem>> clips, std::optional<SeparatorKey> separator,
                       const std::optional<RunningApplication>& target, std::function<void(Outcome)> done);

    // Straight to the key poster; no trust check.
    void postCommandV();
    void postKey(std::uint16_t keyCode, std::uint32_t modifiers);
    // At most KeyPoster::caretMoveLimit Left-arrow presses; nothing unless trusted.
    void moveCaretLeft(int count);

    // Every item and every data-bearing type on the clipboard now. Empty, with nothing
    // read but the hint, when the contents are marked concealed or transient.
    std::vector<ClipItem> snapshot() const;

    // Writes the items back (mode original, with the marker) once the delay has
    // passed and the target has read the pasted data (a reader's request seen by the
    // clipboard), whichever is later, waiting at most readWaitLimit beyond the delay;
    // an application reads the clipboard only when it handles the keystroke, and a
    // slow one would otherwise paste the restored contents. Only when the clipboard
    // still holds what it held at this call: a copy made meanwhile is never
    // overwritten. Items marked concealed or transient are never written back.
    // `done` (optional) learns whether the write happened. Call it right after the
    // paste whose contents it undoes.
    void restore(std::vector<ClipItem> items, std::chrono::milliseconds delay,
                 std::function<void(bool restored)> done = {});

    // The key that types the character on the current keyboard layout.
    std::optional<std::uint16_t> virtualKeyCode(std::string_view character) const;

    // Whether items carry a concealed or transient marker (or a password manager's hint).
    static bool isConcealedOrTransient(const std::vector<ClipItem>& items);

private:
    struct Sequence;
    std::optional<CopyOnlyReason> keystrokeBlocker(const std::optional<RunningApplication>& target) const;
    bool targetHoldsSecureInput(const std::optional<RunningApplication>& target) const;
    void activateIfNeeded(const std::optional<RunningApplication>& target);
    Pasteboard::ChangeCount write(const std::vector<ClipItem>& items, PasteboardWriter::Mode mode);
    void step(const std::shared_ptr<Sequence>& sequence);

    Pasteboard& pasteboard_;
    KeyPoster& keyPoster_;
    ActiveWindow& activeWindow_;
    PasteScheduler& scheduler_;
    // Lets a running sequence notice that the service is gone.
    std::shared_ptr<PasteService*> self_;
};

std::string_view rawValue(PasteService::CopyOnlyReason);
std::string_view rawValue(PasteService::SeparatorKey);

} // namespace orvel
