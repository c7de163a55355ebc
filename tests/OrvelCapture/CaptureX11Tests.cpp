// Capture against the real X11 clipboard: xclip and a small selection owner are the
// other applications. Run inside scripts/x11-session.sh (a private D-Bus session too).

#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCapture/SessionEvents.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "support/ChildProcesses.h"
#include "support/SilentPasteboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Reason = PrivacyGate::Reason;

namespace Types = PasteboardTypes;


// Copies by range and not as a C string, so zero bytes inside binary data such as a PNG are kept.
Bytes bytesOf(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

std::vector<std::string> typesOf(const ClipItem& item) {
    return item.types();
}


// Encodes a plain picture in memory. The fill is needed because a new QImage holds uninitialized
// pixels, and the buffer must be open for writing before save() can use it.
QByteArray pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 160, 90));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return encoded;
}

// Poll intervals no test outlasts: what is captured came by the change event.
constexpr PasteboardMonitor::Intervals noPoll{.active = 60, .idle = 60, .idleAfter = 600};

// Gives a test an emptied clipboard, a monitor watching it and helper processes that act as other
// applications. Captured drafts and skip reasons collect in two vectors, which the tests read
// after letting the event loop run.
class CaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Under another Qt platform the copies would not pass through X11. A fatal failure in
        // SetUp also keeps the test body from running.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        // Lets the event loop handle the clear before the pasteboard is created, so the clear is
        // not taken for a copy made by the test.
        QTest::qWait(50);
        pasteboard_ = std::make_unique<X11Pasteboard>();
    }

    void TearDown() override {
        // No monitor exists if the test ended before starting one. It stops before the helpers do,
        // because an owner that exits gives up the selection, and that is a clipboard change too.
        if (monitor_) {
            monitor_->stop();
        }
        children_.stopAll();
        // Clears what this process owns itself, as after a test that writes to the clipboard.
        if (QGuiApplication::clipboard()->ownsClipboard()) {
            QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        }
    }

    // Builds and starts a new monitor, on the real pasteboard unless another is passed. The
    // frontmost application is a fixed answer, so drafts name xclip as their source whichever
    // helper made the copy.
    void startMonitor(PasteboardReader reader = {}, PasteboardMonitor::Intervals intervals = {},
                      Pasteboard* watched = nullptr) {
        monitor_ = std::make_unique<PasteboardMonitor>(
            watched ? *watched : *pasteboard_, PrivacyGate({}, false), reader,
            [] {
                return RunningApplication{.window = 1,
                                          .processIdentifier = {},
                                          .bundleIdentifier = "xclip",
                                          .localizedName = "xclip",
                                          .iconName = {}};
            },
            [] { return PasteboardAccess::unrestricted; });
        // Intervals and callbacks are set before start(), so the first check already uses them.
        monitor_->intervals = intervals;
        monitor_->onCapture = [this](ClipDraft draft) { drafts_.push_back(std::move(draft)); };
        monitor_->onSkip = [this](Reason reason) { skipped_.push_back(reason); };
        monitor_->start();
    }

    // Returns once the clipboard layer has counted the copy; the monitor checks it a
    // moment later.
    void xclipCopy(const QString& target, const QByteArray& data) {
        // Read before the launch; read afterwards, it could already include a fast copy, and the
        // wait below would time out.
        const auto before = pasteboard_->changeCount();
        // With -quiet, xclip stays in the foreground. An X11 owner must keep running to serve its
        // data, and children_ can then stop the very process that holds the selection.
        children_.launch(QStringLiteral("xclip"),
               {"-quiet", "-selection", "clipboard", "-t", target, "-i", children_.writeFile(data)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard_->changeCount() != before; }, 5000))
            << "xclip's copy was not seen";
    }

    // Several targets at once, as toolkits offer them.
    void ownerCopy(const std::vector<std::pair<QString, QByteArray>>& targets) {
        QStringList arguments;
        for (const auto& [target, data] : targets) {
            // The helper takes its arguments in pairs: a target name, then the file with that
            // target's bytes.
            arguments << target << children_.writeFile(data);
        }
        const auto before = pasteboard_->changeCount();
        QProcess& process = children_.launch(QStringLiteral(TAVRA_CLIPBOARD_OWNER), arguments);
        // Also ends if the helper exits, so a failed start is reported at once and not after five
        // seconds.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 5000));
        EXPECT_EQ(process.readLine().trimmed(), "ready") << process.readAllStandardError().toStdString();
        // The helper's "ready" is its own word for the copy; this waits until the pasteboard has
        // seen it as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard_->changeCount() != before; }, 5000))
            << "the copy was not seen";
    }

    // Returns as soon as enough drafts are there, with five seconds as the upper bound. More
    // drafts than asked for also pass, so tests that need an exact number check the size
    // themselves.
    bool waitForDrafts(std::size_t count) {
        return QTest::qWaitFor([&] { return drafts_.size() >= count; }, 5000);
    }

    test::ChildProcesses children_;
    std::unique_ptr<X11Pasteboard> pasteboard_;
    // Declared after pasteboard_, so it is destroyed first; it was given a reference to that
    // pasteboard.
    std::unique_ptr<PasteboardMonitor> monitor_;
    std::vector<ClipDraft> drafts_;
    std::vector<Reason> skipped_;
};

