/*
 * Exercises the importer against real stores in temporary folders, using hand-built clips and a
 * fixed clock, so summaries, dates and progress can be checked exactly. Clips are handed over in a
 * list, written oldest first whatever the list's order, and then read back from the store through
 * its headers, its asset folder or the database file itself. Failures are provoked from outside
 * the importer: a progress callback that throws, or SQLite triggers added to the store's database.
 * Pins are checked apart from the other fields because they are applied only after the last clip.
 * The closing tests cover where sources are looked for, how reading reports errors and filters
 * clips, and a full round trip between two stores.
 */
#include "support/FakeClock.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/TransferCancelled.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/DraftBuilder.h"

#include "ForeignFixtures.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Builds a clip with one plain text item. Empty text gives a clip with no items and no plain text,
// which is the form the import counts as skipped.
ImportedClip textClip(const std::string& text, double captured, std::optional<double> used = std::nullopt,
                      bool pinned = false, std::optional<double> order = std::nullopt, bool isProtected = false) {
    ImportedClip clip;
    if (!text.empty())
        clip.draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
    clip.draft.plainText = text.empty() ? std::nullopt : std::optional(text);
    clip.draft.capturedAt = Date{captured};
    // Tests whether a date was given, not its value, so zero or NaN still reaches the clip. The
    // test of future dates relies on this to pass in a use date that is no number.
    if (used)
        clip.lastUsedAt = Date{*used};
    clip.isPinned = pinned;
    clip.pinnedOrder = order;
    clip.isProtected = isProtected;
    return clip;
}

// A store in a folder of its own. Members are destroyed in reverse order, so the store goes before
// the folder that holds its files; keep `temp` declared first.
struct Store {
    TempFolder temp;
    std::unique_ptr<ClipStore> store;
    Store() {
        auto opened = ClipStore::open(temp / "data");
        // Throws because the fatal assertions of GoogleTest return from the function and can't be
        // used in a constructor. GoogleTest reports the exception as a failure of the test.
        if (!opened)
            throw std::runtime_error(opened.error().description());
        store = std::move(*opened);
    }
    // Header by the clip's text.
    std::map<std::string, ClipHeader> byTitle() const {
        std::map<std::string, ClipHeader> out;
        // The list is kept in a local because value() on a temporary result refers into that
        // temporary, which would be gone before the loop ran.
        const auto headers = store->allHeaders().value();
        // emplace keeps the first header of a title and drops later ones, so a check on the map's
        // size counts clips only while their titles differ.
        for (const ClipHeader& header : headers)
            out.emplace(header.title, header);
        return out;
    }
    // Every insert of a new clip fails with "no more" once the history holds `clips` clips.
    void refuseInsertsFrom(int clips) const {
        test::SqliteFile db(temp / "data" / std::string(ClipStore::databaseFileName));
        // The count is taken before the row goes in: with `clips` at 1 the first insert sees 0
        // rows and passes, the second sees 1 and fails. A duplicate that adds no row isn't
        // refused. ABORT undoes just the failing statement and leaves the open transaction usable,
        // so earlier clips of the same batch can still be committed.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON clip WHEN (SELECT count(*) FROM clip) >= " +
                std::to_string(clips) + " BEGIN SELECT RAISE(ABORT, 'no more'); END");
    }
    // Titles in history order (pinned first by pin order).
    std::vector<std::string> order() const {
        std::vector<std::string> out;
        const auto headers = store->allHeaders().value();
        for (const ClipHeader& header : headers)
            out.push_back(header.title);
        return out;
    }
};

// The import's idea of now. Most capture dates here are small numbers far below it, so they count
// as past and are kept as given.
const test::FakeClock clock{1'000'000};

// Imports with the default writer and the fixed clock. When `progress` is null the importer gets
// an empty callback, so that case is exercised too; otherwise each reported fraction is appended
// in order.
std::expected<ImportSummary, StoreError> run(Store& s, std::vector<ImportedClip> clips,
                                             std::vector<double>* progress = nullptr) {
    return Importer::import(std::move(clips), *s.store,
                            progress ? Importer::Progress([progress](double f) { progress->push_back(f); })
                                     : Importer::Progress(),
                            clock);
}

