// The paste service on a real X server: our own clipboard writes, XTest keystrokes
// and windows of the test's own, with xclip as another client. Run inside
// scripts/x11-session.sh.

#include "OrvelPaste/PasteService.h"

#include "OrvelPlatform/X11TestSupport.h"
#include "PasteTestSupport.h"
#include "support/ChildProcesses.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"

#include <QClipboard>
#include <QLineEdit>
#include <QProcess>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::deadlineMs;
using Outcome = PasteService::Outcome;
using Separator = PasteService::SeparatorKey;
using PasteboardWriter::Mode;
using ::testing::Contains;
using ::testing::Not;

// Wraps the text in a list of one item, the form in which the service takes a clip.
std::vector<ClipItem> clip(std::string_view text) {
    return {test::textItem(text)};
}

// The service runs on the real X11 pasteboard, key poster and window reader, while children_ holds
// the xclip processes that play the other client. Waits go through QTest::qWaitFor, because this
// one thread must keep Qt's event loop running to handle the windows' keys and to answer clipboard
// requests.
class PasteServiceX11Test : public testing::Test {
protected:
    void SetUp() override {
        // Counts the acknowledgements, so a test can check that each write was reported exactly
        // once.
        service_.acknowledgeOwnWrite = [this] { ++acknowledged_; };
    }

    void TearDown() override {
        // The xclip processes go first, then our own selection is cleared so that no text of this
        // test is left for the next. Clearing only while we are the owner leaves a selection held
        // by another program alone.
        children_.stopAll();
        if (QApplication::clipboard()->ownsClipboard()) {
            QApplication::clipboard()->clear(QClipboard::Clipboard);
        }
    }

    // Shows a window around the editor, waits for the focus and returns the window's
    // application as the window manager reports it.
    std::optional<RunningApplication> focusedTarget(QWidget& window, QWidget& editor) {
        auto* layout = new QVBoxLayout(&window);
        // The layout makes the editor a child of the window, so the window, a local in each test,
        // deletes the editor that was created with new.
        layout->addWidget(&editor);
        window.setWindowTitle("paste target");
        if (!test::showFocused(window, editor)) {
            return std::nullopt;
        }
        // Focus inside Qt is not yet enough: the report of the active window can lag behind it.
        // Polling until the reported window id is this window's keeps a stale application from
        // being used as the target; on a timeout the result is nullopt.
        std::optional<RunningApplication> app;
        const bool active = QTest::qWaitFor(
            [&] {
                app = windows_.frontmostApplication();
                return app && app->window == window.winId();
            },
            deadlineMs);
        return active ? app : std::nullopt;
    }

    // Another client copies text and keeps the selection until it loses it.
    void copyElsewhere(const QByteArray& text) {
        // Read before xclip starts. Read later, the count could already include the copy, and the
        // wait for a change would run out.
        const auto before = pasteboard_.changeCount();
        // With -quiet xclip stays in the foreground, so the launched process is itself the owner
        // of the selection and stopping it ends the ownership.
        children_.launch("xclip", {"-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i",
                                   children_.writeFile(text)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return pasteboard_.changeCount() != before; }, deadlineMs))
            << "the other client's copy was not seen";
    }

    // What another client reads; our event loop runs meanwhile, as we may be the owner.
    QByteArray readElsewhere(const QString& target) {
        QProcess& process = children_.launch("xclip", {"-o", "-selection", "clipboard", "-t", target});
        // Blocking until the process ends would stall when we own the selection: xclip waits for
        // our answer while we wait for xclip.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, deadlineMs))
            << "xclip -o hangs";
        return process.readAllStandardOutput();
    }

    std::vector<std::string> targetsElsewhere() {
        std::vector<std::string> targets;
        // xclip prints one target name per line, so the last line break leaves an empty piece:
        // "TARGETS\nUTF8_STRING\n" splits into three, of which two are kept.
        for (const QByteArray& line : readElsewhere("TARGETS").split('\n')) {
            if (!line.isEmpty()) {
                targets.push_back(line.toStdString());
            }
        }
        return targets;
    }

    test::ChildProcesses children_;
    X11Pasteboard pasteboard_;
    X11KeyPoster keys_;
    X11ActiveWindow windows_;
    PasteService service_{pasteboard_, keys_, windows_, PasteScheduler::qtTimers()};
    int acknowledged_ = 0;
};

