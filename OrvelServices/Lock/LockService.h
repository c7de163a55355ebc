#pragma once

#include "OrvelServices/Lock/KeychainCipher.h"
#include "OrvelServices/Lock/LockError.h"

#include <QObject>

#include "OrvelCore/Base/Date.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class Keychain;
class OwnerCheck;
class RelockTimer;
class SessionEvents;

// Supplies the lock key and the permission to read locked clips. Sealing needs only the
// key (loadKey(), no window); reading or unlocking a clip needs cipher(), which exists
// only inside the unlock window that a successful owner check opens. Closing the window
// never touches the keyring. Main thread, except loadKey(), which any thread may call.
class LockService final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view service = "com.velmorecraft.tavra.lock";
    static constexpr std::string_view account = "wybo-erp-i7";
    static constexpr std::string_view keyLabel = "Tavra locked clips key";
    // Why the previews ask for the password.
    static constexpr const char* unlockItemsReason = "unlock your locked items";
    // An older build's lock key; while one is left, no new key is made.
    static constexpr std::string_view olderBuildService = "app.orvel.lock";
    static constexpr double defaultRelockAfter = 300;

    // Whether the library holds sealed clips. A new key is made only on a sure `none`:
    // with sealed clips, a new key would leave them unreadable for good.
    enum class LockedClips { none, some, unknown };
    using LockedClipsQuery = std::function<LockedClips()>;
    // Told whether the caller may go on; always called later, on the main thread.
    using UnlockHandler = std::function<void(bool)>;

    // The keychain must outlive the service. The owner check runs on a worker thread;
    // `lockedClips` runs on the thread that calls loadKey(). Without a timer, a QTimer is used.
    LockService(Keychain& keychain, std::shared_ptr<OwnerCheck> ownerCheck, LockedClipsQuery lockedClips,
                const Clock& clock = Clock::system(), std::unique_ptr<RelockTimer> timer = nullptr,
                QObject* parent = nullptr);
    ~LockService() override;

    // Closes the window on every sleep or screen lock while relockOnSleep() is on.
    void relockOn(const SessionEvents& events);

    const std::optional<Date>& unlockedUntil() const { return unlockedUntil_; }
    // Reads the clock on every call: a window whose end has passed is closed even
    // before its timer fires.
    bool isUnlocked() const;

    double relockAfter() const { return relockAfter_; }
    // Takes effect at the next extension; an open window keeps its end.
    void setRelockAfter(double seconds);
    bool relockOnSleep() const { return relockOnSleep_; }
    void setRelockOnSleep(bool on) { relockOnSleep_ = on; }

    // Opens or extends the window. While open: extends it, no check. Otherwise asks the
    // owner check off the main thread; success opens the window. `reason` completes
    // "Tavra wants to ...". Each call that finds the window closed runs its own check.
    void unlock(std::string reason, UnlockHandler done);
    // Closes the window at once.
    void lock();

    // The cipher for reading locked clips: only inside the window (the keyring is not
    // asked otherwise); absent too when the key cannot be loaded.
    std::optional<KeychainCipher> cipher() const;
    // The lock key from the keyring, made and stored on first use; needs no window. A new
    // key is made only when the keyring answers "not found" and no sealed data exists;
    // an existing item is never replaced.
    std::expected<KeychainCipher::Key, LockError> loadKey() const;

signals:
    // The window opened, moved its end or closed.
    void windowChanged();

public slots:
    // The machine is about to sleep, or the screen locks.
    void sleepingOrLocking();

private:
    void extendWindow();

    Keychain& keychain_;
    std::shared_ptr<OwnerCheck> ownerCheck_;
    LockedClipsQuery lockedClips_;
    const Clock& clock_;
    std::unique_ptr<RelockTimer> relockTimer_;

    std::optional<Date> unlockedUntil_;
    double relockAfter_ = defaultRelockAfter;
    bool relockOnSleep_ = true;

    // One key maker at a time within the process.
    mutable std::mutex keyMutex_;
};

} // namespace orvel