// Imports `clips` with a progress callback that cancels at its `call`-th call.
void runCancelledAt(Store& s, std::vector<ImportedClip> clips, int call) {
    // Counts from 1, and a report comes after a clip's step, so cancelling at call 3 means three
    // clips were already handled. If the import makes fewer calls than `call`, nothing is thrown
    // and the expectation fails.
    int calls = 0;
    EXPECT_THROW((void)Importer::import(std::move(clips), *s.store,
                                        [&](double) {
                                            if (++calls == call)
                                                throw TransferCancelled{};
                                        },
                                        clock),
                 TransferCancelled);
}

TEST(Importer, SummariesAndProgressTable) {
    struct Case {
        const char* name;
        std::vector<ImportedClip> clips;
        ImportSummary summary;
        std::vector<double> progress;
    };
    // The summary's numbers are new clips, duplicates and skipped clips. A skipped clip still
    // takes a step of progress: three clips with one empty report 1/3, 2/3 and 1. An empty list
    // reports 1 once, so a caller's progress always ends. The fractions are compared without
    // tolerance.
    const Case cases[] = {
        {"empty list", {}, {0, 0, 0}, {1.0}},
        {"empty clip in the middle (by date)",
         {textClip("late", 300), textClip("", 200), textClip("early", 100)}, {2, 0, 1}, {1.0 / 3, 2.0 / 3, 1.0}},
        {"two clips of one content", {textClip("same", 100), textClip("same", 200)}, {1, 1, 0}, {0.5, 1.0}},
    };
    for (const Case& c : cases) {
        // A fresh store for each case, so content from an earlier case can't turn a new clip into
        // a duplicate.
        Store s;
        std::vector<double> progress;
        const auto summary = run(s, c.clips, &progress);
        ASSERT_TRUE(summary) << c.name;
        EXPECT_EQ(*summary, c.summary) << c.name;
        EXPECT_EQ(progress, c.progress) << c.name;
    }
}

// Each clip with content goes through the writer the caller gives, oldest first; one it keeps
// out counts as skipped and leaves nothing, and the rest are counted by what the writer stored.
TEST(Importer, EachClipGoesThroughTheGivenWriter) {
    Store s;
    std::vector<std::string> seen;
    // Records each draft it is offered before deciding, so `seen` shows both the order of the
    // calls and which clips never reach the writer. An empty optional means kept out, which is not
    // an error and doesn't stop the import.
    const Importer::ClipWriter keepOutSecrets = [&](ClipStore& store, const ClipDraft& draft)
        -> StoreResult<std::optional<ClipStore::InsertResult>> {
        seen.push_back(draft.plainText.value_or("<none>"));
        if (draft.plainText && draft.plainText->starts_with("secret"))
            return std::nullopt;
        return Importer::plainWriter()(store, draft);
    };
    const auto summary =
        Importer::import({textClip("secret b", 300, std::nullopt, true), textClip("plain", 100), textClip("", 150),
                          textClip("secret a", 200), textClip("plain", 250)},
                         *s.store, {}, clock, keepOutSecrets);
    ASSERT_TRUE(summary);
    // By date the clips are plain (100), the empty one (150), secret a (200), plain (250) and
    // secret b (300). The first plain is new and the second a duplicate; the empty clip and both
    // secrets make 3 skipped. The empty one is missing from `seen` because it is skipped before
    // the writer is asked.
    EXPECT_EQ(*summary, (ImportSummary{1, 1, 3}));
    EXPECT_EQ(seen, (std::vector<std::string>{"plain", "secret a", "plain", "secret b"}));
    EXPECT_EQ(s.order(), (std::vector<std::string>{"plain"})) << "no pin goes to a clip kept out";
}

// A cancel partway takes back the clips the import added, and only those: the history is as it
// was, apart from the use date of a clip it had found already stored.
TEST(Importer, CancelledPartwayTakesBackWhatItAdded) {
    Store s;
    ASSERT_EQ(*run(s, {textClip("kept", 50, 60)}), (ImportSummary{1, 0, 0}));
    const ClipHeader kept = s.byTitle().at("kept");
    std::vector<ImportedClip> clips = {textClip("one", 100), textClip("kept", 150), textClip("two", 200),
                                       textClip("three", 300, std::nullopt, true)};
    // The third report follows "two", so "one" and "two" have been added and "kept" met as a
    // duplicate, while the pinned "three" is never reached. Taking back must tell the two added
    // clips from the one that was merely found.
    runCancelledAt(s, std::move(clips), 3);
    EXPECT_EQ(s.order(), (std::vector<std::string>{"kept"}));
    // The same id shows that the old row itself survived, rather than being deleted and written
    // again.
    EXPECT_EQ(s.byTitle().at("kept").id, kept.id);
    auto trashed = s.store->trashedHeaders();
    ASSERT_TRUE(trashed);
    EXPECT_TRUE(trashed->empty()) << "deleted for good, not trashed";
}

