#include "StoreOpsSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <future>

namespace orvel {
namespace {

using test::StoreTest;
using Outcome = ClipStore::InsertResult::Outcome;
using namespace std::chrono_literals;

// Long enough for a waiting thread to have reached its wait; a deadlock shows as a timeout.
constexpr auto settle = 100ms;
constexpr auto deadline = 10s;

class ClipStoreBatch : public StoreTest {
protected:
    std::unique_ptr<ClipStore::WriteBatch> begin() {
        auto batch = store->beginBatch();
        EXPECT_TRUE(batch) << batch.error().description();
        return batch ? std::move(*batch) : nullptr;
    }
    std::vector<std::string> assets() { return test::assetFiles(store->assets().root()); }
};

// Writes inside a batch see each other (a duplicate bumps the batch's own row), other threads see
// none of them until the commit, and the commit makes them durable together.
TEST_F(ClipStoreBatch, WritesSeeEachOtherAndAppearTogetherAtTheCommit) {
    const std::int64_t before = insertText("already there", 50);
    auto batch = begin();
    const auto first = insert(test::textDraft("batched", 100));
    const auto again = insert(test::textDraft("batched", 200));
    EXPECT_EQ(first.outcome, Outcome::inserted);
    EXPECT_EQ(again.outcome, Outcome::bumped);
    EXPECT_EQ(again.header.id, first.header.id);
    EXPECT_EQ(again.header.copyCount, 2);
    EXPECT_EQ(insert(test::textDraft("already there", 300)).header.id, before);
    ASSERT_TRUE(store->markUsed(first.header.id, Date{400}));
    ASSERT_TRUE(store->setProtected(first.header.id, true));
    EXPECT_EQ(store->header(first.header.id).value()->lastUsedAt, Date{400}) << "this thread reads its own rows";
    EXPECT_FALSE(store->beginBatch()) << "a second batch on the same thread is refused, not waited for";

    // Another thread reads the last committed state, without waiting for the batch.
    auto outside = std::async(std::launch::async, [&] { return store->allHeaders().value().size(); });
    ASSERT_EQ(outside.wait_for(deadline), std::future_status::ready);
    EXPECT_EQ(outside.get(), 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 1);

    ASSERT_TRUE(batch->commit());
    const auto header = store->header(first.header.id).value();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->copyCount, 2);
    EXPECT_EQ(header->lastUsedAt, Date{400});
    EXPECT_TRUE(header->isProtected);
    EXPECT_EQ(store->header(before).value()->copyCount, 2);
    const std::vector<std::string> terms{"batched"};
    EXPECT_EQ(store->fullTextMatches(terms, 10).value(), (std::unordered_set<std::int64_t>{first.header.id}));
    EXPECT_FALSE(batch->commit()) << "a batch commits once";
}

// A batch that is not committed leaves no row and no file, except the files committed rows also
// name (equal bytes share one file).
TEST_F(ClipStoreBatch, RollbackLeavesNoRowsAndOnlyTheFilesOfCommittedRows) {
    const ClipDraft shared = test::imageDraft(PasteboardTypes::png, ClipStore::inlineLimit + 10, 1);
    insert(shared);
    const auto kept = assets();
    ASSERT_EQ(kept.size(), 1u) << "one file for the representation and the preview";
    const std::int64_t clips = scalar("SELECT COUNT(*) FROM clip");
    {
        auto batch = begin();
        insert(test::imageDraft(PasteboardTypes::png, ClipStore::inlineLimit + 10, 2));
        insert(test::imageDraft(PasteboardTypes::tiff, 300, 3)); // a small image: its preview only
        insert(shared);                                          // bumped: rewrites its reps
        insert(test::textDraft(std::string(ClipStore::inlineLimit + 1, 'x')));
        EXPECT_EQ(assets().size(), 4u);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), clips);
    EXPECT_EQ(scalar("SELECT copy_count FROM clip"), 1);
    EXPECT_EQ(assets(), kept);
    EXPECT_EQ(store->items(store->allHeaders().value().front().id).value().front().representations.front().data,
              shared.items[0].representations[0].data);
}

// A write that fails inside a batch undoes only itself; the batch goes on and commits the rest.
// Its files are removed once the batch has ended.
TEST_F(ClipStoreBatch, AFailingWriteUndoesOnlyItself) {
    exec("CREATE TRIGGER refuse AFTER INSERT ON clip_rep WHEN NEW.byte_size = 70000 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto batch = begin();
    insert(test::textDraft("before", 100));
    const ClipDraft refused = test::imageDraft("public.data", 70000, 9);
    auto failed = store->insert(refused, Classifier::classify(refused));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().description().find("refused"), std::string::npos);
    insert(test::textDraft("after", 300));
    ASSERT_TRUE(batch->commit());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_rep"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), 2);
    EXPECT_TRUE(assets().empty());
}

// A commit that fails (a deferred constraint checked only then) reports it and keeps nothing of
// the batch, files included.
TEST_F(ClipStoreBatch, AFailedCommitKeepsNothingOfTheBatch) {
    exec("CREATE TABLE owner (id INTEGER PRIMARY KEY);"
         "CREATE TABLE claim (owner_id INTEGER REFERENCES owner(id) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER claim_poison AFTER INSERT ON clip WHEN NEW.title = 'poison' "
         "BEGIN INSERT INTO claim VALUES (42); END");
    insertText("committed before", 50);
    auto batch = begin();
    insert(test::imageDraft("public.data", ClipStore::inlineLimit + 5, 4));
    insert(test::textDraft("poison", 100));
    const auto committed = batch->commit();
    ASSERT_FALSE(committed);
    EXPECT_NE(committed.error().description().find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 1);
    EXPECT_TRUE(assets().empty());
    insert(test::textDraft("later", 200)); // the writer is free again
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 2);
}

