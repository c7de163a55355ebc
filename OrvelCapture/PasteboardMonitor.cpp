/*
 * Turns clipboard changes into captured drafts or reported skips. Change events and the poll timer
 * both end in poll(), which compares the change counter with the last one seen and hands a new
 * count to handleChange(). There the access state, the privacy gate and the reader must each let
 * the copy through, in that order, before onCapture runs. Suspension stops both timers until
 * resumeAfterWake() checks once. acknowledgeCurrentContents() moves the same last-seen counter
 * forward, so a check still pending finds nothing new.
 */
#include "OrvelCapture/PasteboardMonitor.h"

#include "OrvelCapture/SessionEvents.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

const Logger log("capture");

int milliseconds(double seconds) {
    // At least 1 ms, since a zero interval would make a repeating QTimer fire on every pass of the
    // event loop: 0.3 s gives 300, while 0.0002 s rounds to 0 and becomes 1.
    return std::max(1, static_cast<int>(std::lround(seconds * 1000)));
}

bool listed(const std::vector<std::string>& types, std::string_view type) {
    return std::ranges::find(types, type) != types.end();
}

} // namespace

PasteboardMonitor::PasteboardMonitor(Pasteboard& pasteboard, PrivacyGate gate, PasteboardReader reader,
                                     FrontmostApp frontmostApp, AccessProvider access, const Clock& clock,
                                     QObject* parent)
    : QObject(parent), gate(std::move(gate)), pasteboard_(pasteboard), reader_(reader),
      frontmostApp_(std::move(frontmostApp)), accessProvider_(std::move(access)), clock_(clock),
      lastChangeCount_(pasteboard.changeCount()), lastChangeAt_(clock.now()), screenshotSignal_(clock) {
    // Coarse timers may fire a little late or early, as the poll allows.
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &PasteboardMonitor::poll);
    settleTimer_.setSingleShot(true);
    settleTimer_.setTimerType(Qt::PreciseTimer);
    connect(&settleTimer_, &QTimer::timeout, this, &PasteboardMonitor::poll);
}

// The pasteboard may outlive the monitor: its observer goes first.
PasteboardMonitor::~PasteboardMonitor() {
    stop();
}

void PasteboardMonitor::start(SessionEvents* sessionEvents) {
    if (running_) {
        return;
    }
    running_ = true;
    refreshAccess();
    // Read again here so that copies made between construction and start, or while the monitor was
    // stopped, are not captured.
    lastChangeCount_ = pasteboard_.changeCount();
    if (sessionEvents) {
        sessionEvents_ = sessionEvents;
        connect(sessionEvents, &SessionEvents::suspendRequested, this,
                &PasteboardMonitor::suspendForSleepOrLock);
        connect(sessionEvents, &SessionEvents::resumeRequested, this, &PasteboardMonitor::resumeAfterWake);
    }
    if (pasteboard_.signalsChanges()) {
        // The change event replaces the poll: no timer runs until something is copied.
        currentInterval_ = 0;
        changeObserver_ = pasteboard_.addChangeObserver([this] { changeAnnounced(); });
    } else {
        schedule(intervals.active);
    }
}

void PasteboardMonitor::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    timer_.stop();
    settleTimer_.stop();
    if (changeObserver_) {
        pasteboard_.removeChangeObserver(*changeObserver_);
        changeObserver_.reset();
    }
    if (sessionEvents_) {
        // Without this, a later start() with the same session events would connect again and each
        // signal would call its slot twice.
        disconnect(sessionEvents_, nullptr, this, nullptr);
        sessionEvents_ = nullptr;
    }
    // A later start() must not find the timer held for a lock that is long gone.
    suspendedForLock_ = false;
}

void PasteboardMonitor::schedule(double interval) {
    currentInterval_ = interval;
    timer_.start(milliseconds(interval));
    // The interval is recorded even while suspended, because resumeAfterWake() restarts the timer
    // with it; only the timer itself is held back.
    if (suspendedForLock_) {
        timer_.stop();
    }
}

void PasteboardMonitor::suspendForSleepOrLock() {
    if (suspendedForLock_ || !running_) {
        return;
    }
    suspendedForLock_ = true;
    timer_.stop();
    // A pending check is not lost: the counter still differs from the last one seen, so the poll()
    // at wake finds the change.
    settleTimer_.stop();
}

void PasteboardMonitor::resumeAfterWake() {
    if (!suspendedForLock_ || !running_) {
        return;
    }
    suspendedForLock_ = false;
    if (!watchesChangeEvents()) {
        timer_.start(milliseconds(currentInterval_));
    }
    poll();
}

