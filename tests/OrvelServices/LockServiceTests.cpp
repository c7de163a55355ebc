/*
 * Tests the lock service's unlock window, its owner check and the creation of its key, using a
 * clock moved by hand, a keyring in memory and a timer the test fires itself. unlock() has the
 * owner checked on a worker thread and the answer comes back through the Qt event loop, so tests
 * run the loop before they look at the window. While the window is open cipher() can hand out a
 * cipher; loadKey() needs no window and may create the key. The last tests run the real Qt timer.
 */
#include "OrvelServices/Lock/LockService.h"

#include "EventLoop.h"
#include "support/FakeClock.h"
#include "OrvelCapture/SessionEvents.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelServices/Lock/QtRelockTimer.h"
#include "OrvelServices/Lock/RelockTimer.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvel {
namespace {

using KeyProblem = LockError::KeyProblem;
using LockedClips = LockService::LockedClips;
using Outcome = OwnerCheck::Outcome;

constexpr std::string_view service = LockService::service;
constexpr std::string_view account = LockService::account;

using test::ensureApplication;

// Records what the service asked for; the test fires it by hand.
class FakeRelockTimer final : public RelockTimer {
public:
    // Kept outside the timer because the service owns the timer through a unique_ptr. The test
    // holds the state and can look at it at any time, even after the service is gone.
    struct State {
        std::optional<double> armedFor;
        std::function<void()> fire;
        int starts = 0;
    };
    explicit FakeRelockTimer(State& state) : state_(state) {}

    // A second start replaces the first, leaving one callback armed. No time passes here: moving
    // the fake clock does not fire it, so a test can look at the moment between the end of the
    // window and the timer.
    void start(double seconds, std::function<void()> fire) override {
        state_.armedFor = seconds;
        state_.fire = std::move(fire);
        ++state_.starts;
    }
    // Clears the period as well as the callback, so an empty armedFor tells a test that the
    // service stopped the timer.
    void stop() override {
        state_.armedFor.reset();
        state_.fire = nullptr;
    }

private:
    State& state_;
};

// The size can be set so that a test can store a key of the wrong length.
Bytes keyBytes(std::uint8_t fill, std::size_t size = KeychainCipher::keySize) {
    return Bytes(size, fill);
}

Bytes bytesOf(const KeychainCipher::Key& key) {
    return Bytes(key.begin(), key.end());
}

class LockServiceTest : public testing::Test {
protected:
    void SetUp() override { ensureApplication(); }

    // Made on first use, so a test can set up the keychain and the query first.
    LockService& lockService() {
        if (!service_) {
            service_ = std::make_unique<LockService>(
                keychain_, ownerCheck_,
                [this] {
                    // Runs at each query and not when the service is made, so it answers with the
                    // value lockedClips_ has at that moment.
                    ++lockedClipsQueries_;
                    return lockedClips_;
                },
                clock_, std::make_unique<FakeRelockTimer>(timer_));
            // The connection ends with the service, but the counter belongs to the fixture. A test
            // that resets the service has to clear the counter itself.
            QObject::connect(service_.get(), &LockService::windowChanged, [this] { ++windowChanges_; });
        }
        return *service_;
    }

    // Runs unlock() to its answer.
    std::optional<bool> unlock(std::string reason = "unlock your locked items") {
        std::optional<bool> answer;
        lockService().unlock(std::move(reason), [&](bool ok) { answer = ok; });
        // The callback must not run inside unlock(), even with a fake check that answers at once,
        // so callers can finish their own work before it comes.
        EXPECT_FALSE(answer.has_value()) << "answered inside unlock()";
        // Waiting runs the event loop, which is what brings the worker's answer to this thread. If
        // it times out the result is nullopt, which equals neither true nor false, so the caller's
        // own check fails too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
        return answer;
    }

