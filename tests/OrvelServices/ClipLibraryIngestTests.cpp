#include "LibraryTestSupport.h"

#include "OrvelCore/Settings/LockRule.h"

#include <QTest>

#include <gmock/gmock.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace orvel {
namespace {

using test::LibraryTest;
using test::LogRecorder;
using ::testing::ElementsAre;

constexpr std::string_view apiKey = "Zx8Qm2Lp9Rt4Vn7Kw3Hs6Jd1Fg5Bc0Np"; // 32 characters, a generic API key

class IngestTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        library->setSensitiveClassifier(ClipLibrary::detectorClassifier({}));
    }
    // A fresh library over an emptied store.
    void restart() {
        library.reset();
        sql("DELETE FROM clip");
        library = std::make_unique<ClipLibrary>(store, clock);
        library->setLocker(&locker);
        library->setSensitiveClassifier(ClipLibrary::detectorClassifier({}));
    }
    void policy(SensitiveHandling handling, std::int64_t minutes = 10) {
        library->setSensitivePolicy([=] { return ClipLibrary::SensitivePolicy{handling, minutes}; });
    }
    void rules(std::vector<LockRule> rules) {
        library->setLockRules([rules] { return rules; });
    }
};

TEST_F(IngestTest, SecretPolicyExpiresSkipsOrKeeps) {
    struct Case {
        SensitiveHandling handling;
        bool stored;
        std::optional<double> expiresIn;
    };
    constexpr Case cases[] = {
        {SensitiveHandling::expire, true, 600},
        {SensitiveHandling::skip, false, std::nullopt},
        {SensitiveHandling::keep, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.handling)));
        restart();
        LogRecorder log;
        policy(c.handling);
        const Date scannedAt = clock.now();
        ingestText(apiKey);
        settle();

        if (!c.stored) {
            EXPECT_TRUE(library->headers().empty());
            EXPECT_EQ(library->revision(), 0u);
            EXPECT_EQ(rows(), 0);
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        ASSERT_EQ(library->headers().size(), 1u);
        const ClipHeader& header = library->headers().front();
        EXPECT_EQ(header.title, "Zx8Q\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022c0Np");
        EXPECT_EQ(header.metadata.sensitiveKind, "genericAPIKey");
        const auto expected =
            c.expiresIn ? std::optional(scannedAt.addingSeconds(*c.expiresIn)) : std::nullopt;
        EXPECT_EQ(header.expiresAt, expected);
        const auto inStore = storedHeader(header.id);
        ASSERT_TRUE(inStore);
        EXPECT_EQ(inStore->expiresAt, expected);
        EXPECT_EQ(inStore->title, header.title);
    }
}

TEST(MaskedTitle, ShowsEndsOnlyOfLongSecrets) {
    const std::string bullets8 = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
    auto bullets = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            text += "\u2022";
        }
        return text;
    };
    struct Case {
        std::string title;
        std::string masked;
    };
    const Case cases[] = {
        {"abc", bullets(4)},
        {"abcdef", bullets(6)},
        {"  abcdefghi \n", bullets(9)}, // a short secret shows nothing of itself
        {"abcdefghijklmnopqrs", bullets(19)},
        {"abcdefghijklmnopqrst", "abcd" + bullets8 + "qrst"},
        {std::string(apiKey), "Zx8Q" + bullets8 + "c0Np"},
        {"\u00e9\u00e9\u00e9\u00e9" + std::string(16, 'x') + "\u00fc\u00fc\u00fc\u00fc",
         "\u00e9\u00e9\u00e9\u00e9" + bullets8 + "\u00fc\u00fc\u00fc\u00fc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipIntake::maskedTitle(c.title), c.masked) << c.title;
    }
}

TEST_F(IngestTest, OnlyTextAndCodeReachTheSecretDetector) {
    std::mutex mutex;
    std::vector<std::string> scanned;
    library->setSensitiveClassifier([&](std::string_view text) -> std::optional<std::string> {
        std::lock_guard lock(mutex);
        scanned.emplace_back(text);
        return std::nullopt;
    });
    for (const std::string_view text : {"https://example.com/a", "someone@example.com", "#FF8800",
                                        "plain words here", "int main() { return 0; }"}) {
        ingestText(text);
    }
    settle();
    EXPECT_THAT(scanned, ElementsAre("plain words here", "int main() { return 0; }"));
    EXPECT_EQ(library->headers().size(), 5u);
}

