// Exports and imports through the transfer service over a real library and store: an import's
// clips reach the list through the library's writes as each batch is committed, and a service
// that goes while an import runs stops it before it goes.
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelServices/TransferHold.h"

#include "OrvelCore/Settings/LockRule.h"
#include "OrvelServices/Transfer/TransferService.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace orvel {
namespace {

namespace fs = std::filesystem;

class TransferServiceTest : public test::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        transfer = std::make_unique<TransferService>(*library);
    }
    void TearDown() override {
        TransferService::setStepHook({});
        transfer.reset();
        LibraryTest::TearDown();
    }
    bool finished() {
        return QTest::qWaitFor([&] { return !transfer->isRunning(); }, 20'000);
    }
    // An archive of `count` plain clips, the newest from `newestApp`; the history emptied after.
    fs::path archiveOf(int count, const std::string& newestApp = {}) {
        const double now = clock.now().secondsSinceReferenceDate;
        for (int i = 0; i < count; ++i) {
            ClipSource source;
            if (i + 1 == count && !newestApp.empty()) {
                source.bundleID = newestApp;
            }
            const ClipDraft draft = test::draftOf("transfer clip " + std::to_string(i), Date{now - count + i}, source);
            EXPECT_TRUE(store->insert(draft, Classifier::classify(draft)));
        }
        const fs::path archive = folder / "history.tavraarchive";
        EXPECT_TRUE(transfer->startExport(archive, {}));
        EXPECT_TRUE(finished());
        EXPECT_TRUE(transfer->outcome() && std::holds_alternative<ExportSummary>(*transfer->outcome()));
        EXPECT_TRUE(store->clearHistory(true));
        loaded();
        return archive;
    }

    std::unique_ptr<TransferService> transfer;
};

// The list learns of an import's clips batch by batch, through the library's own publication
// (no reload of the whole history), and a cancel takes them out of the list as well as the store.
TEST_F(TransferServiceTest, ImportedClipsReachTheListAsTheyAreCommittedAndACancelTakesThemBack) {
    const fs::path archive = archiveOf(600);
    ASSERT_TRUE(library->headers().empty());
    {
        // Past the first batch (at most 256 clips) and inside a later one.
        test::TransferHold hold([](double done) { return done >= 0.7; });
        ASSERT_TRUE(transfer->startImport(ImportSource::orvelArchive, archive, std::nullopt));
        EXPECT_FALSE(transfer->startImport(ImportSource::orvelArchive, archive, std::nullopt)) << "one run at a time";
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10'000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !library->headers().empty(); }, 5000))
            << "the committed batches are listed while the import runs";
        EXPECT_LT(library->headers().size(), 600u);
        transfer->cancel();
        EXPECT_TRUE(transfer->isCancelling());
        hold.release();
        ASSERT_TRUE(finished());
    }
    ASSERT_TRUE(transfer->outcome());
    EXPECT_TRUE(std::holds_alternative<TransferService::Cancelled>(*transfer->outcome()));
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->headers().empty(); }, 5000)) << library->headers().size();

    QSignalSpy revisions(library.get(), &ClipLibrary::revisionChanged);
    ASSERT_TRUE(transfer->startImport(ImportSource::orvelArchive, archive, std::nullopt));
    ASSERT_TRUE(finished());
    ASSERT_TRUE(transfer->outcome());
    const auto* summary = std::get_if<ImportSummary>(&*transfer->outcome());
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->imported, 600);
    EXPECT_EQ(library->headers().size(), 600u) << "listed by the time the service says it is done";
    EXPECT_EQ(library->headers().front().title, "transfer clip 599");
    EXPECT_GE(revisions.count(), 1);
}

// Mended: an import still running when the application quit went on writing on a thread of its
// own after the lock service and the library it wrote through were gone. Now the service cancels
// and waits for it: once the service is gone, the clips it added are too, and nothing of it runs
// any more (the locked clip at its end never asks for the lock key).
TEST_F(TransferServiceTest, GoingWhileAnImportRunsStopsItBeforeItGoes) {
    const std::string vault = "org.example.vault";
    const fs::path archive = archiveOf(600, vault);
    LockRule fromVault;
    fromVault.bundleID = vault;
    library->setLockRules([fromVault] { return std::vector<LockRule>{fromVault}; });
    std::atomic<bool> gone{false};
    std::atomic<int> late{0};
    locker.beforeKey = [&] {
        if (gone) {
            ++late;
        }
    };
    test::TransferHold hold([&](double done) {
        if (gone) {
            ++late;
        }
        return done >= 0.5;
    });
    ASSERT_TRUE(transfer->startImport(ImportSource::orvelArchive, archive, std::nullopt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return hold.held(); }, 10'000));
    ASSERT_GT(rows(), 0) << "a batch is committed";

    hold.release();
    transfer.reset();
    gone = true;
    EXPECT_EQ(rows(), 0) << "the import was over, its clips taken back, before the service went";
    library.reset(); // runs whatever the write queue still holds
    EXPECT_EQ(late, 0);
    EXPECT_EQ(locker.keyLoads, 0);
}

} // namespace
} // namespace orvel