TEST_F(PasteServiceX11Test, APastedClipLandsInTheFocusedWindow) {
    QWidget window;
    auto* edit = new QLineEdit;
    const auto target = focusedTarget(window, *edit);
    ASSERT_TRUE(target);
    // Characters outside ASCII show whether the text stays UTF-8 all the way into the editor.
    const std::string text = "Grüße from the history ✓";

    EXPECT_EQ(service_.paste(clip(text), Mode::original, target, false), Outcome::pasted());

    // The keystroke and the clipboard request it causes are handled in our event loop, so the text
    // can arrive after paste has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->text() == QString::fromStdString(text); }, deadlineMs))
        << edit->text().toStdString();
    EXPECT_EQ(acknowledged_, 1);
}

// The user worked in one window, then another took the focus (our own, say); the paste
// goes back to the first.
TEST_F(PasteServiceX11Test, APasteIntoAnotherWindowWaitsUntilItIsActive) {
    QWidget first;
    auto* firstEdit = new QLineEdit;
    const auto target = focusedTarget(first, *firstEdit);
    ASSERT_TRUE(target);
    first.move(0, 0);
    QWidget second;
    auto* secondEdit = new QLineEdit;
    second.move(400, 300);
    // The second window must really be active before the paste; otherwise the first might still
    // have the focus and the test would pass without any switch.
    ASSERT_TRUE(focusedTarget(second, *secondEdit));

    EXPECT_EQ(service_.paste(clip("back where it belongs"), Mode::original, target, false), Outcome::pasted());

    EXPECT_TRUE(QTest::qWaitFor([&] { return firstEdit->text() == "back where it belongs"; }, deadlineMs))
        << "first: " << firstEdit->text().toStdString() << " second: " << secondEdit->text().toStdString();
    // Checked once the first editor has its text: a keystroke sent before the switch would have
    // landed here.
    EXPECT_EQ(secondEdit->text(), "");
}

TEST_F(PasteServiceX11Test, OtherClientsSeeTheMarkerAndAnImageAsPngAndTiff) {
    // With true as the last argument the call only copies, so it needs no target and reports
    // copiedOnly with the reason requested.
    EXPECT_EQ(service_.paste(clip("marked"), Mode::original, std::nullopt, true),
              Outcome::copiedOnly(PasteService::CopyOnlyReason::requested));
    auto targets = targetsElsewhere();
    EXPECT_THAT(targets, Contains(std::string(PasteboardTypes::orvelMarker)));
    EXPECT_THAT(targets, Contains("UTF8_STRING"));
    EXPECT_EQ(readElsewhere("UTF8_STRING"), "marked");

    // This clip holds a PNG and nothing else, so the TIFF offered below has to be made from it.
    const Bytes png = test::encoded(test::sampleImage(), "PNG");
    service_.paste({ClipItem{{{std::string(PasteboardTypes::png), png}}}}, Mode::original, std::nullopt,
                   true);
    targets = targetsElsewhere();
    EXPECT_THAT(targets, Contains(std::string(PasteboardTypes::orvelMarker)));
    EXPECT_THAT(targets, Contains("image/png"));
    EXPECT_THAT(targets, Contains("image/tiff"));
    // The text target of the copy before must be gone: a write replaces the contents and does not
    // add to them.
    EXPECT_THAT(targets, Not(Contains("UTF8_STRING")));

    const QByteArray pngRead = readElsewhere("image/png");
    // The PNG has to come back byte for byte, while the TIFF is compared by its pixels, since its
    // encoding may vary.
    EXPECT_EQ(Bytes(pngRead.begin(), pngRead.end()), png);
    const QByteArray tiffRead = readElsewhere("image/tiff");
    ASSERT_FALSE(tiffRead.isEmpty());
    // A TIFF starts with its byte order, II for low byte first or MM for high byte first, and
    // either is accepted.
    EXPECT_TRUE(tiffRead.startsWith("II*") || tiffRead.startsWith("MM"));
    EXPECT_EQ(test::decoded(Bytes(tiffRead.begin(), tiffRead.end())), test::sampleImage());
    EXPECT_EQ(acknowledged_, 2);
}