TEST(Importer, SecondImportCountsDuplicatesAndKeepsTheLaterUseDate) {
    Store s;
    const std::vector<ImportedClip> clips = {textClip("a", 100, 500), textClip("b", 200, 250)};
    ASSERT_EQ(*run(s, clips), (ImportSummary{2, 0, 0}));
    // Meanwhile "b" was used in the store later than the import says.
    const auto b = s.byTitle().at("b");
    // Puts the stored use date of "b" (900) past the imported one (250), so the second import has
    // an older date to offer and must not move the stored one back.
    ASSERT_TRUE(s.store->markUsed(b.id, Date{900}));

    ASSERT_EQ(*run(s, clips), (ImportSummary{0, 2, 0}));
    const auto after = s.byTitle();
    ASSERT_EQ(after.size(), 2u);
    // A duplicate raises the stored clip's copy count by one instead of adding a row, so two
    // imports of the same list give 2.
    EXPECT_EQ(after.at("a").copyCount, 2);
    EXPECT_EQ(after.at("b").copyCount, 2);
    EXPECT_EQ(after.at("a").lastUsedAt, Date{500});
    EXPECT_EQ(after.at("b").lastUsedAt, Date{900}) << "the stored, later use date stays";
}

TEST(Importer, TwoClipsOfOneContentKeepTheLaterUseAndTheOlderPin) {
    Store s;
    // The list has the newer "same" first on purpose. Sorted by capture date, the clip of 100 is
    // stored and the clip of 200 becomes its duplicate, so the use date must come from the older
    // one (700 over 300) and the pin order must not be overwritten by the later one.
    ASSERT_EQ(*run(s, {textClip("same", 200, 300, true, 5), textClip("same", 100, 700, true, 1),
                       textClip("other", 150, std::nullopt, true, 3)}),
              (ImportSummary{2, 1, 0}));
    const auto headers = s.byTitle();
    EXPECT_EQ(headers.at("same").lastUsedAt, Date{700});
    // The older "same" (order 1) comes before "other" (order 3); the newer's order 5 is unused.
    EXPECT_EQ(s.order(), (std::vector<std::string>{"same", "other"}));
}

TEST(Importer, PinsFollowThoseAlreadyThereInPinnedOrder) {
    Store s;
    ASSERT_TRUE(run(s, {textClip("old pin", 10, std::nullopt, true, 1), textClip("loose", 20)}));
    // Pin orders are compared only within one import: "one" has order 1 like "old pin" but still
    // goes after it. Among the new pins the order decides, not the capture date, and a pin without
    // an order goes last.
    ASSERT_TRUE(run(s, {textClip("two", 100, std::nullopt, true, 2), textClip("none", 110, std::nullopt, true),
                        textClip("one", 120, std::nullopt, true, 1)}));
    const auto order = s.order();
    ASSERT_EQ(order.size(), 5u);
    // The fifth place belongs to "loose", the only clip without a pin, so just the first four are
    // compared.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"old pin", "one", "two", "none"}));
}

TEST(Importer, NothingIsUnpinnedOrUnprotected) {
    Store s;
    ASSERT_TRUE(run(s, {textClip("kept", 10, std::nullopt, true, std::nullopt, true)}));
    // The second import carries the same text with neither pin nor protection. A duplicate may add
    // these marks to a stored clip but their absence must not clear them.
    ASSERT_EQ(*run(s, {textClip("kept", 20)}), (ImportSummary{0, 1, 0}));
    const auto kept = s.byTitle().at("kept");
    EXPECT_TRUE(kept.isPinned);
    EXPECT_TRUE(kept.isProtected);
}

