// The panel's hand-offs offscreen, over a real library, an in-memory clipboard and a key poster
// that records: commit (locked clips, separators, merged text, restore, copy-only), copy, open,
// drag, e-mail, generated text, and the panel's key table.
#include "PanelTestSupport.h"

#include "OrvelCore/Base/Url.h"
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelServices/Lock/LockServiceProvider.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelDrag.h"
#include "OrvelUI/Panel/PanelKey.h"
#include "OrvelUI/Shared/HUD.h"
#include "support/ScopedEnv.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include <QThread>
#include <QTest>

#include <atomic>
#include <fstream>

namespace orvel {
namespace {

using Keystroke = test::RecordingKeyPoster::Keystroke;

// Exercises the ways content leaves the panel: each test stores or ingests clips, opens the panel,
// calls one hand-off of PanelController and compares the clipboard, the recorded keystrokes, the
// toast and the copy-only reasons. A paste hides the panel and posts its keys on later turns of
// the event loop, so tests wait for keystrokes or clipboard text, and watch for a limited time
// where nothing may happen. Functions set on the controller stand in for the browser, the mail
// program, the QR dialog and the redactor. The key table at the end starts each row with a fresh
// panel and repairs the history after it.
RunningApplication editorApp() {
    RunningApplication application;
    application.window = 0x400001;
    application.processIdentifier = 4242;
    application.bundleIdentifier = "org.example.Editor";
    return application;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

AIResultState aiResult(std::string text, bool running) {
    AIResultState result;
    result.text = std::move(text);
    result.isRunning = running;
    return result;
}

// Expected strokes as key code and modifier mask; 0 means that no modifier is held.
const Keystroke commandV{KeyCodes::ansiV, KeyCodes::ctrlMask};
const Keystroke tabKey{KeyCodes::tab, 0};
const Keystroke left{KeyCodes::leftArrow, 0};

class PanelHandOffTest : public test::PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // A lock service whose owner check the test scripts, opening the library's locked clips.
        ownerCheck = std::make_shared<FakeOwnerCheck>();
        lockService = std::make_unique<LockService>(keychain, ownerCheck,
                                                    [] { return LockService::LockedClips::none; });
        provider = std::make_unique<LockServiceProvider>(*lockService);
        // The library gets a plain pointer, so `provider` stays in the fixture for as long as the
        // library may open locked clips.
        library->setLocker(provider.get());
        makeController();
        first = stored("first clip text", 1000);
        second = stored("second clip text", 2000);
        third = stored("third clip text", 3000);
        loaded();
        // Every opening takes this editor as the paste target, unless a test changes it.
        desktop.frontmost = editorApp();
        controller->onCopyOnly = [this](PasteService::CopyOnlyReason reason) { copyOnly.push_back(reason); };
        controller->didWritePasteboard = [this] { ++writes; };
    }
    void TearDown() override {
        // The controller's callbacks write to `copyOnly` and `writes` of this fixture, so it goes
        // before anything else is torn down.
        controller.reset();
        PanelTest::TearDown();
    }
    // Returns a copy of the header as it is now. A copy taken earlier keeps its old lock, pin and
    // last use, so call this again after a change.
    ClipHeader header(std::int64_t id) const {
        for (const ClipHeader& clip : library->headers()) {
            if (clip.id == id) {
                return clip;
            }
        }
        ADD_FAILURE() << "no clip " << id;
        return {};
    }
    void open() {
        controller->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isPresented(); }));
    }
    std::string clipboardText() { return pasteboard.string().value_or("<none>"); }
    // Waits for at least `count` strokes. Tests that care about the exact number compare the whole
    // list afterwards.
    bool waitForKeystrokes(std::size_t count) {
        return QTest::qWaitFor([&] { return keyPoster.keystrokes.size() >= count; });
    }
    void lock(std::int64_t id) {
        library->lock({id});
        // The lock is written in the background, so the header shows it only after this.
        settle();
        ASSERT_TRUE(header(id).isLocked);
    }
    // Calls the panel's key handler directly. True means that the panel consumed the key, false
    // that it is left to the search field.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        const QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        return controller->panelKeyDown(event);
    }

    std::shared_ptr<FakeOwnerCheck> ownerCheck;
    std::unique_ptr<LockServiceProvider> provider;
    std::vector<PasteService::CopyOnlyReason> copyOnly;
    int writes = 0;
    std::int64_t first = 0;
    std::int64_t second = 0;
    std::int64_t third = 0;
};

// ---- Commit ----

TEST_F(PanelHandOffTest, CommitClosesThePanelFirstThenPastesOneClipAndMarksItUsed) {
    open();
    // Read before the commit, as header() later returns the updated time.
    const double usedBefore = header(first).lastUsedAt.unixSeconds();
    controller->commit({header(first)}, false, std::nullopt, std::nullopt);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_TRUE(keyPoster.keystrokes.empty()) << "no keystroke before the panel is gone";
    ASSERT_TRUE(waitForKeystrokes(1));
    EXPECT_EQ(keyPoster.keystrokes, std::vector<Keystroke>{commandV});
    EXPECT_EQ(clipboardText(), "first clip text");
    // One clip means one write, and the controller reports it so that the write can be told from a
    // copy the user makes elsewhere.
    EXPECT_EQ(writes, 1);
    settle();
    EXPECT_GT(header(first).lastUsedAt.unixSeconds(), usedBefore);
    EXPECT_EQ(library->headers().front().id, first) << "a used clip moves to the top";
    EXPECT_TRUE(copyOnly.empty());
}

