/*
 * Drives the pasteboard monitor with an in-memory pasteboard, a fake clock and callbacks that
 * record into vectors, so a test makes copies, lets a check happen and compares what was captured
 * or skipped. On the plain fixture's pasteboard, checks come from explicit poll() calls, from the
 * polling timer or from a wake. The derived fixture's pasteboard announces its changes, so a short
 * timer makes the check after each event and the event loop has to turn first. In both cases
 * start() takes the present contents as seen, and a change counts once.
 */
#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCapture/SessionEvents.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reason = PrivacyGate::Reason;

namespace Types = PasteboardTypes;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

struct LogLine {
    LogLevel level;
    std::string message;
};

// Collects the capture log for one test.
class LogCapture {
public:
    // The sink keeps a pointer to this object, so the object has to stay where it is until the
    // destructor puts the earlier sink back. Lines of other categories are dropped.
    LogCapture() {
        previous_ = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            if (category == "capture") {
                // The message arrives as a view, so it is copied to outlive the call.
                lines_.push_back({level, std::string(message)});
            }
        });
    }
    // Without this, log calls after the test would write into a destroyed object.
    ~LogCapture() { setLogSink(previous_); }

    // Returns the lines of one level in the order they were logged, so a test on info lines is not
    // disturbed by debug lines.
    std::vector<std::string> messages(LogLevel level) const {
        std::vector<std::string> result;
        for (const LogLine& line : lines_) {
            if (line.level == level) {
                result.push_back(line.message);
            }
        }
        return result;
    }

private:
    LogSink previous_;
    std::vector<LogLine> lines_;
};

// Holds the monitor together with everything it reads from and reports to. Tests change
// frontmost_, access_ or processes_ directly, and the monitor sees the new value at its next query
// because its lambdas read the members when called.
class MonitorTest : public ::testing::Test {
protected:
    explicit MonitorTest(MemoryPasteboard::ChangeEvents events = MemoryPasteboard::ChangeEvents::none)
        : pasteboard_(events) {
        // Done in the body, when every member is initialised, because the callbacks reach vectors
        // that are declared after monitor_.
        makeMonitor();
    }

    // May be called again to replace the monitor. The new one is built before the assignment
    // destroys the old one, so both exist on the same pasteboard for a moment. Callbacks and
    // process names have to be set again because they belong to the monitor.
    void makeMonitor() {
        monitor_ = std::make_unique<PasteboardMonitor>(
            pasteboard_, PrivacyGate({"org.keepassxc.KeePassXC"}, false), PasteboardReader(),
            [this] { return frontmost_; }, [this] { return access_; }, clock_);
        monitor_->onCapture = [this](ClipDraft draft) { captured_.push_back(std::move(draft)); };
        monitor_->onSkip = [this](Reason reason) { skipped_.push_back(reason); };
        monitor_->onAccessChange = [this](PasteboardAccess access) { accessChanges_.push_back(access); };
        // Replaces the process list, so the screenshot tests do not depend on what runs on the
        // machine.
        monitor_->screenshotSignal().setProcessNames([this] { return processes_; });
    }

    // Writes one item with the text first. The extra types carry no bytes, since a marker such as
    // orvelMarker takes effect by being listed.
    void copyText(std::string_view text, std::vector<std::string_view> extraTypes = {}) {
        Pasteboard::WriteItem item{{std::string(Types::string), bytesOf(text)}};
        for (std::string_view type : extraTypes) {
            item.push_back({std::string(type), Bytes{}});
        }
        pasteboard_.write({item});
    }

    std::vector<std::string> capturedTexts() const {
        std::vector<std::string> texts;
        for (const ClipDraft& draft : captured_) {
            // A draft without text still gets an entry, so the list has as many elements as
            // captured_.
            texts.push_back(draft.plainText.value_or("<none>"));
        }
        return texts;
    }