// Another thread's insert (a capture, with and without an asset file) waits for the batch and is
// stored after it; a deletion with its asset collection, asked for on the batch's own thread,
// runs once the batch has ended instead of waiting for the batch's own hold.
TEST_F(ClipStoreBatch, OtherWritersWaitForTheBatchAndNothingDeadlocks) {
    const std::int64_t doomed = insert(test::imageDraft("public.data", ClipStore::inlineLimit + 3, 5)).header.id;
    const auto doomedFiles = assets();
    auto batch = begin();
    insert(test::imageDraft("public.data", ClipStore::inlineLimit + 7, 6));
    ASSERT_TRUE(store->deleteClips(std::vector{doomed}));

    auto capture = std::async(std::launch::async, [&] {
        const ClipDraft draft = test::textDraft("captured meanwhile", 500);
        return store->insert(draft, Classifier::classify(draft)).has_value();
    });
    auto largeCapture = std::async(std::launch::async, [&] {
        const ClipDraft draft = test::imageDraft("public.data", ClipStore::inlineLimit + 9, 7);
        return store->insert(draft, Classifier::classify(draft)).has_value();
    });
    auto collection = std::async(std::launch::async, [&] { store->collectAssetsAfterDeletion(); });
    EXPECT_EQ(capture.wait_for(settle), std::future_status::timeout) << "the writer is the batch's";
    EXPECT_EQ(std::ranges::count(assets(), doomedFiles.front()), 1) << "collected only after the batch";

    ASSERT_TRUE(batch->commit());
    ASSERT_EQ(capture.wait_for(deadline), std::future_status::ready);
    ASSERT_EQ(largeCapture.wait_for(deadline), std::future_status::ready);
    ASSERT_EQ(collection.wait_for(deadline), std::future_status::ready);
    EXPECT_TRUE(capture.get());
    EXPECT_TRUE(largeCapture.get());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 3);
    EXPECT_EQ(std::ranges::count(assets(), doomedFiles.front()), 0);
    EXPECT_EQ(assets().size(), 2u);
}

// The full-text rows of a batch reach the index in one piece at the commit (one segment, where a
// flush per clip leaves the index merging), yet every write and read inside the batch that uses
// the index sees them: a bump replaces the row, recognized text joins it, a look-up finds it, a
// deletion takes it. A rolled-back batch leaves nothing in the index.
TEST_F(ClipStoreBatch, TheIndexIsWrittenOnceAndSeenByEveryUseInsideTheBatch) {
    const std::vector<std::string> invoice{"invoice"};
    {
        auto batch = begin();
        insert(test::textDraft("rolled back invoice", 10));
    }
    auto batch = begin();
    const std::int64_t alpha = insert(test::textDraft("alpha invoice", 100)).header.id;
    const std::int64_t beta = insert(test::textDraft("beta invoice", 110)).header.id;
    const std::int64_t gamma = insert(test::textDraft("gamma invoice", 120)).header.id;
    for (int i = 0; i < 20; ++i) {
        insert(test::textDraft("filler " + std::to_string(i), 130 + i));
    }
    ASSERT_TRUE(batch->commit());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), 23);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT segid) FROM clip_fts_idx"), 1);

    batch = begin();
    EXPECT_EQ(insert(test::textDraft("alpha invoice", 200)).header.id, alpha);
    ASSERT_TRUE(store->setRecognizedText(beta, "scanned receipt"));
    const std::int64_t delta = insert(test::textDraft("delta invoice", 300)).header.id;
    EXPECT_EQ(store->fullTextMatches(invoice, 10).value(),
              (std::unordered_set<std::int64_t>{alpha, beta, gamma, delta}));
    ASSERT_TRUE(store->deleteClips(std::vector{gamma, delta}));
    const std::int64_t epsilon = insert(test::textDraft("epsilon invoice", 400)).header.id;
    ASSERT_TRUE(batch->commit());

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), 23);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts WHERE rowid = " + std::to_string(alpha)), 1);
    EXPECT_EQ(text("SELECT body FROM clip_fts WHERE rowid = " + std::to_string(beta)), "beta invoice\nscanned receipt");
    EXPECT_EQ(store->fullTextMatches(invoice, 10).value(), (std::unordered_set<std::int64_t>{alpha, beta, epsilon}));
    exec("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')");
}

// The batch over an in-memory database, where reads and writes share one connection: reads on the
// batch's thread see its rows instead of waiting for themselves.
TEST(ClipStoreBatchInMemory, ReadsOnTheBatchThreadDoNotWaitForIt) {
    test::TempFolder folder;
    auto store = ClipStore::inMemory(folder / "assets").value();
    auto batch = store->beginBatch().value();
    const ClipDraft draft = test::textDraft("in memory", 100);
    const auto inserted = store->insert(draft, Classifier::classify(draft)).value();
    EXPECT_EQ(store->allHeaders().value().size(), 1u);
    EXPECT_TRUE(store->header(inserted.header.id).value());
    batch.reset();
    EXPECT_TRUE(store->allHeaders().value().empty());
}

} // namespace
} // namespace orvel
