// Pasting out of the search panel on a real X server (scripts/x11-session.sh: Xvfb, openbox): the
// real clipboard, XTest keys, the window manager's focus, the clipboard monitor capturing copies,
// and a text window of our own as the application pasted into. xdotool presses the shortcut and
// types as a user would; xclip is another application copying.
#include "OrvelServices/LibraryTestSupport.h"
#include "PanelX11Support.h"

#include "OrvelCapture/PasteboardMonitor.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPaste/PasteService.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Clipboard/X11Pasteboard.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelPlatform/Input/X11KeyPoster.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelPlatform/Windows/X11ActiveWindow.h"
#include "OrvelUI/App/OwnerPasswordDialog.h"
#include "OrvelUI/App/RecentPaste.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/LockServiceProvider.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsWindow.h"
#include "OrvelUI/Settings/SettingsWindowController.h"
#include "OrvelServices/Snippets/SnippetService.h"
#include "OrvelUI/Settings/SnippetController.h"
#include "OrvelUI/Settings/SnippetEditor.h"
#include "OrvelUI/Shared/ToggleSwitch.h"
#include "OrvelUI/Shared/HUD.h"
#include "OrvelUI/Shared/ToastView.h"
#include "X11Tools.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>

namespace orvel {
namespace {

// An upper limit, not a pause: qWaitFor runs the event loop and returns as soon as its condition
// holds, so only a failing wait costs the full 8 seconds. Waits that must see nothing happen use
// shorter limits of their own, because they run to the end whenever the test passes.
constexpr int deadlineMs = 8000;

using test::activeWindow;
using test::xdotool;

// Another application copying: xclip keeps the selection until someone else takes it.
QProcess* copyElsewhere(const QByteArray& text) {
    // Has no parent, so the caller owns the process. The fixture keeps it in copiers and deletes
    // it in TearDown.
    auto* xclip = new QProcess;
    xclip->start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    xclip->write(text);
    // xclip reads its input to the end before it takes the selection. With the channel left open
    // the clipboard would never change.
    xclip->closeWriteChannel();
    return xclip;
}

QString clipboardText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

// The owner check as the program does it, with the password dialog, but a password of the test's.
class DialogOwnerCheck final : public OwnerCheck {
public:
    // Counts the request before the dialog opens, so a cancelled or wrong answer counts too. A
    // dialog closed without an answer gives cancelled, and any text but the one literal gives
    // failure.
    Result authenticate(std::string_view reason) override {
        ++asked;
        const std::optional<Password> typed =
            OwnerPasswordDialog::ask(PasswordRequest{std::string(reason), "tester", "Password: ", false, "", 0});
        if (!typed) {
            return {Outcome::cancelled, "cancelled"};
        }
        return typed->view() == "opensesame" ? Result{Outcome::success, {}} : Result{Outcome::failure, "wrong"};
    }
    // Being atomic, the count can be read from the test's thread whichever thread ran the check.
    std::atomic<int> asked{0};
};

// Wires the real X11 clipboard, key poster, active window and hot keys to a library in a temporary
// folder. Members are destroyed in reverse order of declaration, so each object goes before those
// it was built from. A new member belongs below whatever it refers to.
class PanelPasteX11Test : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        // Contents this process still owns can carry over from a test run earlier in the same
        // process. A selection held by another application is left alone.
        if (QGuiApplication::clipboard()->ownsClipboard()) {
            QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        }
        defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", folder.path() / "settings");
        preferences = std::make_unique<Preferences>(*defaults);
        ownerCheck = std::make_shared<DialogOwnerCheck>();
        lockService = std::make_unique<LockService>(keychain, ownerCheck, [] { return LockService::LockedClips::none; });
        provider = std::make_unique<LockServiceProvider>(*lockService);
        // The library gets a plain pointer and the fixture keeps ownership of the provider.
        library->setLocker(provider.get());
        pasteService = std::make_unique<PasteService>(pasteboard, keyPoster, desktop, PasteScheduler::qtTimers());