    // The service comes last and so is destroyed first, while the clock, timer state and keyring
    // it was given are still there.
    test::FakeClock clock_;
    FakeRelockTimer::State timer_;
    MemoryKeychain keychain_;
    std::shared_ptr<FakeOwnerCheck> ownerCheck_ = std::make_shared<FakeOwnerCheck>();
    LockedClips lockedClips_ = LockedClips::none;
    int lockedClipsQueries_ = 0;
    int windowChanges_ = 0;
    std::unique_ptr<LockService> service_;
};

// --- the unlock window and its timer ---------------------------------------------------

TEST_F(LockServiceTest, StartsLockedAndHandsOutNoCipherWithoutAskingTheKeyring) {
    LockService& lock = lockService();
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_EQ(lock.unlockedUntil(), std::nullopt);
    EXPECT_EQ(lock.relockAfter(), 300);
    EXPECT_TRUE(lock.relockOnSleep());
    EXPECT_FALSE(lock.cipher().has_value());
    // This has to come before loadKey() below, which does go to the keyring. With the window
    // closed, cipher() gives up before making any keyring call.
    EXPECT_EQ(keychain_.callCount(), 0u);
    // Sealing needs no window.
    EXPECT_TRUE(lock.loadKey().has_value());
}

TEST_F(LockServiceTest, WindowLastsRelockAfterByTheClockAndTheTimerClosesIt) {
    LockService& lock = lockService();
    // The period is read when the window opens, so it has to be set before unlock().
    lock.setRelockAfter(120);
    const Date start = clock_.now();
    ASSERT_EQ(unlock(), true);
    EXPECT_EQ(lock.unlockedUntil(), start.addingSeconds(120));
    EXPECT_EQ(timer_.armedFor, 120.0);
    EXPECT_EQ(windowChanges_, 1);

    // Half a second of the 120 is left, so the window still counts as open.
    clock_.advance(119.5);
    EXPECT_TRUE(lock.isUnlocked());
    const auto cipher = lock.cipher();
    ASSERT_TRUE(cipher.has_value());
    const auto key = lock.loadKey();
    ASSERT_TRUE(key.has_value());
    // Sealed with the key from loadKey() and opened with the cipher from the window: both must
    // rest on the same stored key, or clips sealed while locked could not be read later.
    const auto sealed = KeychainCipher(*key).seal(asBytes("secret"));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(cipher->open(*sealed), Bytes(asBytes("secret").begin(), asBytes("secret").end()));

    // The end has passed: closed, though the timer has not fired yet.
    clock_.advance(0.5);
    // 119.5 and 0.5 make exactly 120, so the end itself is already outside the window. The clock
    // decides this, and a late timer cannot keep the window open.
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_FALSE(lock.cipher().has_value());

    // Calling an empty std::function would throw, so the test makes sure first that a callback is
    // armed.
    ASSERT_TRUE(timer_.fire);
    timer_.fire();
    EXPECT_EQ(lock.unlockedUntil(), std::nullopt);
    // One change for the opening and one for the close.
    EXPECT_EQ(windowChanges_, 2);
}

TEST_F(LockServiceTest, UnlockWhileOpenExtendsTheWindowWithoutAsking) {
    LockService& lock = lockService();
    lock.setRelockAfter(120);
    ASSERT_EQ(unlock(), true);
    clock_.advance(100);
    // The new end counts from now and is not added to the old one: unlocked again after 100
    // seconds, the window ends 220 seconds after the start, not 240.
    ASSERT_EQ(unlock("paste a locked item"), true);
    // The second unlock is answered from the open window, so the owner is asked once in all, while
    // the timer is started again for the full period.
    EXPECT_EQ(ownerCheck_->callCount(), 1u);
    EXPECT_EQ(lock.unlockedUntil(), clock_.now().addingSeconds(120));
    EXPECT_EQ(timer_.starts, 2);
    EXPECT_EQ(timer_.armedFor, 120.0);
}

TEST_F(LockServiceTest, ANewRelockPeriodWaitsForTheNextExtension) {
    LockService& lock = lockService();
    lock.setRelockAfter(120);
    ASSERT_EQ(unlock(), true);
    const auto end = lock.unlockedUntil();
    // Shortening the period leaves the open window and its armed timer as they are.
    lock.setRelockAfter(10);
    EXPECT_EQ(lock.unlockedUntil(), end);
    EXPECT_EQ(timer_.armedFor, 120.0);
    ASSERT_EQ(unlock(), true);
    // The clock has not moved, so the end drops from 120 to 10 seconds after the start. An
    // extension sets the end anew and can bring it closer.
    EXPECT_EQ(lock.unlockedUntil(), clock_.now().addingSeconds(10));
}

TEST_F(LockServiceTest, ZeroRelockPeriodSucceedsButLeavesTheWindowClosed) {
    LockService& lock = lockService();
    lock.setRelockAfter(0);
    // With a period of zero the window ends at the moment it opens. A true answer says that the
    // owner was confirmed, not that a cipher can be had, so callers still have to check cipher().
    EXPECT_EQ(unlock(), true);
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_FALSE(lock.cipher().has_value());
}

TEST_F(LockServiceTest, BrokenRelockPeriodsCountAsZero) {
    LockService& lock = lockService();
    // Infinity becomes zero as well, since a window with no end would never relock. NaN needs care
    // in any range check because each ordered comparison with it is false.
    for (const double bad : {-5.0, std::nan(""), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::infinity()}) {
        lock.setRelockAfter(bad);
        EXPECT_EQ(lock.relockAfter(), 0) << bad;
    }
}

TEST_F(LockServiceTest, LockClosesAtOnceAndStopsTheTimer) {
    LockService& lock = lockService();
    ASSERT_EQ(unlock(), true);
    lock.lock();
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_EQ(lock.unlockedUntil(), std::nullopt);
    EXPECT_EQ(timer_.armedFor, std::nullopt);
    EXPECT_EQ(windowChanges_, 2);
    // Locking a closed window announces nothing, so the count stays at one opening and one close.
    lock.lock();
    EXPECT_EQ(windowChanges_, 2);
}

// --- sleep and screen lock ------------------------------------------------------------

TEST_F(LockServiceTest, SleepOrScreenLockClosesTheWindowOnlyWhileRelockOnSleepIsOn) {
    LockService& lock = lockService();
    SessionEvents session;
    lock.relockOn(session);

    ASSERT_EQ(unlock(), true);
    // Changed after relockOn() has connected the session, and still obeyed: the setting is looked
    // up when the event arrives.
    lock.setRelockOnSleep(false);
    session.prepareForSleep(true);
    session.screenSaverActiveChanged(true);
    EXPECT_TRUE(lock.isUnlocked());

    // Waking and unlocking the screen open nothing.
    lock.setRelockOnSleep(true);
    // The window is open at this point, so these two lines also show that waking up and leaving
    // the screen saver do not close it.
    session.prepareForSleep(false);
    session.screenSaverActiveChanged(false);
    EXPECT_TRUE(lock.isUnlocked());

    session.screenSaverActiveChanged(true);
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_EQ(timer_.armedFor, std::nullopt);

    // Opened again so that the sleep event is tested on its own, since the screen saver has
    // already closed the window.
    ASSERT_EQ(unlock(), true);
    session.prepareForSleep(true);
    EXPECT_FALSE(lock.isUnlocked());
}

// --- the owner check ------------------------------------------------------------------

class CapturedLog {
public:
    // The sink points at this object, so the destructor has to put the previous one back before
    // the lines are gone. The mutex is there because the owner check runs on a worker thread and
    // messages may come from more than one.
    CapturedLog() {
        previous_ = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(rawValue(level)) + " " + std::string(category) + ": " +
                             std::string(message));
        });
    }
    ~CapturedLog() { setLogSink(previous_); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    LogSink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(LockServiceTest, OwnerCheckOutcomes) {
    // The window opens on success alone. An unavailable check is also the one outcome that logs,
    // with its error text; a wrong password or a cancelled prompt leaves the log empty.
    struct Case {
        Outcome outcome;
        std::string errorText;
        bool opens;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {Outcome::success, "", true, {}},
        {Outcome::failure, "Authentication failure", false, {}},
        {Outcome::cancelled, "Cancelled", false, {}},
        {Outcome::unavailable, "no PAM service", false, {"error lock: auth unavailable: no PAM service"}},
    };
    for (const Case& c : cases) {
        // Each case needs a closed window. After the success case an open one would be extended
        // without asking, and the next queued outcome would not be used.
        service_.reset();
        windowChanges_ = 0;
        ownerCheck_->enqueue({c.outcome, c.errorText});
        // Made anew in each round, so the lines compared below belong to this case alone.
        const CapturedLog log;
        EXPECT_EQ(unlock("copy a locked item"), c.opens) << rawValue(c.outcome);
        EXPECT_EQ(lockService().isUnlocked(), c.opens) << rawValue(c.outcome);
        EXPECT_EQ(windowChanges_, c.opens ? 1 : 0) << rawValue(c.outcome);
        EXPECT_EQ(log.lines(), c.log) << rawValue(c.outcome);
    }
    // The check outlives each service and collects the reasons, so four entries mean that every
    // case asked exactly once and passed its text on unchanged.
    EXPECT_EQ(ownerCheck_->reasons(), std::vector<std::string>(4, "copy a locked item"));
}

// Answers from a worker thread only when the test lets it.
class GatedOwnerCheck final : public OwnerCheck {
public:
    // Reports that it has been entered, then blocks the calling thread until answer(). Waiting
    // releases the mutex, so the test can call the other methods meanwhile. If answer() came
    // first, the predicate is already true and the call returns without blocking.
    Result authenticate(std::string_view) override {
        std::unique_lock lock(mutex_);
        thread_ = std::this_thread::get_id();
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        return {Outcome::success, {}};
    }
    void waitUntilAsked() {
        // Blocks the test's thread without running the event loop, so the check has to be started
        // by a worker or this would hang.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void answer() {
        std::lock_guard lock(mutex_);
        // The gate stays open, so any later call is answered at once.
        open_ = true;
        changed_.notify_all();
    }
    std::thread::id thread() const {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
    std::thread::id thread_;
};

TEST_F(LockServiceTest, OwnerCheckRunsOffTheMainThreadAndTheAnswerComesBackToIt) {
    auto check = std::make_shared<GatedOwnerCheck>();
    // Made by hand because lockService() is wired to the ordinary fake check.
    LockService lock(
        keychain_, check, [] { return LockedClips::none; }, clock_,
        std::make_unique<FakeRelockTimer>(timer_));
    std::optional<bool> answer;
    std::thread::id answeredOn;
    lock.unlock("paste a locked item", [&](bool ok) {
        answer = ok;
        answeredOn = std::this_thread::get_id();
    });
    // The main thread is free while the check waits for its answer.
    check->waitUntilAsked();
    // The check has begun but not answered, and the window must not open before it does.
    EXPECT_FALSE(lock.isUnlocked());
    EXPECT_NE(check->thread(), std::this_thread::get_id());
    check->answer();
    // The event loop has to run here, because the answer is delivered to this thread through it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, true);
    // The callback stored the thread it ran on. Being the test's own thread, it can touch
    // main-thread objects without a lock.
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_TRUE(lock.isUnlocked());
}

TEST_F(LockServiceTest, AnAnswerArrivingAfterTheServiceIsGoneReachesNobody) {
    auto check = std::make_shared<GatedOwnerCheck>();
    bool answered = false;
    {
        // This scope ends while the worker is still blocked in authenticate(). The destructor
        // therefore must not wait for the check: the answer is given after the scope, and waiting
        // would hang the test.
        LockService lock(
            keychain_, check, [] { return LockedClips::none; }, clock_,
            std::make_unique<FakeRelockTimer>(timer_));
        lock.unlock("paste a locked item", [&](bool) { answered = true; });
        check->waitUntilAsked();
    }
    check->answer();
    // First the worker has to finish, then any answer it queued has to be processed. Without both
    // steps a false flag could just mean that the answer had not arrived yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// --- the lock key in the keyring ------------------------------------------------------

struct KeyCase {
    std::string_view name;
    std::optional<Bytes> stored; // the item already in the keyring
    bool olderBuildItem = false; // an older build's key waiting to be moved
    bool keyringAvailable = true;
    // What the service is told when it asks whether locked clips exist.
    LockedClips lockedClips = LockedClips::none;
    std::optional<KeyProblem> problem; // nullopt: a key comes back
    // Whether that question should be asked at all. It is needed once neither a key nor an older
    // build's key has been found.
    bool asksForLockedClips = false;
};

// The rows follow the order of the decision. A stored key is used if its size is right, whatever
// the locked clips say. If none is stored, an older build's key stops the creation, and after that
// so do locked clips that exist or may exist. A new key is made when the answer is a clear none,
// because a new key could not open clips sealed with a lost one.
const KeyCase keyCases[] = {
    {"found", keyBytes(0xA1), false, true, LockedClips::none, std::nullopt, false},
    {"found with locked clips", keyBytes(0xA2), false, true, LockedClips::some, std::nullopt, false},
    {"not found, no locked clips: created", std::nullopt, false, true, LockedClips::none, std::nullopt, true},
    {"not found, locked clips exist", std::nullopt, false, true, LockedClips::some, KeyProblem::keyMissing,
     true},
    {"not found, locked clips unknown", std::nullopt, false, true, LockedClips::unknown,
     KeyProblem::lockedClipsUnknown, true},
    {"not found, older build's key left", std::nullopt, true, true, LockedClips::none, KeyProblem::keyMissing,
     false},
    {"keyring unavailable, key stored", keyBytes(0xA3), false, false, LockedClips::none,
     KeyProblem::unavailable, false},
    {"keyring unavailable, nothing stored", std::nullopt, false, false, LockedClips::none,
     KeyProblem::unavailable, false},
    {"stored key of the wrong size", keyBytes(0xA4, 16), false, true, LockedClips::none, KeyProblem::damaged,
     false},
    {"stored key empty", Bytes{}, false, true, LockedClips::none, KeyProblem::damaged, false},
};

TEST_F(LockServiceTest, LoadKeyTable) {
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        MemoryKeychain keychain;
        // An empty Bytes still counts as a stored item, so the last row tests a damaged key and
        // not a missing one.
        if (c.stored) {
            ASSERT_TRUE(keychain.add(service, account, "someone's label", *c.stored));
        }
        if (c.olderBuildItem) {
            ASSERT_TRUE(keychain.add(LockService::olderBuildService, account, "old", keyBytes(0xB0)));
        }
        // Counted after the items above are in place, so any difference later comes from
        // loadKey().
        const std::size_t itemsBefore = keychain.itemCount();
        // Switched off after the items are stored, and on again before the test reads the keyring
        // itself, so both of those steps work in the rows with an unavailable keyring.
        keychain.setAvailable(c.keyringAvailable);
        int queries = 0;
        const LockService lock(keychain, ownerCheck_, [&] {
            ++queries;
            return c.lockedClips;
        });

        const auto key = lock.loadKey();
        keychain.setAvailable(true);
        const auto nowStored = keychain.read(service, account);

        EXPECT_EQ(queries > 0, c.asksForLockedClips);
        if (c.problem) {
            ASSERT_FALSE(key.has_value());
            EXPECT_EQ(key.error(), LockError::keychain(*c.problem));
            // A refused load must leave the keyring as it was. A key created here would be found
            // by the next call and hide the problem.
            EXPECT_EQ(keychain.itemCount(), itemsBefore) << "nothing is created on an error";
        } else {
            ASSERT_TRUE(key.has_value()) << key.error().description();
            ASSERT_TRUE(nowStored.has_value());
            // The returned key has to be the one in the keyring, or what it seals could not be
            // opened after a restart.
            EXPECT_EQ(bytesOf(*key), *nowStored);
            if (!c.stored) {
                EXPECT_EQ(keychain.itemCount(), itemsBefore + 1);
                EXPECT_EQ(keychain.label(service, account), "Tavra locked clips key");
                EXPECT_NE(*nowStored, keyBytes(0)) << "a random key";
                // Made once, then only read.
                const auto again = lock.loadKey();
                ASSERT_TRUE(again.has_value());
                // The second call finds the stored item, so it returns the same key instead of
                // making another.
                EXPECT_EQ(*again, *key);
            }
        }
        // Never overwritten.
        if (c.stored) {
            ASSERT_TRUE(nowStored.has_value());
            EXPECT_EQ(*nowStored, *c.stored);
            // The label would show an item that was removed and added again with the same bytes,
            // which comparing the data alone would miss.
            EXPECT_EQ(keychain.label(service, account), "someone's label");
        }
    }
}

TEST_F(LockServiceTest, WithoutALockedClipsQueryNoKeyIsMade) {
    // With no one to ask, the service cannot know whether locked clips exist. It treats this like
    // the answer unknown and refuses to make a key.
    const LockService lock(keychain_, ownerCheck_, nullptr);
    const auto key = lock.loadKey();
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), LockError::keychain(KeyProblem::lockedClipsUnknown));
    EXPECT_EQ(keychain_.itemCount(), 0u);
}