TEST_F(PanelHandOffTest, SeveralTextClipsMergeOrPasteInSequenceAsTheSeparatorSettingSays) {
    struct Case {
        StackSeparator setting;
        std::optional<PasteService::SeparatorKey> given;
        std::vector<Keystroke> keys;
        std::string clipboard; // after the paste
    };
    // None, comma and newline are text: the three clips become one string and one Ctrl+V. Tab and
    // Return are keys: each clip is written and pasted on its own with the key between, so three
    // clips take five strokes and the last one stays on the clipboard. A separator given to
    // commit() wins over the setting.
    const Case cases[] = {
        {StackSeparator::none, std::nullopt, {commandV}, "first clip textsecond clip textthird clip text"},
        {StackSeparator::comma, std::nullopt, {commandV}, "first clip text, second clip text, third clip text"},
        {StackSeparator::newline, std::nullopt, {commandV}, "first clip text\nsecond clip text\nthird clip text"},
        {StackSeparator::tab, std::nullopt, {commandV, tabKey, commandV, tabKey, commandV}, "third clip text"},
        {StackSeparator::returnKey, std::nullopt,
         {commandV, {KeyCodes::returnKey, 0}, commandV, {KeyCodes::returnKey, 0}, commandV}, "third clip text"},
        // Super+Return gives the Tab key whatever the setting.
        {StackSeparator::comma, PasteService::SeparatorKey::tab, {commandV, tabKey, commandV, tabKey, commandV},
         "third clip text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.setting)) + (c.given ? " given tab" : ""));
        preferences->setStackSeparator(c.setting);
        // Emptied in each round, so the count waited for below is this row's own.
        keyPoster.keystrokes.clear();
        open();
        controller->commit({header(first), header(second), header(third)}, false, c.given, std::nullopt);
        ASSERT_TRUE(waitForKeystrokes(c.keys.size()));
        // The exact list is compared only after the final text has arrived, so an extra stroke
        // posted up to then fails the row.
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == c.clipboard; })) << clipboardText();
        EXPECT_EQ(keyPoster.keystrokes, c.keys);
    }
}

TEST_F(PanelHandOffTest, ATextAndAnImagePasteAsASequenceWithoutSeparatorKey) {
    library->ingest(test::pngDraft(Date{4000}));
    settle();
    // Its date, 4000, is later than those of the fixture's three clips, so the image is the first
    // header.
    const ClipHeader image = library->headers().front();
    ASSERT_EQ(image.kind, ClipKind::image);
    open();
    controller->commit({header(first), image}, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitForKeystrokes(2));
    // An image cannot be joined into a text, so each clip gets its own Ctrl+V, and no key is typed
    // between them.
    EXPECT_EQ(keyPoster.keystrokes, (std::vector<Keystroke>{commandV, commandV}));
    EXPECT_EQ(pasteboard.types().front(), PasteboardTypes::png) << "the last clip stays on the clipboard";
}

TEST_F(PanelHandOffTest, ALockedClipAsksOnceWithTheReasonAndPastesAfterTheUnlock) {
    lock(second);
    open();
    // Returns while the question is still open. Until the answer comes, holdOpen keeps the panel
    // up although the prompt takes the keyboard.
    controller->commit({header(first), header(second)}, false, std::nullopt, std::nullopt);
    EXPECT_TRUE(controller->holdOpen) << "the password prompt must not close the panel";
    EXPECT_TRUE(controller->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText().find("second clip text") != std::string::npos; }))
        << clipboardText();
    // Two clips with one of them locked lead to one question, not one for each clip.
    EXPECT_EQ(ownerCheck->reasons(), std::vector<std::string>{"paste a locked item"});
    EXPECT_FALSE(controller->holdOpen);
    EXPECT_EQ(clipboardText(), "first clip text\nsecond clip text");

    // The window is open now: no second question.
    controller->commit({header(second)}, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "second clip text"; }));
    EXPECT_EQ(ownerCheck->callCount(), 1u);
}

TEST_F(PanelHandOffTest, ARefusedUnlockPastesNothingAndGivesThePanelBack) {
    lock(first);
    // Scripts the answer to the next owner check, so the commit below is refused.
    ownerCheck->enqueue({OwnerCheck::Outcome::cancelled, "cancelled"});
    // Known content, so that any write by the refused paste would show.
    pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("untouched")}}});
    open();
    controller->commit({header(first)}, false, std::nullopt, std::nullopt);
    // holdOpen falls when the answer has been dealt with, so the checks below do not run too
    // early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->holdOpen; }));
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(clipboardText(), "untouched");
    EXPECT_TRUE(keyPoster.keystrokes.empty());

    controller->copy(header(first), true); // copying asks with its own reason
    // The refusal opened no unlocked window, so the copy has to ask again: the second call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->callCount() == 2; }));
    EXPECT_EQ(ownerCheck->reasons().back(), "copy a locked item");
}

