/*
 * Carries the data folder, settings and keyring items of an older build over to the current names.
 * run(environment) settles an interrupted move, makes a running older copy quit, moves the folder,
 * drops the old cache, copies the settings and lastly moves the keyring items. The folder is
 * renamed, or copied through a staging folder when it lies on another file system; the marker file
 * and the two side names tell the next start how far the last one got. The system, the clock and
 * the alert are reached through Environment, so the steps can run against replacements.
 */
#include "OrvelUI/App/LegacyMigration.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/ThemedAlert.h"
#include "OrvelUI/Shared/Tr.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>


#include <csignal>
#include <fstream>

namespace orvel::LegacyMigration {
namespace {

const Logger log("migration");

// Written into a folder copied across file systems before it takes its final name; while it is
// there, the old folder may still have to be deleted.
constexpr std::string_view movedMarker = ".moved-from-older-build";

// Used when the environment brings no rename of its own. The error code overload keeps a failure
// from throwing, and moveDataFolder needs the code to recognise a cross-device move.
void defaultRename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    std::filesystem::rename(from, to, error);
}

// The old folder goes under another name first, so a cut-short deletion is finished next time
// instead of leaving half an old folder that looks like a real one.
void removeOldFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (std::filesystem::exists(from, error)) {
        std::filesystem::rename(from, setAsideFolder(from), error);
        if (error) {
            log.error("couldn't set the old data folder aside: {}", error.message());
            return;
        }
    }
    // Reached also when the old folder no longer has its own name, so a deletion cut short earlier
    // resumes here. A missing path is no error for remove_all.
    std::filesystem::remove_all(setAsideFolder(from), error);
    if (error) {
        log.error("couldn't delete the old data folder: {}", error.message());
        return;
    }
    // The marker goes last. If it went before a failed step above, an old folder still under its
    // own name would no longer be recognised as already copied.
    std::filesystem::remove(to / movedMarker, error);
}

// Finishes or undoes what an interrupted move left behind.
void finishInterruptedMove(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    // Either trace proves that the copy was complete: the marker is written after the last file,
    // and the old folder is set aside only once the new one has its final name. Deleting the old
    // data is therefore all that remains.
    if (std::filesystem::exists(to / movedMarker, error) || std::filesystem::exists(setAsideFolder(from), error)) {
        removeOldFolder(from, to);
    }
    // A half copy: dropped, and made again if the old folder is still there.
    if (std::filesystem::exists(stagingFolder(to), error)) {
        std::filesystem::remove_all(stagingFolder(to), error);
    }
}

bool copyAcross(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::filesystem::path staging = stagingFolder(to);
    std::error_code error;
    // A leftover staging folder must go first, since copy without an overwrite option fails on
    // files that already exist.
    std::filesystem::remove_all(staging, error);
    std::filesystem::copy(from, staging,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                          error);
    if (!error) {
        // Written while the tree is still in staging, so a copied folder never has its final name
        // without the marker. Closing flushes the stream, which lets a failed write, on a full
        // disk for example, show in its state and count as an error.
        std::ofstream marker(staging / movedMarker);
        marker << "moved\n";
        marker.close();
        if (!marker) {
            error = std::make_error_code(std::errc::io_error);
        }
    }
    if (!error) {
        // Staging lies in the same parent folder as the target, so this is a plain rename: the new
        // folder appears whole or not at all.
        std::filesystem::rename(staging, to, error);
    }
    if (error) {
        // A separate code, so that the clean-up does not overwrite the error logged below.
        std::error_code ignored;
        std::filesystem::remove_all(staging, ignored);
        log.error("couldn't move data folder: {}", error.message());
        return false;
    }
    // The move counts as done whatever happens here: the data is in place, and a failed deletion
    // is logged and tried again at the next start.
    removeOldFolder(from, to);
    return true;
}

// processEvents returns early once the queue is empty, so the loop repeats it until the time is
// up. Even a zero duration handles pending events once.
void waitRunningEvents(std::chrono::milliseconds duration) {
    const QDeadlineTimer deadline(duration);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(deadline.remainingTime()));
    } while (!deadline.hasExpired());
}

QString olderCopyText() {
    const QString name = QString::fromUtf8(Brand::name.data(), static_cast<qsizetype>(Brand::name.size()));
    return ui::Tr::tr("An older copy of %1 is still open. Quit it from its system tray icon, then open %1 again. Your "
                      "history moves over automatically.")
        .arg(name);
}

} // namespace

std::string olderCopyMessage() {
    return olderCopyText().toStdString();
}