TEST_F(CaptureX11Test, TextCopyBecomesADraft) {
    startMonitor();
    xclipCopy(QStringLiteral("UTF8_STRING"), "Grüße aus Xvfb");
    ASSERT_TRUE(waitForDrafts(1));
    const ClipDraft& draft = drafts_[0];
    ASSERT_EQ(draft.items.size(), 1u);
    // The X11 target name is translated: UTF8_STRING is stored under the one type Types::string.
    EXPECT_THAT(typesOf(draft.items[0]), ElementsAre(Types::string));
    EXPECT_EQ(draft.plainText, "Grüße aus Xvfb");
    // Comes from the fixed answer in startMonitor, not from looking at the running process.
    EXPECT_EQ(draft.source.bundleID, "xclip");
    EXPECT_FALSE(draft.isScreenshot);
}

TEST_F(CaptureX11Test, HtmlBesideTextKeepsBothAndTheSourcePage) {
    startMonitor();
    ownerCopy({{"text/html", "<meta charset=\"utf-8\"><b>Grüße</b>"},
               {"text/plain;charset=utf-8", "Grüße"},
               {"UTF8_STRING", "Grüße"},
               {"chromium/x-source-url", "https://example.org/greetings\n"}});
    ASSERT_TRUE(waitForDrafts(1));
    const ClipDraft& draft = drafts_[0];
    ASSERT_EQ(draft.items.size(), 1u);
    // Four targets give three types. The two text targets merge into one string, text/html gets
    // its translated name, and the source page target keeps its own.
    EXPECT_THAT(typesOf(draft.items[0]), ElementsAre("public.html", Types::string, "chromium/x-source-url"));
    EXPECT_EQ(draft.items[0].representations[0].data, bytesOf("<meta charset=\"utf-8\"><b>Grüße</b>"));
    EXPECT_EQ(draft.plainText, "Grüße");
    ASSERT_TRUE(draft.source.url);
    // The line break that ended the copied address is gone from the parsed URL.
    EXPECT_EQ(draft.source.url->absoluteString(), "https://example.org/greetings");
}

TEST_F(CaptureX11Test, PngCopyCarriesItsPixelSize) {
    startMonitor();
    // Width and height differ, so swapping them would show.
    const QByteArray png = pngBytes(7, 5);
    xclipCopy(QStringLiteral("image/png"), png);
    ASSERT_TRUE(waitForDrafts(1));
    const ClipDraft& draft = drafts_[0];
    ASSERT_EQ(draft.items.size(), 1u);
    EXPECT_THAT(typesOf(draft.items[0]), ElementsAre(Types::png));
    // The bytes are those that were copied, not a picture decoded and encoded again.
    EXPECT_EQ(draft.items[0].representations[0].data, bytesOf(png));
    EXPECT_EQ(draft.hints.pixelWidth, 7);
    EXPECT_EQ(draft.hints.pixelHeight, 5);
    EXPECT_EQ(draft.plainText, std::nullopt);
}