    // Without change events, as on a pasteboard that has to be polled.
    MemoryPasteboard pasteboard_;
    // Time stands still unless a test calls advance(), which makes limits such as 60 s testable to
    // the exact second.
    test::FakeClock clock_{750000000};
    std::optional<RunningApplication> frontmost_;
    PasteboardAccess access_ = PasteboardAccess::unrestricted;
    std::vector<std::string> processes_;
    // Declared after the pasteboard, the clock and the state its providers read, so it is
    // destroyed before them.
    std::unique_ptr<PasteboardMonitor> monitor_;
    std::vector<ClipDraft> captured_;
    std::vector<Reason> skipped_;
    std::vector<PasteboardAccess> accessChanges_;
};

TEST_F(MonitorTest, ContentsPresentAtCreationOrStartAreNeverCaptured) {
    copyText("before construction");
    // The first copy is older than this monitor and the second falls between its construction and
    // start(). Neither may count as a change.
    makeMonitor();
    copyText("before start");
    monitor_->start();
    monitor_->poll();
    EXPECT_THAT(captured_, IsEmpty());

    copyText("after start");
    monitor_->poll();
    EXPECT_THAT(capturedTexts(), ElementsAre("after start"));
    EXPECT_THAT(skipped_, IsEmpty());
}

TEST_F(MonitorTest, SeveralCopiesBetweenTicksAreOneChangeWithTheLatestContents) {
    monitor_->start();
    copyText("first");
    copyText("second");
    copyText("third");
    monitor_->poll();
    // Finds the change already handled; if a poll did not record what it had seen, "third" would
    // appear twice.
    monitor_->poll();
    EXPECT_THAT(capturedTexts(), ElementsAre("third"));
}

TEST_F(MonitorTest, SourceIsTheFrontmostApplicationAndExcludedAppsAreSkipped) {
    monitor_->start();
    frontmost_ = RunningApplication{.window = 0x400007,
                                    .processIdentifier = 4242,
                                    .bundleIdentifier = "org.gnome.TextEditor",
                                    .localizedName = "Text Editor",
                                    .iconName = {}};
    copyText("kept");
    monitor_->poll();
    ASSERT_EQ(captured_.size(), 1u);
    EXPECT_EQ(captured_[0].source.bundleID, "org.gnome.TextEditor");
    EXPECT_EQ(captured_[0].source.appName, "Text Editor");
    // The draft takes its time from the injected clock, not from the system.
    EXPECT_EQ(captured_[0].capturedAt, clock_.now());

    // The bundle identifier is the one given to PrivacyGate in makeMonitor(). The missing process
    // identifier shows that the exclusion works without it.
    frontmost_ = RunningApplication{.window = 0x600003,
                                    .processIdentifier = {},
                                    .bundleIdentifier = "org.keepassxc.KeePassXC",
                                    .localizedName = "KeePassXC",
                                    .iconName = {}};
    copyText("password");
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::excludedApp));

    // No application: a source without identifier or name.
    frontmost_.reset();
    copyText("anonymous");
    monitor_->poll();
    ASSERT_EQ(captured_.size(), 2u);
    EXPECT_EQ(captured_[1].source, ClipSource{});
}

TEST_F(MonitorTest, PasswordManagerHintAndMarkersAreSkippedUnread) {
    monitor_->start();
    // Both copies carry ordinary text, so it is the accompanying type that causes the skip: the
    // hint is reported as concealed, the marker as transient.
    pasteboard_.write({{{std::string(Types::string), bytesOf("hunter2")},
                        {std::string(Types::kdePasswordManagerHint), bytesOf("secret")}}});
    monitor_->poll();
    copyText("one-time code", {Types::transient});
    monitor_->poll();
    EXPECT_THAT(captured_, IsEmpty());
    EXPECT_THAT(skipped_, ElementsAre(Reason::concealed, Reason::transient));
}

TEST_F(MonitorTest, AccessStateGatesCapture) {
    LogCapture log;
    monitor_->start();
    // Nothing announces the new state to the monitor; poll() has to query access itself before it
    // decides about the copy.
    access_ = PasteboardAccess::askEachTime;
    copyText("asked, not captured");
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::noAccess));
    EXPECT_THAT(captured_, IsEmpty());

    // Lets copies through in the askEachTime state. The copy skipped before stays lost, since its
    // change has been dealt with.
    monitor_->captureWhenAsking = true;
    copyText("asked, captured");
    monitor_->poll();
    EXPECT_THAT(capturedTexts(), ElementsAre("asked, captured"));

    // captureWhenAsking is still true here but does not lift a denial, so this gives the second
    // noAccess and captured_ stays at one.
    access_ = PasteboardAccess::denied;
    copyText("denied");
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::noAccess, Reason::noAccess));
    EXPECT_EQ(captured_.size(), 1u);

    // noAccess writes no debug line of its own.
    for (const std::string& line : log.messages(LogLevel::debug)) {
        EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("noAccess")));
    }
}