// Staging for a folder named "data" is "data.moving" beside it; the shared parent is what lets
// copyAcross finish with a rename.
std::filesystem::path stagingFolder(const std::filesystem::path& to) {
    return to.parent_path() / (to.filename().string() + ".moving");
}

// An old folder named "data" becomes "data.moved" beside it. The name must stay the same between
// versions, or a deletion left unfinished is not found again.
std::filesystem::path setAsideFolder(const std::filesystem::path& from) {
    return from.parent_path() / (from.filename().string() + ".moved");
}

Environment systemEnvironment() {
    // Static because the returned environment holds a plain pointer to it and the lister uses it
    // too, both after this function has returned.
    static SecretServiceKeychain keychain;
    Environment environment;
    environment.scratch = AppPaths::scratchDataDirectory().has_value();
    environment.dataHome = AppPaths::dataHome();
    environment.cacheHome = AppPaths::cacheHome();
    environment.settingsDirectory = AppPaths::configDirectory();
    environment.storageName = Brand::storageName();
    environment.bundleIdentifier = std::string(UserDefaults::standardDomain);
    environment.keychain = &keychain;
    environment.listKeychain = [](std::string_view service) { return keychain.entries(service); };
    // The older build owned its identifier as its session-bus name.
    const QString olderName = QString::fromLatin1(legacyIdentifier.data(), legacyIdentifier.size());
    // The name is captured by value, as the callback outlives this function. Without a session
    // bus, or when the query fails, value() gives false and no copy counts as running.
    environment.olderCopyRunning = [olderName] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.isConnected() && bus.interface()->isServiceRegistered(olderName).value();
    };
    environment.askOlderCopyToQuit = [olderName] {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return;
        }
        // SIGTERM is the polite quit: the copy ends its event loop and its termination steps run.
        const auto pid = bus.interface()->servicePid(olderName);
        // The bound matters: kill with 0 would signal this process's own group, and 1 is the init
        // process.
        if (pid.isValid() && pid.value() > 1) {
            ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
        }
    };
    environment.wait = waitRunningEvents;
    environment.showOlderCopyAlert = [] {
        ThemedAlert(ui::Tr::tr(olderCopyTitle.data()), QString::fromStdString(olderCopyMessage()),
                    {{ui::Tr::tr("OK")}}, "info.circle")
            .ask();
    };
    return environment;
}

// Leaves the keyring out: with no keychain set, the moveKeychain call at the end of
// run(environment) returns at its first check. The overload below moves those items separately.
bool run() {
    Environment environment = systemEnvironment();
    environment.keychain = nullptr;
    environment.listKeychain = {};
    return run(environment);
}

void moveKeychain() {
    moveKeychain(systemEnvironment());
}

void moveKeychain(const Environment& environment) {
    if (environment.scratch || environment.keychain == nullptr || !environment.listKeychain) {
        return;
    }
    // No marker records this step, so items kept back now are tried again at the next call.
    moveKeychainItems(*environment.keychain, environment.listKeychain, legacyLockService, lockService);
    moveKeychainItems(*environment.keychain, environment.listKeychain, legacyAIService, aiService);
}

// False means only that an older copy is still running. In that case the old cache, settings and
// keyring items have not been touched, and the data folder has not been moved.
bool run(const Environment& environment) {
    if (environment.scratch) {
        return true;
    }
    const std::filesystem::path oldFolder = environment.dataHome / legacyFolderName;
    const std::filesystem::path newFolder = environment.dataHome / environment.storageName;
    // Comes before the existence test below, so that test sees settled folders and not the remains
    // of a broken move.
    finishInterruptedMove(oldFolder, newFolder);
    std::error_code error;
    // An existing new folder is never merged with the old one, and then the older copy is not
    // asked to quit either.
    if (std::filesystem::exists(oldFolder, error) && !std::filesystem::exists(newFolder, error)) {
        if (!stopOlderCopies(environment)) {
            return false;
        }
        moveDataFolder(oldFolder, newFolder, environment.rename);
    }

    std::filesystem::remove_all(environment.cacheHome / legacyFolderName, error);

    // With equal identifiers both objects would stand for the same settings domain, and there
    // would be nothing to carry over.
    if (environment.bundleIdentifier && *environment.bundleIdentifier != legacyIdentifier) {
        UserDefaults legacy(std::string(legacyIdentifier), environment.settingsDirectory);
        UserDefaults current(*environment.bundleIdentifier, environment.settingsDirectory);
        copyLegacyDefaults(legacy, current);
    }

    moveKeychain(environment);
    return true;
}