TEST(Importer, FutureDatesCountAsTheStartOfTheImport) {
    Store s;
    // The clock stands at 1,000,000, so 5e9 and 6e9 both lie ahead and are brought down to it. NaN
    // needs a rule of its own because every ordering comparison with it is false.
    ASSERT_TRUE(run(s, {textClip("ahead", 5e9, 6e9), textClip("past", 100, 200), textClip("nan", 300, NAN)}));
    const auto headers = s.byTitle();
    EXPECT_EQ(headers.at("ahead").createdAt, clock.now());
    EXPECT_EQ(headers.at("ahead").lastUsedAt, clock.now());
    EXPECT_EQ(headers.at("past").lastUsedAt, Date{200});
    EXPECT_EQ(headers.at("nan").lastUsedAt, clock.now()) << "a use date that is no number counts as now";
}

TEST(Importer, AStoreErrorAtTheSecondClipKeepsTheFirstAndAppliesNoPins) {
    Store s;
    // Lets one clip in and refuses the next, so the error falls on "second" and "third" is never
    // tried, which is why only two of three progress steps are reported.
    s.refuseInsertsFrom(1);
    std::vector<double> progress;
    const auto summary = run(s,
                             {textClip("first", 100, 150, true, 1, true), textClip("second", 200, std::nullopt, true),
                              textClip("third", 300)},
                             &progress);
    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().description().find("no more"), std::string::npos) << summary.error().description();
    EXPECT_EQ(progress, (std::vector<double>{1.0 / 3, 2.0 / 3})) << "the failing clip's step still reports";
    const auto headers = s.byTitle();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers.at("first").lastUsedAt, Date{150});
    // Protection and the use date are set along with each clip, so they survive an error later in
    // the list, unlike the pin.
    EXPECT_TRUE(headers.at("first").isProtected);
    EXPECT_FALSE(headers.at("first").isPinned) << "pins are applied only after the last clip";
}

// ---- Writing in batches ----

// A clip whose text is stored as an asset file, not in the database.
ImportedClip largeClip(int n, double captured) {
    // The first line serves as the title, which lets the tests look the clip up as "large n". The
    // filler alone is 10 characters over the inline limit, and the number in the first line keeps
    // clips with different `n` apart even where the filler letter repeats, as for 1 and 27.
    return textClip("large " + std::to_string(n) + "\n" + std::string(ClipStore::inlineLimit + 10, 'a' + n % 26),
                    captured);
}

// The asset files of the store, as names below its asset folder.
std::set<std::string> assetFiles(const Store& s) {
    std::set<std::string> names;
    // Names ending in a slash are folders. They are left out so that a folder remaining after its
    // files are gone doesn't count as a difference.
    for (const auto& [name, bytes] : test::tree(s.store->assets().root()))
        if (!name.ends_with("/"))
            names.insert(name);
    return names;
}

// The import's clips, oldest first: every seventh one large, some the same as each other or as a
// clip already stored.
std::vector<ImportedClip> mixedClips(int count) {
    std::vector<ImportedClip> clips;
    // Capture dates rise with the index, so list order is also import order. Repeats begin at 400
    // clips: index 405 gives "clip 5" again, while a count of 300 or fewer has no repeats.
    for (int i = 0; i < count; ++i)
        clips.push_back(i % 7 == 3 ? largeClip(i, 100 + i) : textClip("clip " + std::to_string(i % 400), 100 + i));
    return clips;
}

// Cancelled while a batch is open (and after others were committed): no row and no file of the
// import is left, the clips stored before stay.
TEST(ImporterBatches, CancelledAcrossBatchesLeavesNothingBehind) {
    Store s;
    ASSERT_TRUE(run(s, {largeClip(1000, 10), textClip("clip 5", 20)}));
    const auto files = assetFiles(s);
    // Only the large clip has a file; "clip 5" is short enough to be kept in the database.
    ASSERT_EQ(files.size(), 1u);
    std::vector<ImportedClip> clips = mixedClips(900);
    // Keeps the date of the clip it replaces (100 + 701), so the order of the list is unchanged.
    // The import meets content whose file already belongs to the history, and a cancel that
    // deleted files by content alone would take that file too.
    clips[701] = largeClip(1000, 801);   // the stored large clip again, likely in the open batch
    clips.push_back(largeClip(2000, 1)); // the first written, in a committed batch
    // The clip dated 1 is written first, so the clip at index i takes step i + 2. The stored large
    // clip comes at step 703, well before the cancel at 750.
    runCancelledAt(s, std::move(clips), 750);
    EXPECT_EQ(s.byTitle().size(), 2u);
    EXPECT_TRUE(s.byTitle().contains("large 1000"));
    EXPECT_TRUE(s.byTitle().contains("clip 5"));
    EXPECT_EQ(assetFiles(s), files);
    EXPECT_TRUE(s.store->trashedHeaders().value().empty());
    // The store takes the next import as before.
    EXPECT_EQ(*run(s, {textClip("after", 3000)}), (ImportSummary{1, 0, 0}));
}