TEST_F(IngestTest, DuplicatesBumpTheClipInsteadOfAddingOne) {
    ingestText("first copy");
    clock.advance(1);
    ingestText("second copy");
    clock.advance(1);
    ingestText("first copy");
    settle();
    EXPECT_THAT(titles(), ElementsAre("first copy", "second copy"));
    const ClipHeader& bumped = library->headers().front();
    EXPECT_EQ(bumped.copyCount, 2);
    EXPECT_EQ(bumped.lastUsedAt, clock.now());
    EXPECT_EQ(rows(), 2);
}

TEST_F(IngestTest, CapturesArriveInTheOrderTakenAndTellObservers) {
    int revisions = 0;
    QObject::connect(library.get(), &ClipLibrary::revisionChanged, [&] { ++revisions; });
    std::vector<std::int64_t> enqueued;
    library->setEnricher({[&](const ClipHeader& header) { enqueued.push_back(header.id); }, {}});
    library->addText("one", {});
    library->addText("two", {}); // same capture time: the later one goes after
    settle();
    EXPECT_THAT(titles(), ElementsAre("one", "two"));
    EXPECT_GE(revisions, 1); // captures published together tell observers once
    EXPECT_EQ(library->revision(), 2u);
    EXPECT_EQ(enqueued.size(), 2u);
}

// Captures that arrive together are merged into the list in one pass; the list must be the one
// that publishing them one by one gives, ties, bumps and repeats in the burst included.
TEST_F(IngestTest, ABurstOfCapturesListsAsIfPublishedOneByOne) {
    const double now = clock.now().secondsSinceReferenceDate;
    const std::int64_t pinned = stored("pinned", now - 50);
    ASSERT_TRUE(store->setPinned(pinned, true));
    stored("older", now - 40);
    stored("same time as a capture", now - 10);
    loaded();
    ClipLibrary reference(store, clock);
    reference.load();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reference.headers().size() == library->headers().size(); }));

    std::vector<ClipHeader> published;
    library->setEnricher({[&](const ClipHeader& header) { published.push_back(header); }, {}});
    const std::pair<std::string_view, double> burst[] = {
        {"a", -10}, {"b", -10}, {"older", -5}, {"c", -60}, {"a", -1}, {"d", 0}, {"pinned", -2}, {"e", -10},
    };
    for (const auto& [text, age] : burst) {
        library->ingest(test::draftOf(text, Date{now + age}));
    }
    // Holds the main thread until the queue has run every capture, so they publish together.
    std::mutex mutex;
    std::condition_variable reached;
    bool done = false;
    locker.beforeKey = [&] {
        std::lock_guard lock(mutex);
        done = true;
        reached.notify_all();
    };
    library->lock({});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(reached.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
    }
    int changes = 0;
    QObject::connect(library.get(), &ClipLibrary::headersChanged, [&] { ++changes; });
    settle();
    EXPECT_EQ(changes, 1); // one pass for the whole burst

    ASSERT_EQ(published.size(), std::size(burst));
    for (const ClipHeader& header : published) {
        reference.upsert(header);
    }
    std::vector<std::int64_t> expected, actual;
    for (const ClipHeader& header : reference.headers()) {
        expected.push_back(header.id);
    }
    for (const ClipHeader& header : library->headers()) {
        actual.push_back(header.id);
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(library->headers(), reference.headers());
}

TEST_F(IngestTest, NoLockRulesMeansNoKeyringAccess) {
    ingestText("anything");
    library->ingest(test::pngDraft(clock.now()));
    settle();
    EXPECT_EQ(locker.keyLoads, 0);
    EXPECT_EQ(library->headers().size(), 2u);
}

TEST_F(IngestTest, ALockRuleSealsTheClipBeforeItIsPublished) {
    LockRule images;
    images.kind = ClipKind::image;
    rules({images});
    library->ingest(test::pngDraft(clock.now()));
    ingestText("not an image");
    settle();

    ASSERT_EQ(library->headers().size(), 2u);
    const auto image = std::ranges::find(library->headers(), ClipKind::image, &ClipHeader::kind);
    ASSERT_NE(image, library->headers().end());
    EXPECT_TRUE(image->isLocked);
    EXPECT_EQ(rows("locked = 1"), 1);
    // Sealed: nothing while the window is closed, the picture while it is open.
    EXPECT_TRUE(library->items(image->id).empty());
    locker.windowOpen = true;
    const auto opened = library->items(image->id);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].representations[0].data,
              test::pngDraft(clock.now()).items[0].representations[0].data);
}