TEST_F(CaptureX11Test, FileListBecomesOneItemPerFile) {
    startMonitor();
    xclipCopy(QStringLiteral("text/uri-list"),
              "file:///tmp/report%20final.pdf\r\nfile:///home/u/photo.jpg\r\n");
    ASSERT_TRUE(waitForDrafts(1));
    const ClipDraft& draft = drafts_[0];
    // One target with two lines, each ended by CR LF, gives two items; the final line break adds
    // no empty third.
    ASSERT_EQ(draft.items.size(), 2u);
    EXPECT_THAT(typesOf(draft.items[0]), ElementsAre(Types::fileURL));
    EXPECT_THAT(typesOf(draft.items[1]), ElementsAre(Types::fileURL));
    ASSERT_EQ(draft.fileURLs.size(), 2u);
    // The path is decoded: %20 in the copied URI is a space here.
    EXPECT_EQ(draft.fileURLs[0].filePath(), "/tmp/report final.pdf");
    EXPECT_EQ(draft.fileURLs[1].filePath(), "/home/u/photo.jpg");
}

TEST_F(CaptureX11Test, PasswordManagerCopyIsNeverCaptured) {
    startMonitor();
    ownerCopy({{"text/plain;charset=utf-8", "hunter2"},
               {"UTF8_STRING", "hunter2"},
               {"x-kde-passwordManagerHint", "secret"}});
    // Waits for the skip and not for a draft, which proves that the copy was looked at and turned
    // down rather than not noticed yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !skipped_.empty(); }, 5000));
    EXPECT_THAT(skipped_, ElementsAre(Reason::concealed));
    // Leaves time for a late draft, since one absent right after the skip would prove little.
    QTest::qWait(400);
    EXPECT_THAT(drafts_, IsEmpty());
}

TEST_F(CaptureX11Test, CopiesHalfASecondApartAreBothSeen) {
    startMonitor();
    xclipCopy(QStringLiteral("UTF8_STRING"), "first");
    // The clipboard holds one copy at a time, so the first must be read within this pause, before
    // the second replaces it.
    QTest::qWait(500);
    xclipCopy(QStringLiteral("UTF8_STRING"), "second");
    ASSERT_TRUE(waitForDrafts(2));
    EXPECT_EQ(drafts_[0].plainText, "first");
    EXPECT_EQ(drafts_[1].plainText, "second");
}

TEST_F(CaptureX11Test, CopyArrivesOnItsChangeEventLongBeforeAnyPollTick) {
    startMonitor({}, noPoll);
    // With events in use and no timer running, the 60-second poll cannot explain a draft that
    // arrives within the five seconds waited below.
    EXPECT_TRUE(monitor_->watchesChangeEvents());
    EXPECT_FALSE(monitor_->hasTimerRunning()) << "nothing runs while the clipboard is quiet";

    QElapsedTimer sinceCopy;
    sinceCopy.start();
    xclipCopy(QStringLiteral("UTF8_STRING"), "without waiting for a tick");
    ASSERT_TRUE(waitForDrafts(1));
    // Recorded in the test report and not compared with a bound, so a slow machine does not fail
    // the test.
    RecordProperty("copy_to_draft_ms", static_cast<int>(sinceCopy.elapsed()));
    EXPECT_EQ(drafts_[0].plainText, "without waiting for a tick");
    EXPECT_FALSE(monitor_->hasTimerRunning());
    // Time for a second draft of the same copy to appear, or for a timer to be left running.
    QTest::qWait(200);
    EXPECT_EQ(drafts_.size(), 1u);
    EXPECT_FALSE(monitor_->hasTimerRunning());
}

TEST_F(CaptureX11Test, TwoCopiesFiveMillisecondsApartKeepTheLatest) {
    startMonitor({}, noPoll);
    // One program that copies twice, 5 ms apart: two programs could not start that close.
    QProcess& process = children_.launch(
        QStringLiteral(TAVRA_CLIPBOARD_OWNER),
        {"UTF8_STRING", children_.writeFile("superseded"), "--then", "5", "UTF8_STRING",
         children_.writeFile("the latest")});
    ASSERT_TRUE(waitForDrafts(1)) << process.readAllStandardError().toStdString();
    QTest::qWait(300); // a draft of the superseded copy would have come by now
    // The owner says what it did once each copy is made; its second line can be late on a busy machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return process.peek(1024).count('\n') >= 2; }, 5000))
        << process.peek(1024).toStdString();
    // peek() left the output in place, so both lines are still there to be read in order.
    EXPECT_EQ(process.readLine().trimmed(), "ready");
    EXPECT_EQ(process.readLine().trimmed(), "replaced");
    ASSERT_EQ(drafts_.size(), 1u);
    EXPECT_EQ(drafts_[0].plainText, "the latest");
    // The replaced copy leaves no trace: it is neither a draft nor a skip.
    EXPECT_THAT(skipped_, IsEmpty());
}