        // These three go into the library directly, before the monitor exists, so every test
        // starts with a history of 3. Later counts build on that: one copy captured from elsewhere
        // makes 4, a second makes 5.
        alpha = stored("alpha clip text", 1000);
        bravo = stored("bravo clip text", 2000);
        charlie = stored("charlie clip text", 3000);
        loaded();

        // Capture as the program runs it: our own writes are acknowledged, others' copies stored.
        monitor = std::make_unique<PasteboardMonitor>(
            pasteboard, PrivacyGate({}, false), PasteboardReader(),
            [this] { return desktop.frontmostApplication(); }, [] { return PasteboardAccess::unrestricted; });
        monitor->onCapture = [this](ClipDraft draft) { library->ingest(std::move(draft)); };
        monitor->start();
        // Without this the monitor would take a paste for a new copy and ingest it, and the
        // history counts below would be one too high.
        pasteService->acknowledgeOwnWrite = [this] { monitor->acknowledgeCurrentContents(); };

        model = std::make_unique<PanelViewModel>(*library);
        controller = std::make_unique<PanelController>(*model, *preferences, *pasteService, *lockService, desktop);
        // The controller reports writes through a hook of its own, so the acknowledgement has to
        // be wired here as well as on the paste service.
        controller->didWritePasteboard = [this] { monitor->acknowledgeCurrentContents(); };
        // Records the reason for the test to compare and shows the real notice. The HUD that the
        // copy-only test waits for comes from this callback.
        controller->onCopyOnly = [this](PasteService::CopyOnlyReason reason) {
            copyOnly.push_back(reason);
            RecentPaste::showCopyOnlyNotice(PasteService::Outcome::copiedOnly(reason));
        };
        controller->prewarm();
        // The X server refuses a key combination that another client has already grabbed. A fatal
        // failure in SetUp makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(hotKeys.registerHotKey(KeyCodes::ansiV, KeyCodes::superMask | KeyCodes::shiftMask,
                                           [this] { controller->toggle(); }));
        // The probe must have the focus before the next step, which records whichever application
        // is in front at that moment.
        ASSERT_TRUE(probe.showFocused());
        // Our own windows never count as the previous application; the probe stands for one.
        controller->setPreviousApp(desktop.frontmostApplication());
        ASSERT_TRUE(controller->previousApp().has_value());
    }
    // The controller goes before the monitor because its didWritePasteboard hook calls into the
    // monitor. Both go before the base class takes down the library they work on.
    void TearDown() override {
        controller.reset();
        monitor.reset();
        for (QProcess* process : copiers) {
            // Each process is ended and waited for before it is deleted, since a QProcess
            // destroyed while still running warns and has to kill it itself.
            process->kill();
            process->waitForFinished();
            delete process;
        }
        LibraryTest::TearDown();
    }
    void openWithShortcut() { test::openWithShortcut(*controller, *model, deadlineMs); }
    // Compares the whole query, so the search field must be empty beforehand: "bravo" typed after
    // a leftover "al" would never match and would run into the deadline. A failed assertion ends
    // only this helper, and the test carries on from the next line.
    void type(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->query() == text.toStdString(); }, deadlineMs))
            << model->query();
    }
    // Sends the keys to whichever window has the focus and checks no effect, so the test must wait
    // for the result it needs.
    void key(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }
    // Returns once the clipboard holds the text, which shows that the other application has taken
    // the selection. The monitor may capture it later, so tests wait for the history count
    // separately. The process is recorded before the wait, so TearDown frees it even if the wait
    // fails.
    void copyFromElsewhere(const QByteArray& text) {
        copiers.push_back(copyElsewhere(text));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == QString::fromUtf8(text); }, deadlineMs));
    }
    // The probe must hold exactly this text and nothing else, so a test that pastes more than once
    // has to clear it in between.
    bool pastedIntoProbe(const QString& text) {
        return QTest::qWaitFor([&] { return probe.text() == text; }, deadlineMs);
    }
    // Settles first, so that inside a qWaitFor condition each poll counts a settled history.
    std::size_t historySize() {
        settle();
        return library->headers().size();
    }

    X11Pasteboard pasteboard;
    X11KeyPoster keyPoster;
    X11ActiveWindow desktop;
    X11GlobalHotKeys hotKeys;
    MemoryKeychain keychain;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    // Shared with the lock service, while the test keeps this handle to read how often the
    // password was asked for.
    std::shared_ptr<DialogOwnerCheck> ownerCheck;
    std::unique_ptr<LockService> lockService;
    std::unique_ptr<LockServiceProvider> provider;
    std::unique_ptr<PasteService> pasteService;
    std::unique_ptr<PasteboardMonitor> monitor;
    std::unique_ptr<PanelViewModel> model;
    std::unique_ptr<PanelController> controller;
    // Reasons in the order the callback received them. Empty means that no paste has ended as copy
    // only.
    std::vector<PasteService::CopyOnlyReason> copyOnly;
    // Owning pointers, deleted in TearDown.
    std::vector<QProcess*> copiers;
    // The application pasted into: a multi-line text field of ours holding the keyboard.
    test::ProbeWindow<QPlainTextEdit> probe{QRect(40, 40, 500, 400)};
    std::int64_t alpha = 0;
    std::int64_t bravo = 0;
    std::int64_t charlie = 0;
};