TEST_F(PanelHandOffTest, MissingDataShowsTheToastAndKeepsThePanelOpen) {
    // Removes the stored contents while the headers stay listed, so commit() finds a clip with
    // nothing to paste.
    sql("DELETE FROM clip_rep");
    open();
    controller->commit({header(first)}, false, std::nullopt, std::nullopt);
    // No wait is needed: the missing data is found within the call, before the panel would be
    // hidden.
    ASSERT_TRUE(model->toast().has_value());
    EXPECT_EQ(model->toast()->message, "This item\u2019s data is missing");
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PanelHandOffTest, RestoreBringsThePreviousClipboardBackOnlyAfterAPaste) {
    preferences->setRestorePreviousClipboard(true);
    pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("previous")}}});
    open();
    controller->commit({header(first)}, false, std::nullopt, std::nullopt);
    // Seen in order: first the clip for the paste, then the old content. Waiting only for
    // "previous" could succeed before the paste had written anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "first clip text"; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "previous"; }));
    EXPECT_EQ(writes, 2) << "the restore's write is acknowledged too";

    // A copy-only target keeps the clip on the clipboard: nothing is restored.
    pasteService->copyOnlyApps = {"org.example.Editor"};
    open();
    // The target's identifier is on the copy-only list, so no Ctrl+V is typed. The user still has
    // to paste by hand, and a restore would take the clip away first.
    controller->commit({header(second)}, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copyOnly.empty(); }));
    EXPECT_EQ(copyOnly, std::vector{PasteService::CopyOnlyReason::appPreference});
    // Watches for 1.2 seconds; a false result means that the clip was there the whole time.
    EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() != "second clip text"; }, 1200));
}

TEST_F(PanelHandOffTest, WithoutAQuietReadNoSnapshotIsTakenAndNothingRestored) {
    preferences->setRestorePreviousClipboard(true);
    // Reading the clipboard could now raise a question to the user, so the controller must do
    // without the snapshot that a restore needs.
    model->setPasteboardAccess(PasteboardAccess::askEachTime);
    for (const bool generated : {false, true}) {
        SCOPED_TRACE(generated ? "generated text" : "a clip");
        pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("previous")}}});
        keyPoster.keystrokes.clear();
        // Counted after the test's own write and before the opening, so a read made while the
        // panel opens is caught too.
        const std::size_t reads = pasteboard.dataRequests();
        open();
        if (generated) {
            controller->pasteText("generated", 0);
        } else {
            controller->commit({header(first)}, false, std::nullopt, std::nullopt);
        }
        EXPECT_EQ(pasteboard.dataRequests(), reads) << "the clipboard was read";
        ASSERT_TRUE(waitForKeystrokes(1));
        // Without a snapshot there is nothing to bring back, so the pasted text stays although
        // restoring is switched on.
        EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() == "previous"; }, 1200));
    }
}

// ---- Copy, open, drag, e-mail ----

TEST_F(PanelHandOffTest, AFailedOrCancelledAIRunIsNeitherPastedNorCopied) {
    pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("untouched")}}});
    for (const char* error : {"The provider stopped answering.", "Cancelled"}) {
        AIResultState failed;
        failed.text = "half a sent";
        // Some text has arrived in both rounds, so it is the error, not an empty result, that has
        // to stop the paste and the copy.
        failed.error = error;
        model->setAIResult(failed);
        controller->aiPaste();
        controller->aiCopy();
        // One watch covers both calls: neither may write to the clipboard.
        EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() != "untouched"; }, 1200)) << error;
    }
}

TEST_F(PanelHandOffTest, CopyWithToastStaysOpenAndWithoutClosesAndReportsRequested) {
    open();
    // The second argument decides: with true the panel stays and a toast tells the user, with
    // false it closes and the copy is reported through onCopyOnly as requested.
    controller->copy(header(second), true);
    EXPECT_EQ(clipboardText(), "second clip text");
    ASSERT_TRUE(model->toast().has_value());
    EXPECT_EQ(model->toast()->message, "Copied");
    EXPECT_EQ(model->toast()->actionTitle, "Paste anywhere with Ctrl+V");
    EXPECT_TRUE(controller->isVisible());
    EXPECT_TRUE(copyOnly.empty());

    // Without a later time both copies would share one last use, and the order checked at the end
    // would not be decided by it.
    clock.advance(1);
    controller->copy(header(third), false);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(copyOnly, std::vector{PasteService::CopyOnlyReason::requested});
    EXPECT_TRUE(keyPoster.keystrokes.empty());
    settle();
    EXPECT_EQ(library->headers().front().id, third);
}

TEST_F(PanelHandOffTest, OpenFollowsLinksMailAndWebSourcesButNoOtherScheme) {
    std::vector<QUrl> opened;
    // Takes the place of the desktop's opener; returning true tells the controller that the link
    // was opened.
    controller->openURL = [&](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    struct Case {
        const char* text;
        const char* sourceURL; // nullptr: none
        std::optional<QString> expected;
    };
    // The clip's own text is tried as a link or a mail address. Plain words fall back to the page
    // they were copied from, but only for a web address: a file, script or program scheme from a
    // source must not be started.
    const Case cases[] = {
        {"https://example.com/docs", nullptr, QStringLiteral("https://example.com/docs")},
        {"someone@example.com", nullptr, QStringLiteral("mailto:someone@example.com")},
        {"plain words", "https://example.org/page", QStringLiteral("https://example.org/page")},
        {"plain words", "file:///etc/passwd", std::nullopt},
        {"plain words", "javascript:alert(1)", std::nullopt},
        {"plain words", "steam://run/10", std::nullopt},
        {"plain words", nullptr, std::nullopt},
    };
    // Each clip is dated ten seconds after the one before, so the newest header is the clip of the
    // current row.
    double at = 10'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + (c.sourceURL ? c.sourceURL : "-"));
        ClipSource source;
        if (c.sourceURL) {
            // parse() may fail, so the table's source addresses have to be ones it accepts.
            source.url = *Url::parse(c.sourceURL);
        }
        library->ingest(test::draftOf(c.text, Date{at += 10}, source));
        settle();
        opened.clear();
        open();
        model->setSelectedID(library->headers().front().id);
        controller->open();
        if (c.expected) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened.front().toString(), *c.expected);
            // The panel closes only when something was opened.
            EXPECT_FALSE(controller->isVisible());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(controller->isVisible()) << "nothing opened: the panel stays";
        }
    }
}