// A keyring that changes between the lookup and the add, as another process or a
// locking screen saver can make it.
class RacingKeychain final : public Keychain {
public:
    std::function<void()> beforeAdd;
    MemoryKeychain inner;

    std::expected<Bytes, KeychainError> read(std::string_view s, std::string_view a) override {
        return inner.read(s, a);
    }
    std::expected<void, KeychainError> add(std::string_view s, std::string_view a, std::string_view label,
                                           ByteView data) override {
        if (beforeAdd) {
            // The hook is taken out before it runs, so it fires for the first add alone and a
            // later attempt meets an ordinary keyring.
            std::exchange(beforeAdd, nullptr)();
        }
        return inner.add(s, a, label, data);
    }
    std::expected<void, KeychainError> update(std::string_view s, std::string_view a,
                                              ByteView data) override {
        // Records a failure and carries on, so the test fails if the service ever makes this call.
        ADD_FAILURE() << "the lock key is never rewritten";
        return inner.update(s, a, data);
    }
    std::expected<void, KeychainError> remove(std::string_view s, std::string_view a) override {
        ADD_FAILURE() << "the lock key is never removed";
        return inner.remove(s, a);
    }
};

TEST_F(LockServiceTest, AKeyStoredByAnotherProcessMeanwhileWinsAndIsKept) {
    RacingKeychain keychain;
    const Bytes theirs = keyBytes(0xC7);
    // The other key goes in after the service's lookup found nothing and before its own add, the
    // one moment when two processes could each believe they are creating the key.
    keychain.beforeAdd = [&] { ASSERT_TRUE(keychain.inner.add(service, account, "theirs", theirs)); };
    const LockService lock(keychain, ownerCheck_, [] { return LockedClips::none; });
    const auto key = lock.loadKey();
    ASSERT_TRUE(key.has_value());
    // The service has to drop the key it just made and return the stored one. Keeping its own
    // would seal clips with a key that no later start could find.
    EXPECT_EQ(bytesOf(*key), theirs);
    EXPECT_EQ(keychain.inner.read(service, account), theirs);
}