// Uses bravo because it is the middle one of the three stored clips: whichever way the history is
// sorted, it does not start in front, so finding it there afterwards is the effect of the paste.
TEST_F(PanelPasteX11Test, TypingPartOfAClipThenReturnPastesItAndMovesItToTheTop) {
    const std::size_t before = historySize();
    openWithShortcut();
    type(QStringLiteral("bravo"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(pastedIntoProbe(QStringLiteral("bravo clip text"))) << probe.text().toStdString();
    EXPECT_FALSE(controller->isVisible());
    // Hiding the panel is not enough: the window manager must also have given the focus back to
    // the window pasted into.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == probe.winId(); }, deadlineMs));
    settle();
    EXPECT_EQ(library->headers().front().id, bravo);
    EXPECT_EQ(historySize(), before) << "our own paste is not captured again";
}

TEST_F(PanelPasteX11Test, ShiftDownTwiceThenReturnPastesThreeClipsWithTheirSeparatorsInOrder) {
    struct Round {
        StackSeparator setting;
        QString between;
    };
    for (const Round& round : {Round{StackSeparator::tab, QStringLiteral("\t")},
                               Round{StackSeparator::newline, QStringLiteral("\n")}}) {
        SCOPED_TRACE(std::string(rawValue(round.setting)));
        preferences->setStackSeparator(round.setting);
        // The comparison below takes in the probe's whole text, so the first round's paste has to
        // go before the second.
        probe.edit->clear();
        ASSERT_TRUE(probe.showFocused());
        openWithShortcut();
        // Read anew in each round, because pasting moves clips and the rows may stand in another
        // order the second time. Rows titled A, B and C give "A\tB\tC" in the tab round and
        // "A\nB\nC" in the newline round. Titles serve as the text because these clips are short
        // enough to be their own titles.
        QStringList expected;
        for (std::size_t row = 0; row < 3; ++row) {
            expected.push_back(QString::fromStdString(model->results().at(row).title));
        }
        key(QStringLiteral("shift+Down"));
        key(QStringLiteral("shift+Down"));
        // One row is selected on opening and each Shift+Down adds another: 1 + 2 = 3. Return sent
        // before the model has all three would paste fewer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->selectedClips().size() == 3; }, deadlineMs));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(pastedIntoProbe(expected.join(round.between))) << probe.text().toStdString();
        settle();
    }
}

// Covers both ends of a restore: the old contents come back when nothing else has happened, and
// the restore gives way when another application has copied in the meantime.
TEST_F(PanelPasteX11Test, WithRestoreOnThePreviousClipboardComesBackAndACopyMadeMeanwhileStays) {
    preferences->setRestorePreviousClipboard(true);
    copyFromElsewhere("previous contents");
    ASSERT_TRUE(QTest::qWaitFor([&] { return historySize() == 4; }, deadlineMs)) << "the copy is captured";
    ASSERT_TRUE(probe.showFocused());

    openWithShortcut();
    type(QStringLiteral("alpha"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(pastedIntoProbe(QStringLiteral("alpha clip text")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardText() == QStringLiteral("previous contents"); }, deadlineMs));
    // Still the 3 stored clips and the one copy. Two clipboard writes of our own, the paste and
    // the restore, have passed the monitor by now.
    EXPECT_EQ(historySize(), 4u) << "neither the paste nor the restore is captured";

    // A copy made between the paste and the restore is the user's newest: it stays.
    probe.edit->clear();
    openWithShortcut();
    type(QStringLiteral("charlie"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(pastedIntoProbe(QStringLiteral("charlie clip text")));
    copyFromElsewhere("copied meanwhile");
    // Expects the wait to time out: the newer copy must stay for the whole span in which a restore
    // could still come, the delay itself plus the longest wait for a reader.
    EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() != QStringLiteral("copied meanwhile"); },
                                 static_cast<int>((PanelController::restoreDelay + PasteService::readWaitLimit).count())));
    // The newer copy is the only addition since the last count: 4 + 1 = 5.
    EXPECT_TRUE(QTest::qWaitFor([&] { return historySize() == 5; }, deadlineMs));
}

TEST_F(PanelPasteX11Test, TurningOffRestoreInTheSettingsLeavesThePastedClipOnTheClipboard) {
    // Switched on before the window is built, so that the switch starts checked and a single click
    // can only turn it off.
    preferences->setRestorePreviousClipboard(true);
    SettingsWindowController settings{SettingsContext(*preferences)};
    settings.show("paste");
    SettingsWindow& window = *settings.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow() && test::activeWindow() == window.winId(); },
                                deadlineMs));
    ToggleSwitch* restore = nullptr;
    // The row is found by its visible title. If that wording changes, restore stays null and the
    // assertion below stops the test before the pointer is used.
    for (SettingRow* row : window.pane()->findChildren<SettingRow*>()) {
        if (row->title() == QStringLiteral("Put back what was on the clipboard")) {
            restore = qobject_cast<ToggleSwitch*>(row->control());
        }
    }
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(restore->isChecked());
    // A click on the switch, as the user makes it.
    const QPoint centre = restore->mapToGlobal(restore->rect().center());
    // Moves and clicks in a single xdotool call. Qt's global coordinates are passed on as X root
    // coordinates, which holds at a device pixel ratio of 1.
    xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preferences->restorePreviousClipboard(); }, deadlineMs));
    EXPECT_FALSE(restore->isChecked());
    window.close();

    copyFromElsewhere("previous contents");
    ASSERT_TRUE(QTest::qWaitFor([&] { return historySize() == 4; }, deadlineMs));
    ASSERT_TRUE(probe.showFocused());
    // The settings window, one of our own, has been in front since SetUp, so the probe is recorded
    // again as the application to paste into.
    controller->setPreviousApp(desktop.frontmostApplication());
    openWithShortcut();
    type(QStringLiteral("alpha"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(pastedIntoProbe(QStringLiteral("alpha clip text")));
    // Past the moment a restore would have put the previous contents back.
    EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() != QStringLiteral("alpha clip text"); },
                                 static_cast<int>((PanelController::restoreDelay + PasteService::readWaitLimit).count()) +
                                     500));
    EXPECT_EQ(clipboardText(), QStringLiteral("alpha clip text"));
}