TEST_F(PasteServiceX11Test, AThreeClipSequenceArrivesInOrderWithEachSeparator) {
    struct Case {
        std::optional<Separator> separator;
        QString expected;
    };
    for (const Case& c :
         {Case{Separator::tab, "first\tsecond\tthird"}, Case{Separator::returnKey, "first\nsecond\nthird"},
          Case{std::nullopt, "firstsecondthird"}}) {
        SCOPED_TRACE(c.expected.toStdString());
        QWidget window;
        // A QTextEdit takes Tab as a character and Return as a new line; in a QLineEdit, Tab would
        // move the focus and no line break could be held.
        auto* edit = new QTextEdit;
        const auto target = focusedTarget(window, *edit);
        ASSERT_TRUE(target);
        std::optional<Outcome> outcome;

        service_.pasteSequence({clip("first"), clip("second"), clip("third")}, c.separator, target,
                               [&](Outcome o) { outcome = o; });

        // The sequence reports its end through the callback, so the outcome stays empty until the
        // event loop has let its timers run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, deadlineMs));
        EXPECT_EQ(outcome, Outcome::pasted());
        EXPECT_TRUE(QTest::qWaitFor([&] { return edit->toPlainText() == c.expected; }, deadlineMs))
            << edit->toPlainText().toStdString();
        // The clips pass over the clipboard one at a time and the separators are keys, so just the
        // last clip is left there.
        EXPECT_EQ(pasteboard_.string(), "third");
    }
}

TEST_F(PasteServiceX11Test, RestoreBringsBackTheOtherClientsCopyUnlessANewerOneCame) {
    // Nothing new meanwhile: the earlier copy comes back, marked as ours.
    copyElsewhere("earlier copy");
    // Taken before the paste, which replaces the other client's copy.
    auto saved = service_.snapshot();
    ASSERT_EQ(saved.size(), 1u);
    service_.paste(clip("pasted"), Mode::original, std::nullopt, true);
    std::optional<bool> restored;
    service_.restore(saved, 600ms, [&](bool r) { restored = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.has_value(); }, deadlineMs));
    EXPECT_EQ(restored, true);
    // xclip has lost the selection by now, so this text can only come from the snapshot.
    EXPECT_EQ(readElsewhere("UTF8_STRING"), "earlier copy");
    EXPECT_THAT(targetsElsewhere(), Contains(std::string(PasteboardTypes::orvelMarker)));

    // The user copies during the delay: that copy stays.
    saved = service_.snapshot();
    service_.paste(clip("pasted again"), Mode::original, std::nullopt, true);
    // Emptied so that the wait below cannot end on the answer of the first restore.
    restored.reset();
    // Longer than the 600 ms above, because xclip has to start and take the clipboard before the
    // delay is over.
    service_.restore(saved, 1s, [&](bool r) { restored = r; });
    copyElsewhere("newer copy");
    ASSERT_FALSE(restored.has_value()) << "the copy came too late to show anything";
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.has_value(); }, deadlineMs));
    // False says that nothing was written back, and both our own view and another client's must
    // still show the newer text.
    EXPECT_EQ(restored, false);
    EXPECT_EQ(pasteboard_.string(), "newer copy");
    EXPECT_EQ(readElsewhere("UTF8_STRING"), "newer copy");
}

} // namespace
} // namespace orvel