TEST_F(PanelHandOffTest, DragOffersEachTypeOnceWithoutMarkersHintsOrPrivateTypes) {
    ClipDraft draft = test::draftOf("dragged text", Date{5000});
    // A reference into the draft: the types added here belong to the same item as its text, so the
    // drag has to filter within one item.
    auto& item = draft.items.front().representations;
    item.push_back({std::string(PasteboardTypes::html), bytesOf("<b>dragged</b>")});
    item.push_back({std::string(PasteboardTypes::orvelMarker), {}});
    item.push_back({std::string(PasteboardTypes::kdePasswordManagerHint), bytesOf("secret")});
    item.push_back({"dyn.ah62d4rv4gu8y", bytesOf("x")});
    library->ingest(draft);
    settle();
    const ClipHeader clip = library->headers().front();
    const std::unique_ptr<QMimeData> data = controller->dragProvider(clip);
    // The clip's id travels with the drag besides its contents, so a drop inside the panel can
    // tell which clip it is.
    EXPECT_EQ(panelDragClipID(*data), clip.id);
    EXPECT_EQ(data->text(), QStringLiteral("dragged text"));
    EXPECT_EQ(data->data(QStringLiteral("text/html")), QByteArray("<b>dragged</b>"));
    for (const QString& format : data->formats()) {
        EXPECT_FALSE(format.contains(QStringLiteral("passwordManagerHint"))) << format.toStdString();
        EXPECT_FALSE(format.contains(QStringLiteral("tavra.internal"))) << format.toStdString();
        EXPECT_FALSE(format.startsWith(QStringLiteral("dyn."))) << format.toStdString();
    }

    lock(clip.id);
    // The header is fetched again, because `clip` is a copy from before the lock and still reads
    // as unlocked.
    const std::unique_ptr<QMimeData> locked = controller->dragProvider(header(clip.id));
    EXPECT_FALSE(locked->hasText()) << "nothing of a locked clip travels";
}

TEST_F(PanelHandOffTest, SendByEmailStartsTheComposerWithArgumentsNeverAShellLine) {
    std::vector<QStringList> started;
    controller->startEmail = [&](const QStringList& arguments) {
        started.push_back(arguments);
        return true;
    };
    // Full of characters that a shell would act on. The whole text has to arrive unchanged as one
    // argument after --body.
    library->ingest(test::draftOf("body; rm -rf ~ $(reboot)", Date{6000}));
    settle();
    open();
    controller->share(library->headers().front());
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--body"),
                                            QStringLiteral("body; rm -rf ~ $(reboot)")}));
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelHandOffTest, SendByEmailWithoutAMailProgramSaysSo) {
    library->ingest(test::draftOf("a note to send", Date{6000}));
    settle();
    // The message window is shared by the whole process, so both its visibility and its text are
    // compared.
    const auto told = [] {
        return HUD::shared().isShowing() &&
               HUD::shared().window()->message() == QString::fromUtf8(PanelController::noMailProgramMessage);
    };

    // xdg-email itself missing, and xdg-email finding no composer (its status 3).
    for (const char* script : {static_cast<const char*>(nullptr), "#!/bin/sh\nexit 3\n"}) {
        // A new folder for each round. In the first it stays empty, so looking up xdg-email on the
        // path finds nothing.
        test::TempFolder bin;
        if (script) {
            std::ofstream(bin / "xdg-email") << script;
            // Without the execute permission the script could not be started, and the round would
            // test a missing program again.
            std::filesystem::permissions(bin / "xdg-email", std::filesystem::perms::owner_all);
        }
        // The path holds only this folder until the round ends. The script still runs, as it names
        // /bin/sh in full and uses nothing but the shell's own exit.
        test::ScopedEnv path("PATH", bin.path().string());
        // Replaces whatever is on show with a very short message and waits until it is gone.
        // Otherwise the first round's text could still be up and satisfy the second.
        HUD::shared().show(QStringLiteral("earlier"), "envelope", 0.01);
        ASSERT_TRUE(QTest::qWaitFor([] { return !HUD::shared().isShowing(); }));
        open();
        controller->share(library->headers().front());
        EXPECT_FALSE(controller->isVisible());
        // The panel is closed at once, but the mail program's failure is known only later, so the
        // message has to be waited for.
        EXPECT_TRUE(QTest::qWaitFor(told)) << (script ? "no composer" : "no xdg-email");
    }
}

// ---- Generated text ----

TEST_F(PanelHandOffTest, TheCaretMoveCountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::int64_t> cursor; // UTF-16 offset
        int moves;
    };
    // The cursor counts UTF-16 units, the moves count what one press of Left passes. After offset
    // 5 of "Dear ,\nBest regards" come a comma, a line break and twelve characters: 14. A thumb
    // with its skin tone, a flag, or a letter with two marks is one move. No cursor, or an offset
    // within the last character, gives 0.
    const Case cases[] = {
        {"no cursor", "Hello", std::nullopt, 0},
        {"ascii", "Dear ,\nBest regards", 5, 14},
        {"emoji after the cursor", "a\U0001F44D\U0001F3FDb", 1, 2},
        {"flag", "x\U0001F1E9\U0001F1EA", 1, 1},
        {"combining mark", "e\u0301\u0301z", 0, 2},
        {"at the end", "abc", 3, 0},
        {"inside a surrogate pair", "\U0001F600", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelController::caretMovesAfter(c.text, c.cursor), c.moves) << c.name;
    }
}