TEST_F(PanelPasteX11Test, ALockedClipAsksForThePasswordOnceThenPastes) {
    library->lock({bravo});
    settle();
    ASSERT_TRUE(library->header(bravo)->isLocked);
    openWithShortcut();
    model->setSelectedID(bravo);
    // The password dialog runs its own event loop: the answer is typed from inside it.
    bool panelHeldOpen = false;
    // Ends the wait below and keeps the timer, which goes on firing, from typing the password a
    // second time.
    bool answered = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (answered || dialog == nullptr) {
            return;
        }
        // Activation is only a request to the window manager. xdotool types into whatever has the
        // X focus, so until the server reports the dialog as active this tick gives up and the
        // next one, 50 ms later, tries again.
        dialog->activateWindow();
        if (activeWindow() != dialog->winId()) {
            return;
        }
        // Set before any key is sent, so a tick that arrives in the meantime returns early.
        answered = true;
        // Has to be read while the dialog is still up, since a successful paste closes the panel.
        panelHeldOpen = controller->isVisible();
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("opensesame")});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    });
    // Must run before Return is pressed: the dialog opens inside the wait below, and from then on
    // only its own event loop delivers events, this timer's among them.
    answer.start();
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, deadlineMs));
    EXPECT_TRUE(panelHeldOpen) << "held open while the password is asked";
    ASSERT_TRUE(pastedIntoProbe(QStringLiteral("bravo clip text"))) << probe.text().toStdString();
    EXPECT_EQ(ownerCheck->asked.load(), 1);
    EXPECT_FALSE(controller->holdOpen);
}