TEST_F(MonitorTest, AccessChangeIsLoggedAndReportedOnce) {
    LogCapture log;
    monitor_->start();
    // The state found at the start is not a change, so neither the callback nor the log mentions
    // it.
    EXPECT_THAT(accessChanges_, IsEmpty());
    access_ = PasteboardAccess::denied;
    EXPECT_EQ(monitor_->refreshAccess(), PasteboardAccess::denied);
    // This call and the poll below meet the same denied state again. Just the step from
    // unrestricted to denied is reported, hence one callback and one log line.
    monitor_->refreshAccess();
    copyText("x");
    monitor_->poll();
    EXPECT_THAT(accessChanges_, ElementsAre(PasteboardAccess::denied));
    EXPECT_THAT(log.messages(LogLevel::info), ElementsAre("pasteboard access: denied"));
    EXPECT_EQ(monitor_->access(), PasteboardAccess::denied);
}

TEST_F(MonitorTest, PausedCopiesAreSkippedAndNeverCapturedAfterResume) {
    LogCapture log;
    monitor_->start();
    monitor_->gate.isPaused = true;
    copyText("during the pause");
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::paused));
    EXPECT_THAT(log.messages(LogLevel::debug), ElementsAre("skipped change: paused"));

    copyText("still during the pause");
    monitor_->gate.isPaused = false;
    // The second copy has not been polled when the pause ends. It must be acknowledged before the
    // next poll, which would otherwise find a new change with the gate open and capture it.
    monitor_->acknowledgeCurrentContents();
    monitor_->poll();
    EXPECT_THAT(captured_, IsEmpty());
    // Still the one skip from the first copy: an acknowledged change is not reported as skipped
    // either.
    EXPECT_EQ(skipped_.size(), 1u);
}

TEST_F(MonitorTest, OwnWritesAcknowledgedOrMarkedAreNotCaptured) {
    monitor_->start();
    copyText("ours, acknowledged", {Types::orvelMarker});
    // Acknowledging right after the write makes the poll see no change at all, so not even a skip
    // is reported. The marker is the second line of defence: without the acknowledgement below,
    // the poll does find the change and ends it as ownWrite.
    monitor_->acknowledgeCurrentContents();
    monitor_->poll();
    EXPECT_THAT(skipped_, IsEmpty());

    copyText("ours, late", {Types::orvelMarker});
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::ownWrite));
    EXPECT_THAT(captured_, IsEmpty());
}

TEST_F(MonitorTest, ReaderWithNothingToKeepCallsNoCallback) {
    monitor_->start();
    // The gate lets this copy pass, but the reader returns no draft for a promise type. That is
    // neither a capture nor a skip.
    pasteboard_.write({{{"com.apple.pasteboard.promised-file-url", bytesOf("promise")}}});
    monitor_->poll();
    EXPECT_THAT(captured_, IsEmpty());
    EXPECT_THAT(skipped_, IsEmpty());

    // Writing no items is still a change, and this one is reported, with the reason empty.
    pasteboard_.write({});
    monitor_->poll();
    EXPECT_THAT(skipped_, ElementsAre(Reason::empty));
}