TEST_F(LockServiceTest, AFailedStoreKeepsNothingAndTheNextCallTriesAgain) {
    RacingKeychain keychain;
    // The keyring goes away after the lookup has worked, so the failure comes from storing the new
    // key.
    keychain.beforeAdd = [&] { keychain.inner.setAvailable(false); };
    const LockService lock(keychain, ownerCheck_, [] { return LockedClips::none; });
    const auto first = lock.loadKey();
    ASSERT_FALSE(first.has_value());
    // A key that could not be stored is not handed out, because clips sealed with it would be lost
    // when the program ends.
    EXPECT_EQ(first.error(), LockError::keychain(KeyProblem::unavailable));
    keychain.inner.setAvailable(true);
    EXPECT_EQ(keychain.inner.itemCount(), 0u);
    // The hook has been used up and the keyring is back, so this call runs the whole creation
    // again and succeeds. The earlier failure is not remembered.
    const auto second = lock.loadKey();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(keychain.inner.read(service, account), bytesOf(*second));
}

// Each keyring call of the key's creation failing on its own, the others working: a failed
// lookup never counts as "no key", so no key is made over one that may exist.
TEST_F(LockServiceTest, AnyFailingStepOfTheKeysCreationMakesNoKey) {
    using Operation = MemoryKeychain::Operation;
    struct Case {
        const char* name;
        Operation operation;
        // Needed besides the operation because the key and the older build's key are both looked
        // up with read; the service name tells the two apart.
        std::string_view failingService;
        KeychainError error;
        KeyProblem problem;
    };
    const Case cases[] = {
        {"reading the key, unavailable", Operation::read, service, KeychainError::unavailable,
         KeyProblem::unavailable},
        {"reading the key, failed", Operation::read, service, KeychainError::failed, KeyProblem::failed},
        {"looking for an older build's key", Operation::read, LockService::olderBuildService,
         KeychainError::unavailable, KeyProblem::unavailable},
        {"adding the key", Operation::add, service, KeychainError::failed, KeyProblem::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryKeychain keychain;
        // Fails one kind of call for one service and lets the rest through, so each step of the
        // creation is tested alone.
        keychain.setFailureRule([&](Operation operation, std::string_view s, std::string_view) {
            return operation == c.operation && s == c.failingService ? std::optional(c.error) : std::nullopt;
        });
        const LockService lock(keychain, ownerCheck_, [] { return LockedClips::none; });
        const auto key = lock.loadKey();
        ASSERT_FALSE(key.has_value());
        EXPECT_EQ(key.error(), LockError::keychain(c.problem));
        // With an unreadable keyring a key may well exist, so creating one here could put a second
        // key beside it.
        EXPECT_EQ(keychain.itemCount(), 0u);

        // Removed before the next attempt, and also before the read below, which the rule would
        // fail as well.
        keychain.setFailureRule(nullptr);
        const auto again = lock.loadKey();
        ASSERT_TRUE(again.has_value()) << "the next call tries again";
        EXPECT_EQ(keychain.read(service, account), bytesOf(*again));
    }
}

TEST_F(LockServiceTest, CipherInsideTheWindowIsAbsentWhileTheKeyringIsUnavailable) {
    LockService& lock = lockService();
    ASSERT_EQ(unlock(), true);
    keychain_.setAvailable(false);
    EXPECT_FALSE(lock.cipher().has_value());
    keychain_.setAvailable(true);
    // Still empty after a successful unlock: opening the window stores no key. The first cipher()
    // call that reaches the keyring creates it, which is why the count is one afterwards.
    EXPECT_EQ(keychain_.itemCount(), 0u);
    EXPECT_TRUE(lock.cipher().has_value());
    EXPECT_EQ(keychain_.itemCount(), 1u);
}

TEST(LockError, DescriptionsNameTheProblem) {
    // An authentication error passes its text on unchanged, while keyring errors get a common
    // prefix that tells the two kinds apart.
    EXPECT_EQ(LockError::authenticationFailed("Authentication failure").description(),
              "Authentication failure");
    EXPECT_EQ(
        LockError::keychain(KeyProblem::unavailable).description(),
        "Keyring error: the keyring is locked or no Secret Service is running. Unlock the keyring and try "
        "again.");
    for (const KeyProblem problem :
         {KeyProblem::unavailable, KeyProblem::keyMissing, KeyProblem::lockedClipsUnknown,
          KeyProblem::damaged, KeyProblem::failed}) {
        EXPECT_TRUE(LockError::keychain(problem).description().starts_with("Keyring error: "))
            << rawValue(problem);
    }
}

// --- the real timer -------------------------------------------------------------------

TEST(QtRelockTimer, FiresOnceAndCanBeReplacedOrStopped) {
    // Qt timers need an application and its event loop, and the callbacks run while qWaitFor
    // waits.
    ensureApplication();
    QtRelockTimer timer;
    std::vector<int> fired;
    timer.start(0.01, [&] { fired.push_back(1); });
    // Replaces the first start before the loop has run. The first was due at 10 ms and the second
    // at 20, so if both were alive, 1 would come first in the list.
    timer.start(0.02, [&] { fired.push_back(2); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fired.empty(); }));
    EXPECT_EQ(fired, std::vector<int>{2});

    timer.start(0.01, [&] { fired.push_back(3); });
    timer.stop();
    // Zero seconds is a valid wait and still fires through the event loop. The stopped callback
    // would show up as a 3 in the list.
    timer.start(0, [&] { fired.push_back(4); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired.size() == 2; }));
    EXPECT_EQ(fired, (std::vector<int>{2, 4}));
}

// Thirty days are more milliseconds than a QTimer interval holds.
TEST(QtRelockTimer, ALongWaitDoesNotFireEarly) {
    ensureApplication();
    QtRelockTimer timer;
    bool longFired = false;
    // That is 2,592,000 seconds or 2,592,000,000 ms, above the 2,147,483,647 a 32-bit int can
    // hold. A careless conversion could turn it into a very short or negative wait.
    timer.start(30.0 * 24 * 3600, [&] { longFired = true; });
    bool shortFired = false;
    QTimer::singleShot(30, [&] { shortFired = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return shortFired; }));
    // One more pass handles anything still queued when the short timer fired, so an early callback
    // has its chance to show.
    QCoreApplication::processEvents();
    EXPECT_FALSE(longFired);
}

} // namespace
} // namespace orvel