void PasteboardMonitor::changeAnnounced() {
    if (!running_ || suspendedForLock_) {
        return; // the check at wake takes whatever was copied meanwhile
    }
    // Checking a moment later lets a burst of copies end first, so only its latest is read
    // (and our own write is acknowledged before it is looked at). A burst that never
    // pauses is still checked as often as the poll would have checked it.
    if (!settleTimer_.isActive()) {
        settlingSince_.start();
    }
    // With the default intervals, 100 ms into a burst leaves 200, so the timer restarts with the
    // full 20 ms; at 290 ms it gets 10, and from 300 ms on it gets 0 and fires as soon as the
    // event loop runs.
    const qint64 left = milliseconds(intervals.active) - settlingSince_.elapsed();
    settleTimer_.start(static_cast<int>(std::clamp<qint64>(left, 0, milliseconds(intervals.settle))));
}

void PasteboardMonitor::poll() {
    settleTimer_.stop(); // this check covers a pending one
    const Pasteboard::ChangeCount count = pasteboard_.changeCount();
    if (count == lastChangeCount_) {
        // Slows down only from the active interval, so later quiet ticks leave the idle timer as
        // it is. The comparison is strict: exactly 60 seconds of quiet still counts as active.
        if (!watchesChangeEvents() && currentInterval_ == intervals.active &&
            clock_.now().secondsSince(lastChangeAt_) > intervals.idleAfter) {
            schedule(intervals.idle);
        }
        return;
    }
    // Recorded before the change is handled, so a callback that calls poll() does not process the
    // same change twice, and a copy made during handling still shows as new at the next check.
    lastChangeCount_ = count;
    lastChangeAt_ = clock_.now();
    handleChange();
    // A callback run by handleChange() may have called stop(); without the running_ test the timer
    // would start again on a stopped monitor.
    if (running_ && !watchesChangeEvents() && currentInterval_ != intervals.active) {
        schedule(intervals.active);
    }
}

PasteboardAccess PasteboardMonitor::refreshAccess() {
    const PasteboardAccess current = accessProvider_ ? accessProvider_() : PasteboardAccess::unrestricted;
    if (current == access_) {
        return current;
    }
    // Stored before the callback runs, so a callback that reads access() sees the new state, and
    // one that calls refreshAccess() is not notified again for the same state.
    access_ = current;
    log.info("pasteboard access: {}", rawValue(current));
    if (onAccessChange) {
        onAccessChange(current);
    }
    return current;
}

void PasteboardMonitor::acknowledgeCurrentContents() {
    lastChangeCount_ = pasteboard_.changeCount();
}

void PasteboardMonitor::handleChange() {
    // Access is asked afresh for each change. A refused change already counts as seen, so granting
    // access later does not bring it back.
    if (!permitsCapture(refreshAccess(), captureWhenAsking)) {
        if (onSkip) {
            onSkip(PrivacyGate::Reason::noAccess);
        }
        return;
    }
    const std::vector<std::string> types = pasteboard_.types();
    const std::optional<RunningApplication> app = frontmostApp_ ? frontmostApp_() : std::nullopt;
    const std::optional<std::string> bundleID = app ? app->bundleIdentifier : std::nullopt;

    // The hint's few bytes are the only data read before the verdict.
    const auto readHint = [this]() -> std::optional<Bytes> {
        for (const Pasteboard::Item& item : pasteboard_.items()) {
            if (listed(item.types, PasteboardTypes::kdePasswordManagerHint)) {
                return pasteboard_.data(item, PasteboardTypes::kdePasswordManagerHint);
            }
        }
        return std::nullopt;
    };
    const PrivacyGate::Verdict verdict = gate.evaluate(types, bundleID, readHint);
    if (!verdict.capture) {
        log.debug("skipped change: {}", rawValue(verdict.reason));
        if (onSkip) {
            onSkip(verdict.reason);
        }
        return;
    }

    ClipSource source;
    if (app) {
        source.bundleID = app->bundleIdentifier;
        source.appName = app->localizedName;
    }
    std::optional<ClipDraft> draft =
        reader_.read(pasteboard_, source, clock_.now(), looksLikeScreenshot(types));
    // When the reader yields no draft, the change ends here with neither onCapture nor onSkip
    // called.
    if (draft && onCapture) {
        onCapture(std::move(*draft));
    }
}

bool PasteboardMonitor::looksLikeScreenshot(const std::vector<std::string>& types) {
    // Text or a file reference rules a screenshot out even when an image is offered beside it. An
    // image without either still needs a recent screenshot signal.
    if (listed(types, PasteboardTypes::string) || listed(types, PasteboardTypes::fileURL)) {
        return false;
    }
    const bool hasImage = std::ranges::any_of(types, [](const std::string& type) {
        return std::ranges::find(PasteboardTypes::imageTypes, type) != PasteboardTypes::imageTypes.end();
    });
    return hasImage && screenshotSignal_.isRecent();
}

} // namespace orvel
