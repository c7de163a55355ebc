// Imports written through the library: whatever the list held before and whenever the committed
// batches are published, the list ends as a fresh read of the store would show it, one header
// per clip.
#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelTransfer/ImportedClip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;

// Clips "clip 0" to "clip <count - 1>", each used a second after the one before, the last at `newest`.
std::vector<ImportedClip> clipsUpTo(int count, double newest) {
    std::vector<ImportedClip> clips;
    for (int i = 0; i < count; ++i) {
        const Date at{newest - count + 1 + i};
        ImportedClip clip;
        clip.draft = test::draftOf("clip " + std::to_string(i), at);
        clip.lastUsedAt = at;
        clips.push_back(std::move(clip));
    }
    return clips;
}

class ClipLibraryImportTest : public test::LibraryTest {
protected:
    // Imports and waits for the import's end; the hooks' progress may hold it.
    void import(std::vector<ImportedClip> clips, std::chrono::milliseconds publishEvery,
                std::function<void(double)> progress = {}) {
        bool done = false;
        ClipLibrary::ImportHooks hooks;
        hooks.progress = std::move(progress);
        hooks.publishEvery = publishEvery;
        hooks.done = [&](ClipLibrary::ImportOutcome outcome) {
            EXPECT_TRUE(outcome && *outcome);
            done = true;
        };
        library->importClips(std::move(clips), library->intake(), std::move(hooks));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20'000));
    }
    // The list as shown, then as a fresh read of the store shows it.
    void expectListAsStored(const std::string& what) {
        const ClipHeaderList shown = library->headers();
        std::set<std::int64_t> ids;
        for (const ClipHeader& header : shown) {
            EXPECT_TRUE(ids.insert(header.id).second) << what << ": listed twice: " << header.title;
        }
        loaded();
        EXPECT_EQ(shown.size(), library->headers().size()) << what;
        EXPECT_TRUE(shown == library->headers()) << what << ": the list differs from the store's";
    }
};

// Into a history that lists older copies of half the clips: those move up to their imported use,
// the rest come in, and importing the same clips again bumps every one where it stands. Published
// after every batch, and only after the first and the last.
TEST_F(ClipLibraryImportTest, TheListEndsAsTheStoreOrdersItWhateverItHeldBefore) {
    for (const std::chrono::milliseconds every : {0ms, std::chrono::milliseconds(1h)}) {
        const std::string what = "published every " + std::to_string(every.count()) + " ms";
        ASSERT_TRUE(store->clearHistory(true));
        const double now = clock.now().secondsSinceReferenceDate;
        for (int i = 0; i < 600; i += 2) {
            stored("clip " + std::to_string(i), now - 100'000 + i);
        }
        stored("kept from before", now - 50'000);
        loaded();
        ASSERT_EQ(library->headers().size(), 301u);

        import(clipsUpTo(600, now), every);
        EXPECT_EQ(library->headers().front().title, "clip 599") << what;
        expectListAsStored(what + ", first import");

        import(clipsUpTo(600, now), every);
        EXPECT_EQ(rows(), 601) << what;
        expectListAsStored(what + ", imported again");
    }
}

// A capture of the same text as a clip the import has added but not yet published bumps that clip
// and lists it; the import's later publication of it must replace that header, not add a second.
TEST_F(ClipLibraryImportTest, AClipCapturedBeforeItsImportWasPublishedIsListedOnce) {
    std::mutex mutex;
    std::condition_variable wake;
    bool held = false;
    bool released = false;
    // Past "clip 300", in a batch after the first; the capture runs once that batch is committed.
    const auto holdPastIt = [&](double done) {
        if (done < 0.6) {
            return;
        }
        std::unique_lock lock(mutex);
        if (!held) {
            held = true;
            wake.notify_all();
            wake.wait(lock, [&] { return released; });
        }
    };
    // Batches of at most 256 clips: the first is published, the rest wait for the end.
    std::vector<ImportedClip> clips = clipsUpTo(600, clock.now().secondsSinceReferenceDate - 1000);
    bool done = false;
    ClipLibrary::ImportHooks hooks;
    hooks.progress = holdPastIt;
    hooks.publishEvery = 1h;
    hooks.done = [&](ClipLibrary::ImportOutcome) { done = true; };
    library->importClips(std::move(clips), library->intake(), std::move(hooks));
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(lock, 20s, [&] { return held; }));
    }
    ASSERT_LE(library->headers().size(), 256u) << "the second batch is not published yet";
    ingestText("clip 300"); // queued behind the held batch
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20'000));
    settle();

    EXPECT_EQ(rows(), 600);
    EXPECT_EQ(library->headers().front().title, "clip 300") << "the capture made it the newest";
    expectListAsStored("after the capture");
}

} // namespace
} // namespace orvel
