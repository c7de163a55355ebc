/*
 * Holds the desktop entries found in a list of folders and tells which of them a window, an
 * identifier or a file belongs to. Queries refresh the list before searching it, and a refresh
 * rescans only when the modification time of a listed folder differs from the last scan. Entries
 * stand in folder order and, within a folder, in sorted path order, so the first hit is the one of
 * highest precedence. Searches run a stronger kind of match over the whole list before trying a
 * weaker one.
 */
#include "OrvelCore/Base/DesktopEntryIndex.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace orvel {
namespace {

// Desktop files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t maximumEntrySize = 1 << 20;

// A variable set to the empty string counts as unset, so the callers' fallbacks apply to it too.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// A file that cannot be read is logged and yields nothing, so one bad file does not stop a scan.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    auto text = OutsideFile::read(path, maximumEntrySize);
    if (!text) {
        Logger("app").error("desktop entry {} skipped: {}", path.string(), text.error().describe());
        return std::nullopt;
    }
    return std::move(*text);
}

} // namespace

std::vector<std::filesystem::path> DesktopEntryIndex::standardDirectories() {
    std::vector<std::filesystem::path> bases;
    // The user's folder goes first, ahead of the system ones. A relative XDG_DATA_HOME is ignored
    // and HOME is used instead.
    if (const auto home = environment("XDG_DATA_HOME"); home && std::filesystem::path(*home).is_absolute()) {
        bases.emplace_back(*home);
    } else if (const auto userHome = environment("HOME")) {
        bases.push_back(std::filesystem::path(*userHome) / ".local/share");
    }
    const std::string dirs = environment("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    std::string_view rest = dirs;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Drops relative parts and also empty ones, such as the middle of "/a::/b".
        if (dir.is_absolute()) {
            bases.push_back(dir);
        }
    }
    std::vector<std::filesystem::path> result;
    for (const auto& base : bases) {
        auto dir = base / "applications";
        // A repeated folder keeps its first place and so its precedence. "/usr/share" and
        // "/usr/share/" count as one, since joining "applications" gives the same path.
        if (std::ranges::find(result, dir) == result.end()) {
            result.push_back(std::move(dir));
        }
    }
    return result;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> directories, std::string locale)
    : directories_(std::move(directories)), locale_(std::move(locale)) {
    // The first variable that is set decides the language. With none set the locale stays empty,
    // and entries take their untranslated name.
    if (locale_.empty()) {
        locale_ = environment("LC_ALL")
                      .or_else([] { return environment("LC_MESSAGES"); })
                      .or_else([] { return environment("LANG"); })
                      .value_or("");
    }
}

void DesktopEntryIndex::refreshIfChanged() {
    std::vector<std::filesystem::file_time_type> stamps;
    for (const auto& dir : directories_) {
        std::error_code error;
        const auto stamp = std::filesystem::last_write_time(dir, error);
        // A folder whose time cannot be read gets a fixed stamp, so its later appearance shows up
        // as a change and starts a scan.
        stamps.push_back(error ? std::filesystem::file_time_type::min() : stamp);
    }
    if (scanned_ && stamps == stamps_) {
        return;
    }
    scanned_ = true;
    // These times were read before the scan, so a change made while it runs normally shows as a
    // difference on the next call.
    stamps_ = std::move(stamps);
    entries_.clear();

    std::set<std::string, std::less<>> seen;
    for (const auto& dir : directories_) {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        // A folder that does not exist sets the error at once, so the loop body does not run and
        // the folder adds no files.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 dir, std::filesystem::directory_options::skip_permission_denied, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().extension() == ".desktop" && it->is_regular_file(error)) {
                files.push_back(it->path().lexically_relative(dir));
            }
        }
        // Directory iteration has no set order; sorting makes the list, and so the first match,
        // repeatable.
        std::ranges::sort(files);
        for (const auto& relative : files) {
            std::string id = relative.generic_string();
            // Cutting a fixed length is right because only paths with this extension were
            // collected.
            id.resize(id.size() - std::string_view(".desktop").size());
            std::ranges::replace(id, '/', '-');
            // The id is claimed before the file is read, so a hidden or unreadable entry still
            // blocks the same id in later folders. Within one folder "a/b.desktop" and
            // "a-b.desktop" share the id "a-b", and the first in sorted order wins.
            if (!seen.insert(id).second) {
                continue; // a folder of higher precedence has this id
            }
            const auto text = readSmallFile(dir / relative);
            if (!text) {
                continue;
            }
            if (auto entry = DesktopEntry::parse(*text, id, locale_); entry && !entry->hidden) {
                entries_.push_back(std::move(*entry));
            }
        }
    }
}

