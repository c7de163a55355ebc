/*
 * Finds where each known browser keeps its native-messaging host manifests, builds the manifest
 * text, tells whether the file on disk already matches, and writes it. A table row gives a folder,
 * which is placed below the config home or the home folder; detection and writing then share the
 * same path building, so they cannot disagree about the file. The settings are the only state and
 * no method changes them, so each query looks at the disk again and a detected browser is a
 * snapshot. The install command makes one pass: old files removed, browsers detected, a manifest
 * written for each.
 */
#include "OrvelServices/Bridge/NativeHostManifests.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/BuildSettings.h"
#include "OrvelCore/Base/OutsideFile.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdlib>
#include <ostream>
#include <pwd.h>
#include <unistd.h>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Family = NativeHostManifests::Family;

// Their order here is the order of detection and of the printed lines. Keep the array size equal
// to the number of entries: a spare one would be an empty row, whose empty folder resolves to the
// config home itself and so would count as a browser that exists.
constexpr std::array<NativeHostManifests::Row, 9> chromiumRows{{
    {"Google Chrome", Family::chromium, "google-chrome"},
    {"Chrome Beta", Family::chromium, "google-chrome-beta"},
    {"Chrome Dev", Family::chromium, "google-chrome-unstable"},
    {"Chromium", Family::chromium, "chromium"},
    {"Brave", Family::chromium, "BraveSoftware/Brave-Browser"},
    {"Brave Beta", Family::chromium, "BraveSoftware/Brave-Browser-Beta"},
    {"Microsoft Edge", Family::chromium, "microsoft-edge"},
    {"Edge Beta", Family::chromium, "microsoft-edge-beta"},
    {"Vivaldi", Family::chromium, "vivaldi"},
}};
constexpr NativeHostManifests::Row firefoxRow{"Firefox", Family::firefox, ".mozilla"};

// Manifests are world-readable like any browser's own: they hold nothing private.
constexpr mode_t manifestMode = 0644;

// HOME wins when set and not empty, then the user database's entry for the real user id; the root
// folder is the last resort, so the result is never empty.
fs::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

// A manifest is a few hundred bytes; a FIFO in its place must not hold the caller in open().
constexpr std::uint64_t manifestByteLimit = 64 * 1024;

// Turns any failed read, a missing file included, into nothing, which detection treats as not
// installed.
std::optional<std::string> readFile(const fs::path& path) {
    auto bytes = OutsideFile::read(path, manifestByteLimit);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

std::string manifestFileName(std::string_view stem) {
    return std::string(stem) + ".json";
}

} // namespace

NativeHostManifests::Settings NativeHostManifests::Settings::current() {
    std::error_code error;
    // The link names the real executable, so a program started through a symlink still looks for
    // the host in the folder of the actual binary.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const BuildSettings& build = BuildSettings::current();
    return Settings{
        // The settings folder is Tavra's folder in the config home.
        .configHome = AppPaths::configDirectory().parent_path(),
        .home = homeFolder(),
        .hostProgram = (error ? fs::path() : program.parent_path()) / hostProgramName,
        .extraOrigins = build.extensionOrigins,
        .firefoxExtensionIDs = build.firefoxExtensionIDs,
    };
}

std::vector<NativeHostManifests::Row> NativeHostManifests::rows() const {
    std::vector<Row> all(chromiumRows.begin(), chromiumRows.end());
    // Without add-on ids a Firefox manifest would admit no extension, so the row is left out, and
    // with it Firefox's detection, writing and legacy cleanup.
    if (!settings_.firefoxExtensionIDs.empty()) {
        all.push_back(firefoxRow);
    }
    return all;
}

std::vector<std::string> NativeHostManifests::allowedOrigins() const {
    std::vector<std::string> origins{std::string(builtInOrigin)};
    origins.insert(origins.end(), settings_.extraOrigins.begin(), settings_.extraOrigins.end());
    return origins;
}