TEST_F(PanelHandOffTest, ASnippetPastesWithoutThePlaceholderThenMovesTheCaretAndRestores) {
    preferences->setRestorePreviousClipboard(true);
    pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("previous")}}});
    open();
    // The placeholder is cut out and its place remembered. After it come the waving hand, a space
    // and five letters, so seven presses of Left follow the Ctrl+V: eight strokes.
    controller->pasteSnippet(SnippetRow{Uuid(), "sig", "Hi {cursor}\U0001F44B there", std::nullopt});
    EXPECT_FALSE(controller->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "Hi \U0001F44B there"; })) << clipboardText();
    ASSERT_TRUE(waitForKeystrokes(8));
    const std::vector<Keystroke> expected{commandV, left, left, left, left, left, left, left};
    EXPECT_EQ(keyPoster.keystrokes, expected);
    // The old clipboard returns after the paste, though the caret had to be moved as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboardText() == "previous"; }));
}

TEST_F(PanelHandOffTest, GeneratedTextInACopyOnlyTargetStaysOnTheClipboardWithoutCaretMove) {
    // Without this trust no key can be typed into another application, so the paste turns into a
    // copy with its own reason.
    keyPoster.trusted = false;
    preferences->setRestorePreviousClipboard(true);
    pasteboard.write({{{std::string(PasteboardTypes::string), bytesOf("previous")}}});
    open();
    // In "generated" the offset 5 would mean four presses of Left. None may be sent, because
    // nothing was pasted for the caret to move in.
    controller->pasteText("generated", 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copyOnly.empty(); }));
    EXPECT_EQ(copyOnly, std::vector{PasteService::CopyOnlyReason::needsAccessibility});
    EXPECT_FALSE(QTest::qWaitFor([&] { return clipboardText() != "generated" || !keyPoster.keystrokes.empty(); }, 1200));
}

TEST_F(PanelHandOffTest, MarkdownLinksEscapeTheirLabel) {
    const Url url = *Url::parse("https://example.com/a_(b)");
    struct Case {
        std::optional<std::string> title;
        std::string expected;
    };
    // Square brackets and backslashes in the label get a backslash, since they would end or change
    // the label; the address keeps its round brackets as they are. A missing title and an empty
    // one both fall back to the host.
    const Case cases[] = {
        {"Docs", "[Docs](https://example.com/a_(b))"},
        {"[beta] notes \\ more", "[\\[beta\\] notes \\\\ more](https://example.com/a_(b))"},
        {std::nullopt, "[example.com](https://example.com/a_(b))"},
        {"", "[example.com](https://example.com/a_(b))"},
    };
    for (const Case& c : cases) {
        // A copy, so the titles tried here never reach the library.
        ClipHeader clip = header(first);
        if (c.title) {
            clip.metadata.linkTitle = *c.title;
        }
        EXPECT_EQ(PanelController::markdownLink(clip, url), c.expected);
    }
    open();
    ClipHeader clip = header(first);
    clip.metadata.linkTitle = std::string("Docs");
    controller->copyMarkdownLink(clip, url);
    EXPECT_EQ(clipboardText(), "[Docs](https://example.com/a_(b))");
    EXPECT_EQ(model->toast()->message, "Copied Markdown link");
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PanelHandOffTest, RedactionRunsOffTheMainThreadAndStoresANewClip) {
    library->ingest(test::pngDraft(Date{7000}));
    settle();
    const ClipHeader image = library->headers().front();
    // The redaction reads the picture from a file, so the clip needs an asset on disk.
    ASSERT_TRUE(image.previewAsset.has_value());
    // Starts as true, so the check fails if the redactor never ran. It is atomic because the
    // worker thread writes it and the test reads it.
    std::atomic<bool> onMainThread{true};
    // The number of boxes to report; none stands for a picture with nothing to redact. It changes
    // only after the toast of the run before, when no worker reads it any more.
    std::optional<std::int64_t> boxes = 3;
    controller->redactImage = [&](const Url& file) -> std::optional<Redactor::Result> {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_TRUE(file.isFileUrl());
        if (!boxes) {
            return std::nullopt;
        }
        // Returns a picture made with a different second argument from the original, as the result
        // is to be stored as a clip of its own.
        return Redactor::Result{test::pngDraft(Date{0}, 9).items.front().representations.front().data, *boxes, 4, 3};
    };
    open();
    const std::size_t before = library->headers().size();
    controller->redact(image);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast().has_value(); }));
    EXPECT_FALSE(onMainThread);
    EXPECT_EQ(model->toast()->message, "Redacted 3 items into a new item");
    settle();
    // The original stays in the history and the redacted picture is added next to it.
    EXPECT_EQ(library->headers().size(), before + 1);
    EXPECT_EQ(library->headers().front().source.appName, "Tavra");

    boxes = 1;
    controller->redact(image);
    // Compares the text, not just the presence of a toast, because the one from the run before may
    // still be up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast()->message == "Redacted 1 item into a new item"; }));
    boxes.reset();
    controller->redact(image);
    // A redactor that finds nothing gives no result, so the user gets an answer but no new clip is
    // announced.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->toast()->message == "Nothing sensitive found"; }));
}

