/*
 * Drives PasteService against fakes for the clipboard, the keyboard, the active window and the
 * clock, and checks what it writes, types and waits for. The fixture's callbacks put writes,
 * keystrokes and pauses into one event log, so tests can compare their order as well as their
 * effects. Time moves only when a test advances the ManualScheduler, which lets pauses and restore
 * delays be pinned to the millisecond. The tests cover single pastes, sequences, caret moves,
 * snapshots and the delayed restore. One test at the end uses Qt's real timers to show that the
 * event loop keeps running.
 */
#include "OrvelPaste/PasteService.h"

#include "ManualScheduler.h"
#include "PasteTestSupport.h"
#include "support/FakeActiveWindow.h"
#include "support/RecordingKeyPoster.h"

#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Outcome = PasteService::Outcome;
using Reason = PasteService::CopyOnlyReason;
using Separator = PasteService::SeparatorKey;
using Keystroke = test::RecordingKeyPoster::Keystroke;
using PasteboardWriter::Mode;
using test::textItem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Despite its name this is V with the Ctrl modifier, the only paste shortcut the tests expect.
constexpr Keystroke commandV{KeyCodes::ansiV, KeyCodes::ctrlMask};
// Serves both as the editor's process and, in some cases, as the holder of secure input; the two
// being equal is what blocks a paste.
constexpr std::int32_t targetPid = 4242;

RunningApplication editor() {
    return {.window = 0x400001,
            .processIdentifier = targetPid,
            .bundleIdentifier = "org.example.Editor",
            .localizedName = "Editor",
            .iconName = std::nullopt};
}

RunningApplication terminal() {
    return {.window = 0x600001,
            .processIdentifier = 77,
            .bundleIdentifier = "org.example.Terminal",
            .localizedName = "Terminal",
            .iconName = std::nullopt};
}

std::vector<ClipItem> clip(std::string_view text) {
    return {textItem(text)};
}

// Everything the service does, in the order it happens: clipboard writes, keys, pauses.
class PasteServiceTest : public testing::Test {
protected:
    PasteServiceTest() {
        // The terminal starts in front, so a paste aimed at the editor has to bring it forward
        // first.
        window_.frontmost = terminal();
        // Runs after each write the service makes and logs the text then on the clipboard. Writes
        // a test makes directly on pasteboard_ do not appear in the log. The callback itself reads
        // the clipboard, which matters to the tests that watch for reads.
        service_->acknowledgeOwnWrite = [this] {
            events_.push_back("write " + pasteboard_.string().value_or("<no text>"));
        };
        keys_.onKeystroke = [this](const Keystroke& k) { events_.push_back(describe(k)); };
        scheduler_.onSchedule = [this](std::chrono::milliseconds d) {
            events_.push_back("pause " + std::to_string(d.count()));
        };
    }

    static std::string describe(const Keystroke& k) {
        if (k == commandV) {
            return "Ctrl+V";
        }
        return KeyCodes::displayText(k.keyCode, k.modifiers);
    }

    // Reads the whole clipboard back as clips for comparison with a snapshot. Each listed type
    // must have data, because the result is dereferenced unchecked; a provider that returns
    // nothing would not do here.
    std::vector<ClipItem> current() const {
        std::vector<ClipItem> items;
        for (const auto& item : pasteboard_.items()) {
            ClipItem clip;
            for (const auto& type : item.types) {
                clip.representations.push_back({type, *pasteboard_.data(item, type)});
            }
            items.push_back(clip);
        }
        return items;
    }

    MemoryPasteboard pasteboard_;
    test::RecordingKeyPoster keys_;
    test::FakeActiveWindow window_;
    test::ManualScheduler scheduler_;
    // Declared after the fakes it was given, so it is destroyed before them. It is held by pointer
    // so that a test can destroy the service while tasks are still waiting in scheduler_.
    std::unique_ptr<PasteService> service_ =
        std::make_unique<PasteService>(pasteboard_, keys_, window_, scheduler_);
    std::vector<std::string> events_;
};