// Duplicates count alike whether they meet in one batch, across batches or in the history.
TEST(ImporterBatches, DuplicatesWithinAndAcrossBatchesAndAgainstTheHistory) {
    Store s;
    std::vector<ImportedClip> before;
    for (int i = 0; i < 10; ++i)
        before.push_back(textClip("clip " + std::to_string(i), 1 + i));
    ASSERT_TRUE(run(s, before));
    std::vector<ImportedClip> clips;
    for (int i = 0; i < 1000; ++i)
        clips.push_back(textClip("clip " + std::to_string(i % 400), 100 + i));
    // The thousand clips hold 400 different texts, of which 10 are already stored: 390 are new and
    // the other 610 are duplicates.
    ASSERT_EQ(*run(s, clips), (ImportSummary{390, 610, 0}));
    const auto headers = s.byTitle();
    ASSERT_EQ(headers.size(), 400u);
    // "clip 5" is stored once and comes again at indexes 5, 405 and 805, which makes 4. With no
    // use date given, the capture date counts as one, so the last use is 100 + 805 = 905.
    EXPECT_EQ(headers.at("clip 5").copyCount, 4);
    EXPECT_EQ(headers.at("clip 5").lastUsedAt, Date{905});
    EXPECT_EQ(headers.at("clip 50").copyCount, 3);
    // Index 399 adds the clip and index 799 repeats it. There is no third time, since 1199 is past
    // the end.
    EXPECT_EQ(headers.at("clip 399").copyCount, 2);
    EXPECT_EQ(headers.at("clip 399").lastUsedAt, Date{899});
}

// A store error in a later batch: everything before the failing clip stays (the committed batches
// and the open batch's earlier clips), and the import reports the error.
TEST(ImporterBatches, AStoreErrorInALaterBatchKeepsEverythingBeforeIt) {
    Store s;
    // Clips 0 to 299 fill the history to 300 rows and "clip 300" is refused. Its own step is still
    // reported, which gives 301 calls.
    s.refuseInsertsFrom(300);
    std::vector<ImportedClip> clips;
    for (int i = 0; i < 400; ++i)
        clips.push_back(textClip("clip " + std::to_string(i), 100 + i, std::nullopt, i == 5));
    std::vector<double> progress;
    const auto summary = run(s, clips, &progress);
    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().description().find("no more"), std::string::npos);
    EXPECT_EQ(progress.size(), 301u);
    const auto headers = s.byTitle();
    EXPECT_EQ(headers.size(), 300u);
    EXPECT_TRUE(headers.contains("clip 299"));
    EXPECT_FALSE(headers.at("clip 5").isPinned) << "pins are applied only after the last clip";
}

// A batch whose commit fails (a constraint checked only at the commit) keeps none of its clips and
// files; the batches committed before it stay, and the import reports the error.
TEST(ImporterBatches, AFailedCommitKeepsTheEarlierBatchesOnly) {
    Store s;
    {
        test::SqliteFile db(s.temp / "data" / std::string(ClipStore::databaseFileName));
        // The claim points to an owner that doesn't exist, but a deferred foreign key is checked
        // only when the transaction commits. Inserting "clip 280" therefore succeeds, and the
        // error appears at the end of the batch that holds it.
        db.exec("CREATE TABLE owner (id INTEGER PRIMARY KEY);"
                "CREATE TABLE claim (owner_id INTEGER REFERENCES owner(id) DEFERRABLE INITIALLY DEFERRED);"
                "CREATE TRIGGER claim_poison AFTER INSERT ON clip WHEN NEW.title = 'clip 280' "
                "BEGIN INSERT INTO claim VALUES (42); END");
    }
    std::vector<ImportedClip> clips = mixedClips(300);
    const auto summary = run(s, clips);
    ASSERT_FALSE(summary);
    EXPECT_NE(summary.error().description().find("FOREIGN KEY"), std::string::npos);
    const auto headers = s.byTitle();
    // An upper bound rather than an exact number, so the test doesn't depend on the batch size:
    // the failed batch contains index 280, so nothing from there on can be stored, and it may have
    // begun earlier.
    EXPECT_LE(headers.size(), 280u);
    std::size_t large = 0;
    // No text repeats within 300 clips, so n stored clips must be exactly indexes 0 to n - 1. The
    // loop also counts the large ones among them, to show that the lost batch left no asset file
    // behind.
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const std::string title = i % 7 == 3 ? "large " + std::to_string(i) : "clip " + std::to_string(i);
        EXPECT_TRUE(headers.contains(title)) << "the clips kept are the oldest ones: " << title;
        large += i % 7 == 3;
    }
    EXPECT_EQ(assetFiles(s).size(), large);
}