TEST_F(PanelHandOffTest, QRCodeEncodesTheTextAndShowsItsFirst120Characters) {
    // Longer than the 120 characters shown, so the text encoded and the text displayed can be told
    // apart.
    const std::string longText(500, 'q');
    library->ingest(test::draftOf(longText, Date{8000}));
    settle();
    QString encoded;
    QString shown;
    controller->qrCodeImage = [&](const QString& text, double side) -> std::optional<QImage> {
        encoded = text;
        EXPECT_EQ(side, 260);
        return QImage(10, 10, QImage::Format_RGB32);
    };
    // Takes the place of the dialog, which would wait for a user, and keeps the line shown under
    // the code.
    controller->runQRAlert = [&](const QString& message, const QString& detail, const QImage&) {
        EXPECT_EQ(message, QStringLiteral("Scan to open on your phone"));
        shown = detail;
    };
    open();
    controller->showQRCode(library->headers().front());
    // The code carries all 500 characters; only the line shown with it is shortened.
    EXPECT_EQ(encoded.size(), 500);
    EXPECT_EQ(shown, QString(120, QLatin1Char('q')));
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PanelHandOffTest, RecognizedTextCountsItsNonEmptyLines) {
    library->ingest(test::pngDraft(Date{9000}));
    settle();
    const ClipHeader image = library->headers().front();
    // Written after `image` was copied, so the controller has to look the text up and cannot take
    // it from that header.
    ASSERT_TRUE(store->setRecognizedText(image.id, "first line\n\nsecond line"));
    open();
    controller->copyRecognizedText(image);
    EXPECT_EQ(clipboardText(), "first line\n\nsecond line");
    ASSERT_TRUE(model->toast().has_value());
    // The text has three lines, one of them empty. All of it is copied, but only the two with text
    // are counted.
    EXPECT_EQ(model->toast()->message, "Copied 2 lines of text");
}

// ---- The key table ----

TEST_F(PanelHandOffTest, KeyEventsReadAsKeyCodesModifiersAndUnshiftedCharacters) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::uint16_t> code;
        std::uint32_t mask;
        std::string chars;
        std::string text;
    };
    // Qt reports the shifted symbol, so Ctrl+Shift+1 arrives as an exclamation mark and has to be
    // read back as "1" with code 18. Backtab becomes Tab with Shift. The keypad modifier is left
    // out of the mask, as it tells only where the key is. A key without a code, here F13, gives an
    // empty text.
    const Case cases[] = {
        {Qt::Key_Return, Qt::ControlModifier, KeyCodes::returnKey, KeyCodes::ctrlMask, "", "Ctrl+\u21a9"},
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 18, KeyCodes::ctrlMask | KeyCodes::shiftMask, "1",
         "Ctrl+Shift+1"},
        {Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier, 35, KeyCodes::ctrlMask | KeyCodes::shiftMask, "p",
         "Ctrl+Shift+P"},
        {Qt::Key_Backtab, Qt::ShiftModifier, KeyCodes::tab, KeyCodes::shiftMask, "", "Shift+Tab"},
        {Qt::Key_Return, Qt::MetaModifier, KeyCodes::returnKey, KeyCodes::superMask, "", "Super+\u21a9"},
        {Qt::Key_Enter, Qt::KeypadModifier | Qt::AltModifier, KeyCodes::keypadEnter, KeyCodes::altMask, "",
         "Alt+Enter"},
        {Qt::Key_Slash, Qt::ControlModifier, 44, KeyCodes::ctrlMask, "/", "Ctrl+/"},
        {Qt::Key_F13, Qt::NoModifier, std::nullopt, 0, "", ""},
    };
    for (const Case& c : cases) {
        const PanelKey key = PanelKey::from(QKeyEvent(QEvent::KeyPress, c.key, c.modifiers));
        EXPECT_EQ(key.keyCode, c.code) << c.text;
        EXPECT_EQ(key.modifiers, c.mask) << c.text;
        EXPECT_EQ(key.chars, c.chars) << c.text;
        EXPECT_EQ(key.text(), c.text);
    }
}