// True when no older copy runs, or when it quits within quitWait. It is asked once and then polled
// every quitPollStep; an environment without the running check counts as having no copy.
bool stopOlderCopies(const Environment& environment) {
    if (!environment.olderCopyRunning || !environment.olderCopyRunning()) {
        return true;
    }
    environment.askOlderCopyToQuit();
    const auto deadline = environment.now() + quitWait;
    while (environment.olderCopyRunning() && environment.now() < deadline) {
        environment.wait(quitPollStep);
    }
    // Asked again because the loop may have ended on the deadline while the copy quit during the
    // last wait.
    if (!environment.olderCopyRunning()) {
        return true;
    }
    environment.showOlderCopyAlert();
    return false;
}

bool moveDataFolder(const std::filesystem::path& from, const std::filesystem::path& to, const FolderRename& rename) {
    std::error_code error;
    // Checked here as well as in run, because a rename onto an existing empty folder would succeed
    // on POSIX systems and replace it.
    if (!std::filesystem::exists(from, error) || std::filesystem::exists(to, error)) {
        return false;
    }
    (rename ? rename : FolderRename(defaultRename))(from, to, error);
    // A rename cannot cross file systems; only this error leads to the copy, and copyAcross logs
    // its own failures.
    if (error == std::errc::cross_device_link) {
        if (!copyAcross(from, to)) {
            return false;
        }
    } else if (error) {
        log.error("couldn't move data folder: {}", error.message());
        return false;
    }
    log.notice("moved data folder to {}", to.string());
    return true;
}

void copyLegacyDefaults(UserDefaults& legacy, UserDefaults& current) {
    if (current.contains(markerKey)) {
        return;
    }
    for (const std::string& key : legacy.keys()) {
        // A value already set under the current identifier wins over the old one. The old domain
        // is only read.
        if (current.contains(key)) {
            continue;
        }
        // Entries of a form this version cannot read stay behind in the old domain.
        if (const auto value = legacy.object(key)) {
            current.set(key, *value);
        }
    }
    // Written even when there was nothing to copy: the copy is tried once per user.
    current.set(markerKey, true);
}

// Returns how many items are now held by toService. With accounts a (missing there), b (same
// secret there) and c (another secret there), a is added, the old b is removed, c stays in both
// places, and the result is 2.
std::int64_t moveKeychainItems(Keychain& keychain, const KeychainLister& list, std::string_view fromService,
                               std::string_view toService) {
    const auto entries = list(fromService);
    if (!entries) {
        // Nothing stored under the old service is the ordinary case and is not logged.
        if (entries.error() != KeychainError::notFound) {
            log.notice("kept the items of {}: the keyring is {}", fromService, rawValue(entries.error()));
        }
        return 0;
    }
    std::int64_t moved = 0;
    for (const KeychainEntry& entry : *entries) {
        const std::string& account = entry.account;
        // A locked keyring would ask the user; its items wait for a start that finds it open.
        const auto secret = entry.locked ? std::unexpected(KeychainError::unavailable)
                                         : keychain.read(fromService, account);
        if (!secret) {
            log.notice("kept {}/{}: not readable yet", fromService, account);
            continue;
        }
        // Look first: adding over an existing item must never replace it (it may hold the key of
        // every locked clip).
        auto existing = keychain.read(toService, account);
        // Only a definite "not found" allows the add. Any other read error falls through to the
        // check below, which keeps the old item.
        if (!existing && existing.error() == KeychainError::notFound) {
            const auto added = keychain.add(toService, account, entry.label, *secret);
            if (added) {
                // A failed removal still counts as moved: the secret is in its new place, and the
                // next run finds both items equal and removes the old one.
                if (const auto removed = keychain.remove(fromService, account); !removed) {
                    log.error("moved {}/{} but couldn't remove the old item: {}", fromService, account,
                              rawValue(removed.error()));
                }
                ++moved;
                continue;
            }
            // The item appeared between the read and the add, so it is read again and compared
            // like one that was there from the start.
            if (added.error() != KeychainError::duplicateItem) {
                log.error("couldn't move {}/{}: {}", fromService, account, rawValue(added.error()));
                continue;
            }
            existing = keychain.read(toService, account);
        }
        if (!existing) {
            log.error("couldn't move {}/{}: {}", fromService, account, rawValue(existing.error()));
            continue;
        }
        // Differing secrets leave both items in place, since removing the old one could destroy
        // the only copy of its secret.
        if (*existing != *secret) {
            log.error("couldn't move {}/{}: {}", fromService, account, rawValue(KeychainError::duplicateItem));
            continue;
        }
        if (const auto removed = keychain.remove(fromService, account); !removed) {
            log.error("couldn't remove the duplicate {}/{}: {}", fromService, account, rawValue(removed.error()));
            continue;
        }
        ++moved;
    }
    return moved;
}

} // namespace orvel::LegacyMigration