TEST_F(CaptureX11Test, WithoutChangeEventsThePollStillCapturesAndKeepsTheLatest) {
    // Wraps the real pasteboard but offers no change events, which leaves the timer as the way to
    // notice a copy.
    test::SilentPasteboard silent(*pasteboard_);
    startMonitor({}, {.active = 0.3, .idle = 1, .idleAfter = 60}, &silent);
    EXPECT_FALSE(monitor_->watchesChangeEvents());
    EXPECT_EQ(monitor_->currentInterval(), 0.3);
    xclipCopy(QStringLiteral("UTF8_STRING"), "seen by a tick");
    ASSERT_TRUE(waitForDrafts(1));
    EXPECT_EQ(drafts_[0].plainText, "seen by a tick");

    // A poll interval no copy here can outlast; the one tick is made by hand.
    monitor_->stop();
    // Emptied so that the count below covers the second monitor alone.
    drafts_.clear();
    startMonitor({}, noPoll, &silent);
    // Each call returns once its copy is counted, so three separate changes are pending when the
    // poll comes.
    xclipCopy(QStringLiteral("UTF8_STRING"), "early");
    xclipCopy(QStringLiteral("UTF8_STRING"), "later");
    xclipCopy(QStringLiteral("UTF8_STRING"), "latest");
    // The draft is there when the call returns, so no wait follows. Three changes give one draft,
    // because a poll reads what the clipboard holds now.
    monitor_->poll();
    ASSERT_EQ(drafts_.size(), 1u);
    EXPECT_EQ(drafts_[0].plainText, "latest");
}

