/*
 * Gives library tests a real clip store in a temporary folder while the clock, the lock key and
 * the log stay under the test's control. SetUp opens the store, then a second connection to the
 * same database, and hands the library the fake locker. Tests feed drafts through the library or
 * put clips straight into the store, and read back through the library, the store or plain SQL.
 * Library writes finish later on a queue, so a test settles before it looks at their results.
 */
#pragma once

#include "support/FakeClock.h"
#include "EventLoop.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreTestSupport.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/LockProvider.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvel::test {

class FakeLocker final : public LockProvider {
public:
    std::expected<KeychainCipher::Key, LockError> loadKey() const override {
        // Counted before anything can fail, so refused loads are included. The hook runs ahead of
        // the keyMissing check, which lets it change the outcome of the very load that called it.
        ++keyLoads;
        if (beforeKey) {
            beforeKey();
        }
        if (keyMissing) {
            return std::unexpected(LockError::keychain(LockError::KeyProblem::unavailable));
        }
        return key;
    }
    std::optional<KeychainCipher> cipher() const override {
        // The window flag alone decides here: keyMissing, the hook and the load count belong to
        // loadKey().
        if (!windowOpen) {
            return std::nullopt;
        }
        return KeychainCipher(key);
    }

    KeychainCipher::Key key{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Read without a lock on whichever thread loads the key, so set it before submitting the write
    // that needs the key, or from beforeKey.
    bool keyMissing = false;
    bool windowOpen = false;
    std::function<void()> beforeKey; // runs on the write queue
    // Atomic because the write queue can raise it while the test reads it, and mutable because
    // loadKey() is const.
    mutable std::atomic<int> keyLoads{0};
};

// Every log line written while it lives.
class LogRecorder {
public:
    // The sink holds a pointer to this object, and the one it replaces is kept for the destructor.
    // Recorders therefore have to end in the reverse order of their creation, or an outer one
    // would be replaced too early.
    LogRecorder() {
        previous_ = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            // A line reads like "error app: launch at login: ...", which is the form to pass to
            // contains().
            lines_.push_back(std::string(rawValue(level)) + " " + std::string(category) + ": " +
                             std::string(message));
        });
    }
    ~LogRecorder() { setLogSink(previous_); }
    // Returns a copy, so callers can walk the lines without holding the mutex while other threads
    // go on logging.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(std::string_view part) const {
        for (const std::string& line : lines()) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    LogSink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The text goes in twice, as the raw bytes of one string item and as the draft's plain text, so
// the two agree.
inline ClipDraft draftOf(std::string_view text, Date at, ClipSource source = {}) {
    ClipDraft draft;
    draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
    draft.plainText = std::string(text);
    draft.capturedAt = at;
    draft.source = std::move(source);
    return draft;
}

// Only the signature is real PNG; the 64 bytes after it are filler that no decoder could read as
// an image. With seed 1 they run 1, 4, 7 up to 190, and another seed gives different bytes and so
// a different clip.
inline ClipDraft pngDraft(Date at, std::uint8_t seed = 1) {
    static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes bytes(std::begin(signature), std::end(signature));
    for (int i = 0; i < 64; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 3 + seed));
    }
    ClipDraft draft;
    draft.items.push_back({{{std::string(PasteboardTypes::png), std::move(bytes)}}});
    draft.capturedAt = at;
    return draft;
}

// A library over a real store in a temporary folder, with a side connection for fixtures.
class LibraryTest : public ::testing::Test {
protected:
    // The store is opened before the side connection so that the database is there to connect to.
    // A failed assertion here makes GoogleTest skip the test body.
    void SetUp() override {
        ensureApplication();
        auto opened = ClipStore::open(folder.path());
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::shared_ptr<ClipStore>(std::move(*opened));
        side = openSide(folder / "orvel.sqlite");
        library = std::make_unique<ClipLibrary>(store, clock);
        library->setLocker(&locker);
    }

    // Waits until every write submitted so far has run and published, and then for the writes
    // those publications started (a paired hint, a reload after a failure).
    void settle() {
        // Each round queues a marker behind the pending writes and runs the event loop until it
        // comes back. The first covers writes already submitted, the second those started by their
        // publication, and the third one step more.
        for (int round = 0; round < 3; ++round) {
            bool done = false;
            library->afterPendingWrites([&] { done = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; })) << "the write queue did not finish";
        }
    }
    void ingestText(std::string_view text, ClipSource source = {}) {
        library->ingest(draftOf(text, clock.now(), std::move(source)));
    }
    // Stores a clip directly, as an earlier session would have.
    std::int64_t stored(std::string_view text, double at) {
        // This goes past the library, which has not been told of the clip; call loaded() to bring
        // it in. A failed insert fails the test and returns -1.
        const ClipDraft draft = draftOf(text, Date{at});
        auto inserted = store->insert(draft, Classifier::classify(draft));
        EXPECT_TRUE(inserted) << inserted.error().description();
        return inserted ? inserted->header.id : -1;
    }
    void loaded() {
        bool done = false;
        library->load([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> all;
        for (const ClipHeader& header : library->headers()) {
            all.push_back(header.title);
        }
        return all;
    }
    std::optional<ClipHeader> storedHeader(std::int64_t id) const {
        auto header = store->header(id);
        // A read error and a missing row both come back as nullopt, so a test cannot tell them
        // apart here.
        return header ? *header : std::nullopt;
    }
    // The condition is pasted into the SQL as it stands, and the default "1" counts every row. A
    // query that cannot be prepared or stepped gives -1, which no real count can equal.
    std::int64_t rows(const std::string& where = "1") {
        auto select = side->prepare("SELECT count(*) FROM clip WHERE " + where);
        EXPECT_TRUE(select);
        return select && select->step().value_or(false) ? select->int64(0) : -1;
    }
    void sql(const std::string& statement) { exec(*side, statement); }

    // Members are destroyed from the bottom up: the library goes while the store, locker and clock
    // it was given still exist, and the folder goes after both database connections. Keep this
    // order when adding members.
    TempFolder folder;
    FakeClock clock;
    FakeLocker locker;
    std::shared_ptr<ClipStore> store;
    std::unique_ptr<Database> side;
    std::unique_ptr<ClipLibrary> library;
};

} // namespace orvel::test
