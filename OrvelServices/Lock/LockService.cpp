#include "OrvelServices/Lock/LockService.h"

#include "OrvelCapture/SessionEvents.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Keyring/Keychain.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelServices/Lock/QtRelockTimer.h"

#include <QThreadPool>

#include <openssl/crypto.h>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

const Logger log("lock");

using KeyProblem = LockError::KeyProblem;

std::unexpected<LockError> keyError(KeyProblem problem) {
    return std::unexpected(LockError::keychain(problem));
}

// Only a definite answer from a working keyring says anything about the item; an
// unreachable or locked keyring never counts as "not found".
KeyProblem problemFor(KeychainError error) {
    return error == KeychainError::unavailable ? KeyProblem::unavailable : KeyProblem::failed;
}

// Takes the key out of the item's bytes and wipes them.
std::expected<KeychainCipher::Key, LockError> keyFrom(Bytes& stored) {
    std::expected<KeychainCipher::Key, LockError> result = keyError(KeyProblem::damaged);
    if (stored.size() == KeychainCipher::keySize) {
        KeychainCipher::Key key;
        std::copy(stored.begin(), stored.end(), key.begin());
        result = key;
        OPENSSL_cleanse(key.data(), key.size());
    }
    OPENSSL_cleanse(stored.data(), stored.size());
    return result;
}

} // namespace

LockService::LockService(Keychain& keychain, std::shared_ptr<OwnerCheck> ownerCheck,
                         LockedClipsQuery lockedClips, const Clock& clock, std::unique_ptr<RelockTimer> timer,
                         QObject* parent)
    : QObject(parent), keychain_(keychain), ownerCheck_(std::move(ownerCheck)),
      lockedClips_(std::move(lockedClips)), clock_(clock),
      relockTimer_(timer ? std::move(timer) : std::make_unique<QtRelockTimer>()) {}

LockService::~LockService() = default;

void LockService::relockOn(const SessionEvents& events) {
    connect(&events, &SessionEvents::suspendRequested, this, &LockService::sleepingOrLocking);
}

bool LockService::isUnlocked() const {
    return unlockedUntil_.has_value() && *unlockedUntil_ > clock_.now();
}

void LockService::setRelockAfter(double seconds) {
    // A broken setting must not leave the window open for good.
    relockAfter_ = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
}

void LockService::unlock(std::string reason, UnlockHandler done) {
    const MainThreadReply<LockService> reply(this);
    if (isUnlocked()) {
        extendWindow();
        reply.post([done = std::move(done)](LockService&) { done(true); });
        return;
    }
    if (!ownerCheck_) {
        log.error("auth unavailable: {}", "no owner check");
        reply.post([done = std::move(done)](LockService&) { done(false); });
        return;
    }

    // The check can wait seconds on a wrong password or on the user; an answer that comes after
    // the service has gone reaches nobody.
    QThreadPool::globalInstance()->start([reply, check = ownerCheck_, reason = std::move(reason),
                                          done = std::move(done)]() mutable {
        reply.post([result = check->authenticate(reason), done = std::move(done)](LockService& service) {
            switch (result.outcome) {
            case OwnerCheck::Outcome::success:
                service.extendWindow();
                done(true);
                return;
            case OwnerCheck::Outcome::unavailable:
                log.error("auth unavailable: {}", result.errorText);
                done(false);
                return;
            case OwnerCheck::Outcome::failure:
            case OwnerCheck::Outcome::cancelled:
                // The window stays as it was; nothing is logged.
                done(false);
                return;
            }
        });
    });
}

void LockService::lock() {
    if (!unlockedUntil_) {
        return;
    }
    unlockedUntil_.reset();
    relockTimer_->stop();
    emit windowChanged();
}

void LockService::sleepingOrLocking() {
    if (relockOnSleep_) {
        lock();
    }
}

void LockService::extendWindow() {
    unlockedUntil_ = clock_.now().addingSeconds(relockAfter_);
    // The timer belongs to the service, so it never fires after the service is gone.
    relockTimer_->start(relockAfter_, [this] { lock(); });
    emit windowChanged();
}

std::optional<KeychainCipher> LockService::cipher() const {
    if (!isUnlocked()) {
        return std::nullopt;
    }
    auto key = loadKey();
    if (!key) {
        return std::nullopt;
    }
    KeychainCipher cipher(*key);
    OPENSSL_cleanse(key->data(), key->size());
    return cipher;
}

std::expected<KeychainCipher::Key, LockError> LockService::loadKey() const {
    std::lock_guard guard(keyMutex_);

    auto stored = keychain_.read(service, account);
    if (stored) {
        return keyFrom(*stored);
    }
    if (stored.error() != KeychainError::notFound) {
        return keyError(problemFor(stored.error()));
    }

    // The keyring surely has no key. Make one only when nothing sealed with a lost key
    // could exist: no older build's key waiting to be moved, and no locked clip.
    auto older = keychain_.read(olderBuildService, account);
    if (older) {
        OPENSSL_cleanse(older->data(), older->size());
        return keyError(KeyProblem::keyMissing);
    }
    if (older.error() != KeychainError::notFound) {
        return keyError(problemFor(older.error()));
    }
    switch (lockedClips_ ? lockedClips_() : LockedClips::unknown) {
    case LockedClips::none: break;
    case LockedClips::some: return keyError(KeyProblem::keyMissing);
    case LockedClips::unknown: return keyError(KeyProblem::lockedClipsUnknown);
    }

    auto key = KeychainCipher::generateKey();
    if (!key) {
        return keyError(KeyProblem::failed);
    }
    const auto added = keychain_.add(service, account, keyLabel, *key);
    if (added) {
        const KeychainCipher::Key made = *key;
        OPENSSL_cleanse(key->data(), key->size());
        return made;
    }
    OPENSSL_cleanse(key->data(), key->size());
    if (added.error() != KeychainError::duplicateItem) {
        // Nothing was stored; the next call tries again.
        return keyError(problemFor(added.error()));
    }
    // Another process stored a key in the meantime: that one is the key.
    auto winner = keychain_.read(service, account);
    if (winner) {
        return keyFrom(*winner);
    }
    return keyError(problemFor(winner.error()));
}

} // namespace orvel