// Mended: without the key, a clip a rule wants locked is refused instead of stored in plain.
TEST_F(IngestTest, AClipThatCannotBeSealedIsNotStored) {
    LogRecorder log;
    LockRule fromTerminal;
    fromTerminal.bundleID = "org.example.terminal";
    rules({fromTerminal});
    locker.keyMissing = true;
    ClipSource terminal;
    terminal.bundleID = "org.example.terminal";
    const std::filesystem::path assetRoot = store->assets().root();
    ASSERT_TRUE(std::filesystem::is_empty(assetRoot));
    ingestText("ssh root@example.com", terminal);
    // Large enough for asset files: refused before the insert, none is ever written in plain
    // (a removal after the insert would leave their folders behind).
    ingestText(std::string(100'000, 'k'), terminal);
    ClipDraft picture = test::pngDraft(clock.now());
    picture.source = terminal;
    library->ingest(std::move(picture));
    ingestText("from elsewhere");
    settle();
    EXPECT_THAT(titles(), ElementsAre("from elsewhere"));
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(log.contains("error library: clip not stored: a lock rule applies"));
    EXPECT_TRUE(std::filesystem::is_empty(assetRoot));
}

// Mended: when the sealed row cannot be written, nothing of the clip stays behind; when an
// earlier plain copy cannot be sealed, it stays as it was and nothing is published.
TEST_F(IngestTest, ARowThatFailedToSealLeavesNothingNew) {
    LogRecorder log;
    stored("stored before the rule", 699'999'000);
    sql("CREATE TRIGGER refuse_sealed_insert BEFORE INSERT ON clip WHEN NEW.locked = 1 "
        "BEGIN SELECT RAISE(ABORT, 'sealed insert refused'); END");
    sql("CREATE TRIGGER refuse_lock BEFORE UPDATE OF locked ON clip WHEN NEW.locked = 1 "
        "BEGIN SELECT RAISE(ABORT, 'sealing refused'); END");
    LockRule texts;
    texts.kind = ClipKind::text;
    rules({texts});
    ingestText("a private note");
    ingestText("stored before the rule");
    settle();
    EXPECT_THAT(titles(), ElementsAre("stored before the rule"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows("locked = 0"), 1);
    EXPECT_TRUE(log.contains("sealed insert refused"));
    EXPECT_TRUE(log.contains("sealing refused"));
}

// Every file under a folder, read whole, by path.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return files;
}

// A folder's files as a kill -9 would leave them at each commit of any database connection
// opened while this lives: just before the commit (the transaction's rows written, nothing
// committed) and just after it.
class CommitSnapshots {
public:
    explicit CommitSnapshots(std::filesystem::path folder) : folder_(std::move(folder)) {
        current_ = this;
        // void (*)(void) is how SQLite takes every entry point.
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(reinterpret_cast<void*>(&install)));
    }
    ~CommitSnapshots() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(reinterpret_cast<void*>(&install)));
        current_ = nullptr;
    }
    CommitSnapshots(const CommitSnapshots&) = delete;
    CommitSnapshots& operator=(const CommitSnapshots&) = delete;

    std::vector<std::map<std::string, std::string>> taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_commit_hook(db, &beforeCommit, nullptr);
        sqlite3_wal_hook(db, &afterCommit, nullptr);
        return SQLITE_OK;
    }
    static int beforeCommit(void*) {
        take();
        return 0;
    }
    static int afterCommit(void*, sqlite3*, const char*, int) {
        take();
        return SQLITE_OK;
    }
    // A connection may outlive this object when a test stops early.
    static void take() {
        CommitSnapshots* self = current_;
        if (self == nullptr) {
            return;
        }
        auto files = folderFiles(self->folder_);
        std::lock_guard lock(self->mutex_);
        self->taken_.push_back(std::move(files));
    }

    static inline std::atomic<CommitSnapshots*> current_ = nullptr;
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    std::vector<std::map<std::string, std::string>> taken_;
};

