/*
 * Checks which clips the enricher accepts and in what order, and at what time, their jobs run. The
 * table asks needsWork directly; the other tests run an enricher over a real store, with Bench in
 * place of the jobs and, except in the quitting test, of the pauses. Most of them hold the first
 * job so that the worker stands still while the queue is filled or clips change, then release it
 * and wait for idle before reading the log. Virtual time moves only in pauses, which makes the
 * expected start times exact.
 */
#include "OrvelEnrich/Enricher.h"

#include "EnrichTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Options = Enricher::Options;

// ---- The needs-work test ----

struct NeedsWorkCase {
    std::string_view name;
    ClipKind kind;
    // Edits a default ClipMetadata, so a row states only the fields that matter to it.
    std::function<void(ClipMetadata&)> metadata;
    Options options;
    bool expected;
};

TEST(EnricherNeedsWork, Table) {
    const Options linksOn{.ocr = true, .linkPreviews = true};
    const Options linksOff{.ocr = true, .linkPreviews = false};
    const Options ocrOff{.ocr = false, .linkPreviews = true};
    const auto none = [](ClipMetadata&) {};
    // The rows fix what counts as done. A link is done once it has a title, even an empty one, or
    // a favicon; only the exact "Redirecting…" title asks for another try. A video goes by its
    // duration and not its size, while a plain file goes by its size, where -1 counts as known.
    const std::vector<NeedsWorkCase> cases = {
        {"link, nothing known", ClipKind::link, none, linksOn, true},
        {"link with links off", ClipKind::link, none, linksOff, false},
        {"link with an empty title (failed before)", ClipKind::link, [](auto& m) { m.linkTitle = std::string(); },
         linksOn, false},
        {"link still redirecting", ClipKind::link, [](auto& m) { m.linkTitle = std::string("Redirecting…"); },
         linksOn, true},
        {"link redirecting in lower case", ClipKind::link, [](auto& m) { m.linkTitle = std::string("redirecting"); },
         linksOn, false},
        {"link with a favicon only", ClipKind::link, [](auto& m) { m.faviconAsset = std::string("ab/x.ico"); },
         linksOn, false},
        {"image, not read", ClipKind::image, none, linksOff, true},
        {"image, not read, ocr off, no file", ClipKind::image, none, ocrOff, false},
        {"image read as empty with its size", ClipKind::image,
         [](auto& m) {
             // Set to false rather than left unset: recognition has run and found nothing, which
             // must not queue the image again.
             m.hasRecognizedText = false;
             m.firstFilePath = std::string("/x.png");
             // The size is needed because the path is set: as the screenshot row shows, a file
             // without a size is work even with ocr off.
             m.fileSize = 10;
         },
         linksOff, false},
        {"screenshot with a file and no size, ocr off", ClipKind::screenshot,
         [](auto& m) { m.firstFilePath = std::string("/x.png"); }, ocrOff, true},
        {"video with a duration but no size", ClipKind::video, [](auto& m) { m.durationSeconds = 2.0; }, linksOff,
         false},
        {"video without a duration", ClipKind::video, [](auto& m) { m.fileSize = 5; }, linksOff, true},
        {"file marked missing", ClipKind::file, [](auto& m) { m.fileSize = -1; }, linksOff, false},
        {"file without a size", ClipKind::file, none, linksOff, true},
        {"text", ClipKind::text, none, linksOn, false},
        {"email", ClipKind::email, none, linksOn, false},
        {"color", ClipKind::color, none, linksOn, false},
        {"code", ClipKind::code, none, linksOn, false},
    };
    for (const auto& c : cases) {
        ClipHeader header;
        header.kind = c.kind;
        c.metadata(header.metadata);
        // The header never enters a store; the answer comes from its kind, its metadata and the
        // switches alone. The name tells which row failed, as the loop goes on after a failure.
        EXPECT_EQ(Enricher::needsWork(header, c.options), c.expected) << c.name;
    }
}

// ---- The queue and the drain, with a fake clock and recorded jobs ----

// Stands in for time and for the three jobs: every pause moves a virtual clock, every job is
// written down with the virtual time it started at. A job can be held until released.
class Bench {
public:
    // Atomic because the test sets it while the worker's thread may read it.
    std::atomic<bool> lowPower = false;