// A large import through batches, read back from the reopened store: every clip, its bytes, its
// full text, pins in order and protection are there, and both indexes are sound.
TEST(ImporterBatches, ALargeImportIsIntactAfterReopening) {
    Store s;
    constexpr int count = 3000;
    std::vector<ImportedClip> clips;
    for (int i = 0; i < count; ++i) {
        ImportedClip clip = i % 50 == 7 ? largeClip(i, 100 + i)
                                        : textClip("note " + std::to_string(i) + "\nzq" + std::to_string(i * 7919), 100 + i);
        clip.isPinned = i % 100 == 1;
        // Falls as the capture date rises, so pins applied in capture order would come out
        // reversed and be noticed.
        clip.pinnedOrder = static_cast<double>(count - i);
        clip.isProtected = i % 75 == 0;
        clips.push_back(std::move(clip));
    }
    ASSERT_EQ(*run(s, clips), (ImportSummary{count, 0, 0}));
    // Closed first, because the assignment below would open the second store while the old one was
    // still alive.
    s.store.reset();
    s.store = ClipStore::open(s.temp / "data").value();

    const auto headers = s.store->allHeaders().value();
    ASSERT_EQ(headers.size(), static_cast<std::size_t>(count));
    // Pinned by their order, which runs against the capture order here.
    for (int p = 0; p < count / 100; ++p)
        EXPECT_EQ(headers[p].title, "note " + std::to_string(count - 99 - 100 * p)) << p;
    const auto byTitle = s.byTitle();
    for (int i = 0; i < count; i += 75)
        EXPECT_TRUE(byTitle.at(i % 50 == 7 ? "large " + std::to_string(i) : "note " + std::to_string(i)).isProtected);
    EXPECT_EQ(assetFiles(s).size(), static_cast<std::size_t>(count / 50));
    const ClipHeader& large = byTitle.at("large 1507");
    const auto items = s.store->items(large.id).value();
    ASSERT_EQ(items.size(), 1u);
    // Compares the stored bytes with the original clip's, which shows that text kept in an asset
    // file comes back whole and not cut at the inline limit.
    EXPECT_EQ(items[0].representations[0].data, clips[1507].draft.items[0].representations[0].data);
    const std::vector<std::string> terms{"zq" + std::to_string(2345 * 7919)};
    EXPECT_EQ(s.store->fullTextMatches(terms, 10).value(),
              (std::unordered_set<std::int64_t>{byTitle.at("note 2345").id}));

    test::SqliteFile db(s.temp / "data" / std::string(ClipStore::databaseFileName));
    // A command to SQLite's full text search, given as an insert into the column named after the
    // table. It adds no row, and fails if the index is inconsistent.
    EXPECT_NO_THROW(db.exec("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')"));
    sqlite3_stmt* check = nullptr;
    // SQLite answers with a single row reading "ok" when it finds no problem. The text belongs to
    // the statement, so it has to be compared before the statement is finalized.
    ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
}

// ---- Locations and read ----