std::optional<std::string> NativeHostManifests::manifest(Family family) const {
    // The ordered type keeps keys as inserted. Detection compares whole files byte for byte, so a
    // changed key order, indent or final newline makes every manifest already written count as not
    // installed.
    nlohmann::ordered_json object{
        {"name", hostName},
        {"description", hostDescription},
        {"path", settings_.hostProgram.string()},
        {"type", "stdio"},
    };
    if (family == Family::chromium) {
        object["allowed_origins"] = allowedOrigins();
    } else {
        object["allowed_extensions"] = settings_.firefoxExtensionIDs;
    }
    try {
        // Strict dumping throws on invalid UTF-8; the catch turns that into nothing, which write()
        // reports as illegal_byte_sequence.
        return object.dump(2) + "\n";
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a path or origin that is not UTF-8
    }
}

// With a config home of ~/.config, the folder "chromium" gives ~/.config/chromium; Firefox's row
// is joined to the home folder instead, giving ~/.mozilla.
fs::path NativeHostManifests::directory(const Row& row) const {
    return (row.family == Family::chromium ? settings_.configHome : settings_.home) / row.folder;
}

fs::path NativeHostManifests::hostsFolder(Family family, const fs::path& directory) {
    return directory / (family == Family::chromium ? "NativeMessagingHosts" : "native-messaging-hosts");
}

fs::path NativeHostManifests::manifestPath(const Browser& browser) {
    return hostsFolder(browser.family, browser.directory) / manifestFileName(hostName);
}

std::optional<NativeHostManifests::Browser> NativeHostManifests::detectBrowser(const Row& row) const {
    Browser browser{.name = std::string(row.name), .family = row.family, .directory = directory(row), .installed = false};
    std::error_code error;
    // The browser's own folder is the sign that it is there. The error overload keeps an
    // unreadable path from throwing; it counts as absent.
    if (!fs::exists(browser.directory, error)) {
        return std::nullopt;
    }
    const auto written = readFile(manifestPath(browser));
    const auto wanted = manifest(row.family);
    // Both sides must be present: a manifest that cannot be encoded must not equal a file that
    // cannot be read.
    browser.installed = written && wanted && *written == *wanted;
    return browser;
}

std::vector<NativeHostManifests::Browser> NativeHostManifests::detectBrowsers() const {
    std::vector<Browser> browsers;
    for (const Row& row : rows()) {
        if (auto browser = detectBrowser(row)) {
            browsers.push_back(std::move(*browser));
        }
    }
    return browsers;
}

bool NativeHostManifests::manifestExists(const Row& row) const {
    std::error_code error;
    return fs::exists(hostsFolder(row.family, directory(row)) / manifestFileName(hostName), error);
}

bool NativeHostManifests::removeLegacyManifests() const {
    bool removed = false;
    for (const Row& row : rows()) {
        std::error_code error;
        // The removal stands left of the || so that it runs for every row; the other way round,
        // the first success would skip the rest. A missing file or an error gives false.
        removed = fs::remove(hostsFolder(row.family, directory(row)) / legacyFileName, error) || removed;
    }
    return removed;
}

std::error_code NativeHostManifests::write(const Browser& browser) const {
    const auto bytes = manifest(browser.family);
    if (!bytes) {
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    std::error_code error;
    // A folder that exists already is no error, so writing again over an installed manifest works.
    fs::create_directories(hostsFolder(browser.family, browser.directory), error);
    if (error) {
        return error;
    }
    return AtomicFile::write(manifestPath(browser), std::string_view(*bytes), manifestMode);
}

int installBrowserHosts(std::ostream& out, std::ostream& errors) {
    const NativeHostManifests manifests(NativeHostManifests::Settings::current());
    // Runs before detection and its result is ignored: old files go even when no manifest can be
    // written afterwards.
    manifests.removeLegacyManifests();
    const auto browsers = manifests.detectBrowsers();
    if (browsers.empty()) {
        errors << "No supported browser found in " << manifests.settings().configHome.string() << ".\n";
        // Having no browser is reported but is not a failure, so the exit status stays 0.
        return 0;
    }
    int status = 0;
    for (const auto& browser : browsers) {
        const fs::path path = NativeHostManifests::manifestPath(browser);
        if (const std::error_code error = manifests.write(browser)) {
            errors << browser.name << ": could not write " << path.string() << ": " << error.message() << "\n";
            // One failure sets the status for good, while the remaining browsers still get their
            // manifests.
            status = 1;
            continue;
        }
        out << browser.name << ": " << path.string() << "\n";
    }
    return status;
}

} // namespace orvel