TEST_F(MonitorTest, ImageOnlyCopiesNearAScreenshotToolAreScreenshots) {
    monitor_->start();
    // Writes an image, polls at once and returns the flag of the newest draft. Each call makes a
    // new change, so back() belongs to this copy.
    const auto copyImage = [this](bool withText) {
        Pasteboard::WriteItem item{{std::string(Types::png), bytesOf("png bytes")}};
        if (withText) {
            item.push_back({std::string(Types::string), bytesOf("caption")});
        }
        pasteboard_.write({item});
        monitor_->poll();
        return captured_.back().isScreenshot;
    };
    EXPECT_FALSE(copyImage(false));

    processes_ = {"bash", "flameshot"};
    EXPECT_TRUE(copyImage(false));
    EXPECT_FALSE(copyImage(true)) << "an image with text is never a screenshot";

    // The tool has exited: its copies count for less than ten seconds.
    processes_ = {"bash"};
    // flameshot was last listed at the copies above, so this check comes 9 s after it.
    clock_.advance(9);
    EXPECT_TRUE(copyImage(false));
    // The copy at 9 s was flagged but does not renew the period. One more second makes 10 since
    // the tool was last listed, and the flag is gone.
    clock_.advance(1);
    EXPECT_FALSE(copyImage(false));

    // The kernel cuts command names to 15 bytes.
    processes_ = {"xfce4-screensho"};
    EXPECT_TRUE(copyImage(false));
}

TEST_F(MonitorTest, PollingSlowsAfterAQuietMinuteAndSpeedsUpOnTheNextChange) {
    monitor_->start();
    EXPECT_EQ(monitor_->currentInterval(), 0.3);
    clock_.advance(60);
    // The interval is reconsidered in a poll, so advancing the clock alone would not show a
    // change. At 60 s it stays at 0.3; at 60.5 s the next poll sets it to 1.0.
    monitor_->poll();
    EXPECT_EQ(monitor_->currentInterval(), 0.3) << "exactly 60 s is not yet idle";
    clock_.advance(0.5);
    monitor_->poll();
    EXPECT_EQ(monitor_->currentInterval(), 1.0);

    copyText("wake up");
    // The poll that finds the change also restores the short interval, so the copies that follow
    // are noticed quickly again.
    monitor_->poll();
    EXPECT_EQ(monitor_->currentInterval(), 0.3);
    EXPECT_EQ(captured_.size(), 1u);
}

TEST_F(MonitorTest, SleepAndLockSuspendOnceAndTheFirstWakeResumesAndPolls) {
    SessionEvents events;
    monitor_->start(&events);

    events.screenSaverActiveChanged(false); // a wake with no suspension does nothing
    EXPECT_FALSE(monitor_->isSuspended());

    events.prepareForSleep(true);
    // A second reason to suspend adds nothing to count: the first wake below resumes the monitor
    // although the screen saver has not yet reported its end.
    events.screenSaverActiveChanged(true);
    EXPECT_TRUE(monitor_->isSuspended());

    copyText("copied while locked");
    QCoreApplication::processEvents();
    EXPECT_THAT(captured_, IsEmpty());

    events.prepareForSleep(false);
    EXPECT_FALSE(monitor_->isSuspended());
    EXPECT_THAT(capturedTexts(), ElementsAre("copied while locked")) << "wake polls at once";
    // The late second wake finds the monitor running and must not capture the same copy again,
    // which the count of one confirms.
    events.screenSaverActiveChanged(false);
    EXPECT_FALSE(monitor_->isSuspended());
    EXPECT_EQ(captured_.size(), 1u);
}

TEST_F(MonitorTest, StopWhileSuspendedLeavesNothingHeldForTheNextStart) {
    SessionEvents events;
    monitor_->start(&events);
    events.screenSaverActiveChanged(true);
    // stop() has to clear the suspension as well. If it survived, the monitor would be held after
    // the next start, waiting for a wake that may already have passed.
    monitor_->stop();
    EXPECT_FALSE(monitor_->isRunning());
    EXPECT_FALSE(monitor_->isSuspended());

    // A stopped monitor no longer listens.
    events.screenSaverActiveChanged(true);
    EXPECT_FALSE(monitor_->isSuspended());

    monitor_->start(&events);
    EXPECT_TRUE(monitor_->isRunning());
    EXPECT_FALSE(monitor_->isSuspended());
}

TEST_F(MonitorTest, SecondStartDoesNothing) {
    monitor_->start();
    copyText("pending");
    monitor_->start(); // would otherwise swallow the pending change
    monitor_->poll();
    EXPECT_THAT(capturedTexts(), ElementsAre("pending"));
}