// The cases fix which reason wins when several apply: an explicit request, then the copy-only
// list, then missing trust, then secure input. The first row meets all four conditions and still
// reports the request.
TEST_F(PasteServiceTest, CopyOnlyRulesDecideWhetherCtrlVIsTyped) {
    struct Case {
        std::string name;
        bool copyOnly = false;
        bool listed = false;
        bool trusted = true;
        // Blocks only when it equals the target's process. Owner 9 is somebody else and -1 is
        // unknown, so both let the paste through, as does having no target to compare with.
        std::optional<std::int32_t> secureOwner;
        std::optional<RunningApplication> target = editor();
        Outcome outcome;
    };
    // The editor without its identifier, to be tried against a list that would otherwise match it.
    RunningApplication anonymous = editor();
    anonymous.bundleIdentifier.reset();
    const std::vector<Case> cases = {
        {"asked to copy, untrusted and listed", true, true, false, targetPid, editor(),
         Outcome::copiedOnly(Reason::requested)},
        {"copy without a target",
         true,
         false,
         true,
         {},
         std::nullopt,
         Outcome::copiedOnly(Reason::requested)},
        {"listed, untrusted", false, true, false, {}, editor(), Outcome::copiedOnly(Reason::appPreference)},
        {"listed, secure input", false, true, true, targetPid, editor(),
         Outcome::copiedOnly(Reason::appPreference)},
        {"untrusted", false, false, false, {}, editor(), Outcome::copiedOnly(Reason::needsAccessibility)},
        {"untrusted, no target",
         false,
         false,
         false,
         {},
         std::nullopt,
         Outcome::copiedOnly(Reason::needsAccessibility)},
        {"target holds secure input", false, false, true, targetPid, editor(),
         Outcome::copiedOnly(Reason::secureInput)},
        {"another process holds secure input", false, false, true, 9, editor(), Outcome::pasted()},
        {"secure input with an unknown owner", false, false, true, -1, editor(), Outcome::pasted()},
        {"secure input but no target", false, false, true, targetPid, std::nullopt, Outcome::pasted()},
        {"a target without an identifier is never listed",
         false,
         true,
         true,
         {},
         anonymous,
         Outcome::pasted()},
        {"plain paste", false, false, true, {}, editor(), Outcome::pasted()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service and its fakes are shared by all cases, so the logs are emptied and each
        // switch is set again every time round.
        keys_.keystrokes.clear();
        events_.clear();
        keys_.trusted = c.trusted;
        // The empty identifier shows that an unnamed target does not match by accident.
        service_->copyOnlyApps =
            c.listed ? std::set<std::string>{"org.example.Editor", ""} : std::set<std::string>{};
        service_->secureInputOwner = [&c] { return c.secureOwner; };

        const Outcome outcome = service_->paste(clip(c.name), Mode::original, c.target, c.copyOnly);

        EXPECT_EQ(outcome, c.outcome);
        // The clip reaches the clipboard whatever the outcome, so the user can still paste by hand
        // after a refusal.
        EXPECT_EQ(pasteboard_.string(), c.name);
        EXPECT_EQ(events_.front(), "write " + c.name); // the write comes first in every outcome
        if (c.outcome.isPasted()) {
            EXPECT_THAT(keys_.keystrokes, ElementsAre(commandV));
        } else {
            EXPECT_THAT(keys_.keystrokes, IsEmpty());
        }
    }
}

TEST_F(PasteServiceTest, PlainTextModeWritesOneTextItemWithTheMarker) {
    // The first item offers both HTML and text. Plain text mode drops the HTML and joins the text
    // of both items with a newline into a single item.
    const std::vector<ClipItem> items = {ClipItem{{test::representation(PasteboardTypes::html, "<i>x</i>"),
                                                   test::representation(PasteboardTypes::string, "x")}},
                                         textItem("y")};
    service_->paste(items, Mode::plainText, std::nullopt, true);
    ASSERT_EQ(pasteboard_.items().size(), 1u);
    EXPECT_THAT(pasteboard_.items()[0].types,
                ElementsAre(PasteboardTypes::string, PasteboardTypes::orvelMarker));
    EXPECT_EQ(pasteboard_.string(), "x\ny");
}

TEST_F(PasteServiceTest, BringsTheTargetForwardOnlyWhenAnotherWindowIsActive) {
    service_->paste(clip("a"), Mode::original, editor(), false);
    // The fake makes an activated application the frontmost one, so the second paste finds the
    // editor already there and the list stays at one entry. The third names no target and
    // activates nothing.
    EXPECT_THAT(window_.activations, ElementsAre(editor()));

    service_->paste(clip("b"), Mode::original, editor(), false); // now frontmost
    service_->paste(clip("c"), Mode::original, std::nullopt, false);
    EXPECT_THAT(window_.activations, ElementsAre(editor()));
    EXPECT_THAT(keys_.keystrokes, ElementsAre(commandV, commandV, commandV));
    EXPECT_EQ(scheduler_.pending(), 0u); // a single paste never waits

    // A refused activation still types: the keystroke goes to whatever is frontmost.
    window_.refuse = true;
    // The editor is in front, so the terminal would have to be activated. The refusal changes
    // neither the outcome nor the typing, and this is the fourth keystroke in all.
    EXPECT_EQ(service_->paste(clip("d"), Mode::original, terminal(), false), Outcome::pasted());
    EXPECT_EQ(keys_.keystrokes.size(), 4u);
}

// Each paste is followed by 180 ms and each separator by 60 ms. Separators stand only between
// clips, so the last paste is followed by its pause and then the completion. For three clips that
// makes 3 x 180 + 2 x 60 = 660 ms, or 540 ms without separators.
TEST_F(PasteServiceTest, SequencesTypeEachSeparatorBetweenTheClipsAndPauseAfterEachKey) {
    struct Case {
        std::optional<Separator> separator;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {Separator::tab,
         {"write one", "Ctrl+V", "pause 180", "Tab", "pause 60", "write two", "Ctrl+V", "pause 180", "Tab",
          "pause 60", "write three", "Ctrl+V", "pause 180", "done"}},
        {Separator::returnKey,
         {"write one", "Ctrl+V", "pause 180", "↩", "pause 60", "write two", "Ctrl+V", "pause 180", "↩",
          "pause 60", "write three", "Ctrl+V", "pause 180", "done"}},
        {std::nullopt,
         {"write one", "Ctrl+V", "pause 180", "write two", "Ctrl+V", "pause 180", "write three", "Ctrl+V",
          "pause 180", "done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator ? std::string(rawValue(*c.separator)) : "none");
        events_.clear();
        keys_.keystrokes.clear();
        window_.activations.clear();
        // The previous case left the editor in front. Without putting the terminal back, the next
        // one would see no activation.
        window_.frontmost = terminal();
        std::optional<Outcome> outcome;
        // The manual clock runs on from case to case, so durations are taken from here and not
        // from zero.
        const auto started = scheduler_.now();

        service_->pasteSequence({clip("one"), clip("two"), clip("three")}, c.separator, editor(),
                                [&](Outcome o) {
                                    outcome = o;
                                    events_.push_back("done");
                                });
        EXPECT_FALSE(outcome); // the main thread is free between the steps
        const auto total = c.separator ? 3 * 180ms + 2 * 60ms : 3 * 180ms;
        // Stops one millisecond short, at 659 or 539 ms, to show that the completion waits for the
        // end of the last pause.
        scheduler_.advance(total - 1ms);
        EXPECT_FALSE(outcome) << "finished before the last pause ended";
        scheduler_.advance(1ms);

        EXPECT_EQ(outcome, Outcome::pasted());
        EXPECT_EQ(scheduler_.now() - started, total);
        EXPECT_THAT(events_, ElementsAreArray(c.events));
        EXPECT_THAT(window_.activations, ElementsAre(editor())); // once, before the first write
        EXPECT_EQ(pasteboard_.string(), "three");
        // Compares the key codes themselves, as the event log holds only their display text.
        if (c.separator) {
            const Keystroke separator{PasteService::keyCode(*c.separator), 0};
            EXPECT_THAT(keys_.keystrokes, ElementsAre(commandV, separator, commandV, separator, commandV));
        }
    }
    // Literal numbers instead of the KeyCodes constants, so that a change to either side is
    // noticed.
    EXPECT_EQ(PasteService::keyCode(Separator::tab), 48);
    EXPECT_EQ(PasteService::keyCode(Separator::returnKey), 36);
}

TEST_F(PasteServiceTest, ShortSequencesNeedNoPause) {
    std::vector<Outcome> outcomes;
    const auto record = [&](Outcome o) { outcomes.push_back(o); };

    // An empty sequence completes at once and counts as pasted, yet it writes and types nothing.
    service_->pasteSequence({}, Separator::tab, editor(), record);
    EXPECT_THAT(events_, IsEmpty());
    EXPECT_EQ(pasteboard_.changeCount(), 0);

    // With a single clip there is no gap to fill, so the separator is not typed and the completion
    // comes without a pause. The exact event list also confirms that the empty sequence before it
    // left no trace.
    service_->pasteSequence({clip("only")}, Separator::tab, editor(), record);
    EXPECT_THAT(events_, ElementsAre("write only", "Ctrl+V"));

    // One clip follows the single paste's rules, the copy-only list included.
    service_->copyOnlyApps = {"org.example.Editor"};
    service_->pasteSequence({clip("listed")}, std::nullopt, editor(), record);

    // All three completions have arrived although the clock was never advanced.
    EXPECT_THAT(outcomes, ElementsAre(Outcome::pasted(), Outcome::pasted(),
                                      Outcome::copiedOnly(Reason::appPreference)));
    EXPECT_EQ(scheduler_.pending(), 0u);
}

// A refused sequence never starts typing. With a listed target or missing trust the first clip is
// still left on the clipboard, but secure input in the target leaves the clipboard as it was. A
// single paste differs there: it writes its clip even under secure input.
TEST_F(PasteServiceTest, SequencesThatCannotTypeLeaveTheFirstClipOrNothing) {
    struct Case {
        std::string name;
        bool listed = false;
        bool trusted = true;
        std::optional<std::int32_t> secureOwner;
        Outcome outcome;
        std::string clipboard;
    };
    const std::vector<Case> cases = {
        // The copy-only list holds for several clips too.
        {"listed target", true, true, {}, Outcome::copiedOnly(Reason::appPreference), "one"},
        {"listed and untrusted", true, false, {}, Outcome::copiedOnly(Reason::appPreference), "one"},
        {"untrusted", false, false, {}, Outcome::copiedOnly(Reason::needsAccessibility), "one"},
        {"target holds secure input", false, true, targetPid, Outcome::copiedOnly(Reason::secureInput),
         "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written straight to the clipboard, so each case starts from a known text and "before"
        // can survive only if the service wrote nothing.
        pasteboard_.write({{{std::string(PasteboardTypes::string), test::bytesOf("before")}}});
        keys_.trusted = c.trusted;
        service_->copyOnlyApps =
            c.listed ? std::set<std::string>{"org.example.Editor"} : std::set<std::string>{};
        service_->secureInputOwner = [&c] { return c.secureOwner; };
        std::optional<Outcome> outcome;

        service_->pasteSequence({clip("one"), clip("two")}, Separator::tab, editor(),
                                [&](Outcome o) { outcome = o; });

        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(pasteboard_.string(), c.clipboard);
        EXPECT_THAT(keys_.keystrokes, IsEmpty());
        EXPECT_THAT(window_.activations, IsEmpty());
        EXPECT_EQ(scheduler_.pending(), 0u);
    }
}

// The first clip is written and typed within the call itself; the rest waits in the scheduler.
// ManualScheduler cannot cancel a task, so the waiting step still runs and has to end without
// touching the destroyed service or calling the completion.
TEST_F(PasteServiceTest, ASequenceStopsQuietlyWhenTheServiceGoesAway) {
    bool done = false;
    service_->pasteSequence({clip("one"), clip("two")}, Separator::returnKey, std::nullopt,
                            [&](Outcome) { done = true; });
    service_.reset();
    scheduler_.advance(10s);
    EXPECT_FALSE(done);
    EXPECT_THAT(keys_.keystrokes, ElementsAre(commandV));
    EXPECT_EQ(pasteboard_.string(), "one");
}

// Zero and negative counts press nothing, a count above 2000 is cut to 2000, and without trust no
// key is sent. For example, 5000 gives 2000 presses of the plain left arrow.
TEST_F(PasteServiceTest, CaretMovesAreCappedAndNeedTrust) {
    struct Case {
        int count;
        bool trusted;
        std::size_t presses;
    };
    for (const Case c :
         {Case{0, true, 0}, Case{-4, true, 0}, Case{3, true, 3}, Case{5000, true, 2000}, Case{3, false, 0}}) {
        keys_.keystrokes.clear();
        keys_.trusted = c.trusted;
        service_->moveCaretLeft(c.count);
        EXPECT_EQ(keys_.keystrokes.size(), c.presses) << c.count;
        for (const Keystroke& k : keys_.keystrokes) {
            EXPECT_EQ(k, (Keystroke{KeyCodes::leftArrow, 0}));
        }
    }
}

TEST_F(PasteServiceTest, KeysAndKeyCodesGoThroughTheKeyPoster) {
    keys_.trusted = false; // posting straight through does not check trust
    service_->postCommandV();
    service_->postKey(KeyCodes::tab, KeyCodes::shiftMask);
    EXPECT_THAT(keys_.keystrokes, ElementsAre(commandV, Keystroke{KeyCodes::tab, KeyCodes::shiftMask}));

    // Both cases of the letter give the same key. The code comes from the poster's layout lookup,
    // and when that finds nothing the result is empty rather than a guess, as the replaced layout
    // below shows.
    EXPECT_EQ(service_->virtualKeyCode("V"), KeyCodes::ansiV);
    EXPECT_EQ(service_->virtualKeyCode("v"), KeyCodes::ansiV);
    keys_.layout = [](std::string_view) -> std::optional<std::uint16_t> { return std::nullopt; };
    EXPECT_EQ(service_->virtualKeyCode("v"), std::nullopt);
    EXPECT_FALSE(service_->canPostKeys());
}

TEST_F(PasteServiceTest, SnapshotCopiesEveryDataBearingItem) {
    EXPECT_THAT(service_->snapshot(), IsEmpty());

    const Bytes png = test::encoded(test::sampleImage(), "PNG");
    // Empty data and no data are different things. The second item keeps its empty representation
    // next to the image, while the third, whose provider delivers nothing, is left out of the
    // snapshot altogether.
    pasteboard_.write({
        {{"public.html", test::bytesOf("<p>a</p>")}, {"public.utf8-plain-text", test::bytesOf("a")}},
        {{"public.png", png}, {"com.example.empty", Bytes{}}},
        {{"com.example.lazy", Pasteboard::Provider([] { return std::optional<Bytes>(); })}},
    });
    const std::vector<ClipItem> expected = {
        ClipItem{{test::representation("public.html", "<p>a</p>"),
                  test::representation("public.utf8-plain-text", "a")}},
        ClipItem{{{"public.png", png}, {"com.example.empty", Bytes{}}}},
    };
    EXPECT_EQ(service_->snapshot(), expected);
}

TEST_F(PasteServiceTest, SnapshotOfConcealedOrTransientContentsReadsAndKeepsNothing) {
    using namespace PasteboardTypes;
    struct Case {
        std::string marker;
        std::string value;
        bool kept;
        // How often the clipboard's data may be asked for. A marker recognized by its type alone
        // must cost no read, so that hidden contents are never fetched.
        std::size_t reads;
    };
    const std::vector<Case> cases = {
        {std::string(concealed), "", false, 0},
        {std::string(transient), "", false, 0},
        {"com.agilebits.onepassword", "", false, 0},
        {std::string(kdePasswordManagerHint), "secret", false, 1}, // only the hint is read
        {std::string(kdePasswordManagerHint), "public", true, 4},
        {std::string(autoGenerated), "", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker + " " + c.value);
        // A fresh clipboard for each case starts the read count at zero. It needs its own service
        // too, as the fixture's is tied to pasteboard_.
        MemoryPasteboard pasteboard;
        PasteService service(pasteboard, keys_, window_, scheduler_);
        // The marker sits on the second item only, yet it decides for the whole clipboard: either
        // both items are kept or neither is.
        pasteboard.write({{{"public.utf8-plain-text", test::bytesOf("hunter2")}},
                          {{"public.html", test::bytesOf("<b>x</b>")}, {c.marker, test::bytesOf(c.value)}}});
        const auto saved = service.snapshot();
        EXPECT_EQ(saved.size(), c.kept ? 2u : 0u);
        EXPECT_EQ(pasteboard.dataRequests(), c.reads);
    }
}

TEST_F(PasteServiceTest, RestoreWritesTheSavedContentsBackAfterTheDelayWithTheMarker) {
    pasteboard_.write(
        {{{"public.html", test::bytesOf("<p>mine</p>")}, {"public.utf8-plain-text", test::bytesOf("mine")}},
         {{"public.url", test::bytesOf("https://example.com/")}}});
    const std::vector<ClipItem> saved = service_->snapshot();
    ASSERT_EQ(saved.size(), 2u);
    service_->paste(clip("pasted"), Mode::original, editor(), false);
    // Three states: empty until the callback runs, then true if the contents were written back or
    // false if the restore was given up.
    std::optional<bool> restored;

    service_->restore(saved, 600ms, [&](bool r) { restored = r; });
    scheduler_.advance(599ms);
    EXPECT_EQ(pasteboard_.string(), "pasted");
    EXPECT_FALSE(restored);
    // Dropping the log of the paste leaves the restoring write as the only event to compare. Its
    // text is "mine", the first item's.
    events_.clear();
    scheduler_.advance(1ms);

    EXPECT_EQ(restored, true);
    EXPECT_THAT(events_, ElementsAre("write mine")); // through the writer, so the monitor is told
    std::vector<ClipItem> expected = saved;
    // The marker is added after the first item's own representations and only there; the second
    // item comes back unchanged.
    expected[0].representations.push_back({std::string(PasteboardTypes::orvelMarker), Bytes{}});
    EXPECT_EQ(current(), expected);
}

TEST_F(PasteServiceTest, RestoreNeverOverwritesACopyMadeDuringTheDelay) {
    pasteboard_.write({{{"public.utf8-plain-text", test::bytesOf("old")}}});
    const auto saved = service_->snapshot();
    service_->paste(clip("pasted"), Mode::original, editor(), false);
    std::optional<bool> restored;
    service_->restore(saved, 600ms, [&](bool r) { restored = r; });

    scheduler_.advance(300ms);
    // A copy from outside the service, halfway through the delay. The restore has to notice at 600
    // ms that the clipboard no longer holds the paste, and report false.
    pasteboard_.write({{{"public.utf8-plain-text", test::bytesOf("copied by the user")}}});
    scheduler_.advance(300ms);

    EXPECT_EQ(restored, false);
    EXPECT_EQ(pasteboard_.string(), "copied by the user");
}

// Snapshots already leave such contents out, so the saved items are built by hand to test the
// restore's own check. The marked item comes second, and even the harmless first one must not be
// written.
TEST_F(PasteServiceTest, RestoreNeverBringsBackConcealedOrTransientItems) {
    using namespace PasteboardTypes;
    for (const auto& marker :
         {ClipRepresentation{std::string(concealed), {}}, ClipRepresentation{std::string(transient), {}},
          ClipRepresentation{"de.petermaurer.TransientPasteboardType", {}},
          test::representation(kdePasswordManagerHint, "secret")}) {
        SCOPED_TRACE(marker.type);
        const std::vector<ClipItem> saved = {textItem("harmless"),
                                             ClipItem{{test::representation(string, "hunter2"), marker}}};
        service_->paste(clip("pasted"), Mode::original, std::nullopt, false);
        std::optional<bool> restored;
        service_->restore(saved, 600ms, [&](bool r) { restored = r; });
        // Well past the 600 ms delay, so a restore that was merely late would show up here.
        scheduler_.advance(1s);
        EXPECT_EQ(restored, false);
        EXPECT_EQ(pasteboard_.string(), "pasted");
    }
}

TEST_F(PasteServiceTest, RestoreOfNothingLeavesThePasteAndOutlivesTheService) {
    service_->paste(clip("pasted"), Mode::original, std::nullopt, false);
    std::optional<bool> restored;
    // Nothing saved means nothing to wait for: the callback gets false within the call, no task is
    // queued and the paste stays on the clipboard.
    service_->restore({}, 600ms, [&](bool r) { restored = r; });
    EXPECT_EQ(restored, false);
    EXPECT_EQ(scheduler_.pending(), 0u);

    restored.reset();
    service_->restore(clip("saved"), 600ms, [&](bool r) { restored = r; });
    // Unlike a sequence, a restore that has been started must finish without the service, or the
    // user's former clipboard would be lost.
    service_.reset();
    scheduler_.advance(600ms);
    EXPECT_EQ(restored, true);
    EXPECT_EQ(pasteboard_.string(), "saved");
}

// A target reads the clipboard only when it handles the keystroke: the restore waits for that
// read (or the delay, whichever is later) and gives up waiting 2 s after the delay.
TEST_F(PasteServiceTest, RestoreWaitsForTheTargetsReadAtMostTwoSecondsBeyondTheDelay) {
    pasteboard_.setReportsReads(true);
    service_->acknowledgeOwnWrite = {}; // the fixture's log reads the clipboard after each write
    // Stands in for the target application handling the keystroke: it asks for the text of the
    // first item, which the clipboard then reports as a read.
    const auto readByTarget = [&] {
        const auto items = pasteboard_.items();
        ASSERT_FALSE(items.empty());
        pasteboard_.data(items.front(), PasteboardTypes::string);
    };
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> readAt; // none: never read
        std::chrono::milliseconds restoredAt;
    };
    // A read at 100 ms adds nothing to the 600 ms delay. One at 1500 ms comes after the tasks due
    // by then have run, so it is noticed at the next poll. Without any read, the wait limit is
    // added to the delay.
    const Case cases[] = {
        {"read before the delay", 100ms, 600ms},
        {"read after the delay", 1500ms, 1500ms + PasteService::readPollInterval},
        {"never read", std::nullopt, 600ms + PasteService::readWaitLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard_.write({{{"public.utf8-plain-text", test::bytesOf("old")}}});
        const auto saved = service_->snapshot();
        service_->paste(clip("pasted"), Mode::original, editor(), false);
        std::optional<bool> restored;
        const auto start = scheduler_.now();
        service_->restore(saved, 600ms, [&](bool r) { restored = r; });
        if (c.readAt) {
            scheduler_.advance(*c.readAt);
            readByTarget();
        }
        // Single milliseconds make the finishing time exact. The bound of 5 s ends the loop if the
        // callback never comes, and the check after it then fails.
        while (!restored && scheduler_.now() - start < 5s) {
            scheduler_.advance(1ms);
        }
        EXPECT_EQ(restored, true);
        EXPECT_EQ(scheduler_.now() - start, std::max(c.restoredAt, c.readAt.value_or(0ms)));
        EXPECT_EQ(pasteboard_.string(), "old");
    }
}

TEST_F(PasteServiceTest, RestoreWhileWaitingForTheReadStillKeepsACopyMadeMeanwhile) {
    pasteboard_.setReportsReads(true);
    service_->acknowledgeOwnWrite = {}; // the fixture's log reads the clipboard after each write
    pasteboard_.write({{{"public.utf8-plain-text", test::bytesOf("old")}}});
    const auto saved = service_->snapshot();
    service_->paste(clip("pasted"), Mode::original, editor(), false);
    std::optional<bool> restored;
    service_->restore(saved, 600ms, [&](bool r) { restored = r; });
    // The 600 ms delay is over but the target has not read the paste, so the restore is still
    // polling when the user copies something.
    scheduler_.advance(1s);
    EXPECT_FALSE(restored) << "still waiting for the target";
    pasteboard_.write({{{"public.utf8-plain-text", test::bytesOf("copied by the user")}}});
    // One more poll is enough to see the new copy, and the restore gives up at once instead of
    // waiting out its limit.
    scheduler_.advance(PasteService::readPollInterval);
    EXPECT_EQ(restored, false);
    EXPECT_EQ(pasteboard_.string(), "copied by the user");
}

// With Qt's timers the pauses are real, and the event loop runs between the steps.
TEST(PasteServiceQtTimers, ASequenceTakesItsPausesWithoutBlockingTheMainThread) {
    MemoryPasteboard pasteboard;
    test::RecordingKeyPoster keys;
    test::FakeActiveWindow window;
    PasteService service(pasteboard, keys, window, PasteScheduler::qtTimers());
    // Counts how often the event loop gets to run. A service that slept through its pauses would
    // keep this timer from firing.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QEventLoop loop;
    // Ends the loop after 5 s if the completion never comes, so the test fails on the empty
    // outcome instead of hanging.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(5000);
    std::optional<Outcome> outcome;
    QElapsedTimer elapsed;
    elapsed.start();

    service.pasteSequence({clip("a"), clip("b"), clip("c")}, Separator::tab, std::nullopt, [&](Outcome o) {
        outcome = o;
        // Quitting works only once the loop is running. That holds because the completion follows
        // the timed pauses and so cannot arrive before exec.
        loop.quit();
    });
    loop.exec();

    ASSERT_EQ(outcome, Outcome::pasted());
    // The lower bound is the same 660 ms as for the manual clock. No upper bound is set, because
    // real timers may fire late on a busy machine.
    EXPECT_GE(elapsed.elapsed(), 3 * 180 + 2 * 60);
    // Over 660 ms a 10 ms timer could fire some 66 times; the low bound leaves room for a slow
    // machine.
    EXPECT_GT(ticks, 5);
    // Three pastes and the two tabs between them.
    EXPECT_EQ(keys.keystrokes.size(), 5u);
    EXPECT_EQ(pasteboard.string(), "c");
}

// Pins the text of each value, so renaming a case without keeping its string shows up here.
TEST(PasteServiceRawValues, AreTheCaseNames) {
    EXPECT_EQ(rawValue(Reason::needsAccessibility), "needsAccessibility");
    EXPECT_EQ(rawValue(Reason::secureInput), "secureInput");
    EXPECT_EQ(rawValue(Reason::appPreference), "appPreference");
    EXPECT_EQ(rawValue(Reason::requested), "requested");
    EXPECT_EQ(rawValue(Separator::tab), "tab");
    EXPECT_EQ(rawValue(Separator::returnKey), "returnKey");
    EXPECT_EQ(rawValue(Mode::original), "original");
    EXPECT_EQ(rawValue(Mode::plainText), "plainText");
}

} // namespace
} // namespace orvel