TEST(ImporterLocations, CandidatesDefaultsAndDetection) {
    TempFolder home;
    const auto paste = Importer::candidateLocations(ImportSource::paste, home.path());
    ASSERT_EQ(paste.size(), 3u);
    // Nothing exists under this home yet, so a default location is where the source would be
    // expected, not proof that it is there. Detection returns only sources whose file is found,
    // and an archive has no usual place at all.
    EXPECT_EQ(Importer::defaultLocation(ImportSource::paste, home.path()),
              home / "Library/Containers/com.wiheads.paste/Data/Library/Application Support/Paste/db.sqlite");
    EXPECT_EQ(Importer::defaultLocation(ImportSource::orvelArchive, home.path()), std::nullopt);
    EXPECT_TRUE(Importer::candidateLocations(ImportSource::orvelArchive, home.path()).empty());
    EXPECT_TRUE(Importer::detectInstalledSources(home.path()).empty());

    const auto maccy = Importer::candidateLocations(ImportSource::maccy, home.path());
    ASSERT_EQ(maccy.size(), 3u);
    EXPECT_EQ(maccy[2], home / "Library/Application Support/Maccy/Storage.sqlite");
    fs::create_directories(maccy[2].parent_path());
    // One byte is enough: choosing the default and detecting a source depend on the file being
    // there, not on its being a readable database. The last candidate is used, to show that an
    // existing file wins whatever its place in the list.
    test::writeFile(maccy[2], "x");
    EXPECT_EQ(Importer::defaultLocation(ImportSource::maccy, home.path()), maccy[2]);
    EXPECT_EQ(Importer::detectInstalledSources(home.path()), (std::vector<ImportSource>{ImportSource::maccy}));
    EXPECT_FALSE(Importer::homeFolder().empty());
}