TEST_F(MonitorTest, TheTimerPollsOnItsOwn) {
    // Set before start() so that the first tick already comes after 10 ms.
    monitor_->intervals = {.active = 0.01, .idle = 0.05, .idleAfter = 60};
    monitor_->start();
    copyText("seen by the timer");
    QDeadlineTimer deadline(5000);
    // The timer runs in real time, not on clock_, so the loop turns the event queue until the copy
    // arrives or 5 s have passed. A timeout shows as an empty list below.
    while (captured_.empty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    EXPECT_THAT(capturedTexts(), ElementsAre("seen by the timer"));
}

// The pasteboard announces its changes, as X11's does: no poll.
class ChangeEventMonitorTest : public MonitorTest {
protected:
    // The base constructor has already made the monitor, but not started it, so these intervals
    // are in place before start().
    ChangeEventMonitorTest() : MonitorTest(MemoryPasteboard::ChangeEvents::announced) {
        // A poll tick would never come within a test.
        monitor_->intervals = {.active = 60, .idle = 60, .idleAfter = 600};
    }

    // Until the monitor has nothing pending.
    bool waitUntilIdle() {
        return QTest::qWaitFor([this] { return !monitor_->hasTimerRunning(); });
    }
};

TEST_F(ChangeEventMonitorTest, NoTimerRunsWhileQuietAndACopyIsCheckedShortlyAfterItsEvent) {
    monitor_->start();
    EXPECT_TRUE(monitor_->watchesChangeEvents());
    EXPECT_FALSE(monitor_->hasTimerRunning());
    // Zero stands for no polling at all, in contrast to the 0.3 and 1.0 of the polled fixture.
    EXPECT_EQ(monitor_->currentInterval(), 0);

    copyText("on its event");
    EXPECT_THAT(captured_, IsEmpty()) << "checked a moment later, not inside the write";
    EXPECT_TRUE(monitor_->hasTimerRunning());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !captured_.empty(); }));
    EXPECT_THAT(capturedTexts(), ElementsAre("on its event"));
    EXPECT_FALSE(monitor_->hasTimerRunning());

    // A quiet spell of any length starts nothing.
    clock_.advance(3600);
    // The hour on the clock is far beyond idleAfter of 600 s, yet no idle polling begins.
    QCoreApplication::processEvents();
    EXPECT_FALSE(monitor_->hasTimerRunning());
    EXPECT_EQ(monitor_->currentInterval(), 0);

    copyText("an hour later");
    ASSERT_TRUE(QTest::qWaitFor([this] { return captured_.size() == 2; }));
    EXPECT_EQ(capturedTexts().back(), "an hour later");
}

TEST_F(ChangeEventMonitorTest, BurstOfCopiesIsCheckedOnceForTheLatest) {
    // A settle long enough that a loaded machine cannot stretch the burst's short pause past it.
    monitor_->intervals.settle = 0.5;
    monitor_->start();
    copyText("first");
    copyText("second");
    // The event loop turns inside the burst; the check waits for the pause the settle asks for.
    QCoreApplication::processEvents();
    EXPECT_THAT(captured_, IsEmpty());
    EXPECT_TRUE(monitor_->hasTimerRunning());
    // Joins the check that is still pending, so the three copies share one, and it reads what is
    // on the pasteboard by then.
    copyText("third");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !captured_.empty(); }));
    // Waits for any further check as well, so that a second capture of the same contents would
    // show up in the list.
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_THAT(capturedTexts(), ElementsAre("third"));
    EXPECT_THAT(skipped_, IsEmpty());
}

TEST_F(ChangeEventMonitorTest, BurstThatNeverPausesIsStillCheckedAtTheActiveInterval) {
    // The active interval is the upper limit here: new copies keep pushing the settle pause back,
    // but a check is due after 0.1 s at the latest. At 3 ms or more per turn that is some thirty
    // copies.
    monitor_->intervals = {.active = 0.1, .idle = 1, .idleAfter = 60};
    monitor_->start();
    // A copy every few milliseconds, without the pause the settle waits for.
    QDeadlineTimer deadline(5000);
    int copies = 0;
    while (captured_.empty() && !deadline.hasExpired()) {
        copyText("copy " + std::to_string(++copies));
        QCoreApplication::processEvents();
        QThread::msleep(3);
    }
    ASSERT_FALSE(captured_.empty()) << "the burst starved the check";
    // The check runs inside processEvents(), right after the copy with this number was written,
    // and the loop then ends before another one. The draft must therefore hold that last text and
    // not an earlier one.
    EXPECT_EQ(capturedTexts().back(), "copy " + std::to_string(copies));
}