// Mended: a clip a rule locks was first stored in plain and sealed by a second transaction, so
// its text and title sat in the log (and the freed pages) meanwhile and after a kill. Now no
// byte of them reaches any file, at any commit.
TEST_F(IngestTest, ARuleLockedClipIsSealedBeforeItsFirstWrite) {
    test::TempFolder data;
    CommitSnapshots snapshots(data.path());
    // A store of its own, opened with the hooks in place.
    library.reset();
    auto opened = ClipStore::open(data.path());
    ASSERT_TRUE(opened) << opened.error().description();
    store = std::shared_ptr<ClipStore>(std::move(*opened));
    library = std::make_unique<ClipLibrary>(store, clock);
    library->setLocker(&locker);
    LockRule fromVault;
    fromVault.bundleID = "org.example.vault";
    rules({fromVault});

    ClipSource vault;
    vault.bundleID = "org.example.vault";
    vault.appName = "Vault";
    vault.pageTitle = "kestrel-ledger-4410";
    const std::string shortText = "pelican-harbour-7731 opens the side door";
    // Large enough for an asset file.
    const std::string longText = "heron-quay-5520\n" + std::string(ClipStore::inlineLimit + 1000, 'q');
    ingestText(shortText, vault);
    ingestText(longText, vault);
    ingestText("an open note");
    settle();

    ASSERT_EQ(library->headers().size(), 3u);
    std::vector<std::int64_t> lockedIDs;
    for (const ClipHeader& header : library->headers()) {
        if (header.isLocked) {
            lockedIDs.push_back(header.id);
        }
    }
    ASSERT_EQ(lockedIDs.size(), 2u);
    // Sealed whole: the key opens the text and the real title.
    locker.windowOpen = true;
    std::set<std::string> texts;
    for (const std::int64_t id : lockedIDs) {
        texts.insert(library->fullText(id).value_or("<none>"));
        EXPECT_TRUE(library->unlockedTitle(id).has_value());
    }
    EXPECT_EQ(texts, (std::set<std::string>{shortText, longText}));

    const std::string_view needles[] = {"pelican-harbour-7731", "heron-quay-5520", "kestrel-ledger-4410"};
    const auto expectNoNeedle = [&](const std::map<std::string, std::string>& files, std::string_view moment) {
        for (const auto& [path, bytes] : files) {
            for (const std::string_view needle : needles) {
                EXPECT_EQ(bytes.find(needle), std::string::npos) << needle << " in " << path << " " << moment;
            }
        }
    };
    const auto taken = snapshots.taken();
    ASSERT_GE(taken.size(), 6u) << "each ingest commits at least once";
    for (std::size_t i = 0; i < taken.size(); ++i) {
        expectNoNeedle(taken[i], "at commit hook " + std::to_string(i));
    }
    expectNoNeedle(folderFiles(data.path()), "while running");
    library.reset();
    store.reset();
    expectNoNeedle(folderFiles(data.path()), "after closing");
}

TEST_F(IngestTest, AFailedInsertIsLoggedAndPublishesNothing) {
    LogRecorder log;
    sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON clip BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    ingestText("will not fit");
    settle();
    EXPECT_TRUE(library->headers().empty());
    EXPECT_TRUE(log.contains("error library: insert failed: "));
}

TEST_F(IngestTest, MarkingUseMovesTheClipAndWritesOnlyKnownIds) {
    ingestText("older");
    clock.advance(5);
    ingestText("newer");
    settle();
    const std::int64_t older = library->headers().back().id;
    clock.advance(5);
    library->markUsed(older);
    EXPECT_THAT(titles(), ElementsAre("older", "newer")); // at once, before the write
    settle();
    EXPECT_EQ(storedHeader(older)->lastUsedAt, clock.now());
    EXPECT_EQ(storedHeader(older)->copyCount, 1);

    const auto revision = library->revision();
    library->markUsed(987654);
    settle();
    EXPECT_EQ(library->revision(), revision);
}

TEST_F(IngestTest, LoadReadsTheHistoryAndHandsItToEnrichment) {
    for (int i = 0; i < 3; ++i) {
        stored("clip " + std::to_string(i), 100 + i);
    }
    std::size_t backfilled = 0;
    std::size_t limit = 0;
    library->setEnricher({{}, [&](std::span<const ClipHeader> headers, std::size_t max) {
                              backfilled = headers.size();
                              limit = max;
                          }});
    test::LibraryTest::loaded();
    EXPECT_THAT(titles(), ElementsAre("clip 2", "clip 1", "clip 0"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return backfilled == 3; }, 5000)) << "in a later turn";
    EXPECT_EQ(limit, 300u);

    // An equal list is stored without telling anybody; the revision still moves.
    int changes = 0;
    QObject::connect(library.get(), &ClipLibrary::headersChanged, [&] { ++changes; });
    const auto revision = library->revision();
    test::LibraryTest::loaded();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(library->revision(), revision + 1);
}

} // namespace
} // namespace orvel
