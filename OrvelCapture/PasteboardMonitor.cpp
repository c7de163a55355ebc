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
}

PasteboardMonitor::~PasteboardMonitor() = default;

void PasteboardMonitor::start(SessionEvents* sessionEvents) {
    if (running_) {
        return;
    }
    running_ = true;
    refreshAccess();
    lastChangeCount_ = pasteboard_.changeCount();
    if (sessionEvents) {
        sessionEvents_ = sessionEvents;
        connect(sessionEvents, &SessionEvents::suspendRequested, this,
                &PasteboardMonitor::suspendForSleepOrLock);
        connect(sessionEvents, &SessionEvents::resumeRequested, this, &PasteboardMonitor::resumeAfterWake);
    }
    schedule(intervals.active);
}

void PasteboardMonitor::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    timer_.stop();
    if (sessionEvents_) {
        disconnect(sessionEvents_, nullptr, this, nullptr);
        sessionEvents_ = nullptr;
    }
    // A later start() must not find the timer held for a lock that is long gone.
    suspendedForLock_ = false;
}

void PasteboardMonitor::schedule(double interval) {
    currentInterval_ = interval;
    timer_.start(milliseconds(interval));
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
}

void PasteboardMonitor::resumeAfterWake() {
    if (!suspendedForLock_ || !running_) {
        return;
    }
    suspendedForLock_ = false;
    timer_.start(milliseconds(currentInterval_));
    poll();
}

void PasteboardMonitor::poll() {
    const Pasteboard::ChangeCount count = pasteboard_.changeCount();
    if (count == lastChangeCount_) {
        if (currentInterval_ == intervals.active &&
            clock_.now().secondsSince(lastChangeAt_) > intervals.idleAfter) {
            schedule(intervals.idle);
        }
        return;
    }
    lastChangeCount_ = count;
    lastChangeAt_ = clock_.now();
    handleChange();
    if (running_ && currentInterval_ != intervals.active) {
        schedule(intervals.active);
    }
}

PasteboardAccess PasteboardMonitor::refreshAccess() {
    const PasteboardAccess current = accessProvider_ ? accessProvider_() : PasteboardAccess::unrestricted;
    if (current == access_) {
        return current;
    }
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
    if (draft && onCapture) {
        onCapture(std::move(*draft));
    }
}

bool PasteboardMonitor::looksLikeScreenshot(const std::vector<std::string>& types) {
    if (listed(types, PasteboardTypes::string) || listed(types, PasteboardTypes::fileURL)) {
        return false;
    }
    const bool hasImage = std::ranges::any_of(types, [](const std::string& type) {
        return std::ranges::find(PasteboardTypes::imageTypes, type) != PasteboardTypes::imageTypes.end();
    });
    return hasImage && screenshotSignal_.isRecent();
}

} // namespace orvel
