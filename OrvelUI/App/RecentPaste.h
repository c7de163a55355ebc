#pragma once

#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Windows/RunningApplication.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class ActiveWindow;
class ClipLibrary;
class PasteScheduler;

// Pastes (or only copies) one clip of the tray menu's recent list into the window the user was
// working in: unlocks a locked clip first, waits for the menu to close, pastes, keeps our own
// clipboard write from being captured, marks the clip used and, when it was only copied, says so.
// Main thread only.
class RecentPaste {
public:
    static constexpr std::chrono::milliseconds pasteDelay{120}; // the menu is gone by then
    static constexpr std::string_view unlockReason = "paste a locked item";

    struct Wiring {
        ClipLibrary& library;
        PasteService& pasteService;
        ActiveWindow& activeWindow;
        PasteScheduler& scheduler;
        // Whether locked clips can be read now; empty: locking plays no part.
        std::function<bool()> isUnlocked;
        // Asks the owner; the answer comes later on the main thread (LockService::unlock).
        std::function<void(std::string reason, std::function<void(bool)> done)> unlock;
        // The monitor's acknowledgeCurrentContents().
        std::function<void()> acknowledge;
        // Shown when the clip was only copied; by default the toast of showCopyOnlyNotice().
        std::function<void(const PasteService::Outcome&)> notice;
    };

    explicit RecentPaste(Wiring wiring);
    ~RecentPaste();
    RecentPaste(const RecentPaste&) = delete;
    RecentPaste& operator=(const RecentPaste&) = delete;

    // Nothing happens for a clip that is gone, a locked clip the owner does not unlock, or a
    // clip without items.
    void activate(std::int64_t id, bool copyOnly);

    // The toast's message, symbol and seconds for a paste that only copied; none when it pasted.
    struct Notice {
        QString message;
        std::string symbol;
        double duration = 0;
    };
    static std::optional<Notice> notice(const PasteService::Outcome& outcome);
    static void showCopyOnlyNotice(const PasteService::Outcome& outcome);

private:
    void perform(std::int64_t id, std::optional<RunningApplication> target, bool copyOnly);

    Wiring wiring_;
    std::shared_ptr<RecentPaste*> self_; // lets late work notice that the object is gone
};

} // namespace orvel