TEST_F(ChangeEventMonitorTest, OwnWriteAcknowledgedBeforeItsCheckIsNotCapturedAndALateOneIsSkipped) {
    monitor_->start();
    copyText("ours", {Types::orvelMarker});
    // Comes after the write but before the event loop turns, so the check that the write set up
    // finds nothing new.
    monitor_->acknowledgeCurrentContents();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_THAT(captured_, IsEmpty());
    EXPECT_THAT(skipped_, IsEmpty());

    copyText("ours, not acknowledged", {Types::orvelMarker});
    ASSERT_TRUE(QTest::qWaitFor([this] { return !skipped_.empty(); }));
    EXPECT_THAT(skipped_, ElementsAre(Reason::ownWrite));
    EXPECT_THAT(captured_, IsEmpty());
}

TEST_F(ChangeEventMonitorTest, SleepOrLockIgnoresEventsAndWakeChecksAtOnce) {
    SessionEvents events;
    monitor_->start(&events);
    events.screenSaverActiveChanged(true);
    copyText("copied while locked");
    // While suspended, a change event does not even start a timer; the copy waits on the
    // pasteboard for the unlock.
    EXPECT_FALSE(monitor_->hasTimerRunning());
    QCoreApplication::processEvents();
    EXPECT_THAT(captured_, IsEmpty());

    events.screenSaverActiveChanged(false);
    // No event loop turn lies between the signal and this line, so the check is made within the
    // signal itself.
    EXPECT_THAT(capturedTexts(), ElementsAre("copied while locked")) << "unlock checks at once";
    EXPECT_FALSE(monitor_->hasTimerRunning());

    // A pending check is dropped by sleep; the wake makes its own.
    copyText("just before sleep");
    events.prepareForSleep(true);
    EXPECT_FALSE(monitor_->hasTimerRunning());
    events.prepareForSleep(false);
    // Each text appears once: the check dropped by sleep did not run in addition to the one made
    // on waking.
    EXPECT_THAT(capturedTexts(), ElementsAre("copied while locked", "just before sleep"));

    copyText("after waking");
    ASSERT_TRUE(QTest::qWaitFor([this] { return captured_.size() == 3; }));
    EXPECT_EQ(capturedTexts().back(), "after waking");
}

TEST_F(ChangeEventMonitorTest, StoppedOrDestroyedMonitorNoLongerListens) {
    monitor_->start();
    copyText("pending at stop");
    monitor_->stop();
    // The check for "pending at stop" is dropped with the timer, so that copy is not captured
    // later.
    EXPECT_FALSE(monitor_->hasTimerRunning());
    EXPECT_FALSE(monitor_->watchesChangeEvents());
    copyText("after stop");
    EXPECT_FALSE(monitor_->hasTimerRunning());

    // A restart takes what is there as seen, as at the first start.
    monitor_->start();
    // Leaves time for a check to run, so the empty list below shows that neither earlier copy was
    // picked up by the restart.
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_THAT(captured_, IsEmpty());
    copyText("after restart");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !captured_.empty(); }));
    EXPECT_THAT(capturedTexts(), ElementsAre("after restart"));

    monitor_.reset();
    copyText("nobody listens"); // would call into the destroyed monitor
    QCoreApplication::processEvents();
    EXPECT_EQ(captured_.size(), 1u);
}

TEST_F(ChangeEventMonitorTest, PausedCopyIsSkippedOnItsEvent) {
    monitor_->start();
    // Pausing does not stop the listening. The event still leads to a check, and the gate then
    // ends it, so the change is used up and reported as a skip.
    monitor_->gate.isPaused = true;
    copyText("during the pause");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !skipped_.empty(); }));
    EXPECT_THAT(skipped_, ElementsAre(Reason::paused));
    EXPECT_THAT(captured_, IsEmpty());
}

} // namespace
} // namespace orvel