TEST_F(PanelHandOffTest, TheKeyTable) {
    // These records and the count of cancels are not emptied between rows. A check for exactly one
    // entry holds only while a single row of the table reaches that hook.
    std::vector<std::vector<ClipHeader>> stacks;
    std::vector<std::optional<std::string>> settings;
    int aiCancels = 0;
    controller->onStartStack = [&](const std::vector<ClipHeader>& clips) { stacks.push_back(clips); };
    controller->openSettings = [&](std::optional<std::string> pane) { settings.push_back(pane); };
    controller->aiTask = [&] { ++aiCancels; };
    // The abbreviation equals a word of the third clip, so with the query "third" Return and
    // Shift+Return have two things to choose from: the snippet and the clip.
    model->setSnippetRows({SnippetRow{Uuid(), "Sig", "Kind regards", std::string("third")}});
    const auto S = Qt::ShiftModifier;
    const auto C = Qt::ControlModifier;
    const auto A = Qt::AltModifier;
    const auto M = Qt::MetaModifier;
    const auto N = Qt::NoModifier;
    // The rows as listed when the key is pressed, most recent first.
    std::vector<ClipHeader> shown;
    // Looks the row up when the check runs, so `shown` has to be filled in that round. The clips
    // are short texts whose title is the whole text.
    const auto text = [&](std::size_t row) { return shown.at(row).title; };
    // Waits for the keystroke as well as the text, because a mere copy would put the same text on
    // the clipboard.
    const auto pasted = [&](const std::string& text) {
        return waitForKeystrokes(1) && QTest::qWaitFor([&] { return clipboardText() == text; });
    };
    // An empty `before` or `effect` is skipped. Rows without an effect check only whether the key
    // was consumed, which decides if the search field gets to see it.
    struct Case {
        const char* name;
        std::function<void()> before; // after opening with nothing selected but the top row
        int key;
        Qt::KeyboardModifiers modifiers;
        bool consumed;
        std::function<bool()> effect;
    };
    const std::vector<Case> cases = {
        // Return and Enter
        {"Return pastes the selection", {}, Qt::Key_Return, N, true, [&] { return pasted(text(0)); }},
        {"keypad Enter too", {}, Qt::Key_Enter, Qt::KeypadModifier, true, [&] { return pasted(text(0)); }},
        {"Return on a snippet's abbreviation pastes it", [&] { model->setQuery("third"); }, Qt::Key_Return, N, true,
         [&] { return pasted("Kind regards"); }},
        {"Shift+Return there pastes the clip as plain text", [&] { model->setQuery("third"); }, Qt::Key_Return, S,
         true, [&] { return pasted("third clip text"); }},
        {"Return without a selection does nothing", [&] { model->setSelectedID(std::nullopt); }, Qt::Key_Return, N,
         true, [&] { return !QTest::qWaitFor([&] { return !keyPoster.keystrokes.empty(); }, 200); }},
        {"Ctrl+Return starts a stack", [&] { model->setSelectedIDs({first, second}); }, Qt::Key_Return, C, true,
         [&] { return stacks.size() == 1 && stacks.back().size() == 2; }},
        {"Alt+Return copies the first of three", [&] { model->setSelectedIDs({first, second, third}); },
         Qt::Key_Return, A, true,
         [&] {
             // Checked without a wait: a copy writes and hides the panel within the call. Of the
             // three selected clips the top row is taken, whatever the order of the ids.
             return copyOnly == std::vector{PasteService::CopyOnlyReason::requested} &&
                    clipboardText() == text(0) && !controller->isVisible();
         }},
        {"Super+Return pastes with Tab between", [&] { model->setSelectedIDs({first, third}); }, Qt::Key_Return, M,
         true,
         [&] {
             // The order of the strokes counts: the Tab goes between the two pastes and not after
             // the last.
             return waitForKeystrokes(3) && keyPoster.keystrokes == std::vector<Keystroke>{commandV, tabKey, commandV};
         }},
        {"Ctrl+Shift+Return pastes plain", {}, Qt::Key_Return, C | S, true, [&] { return pasted(text(0)); }},
        // Tab, Space, Backspace
        {"Tab cycles forward", {}, Qt::Key_Tab, N, true, [&] { return !(model->filter() == PanelFilter::all()); }},
        {"Shift+Tab cycles back", {}, Qt::Key_Backtab, S, true,
         [&] { return !(model->filter() == PanelFilter::all()); }},
        {"Shift+Space with an empty query toggles the preview", {}, Qt::Key_Space, S, true, {}},
        {"Shift+Space in a query is typed", [&] { model->setQuery("x"); }, Qt::Key_Space, S, false, {}},
        {"Space is typed", {}, Qt::Key_Space, N, false, {}},
        {"Backspace with an empty query deletes", {}, Qt::Key_Backspace, N, true,
         [&] { return QTest::qWaitFor([&] { return library->headers().size() == 2; }); }},
        {"Backspace in a query is typed", [&] { model->setQuery("clip"); }, Qt::Key_Backspace, N, false,
         [&] { return library->headers().size() == 3; }},
        {"Ctrl+Backspace deletes even in a query", [&] { model->setQuery("clip"); }, Qt::Key_Backspace, C, true,
         [&] { return QTest::qWaitFor([&] { return library->headers().size() == 2; }); }},
        {"Alt+Backspace is the field's", {}, Qt::Key_Backspace, A, false, {}},
        // Escape chain
        {"Escape clears a multi-selection first", [&] { model->setQuery("c"); model->setSelectedIDs({first, second}); },
         Qt::Key_Escape, N, true, [&] { return model->selectedIDs().empty() && model->query() == "c"; }},
        {"then the query", [&] { model->setQuery("c"); }, Qt::Key_Escape, N, true,
         [&] { return model->query().empty() && controller->isVisible(); }},
        {"then closes", {}, Qt::Key_Escape, N, true,
         [&] { return QTest::qWaitFor([&] { return !controller->isVisible(); }); }},
        // Movement
        {"Down moves", {}, Qt::Key_Down, N, true, [&] { return model->selectedID() == shown[1].id; }},
        {"Shift+Down extends", {}, Qt::Key_Down, S, true, [&] { return model->selectedIDs().size() == 2; }},
        {"Ctrl+Down goes to the last", {}, Qt::Key_Down, C, true, [&] { return model->selectedID() == shown[2].id; }},
        {"Page Down moves eight at most to the end", {}, Qt::Key_PageDown, N, true,
         [&] { return model->selectedID() == shown[2].id; }},
        {"Left at the caret's start switches scope", [&] { model->setQuery("ab"); controller->searchField()->setCursorPosition(0); },
         Qt::Key_Left, N, true, [&] { return !(model->filter() == PanelFilter::all()); }},
        {"Left inside the text moves the caret", [&] { model->setQuery("ab"); controller->searchField()->setCursorPosition(1); },
         Qt::Key_Left, N, false, [&] { return model->filter() == PanelFilter::all(); }},
        {"Shift+Left extends the field's selection", {}, Qt::Key_Left, S, false, {}},
        {"Ctrl+Right always switches", [&] { model->setQuery("ab"); controller->searchField()->setCursorPosition(0); },
         Qt::Key_Right, C, true, [&] { return !(model->filter() == PanelFilter::all()); }},
        // Ctrl commands
        {"Ctrl+2 pastes the second", {}, Qt::Key_2, C, true, [&] { return pasted(text(1)); }},
        {"Ctrl+Shift+3 pastes the third as plain text", {}, Qt::Key_NumberSign, C | S, true,
         [&] { return pasted(text(2)); }},
        {"Ctrl+9 without a ninth clip is swallowed", {}, Qt::Key_9, C, true,
         [&] { return !QTest::qWaitFor([&] { return !keyPoster.keystrokes.empty(); }, 200); }},
        {"Ctrl+0 is not a command", {}, Qt::Key_0, C, false, {}},
        {"Ctrl+P pins", {}, Qt::Key_P, C, true, [&] { return QTest::qWaitFor([&] { return header(shown[0].id).isPinned; }); }},
        {"Ctrl+Z in a query is the field's undo", [&] { model->setQuery("x"); }, Qt::Key_Z, C, false, {}},
        {"Ctrl+Z with nothing trashed is the field's", {}, Qt::Key_Z, C, false, {}},
        {"Ctrl+A selects the field's text", {}, Qt::Key_A, C, false, {}},
        {"Ctrl+Shift+A selects every row", {}, Qt::Key_A, C | S, true,
         [&] { return model->selectedIDs().size() == 3; }},
        {"Ctrl+Y toggles the preview", {}, Qt::Key_Y, C, true, {}},
        {"Ctrl+/ shows the cheat sheet", {}, Qt::Key_Slash, C, true,
         [&] { return model->overlay() == Overlay::cheatSheet; }},
        {"Ctrl+W closes", {}, Qt::Key_W, C, true, [&] { return QTest::qWaitFor([&] { return !controller->isVisible(); }); }},
        {"Ctrl+, opens the settings", {}, Qt::Key_Comma, C, true,
         [&] { return settings.size() == 1 && !controller->isVisible(); }},
        {"Ctrl+C copies the selected clip", {}, Qt::Key_C, C, true,
         [&] { return clipboardText() == text(0) && model->toast() && model->toast()->message == "Copied"; }},
        {"Ctrl+C with text selected in the field is the field's",
         [&] { model->setQuery("abc"); controller->searchField()->setText("abc"); controller->searchField()->selectAll(); },
         Qt::Key_C, C, false, [&] { return clipboardText() == "<none>"; }},
        {"Ctrl+O with a plain clip opens nothing", {}, Qt::Key_O, C, true, [&] { return controller->isVisible(); }},
        {"a plain letter is typed", {}, Qt::Key_Q, N, false, {}},
        {"Super+Q is not a command", {}, Qt::Key_Q, M, false, {}},
        // Overlays
        {"the cheat sheet swallows Ctrl+W", [&] { model->setOverlay(Overlay::cheatSheet); }, Qt::Key_W, C, true,
         [&] { return controller->isVisible() && model->overlay() == Overlay::cheatSheet; }},
        {"Escape closes the cheat sheet", [&] { model->setOverlay(Overlay::cheatSheet); }, Qt::Key_Escape, N, true,
         [&] { return controller->isVisible() && model->overlay() == Overlay::none; }},
        {"Escape in a running AI result cancels it",
         [&] {
             model->setAIResult(aiResult("", true));
             model->setOverlay(Overlay::aiResult);
         },
         Qt::Key_Escape, N, true, [&] { return aiCancels == 1 && model->overlay() == Overlay::none; }},
        {"Return in a running AI result does nothing",
         [&] {
             // Half an answer is already there, so the running flag has to hold Return back, not
             // an empty text.
             model->setAIResult(aiResult("partial", true));
             model->setOverlay(Overlay::aiResult);
         },
         Qt::Key_Return, N, true, [&] { return controller->isVisible(); }},
        {"Return in a finished AI result pastes it",
         [&] {
             model->setAIResult(aiResult("answer", false));
             model->setOverlay(Overlay::aiResult);
         },
         Qt::Key_Return, N, true, [&] { return pasted("answer"); }},
        {"a letter in the AI result is swallowed",
         [&] { model->setOverlay(Overlay::aiResult); }, Qt::Key_Q, N, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh panel, history and clipboard for every row.
        controller->orderOutNow();
        // Strokes and reasons of the row before would otherwise satisfy a wait in this one.
        keyPoster.keystrokes.clear();
        copyOnly.clear();
        pasteboard.write({});
        model->setQuery("");
        model->setFilter(PanelFilter::all());
        model->setAIResult(std::nullopt);
        open();
        model->setOverlay(Overlay::none);
        model->setSelectedIDs({});
        // Read afresh in each round, because a paste or copy moves its clip to the top. The rows
        // therefore compare with this list and not with first, second and third.
        shown = model->results();
        ASSERT_EQ(shown.size(), 3u);
        // The multi-selection is empty and the top row selected: the state from which each row's
        // `before` sets out.
        model->setSelectedID(shown[0].id);
        if (c.before) {
            c.before();
        }
        EXPECT_EQ(press(c.key, c.modifiers), c.consumed);
        if (c.effect) {
            EXPECT_TRUE(c.effect());
        }
        // Undo what a row changed in the history.
        settle();
        // A row that deleted a clip left two. The undo brings it back from the trash, so the next
        // row has three again.
        if (library->headers().size() != 3) {
            library->undoTrash();
            settle();
        }
        for (const std::int64_t id : {first, second, third}) {
            // A row that pinned a clip is reversed, as the pin would otherwise stay in the history
            // for the rows that follow.
            if (header(id).isPinned) {
                library->togglePin(id);
                settle();
            }
        }
        // Stops the whole table if the repair failed, since later rows index the list up to its
        // third entry.
        ASSERT_EQ(library->headers().size(), 3u);
    }
}

} // namespace
} // namespace orvel