TEST(ImporterRead, LimitsLocationsAndErrors) {
    TempFolder temp;
    Importer::ReadOptions options;
    // Keeps default locations and the temporary database files inside the test's folder, so the
    // result doesn't depend on what the real home holds.
    options.home = temp.path();
    options.database.temporaryFolder = temp.path();
    // Turns a result into text, so a read that succeeds by mistake shows up as "ok" in the failure
    // message.
    const auto message = [](const auto& result) { return result ? std::string("ok") : description(result.error()); };

    // A limit of 0 touches nothing, even a missing file.
    const auto none = Importer::read(ImportSource::maccy, temp / "missing.sqlite", std::nullopt, 0, options);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(message(Importer::read(ImportSource::orvelArchive, std::nullopt, std::nullopt, std::nullopt, options)),
              "Choose a Tavra Archive file to import.");
    EXPECT_EQ(message(Importer::read(ImportSource::maccy, temp / "missing.sqlite", std::nullopt, std::nullopt, options)),
              "missing.sqlite wasn't found.");

    // A folder gets the database's file name.
    fs::create_directories(temp / "folder");
    // Each source has its own database name: here the folder leads to Storage.sqlite, and for the
    // other source below to db.sqlite. The message names the file that was looked for, not the
    // folder given.
    EXPECT_EQ(message(Importer::read(ImportSource::maccy, temp / "folder", std::nullopt, std::nullopt, options)),
              "Storage.sqlite wasn't found.");
    EXPECT_EQ(Importer::resolveLocation(ImportSource::paste, temp / "folder", temp.path()).value(),
              temp / "folder/db.sqlite");
    EXPECT_EQ(Importer::resolveLocation(ImportSource::paste, std::nullopt, temp.path()).value(),
              Importer::defaultLocation(ImportSource::paste, temp.path()).value());

    // The archive path goes through the archive reader, and its clips through the filter.
    options.archive = [](const fs::path& location, const std::optional<std::string>& password,
                         std::optional<int> limit,
                         const Importer::Progress&) -> std::expected<std::vector<ImportedClip>, TransferError> {
        EXPECT_EQ(location.filename(), "a.tavraarchive");
        EXPECT_EQ(password, "pw");
        EXPECT_EQ(limit, 7);
        ImportedClip secret = textClip("pw123", 1);
        secret.draft.items[0].representations.push_back({std::string(PasteboardTypes::concealed), {}});
        ImportedClip marked = textClip("kept", 2);
        marked.draft.items[0].representations.push_back({std::string(PasteboardTypes::transient), {}});
        return std::vector<ImportedClip>{secret, marked};
    };
    const auto clips = Importer::read(ImportSource::orvelArchive, temp / "a.tavraarchive", "pw", 7, options);
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->size(), 2u);
    // The concealed mark empties the whole clip, text included, but its place in the list stays,
    // so a later import can count it as skipped. The transient mark is merely removed, and the
    // clip keeps its text.
    EXPECT_TRUE((*clips)[0].isEmpty());
    EXPECT_EQ((*clips)[0].draft.plainText, std::nullopt);
    ASSERT_EQ((*clips)[1].draft.items.size(), 1u);
    EXPECT_EQ((*clips)[1].draft.items[0].types(), (std::vector<std::string>{"public.utf8-plain-text"}));
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// One store's clips of every kind, carried as an archive carries them (items, source, dates, pin,
// protection), into an empty store and then once more.
TEST(ImporterEndToEnd, EveryKindIntoAnEmptyStoreThenAgain) {
    Store from;
    const auto add = [&](std::vector<ClipRepresentation> reps, double at, bool screenshot = false) {
        ClipDraft draft;
        draft.items.push_back({std::move(reps)});
        draft.capturedAt = Date{at};
        draft.isScreenshot = screenshot;
        draft.source.bundleID = "org.example.editor";
        draft.plainText = DraftBuilder::plainText(draft.items);
        draft.fileURLs = DraftBuilder::fileURLs(draft.items);
        // Inserts straight into the store with a kind worked out from the draft, not through the
        // importer, so the source store doesn't depend on the code under test.
        return from.store->insert(draft, Classifier::classify(draft)).value().header.id;
    };
    const auto rep = [](std::string_view type, std::string_view bytes) {
        return ClipRepresentation{std::string(type), Bytes(bytes.begin(), bytes.end())};
    };
    // The length is given because the bytes contain zeros; without it the string would end at the
    // first one, after 8 bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x02\0\0\0\x03", 24);
    const std::int64_t text = add({rep(PasteboardTypes::string, "a plain note to keep")}, 100);
    add({rep(PasteboardTypes::string, "https://example.com/page")}, 110);
    add({rep(PasteboardTypes::string, "someone@example.com")}, 120);
    add({rep(PasteboardTypes::string, "#12AB34")}, 130);
    const std::int64_t code = add({rep(PasteboardTypes::string, "int main() {\n    return 0;\n}\n")}, 140);
    add({rep(PasteboardTypes::png, png)}, 150);
    // The added bytes make the content differ from the image before it, which would otherwise be
    // the same clip. Only the screenshot flag sets the kinds of the two apart.
    add({rep(PasteboardTypes::png, png + "shot")}, 160, true);
    add({rep(PasteboardTypes::fileURL, "file:///tmp/movie.mp4")}, 170);
    add({rep(PasteboardTypes::fileURL, "file:///tmp/report.pdf")}, 180);
    // The code clip is pinned before the text clip, against their capture order (140 and 100), so
    // keeping the pin order can't be confused with sorting by date.
    ASSERT_TRUE(from.store->setPinned(code, true));
    ASSERT_TRUE(from.store->setPinned(text, true));
    ASSERT_TRUE(from.store->setProtected(text, true));

    std::vector<ImportedClip> carried;
    std::map<ClipKind, int> kinds;
    const auto stored = from.store->allHeaders().value();
    for (const ClipHeader& header : stored) {
        ++kinds[header.kind];
        ImportedClip clip;
        clip.draft.items = from.store->items(header.id).value();
        clip.draft.source = header.source;
        clip.draft.capturedAt = header.createdAt;
        // The flag has to be restored from the kind, since the image bytes alone would be
        // classified as an ordinary image.
        clip.draft.isScreenshot = header.kind == ClipKind::screenshot;
        clip.draft.plainText = DraftBuilder::plainText(clip.draft.items);
        clip.draft.fileURLs = DraftBuilder::fileURLs(clip.draft.items);
        clip.isPinned = header.isPinned;
        clip.pinnedOrder = header.pinnedOrder;
        clip.isProtected = header.isProtected;
        clip.lastUsedAt = header.lastUsedAt;
        carried.push_back(std::move(clip));
    }
    // Nine clips with nine kinds means one of each, so a clip classified wrongly would lower this
    // number.
    EXPECT_EQ(kinds.size(), 9u) << "every kind is carried";

    Store to;
    ASSERT_EQ(*run(to, carried), (ImportSummary{9, 0, 0}));
    const auto headers = to.store->allHeaders().value();
    ASSERT_EQ(headers.size(), 9u);
    EXPECT_EQ(headers[0].title, "int main() {") << "pins keep their order";
    EXPECT_EQ(headers[1].title, "a plain note to keep");
    EXPECT_TRUE(headers[1].isProtected);
    std::map<ClipKind, int> arrived;
    for (const ClipHeader& header : headers)
        ++arrived[header.kind];
    // The carried clips hold no kind, so equal counts show that the import works out the same
    // kinds again from the content.
    EXPECT_EQ(arrived, kinds);

    ASSERT_EQ(*run(to, carried), (ImportSummary{0, 9, 0}));
    EXPECT_EQ(to.store->allHeaders().value().size(), 9u);
}

} // namespace
} // namespace orvel