std::optional<DesktopEntry> DesktopEntryIndex::match(std::string_view instance,
                                                     std::string_view windowClass) {
    refreshIfChanged();
    const auto find = [&](auto&& predicate) -> std::optional<DesktopEntry> {
        if (const auto it = std::ranges::find_if(entries_, predicate); it != entries_.end()) {
            return *it;
        }
        return std::nullopt;
    };
    // StartupWMClass is tried for both names before any id. With one entry of id "foo" and another
    // whose StartupWMClass is "foo", a window of class "foo" gets the second.
    for (const std::string_view name : {windowClass, instance}) {
        if (name.empty()) {
            continue;
        }
        if (auto entry = find([&](const DesktopEntry& e) { return e.startupWMClass == name; })) {
            return entry;
        }
    }
    for (const std::string_view name : {windowClass, instance}) {
        if (name.empty()) {
            continue;
        }
        // Ids are compared without regard to case, so a window class "Firefox" finds "firefox".
        if (auto entry = find([&](const DesktopEntry& e) { return Ascii::equalsCaseless(e.id, name); })) {
            return entry;
        }
    }
    return std::nullopt;
}

// The reference is to the index's own list, whose contents are replaced when a later query
// rescans; copy what must outlast that.
const std::vector<DesktopEntry>& DesktopEntryIndex::entries() {
    refreshIfChanged();
    return entries_;
}

// Unlike match, this prefers an exact id to StartupWMClass, and falls back to an id in another
// case last.
std::optional<DesktopEntry> DesktopEntryIndex::find(std::string_view identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    refreshIfChanged();
    // The plus signs turn the lambdas into plain function pointers of one type, which the braced
    // list needs.
    for (const auto& same : {+[](const DesktopEntry& e, std::string_view id) { return e.id == id; },
                             +[](const DesktopEntry& e, std::string_view id) { return e.startupWMClass == id; },
                             +[](const DesktopEntry& e, std::string_view id) { return Ascii::equalsCaseless(e.id, id); }}) {
        if (const auto it = std::ranges::find_if(entries_, [&](const DesktopEntry& e) { return same(e, identifier); });
            it != entries_.end()) {
            return *it;
        }
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::identifierOfFile(const std::filesystem::path& file) {
    std::error_code error;
    // Links are resolved here and in the folders below, so both sides of the comparison have the
    // same form.
    const std::filesystem::path path = std::filesystem::weakly_canonical(file, error);
    if (error || !std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    refreshIfChanged();
    if (path.extension() == ".desktop") {
        for (const auto& dir : directories_) {
            const std::filesystem::path base = std::filesystem::weakly_canonical(dir, error);
            if (error) {
                continue;
            }
            const std::filesystem::path relative = path.lexically_relative(base);
            // A relative path that starts with ".." means the file lies outside this folder.
            if (relative.empty() || *relative.begin() == "..") {
                continue;
            }
            std::string id = relative.generic_string();
            id.resize(id.size() - std::string_view(".desktop").size());
            std::ranges::replace(id, '/', '-');
            // The id is returned only if the list holds it; otherwise the other folders are tried
            // and then the file itself is read.
            if (std::ranges::any_of(entries_, [&](const DesktopEntry& e) { return e.id == id; })) {
                return id;
            }
        }
        const auto text = readSmallFile(path);
        const auto entry = text ? DesktopEntry::parse(*text, path.stem().string(), locale_) : std::nullopt;
        if (!entry) {
            return std::nullopt;
        }
        // No listed entry was found for this file, so its window class is preferred, with the file
        // name without extension as the fallback.
        return entry->startupWMClass.value_or(entry->id);
    }
    using std::filesystem::perms;
    // Anything other than a desktop file must have at least one execute bit to count as a program.
    const perms mode = std::filesystem::status(path, error).permissions();
    if (error || (mode & (perms::owner_exec | perms::group_exec | perms::others_exec)) == perms::none) {
        return std::nullopt;
    }
    const std::string name = path.filename().string();
    for (const DesktopEntry& entry : entries_) {
        if (!entry.program) {
            continue;
        }
        const std::filesystem::path program(*entry.program);
        // An absolute program must resolve to this very file, while a bare one such as
        // "firefox-esr" matches by file name alone. The first entry that fits wins.
        if (program.is_absolute() ? std::filesystem::weakly_canonical(program, error) == path
                                  : program.filename() == name) {
            return entry.id;
        }
    }
    // With no entry to go by, the answer is the file name with a capital first letter, a common
    // form of X11 window classes: "gimp" becomes "Gimp". The name is not empty, since the path was
    // found to be a regular file.
    std::string windowClass = name;
    windowClass.front() = Ascii::upper(windowClass.front());
    return windowClass;
}

} // namespace orvel