TEST_F(CaptureX11Test, OneMebibyteCopyArrivesWhole) {
    startMonitor();
    QByteArray large(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i) {
        // Multiplying by 7 repeats every 26 bytes, so a lost block of such a length would go
        // unnoticed. The second term shifts the pattern every 4093 bytes: at i = 4093 the sum is
        // 28652, which gives 'a' where the first term alone gives 'z'.
        large[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    }
    xclipCopy(QStringLiteral("UTF8_STRING"), large);
    ASSERT_TRUE(waitForDrafts(1));
    const ClipDraft& draft = drafts_[0];
    ASSERT_EQ(draft.items.size(), 1u);
    ASSERT_EQ(draft.items[0].representations.size(), 1u);
    EXPECT_EQ(draft.items[0].representations[0].data.size(), static_cast<std::size_t>(large.size()));
    // Compared as a plain condition, so a failure does not print two buffers of a million bytes.
    EXPECT_TRUE(draft.items[0].representations[0].data == bytesOf(large));
    ASSERT_TRUE(draft.plainText);
    // The pattern is plain ASCII, so the text has as many bytes as the copy.
    EXPECT_EQ(draft.plainText->size(), static_cast<std::size_t>(large.size()));
}

TEST_F(CaptureX11Test, CopyOverTheLimitsIsTrimmed) {
    PasteboardReader reader;
    // The 5,000 bytes of HTML exceed this limit, and that representation is dropped whole, not cut
    // to 4,096.
    reader.maxRepresentationBytes = 4096;
    reader.maxClipBytes = 6000;
    startMonitor(reader);
    ownerCopy({{"text/html", QByteArray(5000, 'h')},
               {"UTF8_STRING", "the text survives"},
               {"application/x-editor-private", QByteArray(100, 'p')}});
    ASSERT_TRUE(waitForDrafts(1));
    ASSERT_EQ(drafts_[0].items.size(), 1u);
    // The text has 17 bytes and stays. The editor's private target is missing too, although its
    // 100 bytes fit both limits, so size is not the sole test.
    EXPECT_THAT(typesOf(drafts_[0].items[0]), ElementsAre(Types::string));
    EXPECT_EQ(drafts_[0].plainText, "the text survives");
}

TEST_F(CaptureX11Test, OwnWriteIsNotCaptured) {
    startMonitor({}, noPoll);
    pasteboard_->write(
        {{{std::string(Types::string), bytesOf("ours")}, {std::string(Types::orvelMarker), Bytes{}}}});
    // Follows the write directly, before the event loop runs again, so the monitor knows the
    // change as its own when the event arrives.
    monitor_->acknowledgeCurrentContents();
    // Lets a check that the write may have started run out before the result is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor_->hasTimerRunning(); }, 5000));
    QTest::qWait(100);
    // An acknowledged write is not even reported as skipped, unlike the marked write below.
    EXPECT_THAT(skipped_, IsEmpty());
    EXPECT_THAT(drafts_, IsEmpty());

    // Not acknowledged in time: the marker still keeps it out.
    pasteboard_->write(
        {{{std::string(Types::string), bytesOf("ours, late")}, {std::string(Types::orvelMarker), Bytes{}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !skipped_.empty(); }, 5000));
    // The marker carries no data, so its presence alone identifies the write.
    EXPECT_THAT(skipped_, ElementsAre(Reason::ownWrite));
    EXPECT_THAT(drafts_, IsEmpty());
}

TEST_F(CaptureX11Test, ScreenLockOverDBusSuspendsCaptureUntilUnlock) {
    SessionEvents events;
    // One bus is enough, as a test machine may have a session bus and no system bus.
    ASSERT_GE(events.connectToBuses(), 1) << "no session bus";
    startMonitor({}, noPoll);
    // startMonitor starts without session events, so the monitor is stopped and started again with
    // them.
    monitor_->stop();
    monitor_->start(&events);

    const auto announce = [](const char* path, const char* interface, bool active) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(path), QString::fromLatin1(interface), QStringLiteral("ActiveChanged"));
        signal << active;
        ASSERT_TRUE(QDBusConnection::sessionBus().send(signal));
    };
    // The lock is announced through one interface and the unlock below through another, so either
    // must act on the same suspended state.
    announce("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", true);
    // The signal travels over the bus and arrives when the event loop runs, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor_->isSuspended(); }, 5000));

    // The helper's wait still succeeds here, because the pasteboard goes on counting changes while
    // the monitor is suspended.
    xclipCopy(QStringLiteral("UTF8_STRING"), "copied behind the lock");
    QTest::qWait(500);
    EXPECT_THAT(drafts_, IsEmpty());

    announce("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor_->isSuspended(); }, 5000));
    // Checked without a further wait: resuming captures the copy made meanwhile before
    // isSuspended() is seen as false.
    ASSERT_EQ(drafts_.size(), 1u) << "unlock checks at once";
    EXPECT_EQ(drafts_[0].plainText, "copied behind the lock");

    // Shows that normal capture continues after the catch-up, and that the earlier copy is not
    // delivered twice.
    xclipCopy(QStringLiteral("UTF8_STRING"), "copied after unlocking");
    ASSERT_TRUE(waitForDrafts(2));
    EXPECT_EQ(drafts_[1].plainText, "copied after unlocking");
}

TEST_F(CaptureX11Test, NothingIsCapturedAsleepAndTheFirstCopyAfterWakingIs) {
    // logind's signal comes over the system bus, which tests lack: its handler directly.
    SessionEvents events;
    startMonitor({}, noPoll);
    monitor_->stop();
    monitor_->start(&events);

    // A direct call, so the monitor is suspended on return and no wait is needed before the copy.
    events.prepareForSleep(true);
    xclipCopy(QStringLiteral("UTF8_STRING"), "copied as the lid closed");
    QTest::qWait(300);
    EXPECT_THAT(drafts_, IsEmpty());
    // Sleep leaves no timer behind, even with a change still to be read.
    EXPECT_FALSE(monitor_->hasTimerRunning());

    events.prepareForSleep(false);
    // The handler runs the missed check itself, so the draft exists as soon as the call returns.
    ASSERT_EQ(drafts_.size(), 1u) << "waking checks at once";
    EXPECT_EQ(drafts_[0].plainText, "copied as the lid closed");
    // This copy comes through the ordinary change event, which proves that watching has resumed
    // and not just the single check on waking.
    xclipCopy(QStringLiteral("UTF8_STRING"), "the first copy after waking");
    ASSERT_TRUE(waitForDrafts(2));
    EXPECT_EQ(drafts_[1].plainText, "the first copy after waking");
}

} // namespace
} // namespace orvel
