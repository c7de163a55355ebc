#pragma once

#include "OrvelCore/Keyring/Keychain.h"
#include "OrvelPlatform/Keyring/KeychainEntry.h"

#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvel {
class UserDefaults;
}

// Carries a user of the older build (published under its code name) over to this one: its data
// folder moves, its caches go, its settings are merged once and its keyring items move to
// the current services. Nothing is touched on a scratch data folder.
namespace orvel::LegacyMigration {

inline constexpr std::string_view legacyIdentifier = "dev.orvel.mac.debug";
inline constexpr std::string_view legacyFolderName = "Orvel";
inline constexpr std::string_view legacyLockService = "app.orvel.lock";
inline constexpr std::string_view legacyAIService = "app.orvel.ai";
inline constexpr std::string_view lockService = "com.velmorecraft.tavra.lock";
inline constexpr std::string_view aiService = "com.velmorecraft.tavra.ai";
inline constexpr std::string_view markerKey = "migratedLegacyDefaults";
// How long an older copy that was asked to quit is waited for.
inline constexpr std::chrono::milliseconds quitWait{5000};
inline constexpr std::chrono::milliseconds quitPollStep{100};

inline constexpr std::string_view olderCopyTitle = QT_TRANSLATE_NOOP("OrvelUI", "Quit the older Tavra first");
// "An older copy of Tavra is still open. Quit it from its system tray icon, then open Tavra
// again. Your history moves over automatically."
std::string olderCopyMessage();

// The keyring items of one service.
using KeychainLister = std::function<std::expected<std::vector<KeychainEntry>, KeychainError>(std::string_view)>;
// Renames a folder (std::filesystem::rename unless a test says otherwise).
using FolderRename = std::function<void(const std::filesystem::path&, const std::filesystem::path&,
                                        std::error_code&)>;

// Everything the migration reads and changes, so tests can point it elsewhere.
struct Environment {
    bool scratch = false;                       // ORVEL_DATA_DIR names a scratch folder
    std::filesystem::path dataHome;             // where the data folders are
    std::filesystem::path cacheHome;            // where the cache folders are
    std::filesystem::path settingsDirectory;    // where the settings domains are
    std::string storageName;
    std::optional<std::string> bundleIdentifier; // this build's own (its settings domain)
    Keychain* keychain = nullptr;
    KeychainLister listKeychain;
    // Older copies of the application, by the session-bus name the older build owned.
    std::function<bool()> olderCopyRunning;
    std::function<void()> askOlderCopyToQuit;
    // Runs the event loop for a while, and the clock that measures the wait.
    std::function<void(std::chrono::milliseconds)> wait;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void()> showOlderCopyAlert;
    FolderRename rename;
};

// The process's own environment: the XDG folders, the keyring, the session bus and a dialog.
Environment systemEnvironment();

// True: go on launching. False: an older copy is still running while its folder waits to be
// moved; the user has been told and the caller exits with status 1.
// run() leaves the keyring items to moveKeychain(), which a launch calls once capture runs: the
// keyring's session and search cost hundreds of ms, and nothing reads the items before then
// (a lock key still waiting under the older service is never replaced by a new one).
bool run();
bool run(const Environment& environment);
void moveKeychain();
void moveKeychain(const Environment& environment);

// The steps, each safe to repeat: every start looks afresh.
bool stopOlderCopies(const Environment& environment);
// Moves `from` to `to` when `from` exists and `to` does not. A rename when it can; across file
// systems a copy into a staging folder beside `to`, renamed into place once complete, after
// which `from` is set aside and deleted. A start after an interruption finishes the step that
// was cut short (a half copy is dropped and made again; an old folder set aside is deleted).
bool moveDataFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                    const FolderRename& rename = {});
void copyLegacyDefaults(UserDefaults& legacy, UserDefaults& current);
// Moves each readable item of `fromService` to `toService`; returns how many moved. An item
// already present under the new service is never replaced: an equal one only lets the old
// go, a different one keeps both and is logged.
std::int64_t moveKeychainItems(Keychain& keychain, const KeychainLister& list, std::string_view fromService,
                               std::string_view toService);

// The staging and set-aside names of a folder move.
std::filesystem::path stagingFolder(const std::filesystem::path& to);
std::filesystem::path setAsideFolder(const std::filesystem::path& from);

} // namespace orvel::LegacyMigration