    // The callbacks keep a pointer to this bench, so it must outlive each enricher made with them.
    Enricher::Environment environment() {
        Enricher::Environment env;
        env.pause = [this](std::chrono::milliseconds d, std::stop_token) {
            const std::lock_guard lock(mutex_);
            events_.push_back("pause " + std::to_string(d.count()));
            // Returns at once and ignores the stop token: a pause costs no real time, only virtual
            // milliseconds.
            now_ += d;
        };
        env.isLowPowerMode = [this] { return lowPower.load(); };
        env.collectFileFacts = [this](const ClipHeader& h, const std::string&) { job("facts", h.id); };
        env.recognizeText = [this](std::int64_t id, const std::filesystem::path&) { job("ocr", id); };
        env.fetchLinkPreview = [this](std::int64_t id, const Url&) { job("link", id); };
        return env;
    }

    // Call it before the clip's job can start, or the job runs through. There is one slot, so a
    // second call replaces the first.
    void hold(std::int64_t id) {
        const std::lock_guard lock(mutex_);
        held_ = id;
    }
    // Waits until the held job has started.
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return holding_; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        // Clearing the slot both frees the waiting job and lets a later job for the same clip run
        // without stopping.
        held_.reset();
        changed_.notify_all();
    }

    std::vector<std::string> events() const {
        const std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> jobs() const {
        std::vector<std::string> out;
        for (const auto& e : events()) {
            if (!e.starts_with("pause")) {
                out.push_back(e);
            }
        }
        return out;
    }

private:
    void job(std::string_view name, std::int64_t id) {
        std::unique_lock lock(mutex_);
        // Written before the job blocks, so a held job is already in the log with its start time,
        // for example "facts 7 @80".
        events_.push_back(std::string(name) + " " + std::to_string(id) + " @" + std::to_string(now_.count()));
        if (held_ == id) {
            holding_ = true;
            // One condition variable serves both directions: this wakes waitHeld, and release
            // wakes the wait below. That wait gives up the mutex, so the test can still read
            // events or call release.
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            holding_ = false;
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::chrono::milliseconds now_{0};
    // The test's request; holding_ is the worker's answer that the job has really started.
    std::optional<std::int64_t> held_;
    bool holding_ = false;
};

class EnricherDrain : public ::testing::Test {
protected:
    ClipMetadata withFile(std::string path = "/nowhere/file.bin") {
        // The paths need not exist, since the jobs that get them are fakes and open nothing.
        ClipMetadata m;
        m.firstFilePath = std::move(path);
        return m;
    }
    std::unique_ptr<Enricher> make(Options options = {.ocr = true, .linkPreviews = true}) {
        return std::make_unique<Enricher>(fixture.store, options, updates.handler(), bench.environment());
    }
    std::string id(const ClipHeader& h) { return std::to_string(h.id); }

    // These members outlive the enrichers, which are locals of the test bodies and use the store,
    // the log and the bench until destroyed.
    test::StoreFixture fixture;
    test::UpdateLog updates;
    Bench bench;
};

TEST_F(EnricherDrain, EachKindGoesToItsJobWithAPauseAfterEach) {
    const auto file = fixture.add(ClipKind::file, "f", withFile());
    const auto link = fixture.add(ClipKind::link, "example.com");
    const auto image = fixture.addImage(test::pngBytes());
    const auto video = fixture.add(ClipKind::video, "v", withFile("/nowhere/v.mp4"));
    const auto text = fixture.add(ClipKind::text, "plain");
    auto enricher = make();
    bench.hold(file.id); // everything is queued before the first job ends
    for (const auto& h : {file, link, image, video, text}) {
        enricher->enqueue(h);
    }
    ASSERT_TRUE(bench.waitHeld());
    EXPECT_EQ(enricher->queuedCount(), 3u); // the text clip needs nothing
    bench.release();
    ASSERT_TRUE(enricher->waitUntilIdle(10s));
    // Four jobs with 80 ms after each start at 0, 80, 160 and 240. The image has no file path, so
    // it gets text recognition and no facts job.
    EXPECT_EQ(bench.events(), (std::vector<std::string>{
                                  "facts " + id(file) + " @0", "pause 80", "link " + id(link) + " @80", "pause 80",
                                  "ocr " + id(image) + " @160", "pause 80", "facts " + id(video) + " @240",
                                  "pause 80"}));
}

TEST_F(EnricherDrain, DuplicatesAndRequeueDuringAJob) {
    const auto a = fixture.add(ClipKind::file, "a", withFile());
    const auto b = fixture.add(ClipKind::file, "b", withFile());
    auto enricher = make();
    bench.hold(a.id);
    enricher->enqueue(a);
    ASSERT_TRUE(bench.waitHeld());
    enricher->enqueue(b);
    enricher->enqueue(b); // before its turn: once
    // The header still has no size, so it passes needsWork again. A clip that is being worked on
    // is not in the queue and so is no duplicate; b and a make the count of 2.
    enricher->enqueue(a); // taken already, its job running: again
    EXPECT_EQ(enricher->queuedCount(), 2u);
    bench.release();
    ASSERT_TRUE(enricher->waitUntilIdle(10s));
    EXPECT_EQ(bench.jobs(), (std::vector<std::string>{"facts " + id(a) + " @0", "facts " + id(b) + " @80",
                                                      "facts " + id(a) + " @160"}));
}

TEST_F(EnricherDrain, LockedAndRemovedClipsAreSkippedWithoutAPause) {
    const auto first = fixture.add(ClipKind::file, "first", withFile());
    const auto lockedLater = fixture.add(ClipKind::file, "locked later", withFile());
    const auto removed = fixture.add(ClipKind::file, "removed", withFile());
    const auto lockedBefore = fixture.add(ClipKind::file, "locked before", withFile());
    const auto last = fixture.add(ClipKind::file, "last", withFile());
    fixture.lock(lockedBefore.id);
    auto enricher = make();
    bench.hold(first.id);
    enricher->enqueue(first);
    ASSERT_TRUE(bench.waitHeld());
    enricher->enqueue(lockedLater);
    enricher->enqueue(removed);
    // Read again from the store, because the local copy dates from before the lock.
    enricher->enqueue(fixture.header(lockedBefore.id)); // refused at once
    enricher->enqueue(last);
    EXPECT_EQ(enricher->queuedCount(), 3u);
    // Both clips change after they were queued, so the worker can notice only by looking at the
    // store when their turn comes, not at the queued headers.
    fixture.lock(lockedLater.id);
    fixture.remove(removed.id);
    bench.release();
    ASSERT_TRUE(enricher->waitUntilIdle(10s));
    // The last clip starts at 80 and not at 240: the two skipped before it cost no pause.
    EXPECT_EQ(bench.events(), (std::vector<std::string>{"facts " + id(first) + " @0", "pause 80",
                                                        "facts " + id(last) + " @80", "pause 80"}));
}

TEST_F(EnricherDrain, BackfillLimits) {
    std::vector<ClipHeader> headers;
    for (int i = 0; i < 500; ++i) {
        headers.push_back(fixture.add(ClipKind::file, "clip " + std::to_string(i), withFile()));
        if (i % 3 == 0) {
            // Clips that need nothing are passed over without taking a place.
            headers.push_back(fixture.add(ClipKind::text, "text " + std::to_string(i)));
        }
    }
    // Locked candidates take a place and are refused.
    std::set<std::int64_t> locked;
    // File numbers 0, 7 and 299 fall within the limit of 300 and number 300 just outside it, so
    // 300 places yield 297 jobs.
    for (std::size_t i : {0u, 7u, 299u, 300u}) {
        // index in the file-only order
        std::size_t seen = 0;
        for (auto& h : headers) {
            // The counter moves only for file clips, as the kind is tested first; texts in between
            // do not shift the index.
            if (h.kind == ClipKind::file && seen++ == i) {
                fixture.lock(h.id);
                // The list must carry the locked state, since backfill is given these headers.
                h = fixture.header(h.id);
                locked.insert(h.id);
            }
        }
    }
    struct Case {
        std::size_t limit;
        std::size_t expectedJobs;
    };
    for (const Case c : {Case{0, 0}, Case{300, 297}}) {
        Bench local;
        test::UpdateLog log;
        {
            // The inner scope ends the enricher before its log is read and before the bench and
            // the update log it points to are destroyed.
            Enricher enricher(fixture.store, {}, log.handler(), local.environment());
            enricher.backfill(headers, c.limit);
            ASSERT_TRUE(enricher.waitUntilIdle(30s));
        }
        const auto jobs = local.jobs();
        EXPECT_EQ(jobs.size(), c.expectedJobs) << c.limit;
        // The first `limit` file clips in list order, less the locked ones.
        std::vector<std::string> expected;
        std::size_t taken = 0;
        for (const auto& h : headers) {
            if (h.kind != ClipKind::file || taken == c.limit) {
                continue;
            }
            // Counted before the lock is looked at, so a locked clip uses up a place in the
            // expected list too.
            ++taken;
            if (!locked.contains(h.id)) {
                expected.push_back("facts " + std::to_string(h.id));
            }
        }
        std::vector<std::string> got;
        for (const auto& j : jobs) {
            // Drops the start time, "facts 12 @80" to "facts 12", so that only the order and the
            // choice of clips are compared.
            got.push_back(j.substr(0, j.find(" @")));
        }
        EXPECT_EQ(got, expected) << c.limit;
    }
}

TEST_F(EnricherDrain, SwitchesAreReadWhenTheJobRuns) {
    const auto blocker = fixture.add(ClipKind::file, "blocker", withFile());
    const auto link = fixture.add(ClipKind::link, "example.com");
    const auto image = fixture.addImage(test::pngBytes());
    auto enricher = make({.ocr = true, .linkPreviews = true});
    bench.hold(blocker.id);
    enricher->enqueue(blocker);
    ASSERT_TRUE(bench.waitHeld());
    enricher->enqueue(link);
    enricher->enqueue(image);
    // Both clips were accepted under the old switches. Since they are taken from the queue in the
    // normal way, each costs a pause, unlike a locked or removed clip.
    enricher->setOptions({.ocr = false, .linkPreviews = false}); // the queue stays as it is
    EXPECT_EQ(enricher->queuedCount(), 2u);
    bench.release();
    ASSERT_TRUE(enricher->waitUntilIdle(10s));
    // Both are taken and left untouched, each followed by the pause.
    EXPECT_EQ(bench.events(), (std::vector<std::string>{"facts " + id(blocker) + " @0", "pause 80", "pause 80",
                                                        "pause 80"}));
    // With links off a link is not even queued.
    enricher->enqueue(link);
    EXPECT_EQ(enricher->queuedCount(), 0u);
}

TEST_F(EnricherDrain, LowPowerWaitsBeforeEveryJobAndSkipsRecognition) {
    const auto file = fixture.add(ClipKind::file, "f", withFile());
    // A screenshot with a file path has two possible jobs; under low power only the facts job is
    // left.
    const auto image = fixture.addImage(test::pngBytes(), withFile("/nowhere/shot.png"), ClipKind::screenshot);
    bench.lowPower = true;
    auto enricher = make();
    bench.hold(file.id);
    enricher->enqueue(file);
    ASSERT_TRUE(bench.waitHeld());
    enricher->enqueue(image);
    bench.release();
    ASSERT_TRUE(enricher->waitUntilIdle(10s));
    // The clock adds up as 2000 + 80 + 2000 = 4080 for the second job. Low power stays on
    // throughout, yet each job runs after one wait, so the mode delays work and does not block it.
    EXPECT_EQ(bench.events(),
              (std::vector<std::string>{"pause 2000", "facts " + id(file) + " @2000", "pause 80", "pause 2000",
                                        "facts " + id(image) + " @4080", "pause 80"}));
}

TEST_F(EnricherDrain, QuittingCutsAPauseShort) {
    const auto file = fixture.add(ClipKind::file, "f", withFile());
    Enricher::Environment env = bench.environment();
    env.pause = {}; // the real, interruptible wait
    // Low power puts the 2000 ms wait ahead of the first job, so the enricher is destroyed with no
    // job started.
    env.isLowPowerMode = [] { return true; };
    auto enricher = std::make_unique<Enricher>(fixture.store, Options{}, updates.handler(), env);
    enricher->enqueue(file);
    const auto start = std::chrono::steady_clock::now();
    enricher.reset(); // in the 2-second wait
    // The bound lies below 2000 ms, so sitting out the whole wait would fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(bench.jobs().empty());
}

} // namespace
} // namespace orvel
