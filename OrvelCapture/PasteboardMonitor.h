#pragma once

#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelCapture/PasteboardReader.h"
#include "OrvelCapture/PrivacyGate.h"
#include "OrvelCapture/ScreenshotSignal.h"
#include "OrvelCapture/SessionEvents.h"

#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Base/Date.h"

#include "OrvelPlatform/Clipboard/Pasteboard.h"
#include "OrvelPlatform/Windows/RunningApplication.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

namespace orvel {

// Notices every new copy on the clipboard, judges it and reads it. Where the pasteboard
// announces its changes (X11), a change is checked a moment after it is announced and no
// timer runs while the clipboard is quiet; otherwise the change counter is polled,
// quickly while copies come in and slowly after a quiet minute. Nothing is checked while
// the machine sleeps or the screen is locked. Main thread throughout.
class PasteboardMonitor final : public QObject {
    Q_OBJECT
public:
    struct Intervals {
        double active = 0.3;   // seconds between polls while changes are recent
        double idle = 1;       // after a quiet spell
        double idleAfter = 60; // seconds without a change before polling slows
        // From an announced change to its check; a burst of copies that pauses no longer
        // than this is checked once, for the latest, and one that never pauses at least
        // every `active` seconds.
        double settle = 0.02;
    };

    // The application a copy is attributed to (ActiveWindow::frontmostApplication).
    using FrontmostApp = std::function<std::optional<RunningApplication>()>;
    using AccessProvider = std::function<PasteboardAccess()>;

    // Reads the change counter once: what is on the clipboard now is never captured.
    PasteboardMonitor(Pasteboard& pasteboard, PrivacyGate gate, PasteboardReader reader,
                      FrontmostApp frontmostApp, AccessProvider access, const Clock& clock = Clock::system(),
                      QObject* parent = nullptr);
    ~PasteboardMonitor() override;

    // Starts watching, on the pasteboard's change events or else by polling; with session
    // events, sleep and lock suspend it until wake or unlock.
    void start(SessionEvents* sessionEvents = nullptr);
    void stop();
    bool isRunning() const { return running_; }

    PasteboardAccess refreshAccess();
    // Takes the current contents as seen, so the program's own write is not captured.
    void acknowledgeCurrentContents();
    // One check of the change counter: a tick of the poll, the check after a change event,
    // and the check at wake.
    void poll();

    PrivacyGate gate;
    Intervals intervals;
    std::function<void(ClipDraft)> onCapture;
    std::function<void(PrivacyGate::Reason)> onSkip;
    std::function<void(PasteboardAccess)> onAccessChange;
    bool captureWhenAsking = false;

    PasteboardAccess access() const { return access_; }
    // The poll interval; 0 while the monitor runs on change events.
    double currentInterval() const { return currentInterval_; }
    bool watchesChangeEvents() const { return changeObserver_.has_value(); }
    // Whether any timer of the monitor is running (none while the clipboard is quiet,
    // when the pasteboard announces its changes).
    bool hasTimerRunning() const { return timer_.isActive() || settleTimer_.isActive(); }
    bool isSuspended() const { return suspendedForLock_; }
    ScreenshotSignal& screenshotSignal() { return screenshotSignal_; }

public slots:
    void suspendForSleepOrLock();
    void resumeAfterWake();

private:
    void schedule(double interval);
    void changeAnnounced();
    void handleChange();
    bool looksLikeScreenshot(const std::vector<std::string>& types);

    Pasteboard& pasteboard_;
    PasteboardReader reader_;
    FrontmostApp frontmostApp_;
    AccessProvider accessProvider_;
    const Clock& clock_;
    PasteboardAccess access_ = PasteboardAccess::unrestricted;
    QTimer timer_;
    QTimer settleTimer_;
    QElapsedTimer settlingSince_; // the first change of the burst the settle timer waits on
    std::optional<Pasteboard::ObserverId> changeObserver_;
    bool running_ = false;
    Pasteboard::ChangeCount lastChangeCount_ = 0;
    Date lastChangeAt_;
    double currentInterval_ = 0;
    bool suspendedForLock_ = false;
    QPointer<SessionEvents> sessionEvents_; // may go away before the monitor
    ScreenshotSignal screenshotSignal_;
};

} // namespace orvel