TEST_F(PanelPasteX11Test, ACopyOnlyApplicationGetsTheClipOnTheClipboardAndTheNotice) {
    ASSERT_TRUE(controller->previousApp()->bundleIdentifier.has_value());
    // The identifier is that of the probe's application, so the next paste counts as one into a
    // copy-only application. The assertion above guards the dereference.
    pasteService->copyOnlyApps = {*controller->previousApp()->bundleIdentifier};
    openWithShortcut();
    type(QStringLiteral("charlie"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copyOnly.empty(); }, deadlineMs));
    EXPECT_EQ(copyOnly, std::vector{PasteService::CopyOnlyReason::appPreference});
    EXPECT_EQ(clipboardText(), QStringLiteral("charlie clip text"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return HUD::shared().isShowing(); }, deadlineMs));
    EXPECT_EQ(HUD::shared().window()->message(), QStringLiteral("Copied"));
    EXPECT_FALSE(QTest::qWaitFor([&] { return !probe.text().isEmpty(); }, 500)) << "nothing typed";
}

// Snippets as the program wires them: the panel's rows and editor keys go to one controller.
class PanelSnippetX11Test : public PanelPasteX11Test {
protected:
    // The base class creates the controller, so its snippet hooks can be set only after that SetUp
    // has run.
    void SetUp() override {
        PanelPasteX11Test::SetUp();
        service = std::make_unique<SnippetService>(store);
        snippets = std::make_unique<SnippetController>(*service);
        controller->snippetRows = [this] { return snippets->snippetRows(); };
        controller->openSnippetEditor = [this](std::optional<Uuid> id, std::optional<std::string> body) {
            snippets->open(id, std::move(body));
        };
    }
    // The snippet controller and its editor window go first, while the service and store beneath
    // them still exist.
    void TearDown() override {
        snippets.reset();
        PanelPasteX11Test::TearDown();
    }
    // Asks both Qt and the X server. Keys from xdotool follow the server's idea of the active
    // window, which can lag behind Qt's. The window is null until an editor has been opened.
    bool editorActive() {
        SnippetEditorWindow* window = snippets->window();
        return window != nullptr && window->isVisible() && window->isActiveWindow() &&
               activeWindow() == window->winId();
    }
    // Does not wait, unlike type(): this text goes to the editor's fields, so the panel's query
    // would never match it.
    void typeText(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    std::unique_ptr<SnippetService> service;
    std::unique_ptr<SnippetController> snippets;
};

TEST_F(PanelSnippetX11Test, ANewSnippetSavedInTheEditorExpandsInThePanel) {
    snippets->open(std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorActive(); }, deadlineMs));
    SnippetEditor& editor = *snippets->window()->editor();
    typeText(QStringLiteral("Sign-off"));
    key(QStringLiteral("Tab"));
    typeText(QStringLiteral(";so"));
    key(QStringLiteral("Tab"));
    typeText(QStringLiteral("Regards in {year}"));
    // The body is typed last and keys arrive in order, so once it is complete the name and ";so"
    // have been entered as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.snippet().body == "Regards in {year}"; }, deadlineMs))
        << editor.snippet().body;
    EXPECT_EQ(editor.snippet().name, "Sign-off");
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));
    ASSERT_EQ(store->snippets().value().size(), 1u);

    ASSERT_TRUE(probe.showFocused());
    openWithShortcut();
    // Finds the snippet by its short text rather than its name. The {year} in the body is filled
    // in when it is pasted, so in 2031 the probe would receive "Regards in 2031".
    type(QStringLiteral(";so"));
    key(QStringLiteral("Return"));
    const QString expected = QStringLiteral("Regards in %1").arg(QDate::currentDate().year());
    ASSERT_TRUE(pastedIntoProbe(expected)) << probe.text().toStdString();
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelSnippetX11Test, CtrlSOnAClipOpensTheEditorOnItsTextAndReturnSavesIt) {
    openWithShortcut();
    type(QStringLiteral("charlie"));
    key(QStringLiteral("ctrl+s"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorActive(); }, deadlineMs));
    EXPECT_FALSE(controller->isVisible());
    SnippetEditor& editor = *snippets->window()->editor();
    EXPECT_EQ(snippets->window()->windowTitle(), QStringLiteral("New Snippet"));
    EXPECT_EQ(editor.nameField()->text(), QStringLiteral("charlie clip text"));
    EXPECT_EQ(editor.bodyField()->toPlainText(), QStringLiteral("charlie clip text"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));
    const auto saved = store->snippets().value();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().body, "charlie clip text");

    // Ctrl+E on the snippet's row in the Snippets scope edits that snippet.
    ASSERT_TRUE(probe.showFocused());
    openWithShortcut();
    model->setFilter(PanelFilter::snippets());
    // Ctrl+E acts on the selected snippet, so the key must wait until the changed scope has
    // selected one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->selectedSnippet().has_value(); }, deadlineMs));
    key(QStringLiteral("ctrl+e"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editorActive(); }, deadlineMs));
    EXPECT_EQ(snippets->window()->windowTitle(), QStringLiteral("Edit Snippet"));
    EXPECT_EQ(snippets->window()->editor()->snippet().id, saved.front().id);
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !snippets->window()->isVisible(); }, deadlineMs));
}

// The clipboard sees when another application reads what we wrote: the restore waits for it.
TEST_F(PanelPasteX11Test, ReadsOfOurWriteAreCountedOnlyForOtherReaders) {
    pasteService->paste({ClipItem{{{std::string(PasteboardTypes::string), Bytes{'o', 'u', 'r', 's'}}}}},
                        PasteboardWriter::Mode::original, std::nullopt, true);
    // The count is optional, so equality with 0 shows both that it is known and that nobody has
    // read the text yet.
    EXPECT_EQ(pasteboard.readsOfOwnWrite(), 0u);
    const auto items = pasteboard.items();
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(pasteboard.data(items.front(), PasteboardTypes::string));
    EXPECT_EQ(pasteboard.readsOfOwnWrite(), 0u) << "our own read";
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    // The answer needs our event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, deadlineMs));
    EXPECT_EQ(reader.readAllStandardOutput(), QByteArray("ours"));
    // At least one rather than exactly one, because a reader may ask more than once, for instance
    // for the offered types and then for the text. An unknown count becomes 0 and fails.
    EXPECT_GE(pasteboard.readsOfOwnWrite().value_or(0), 1u);
}

} // namespace
} // namespace orvel
