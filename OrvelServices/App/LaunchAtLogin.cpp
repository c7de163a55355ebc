/*
 * Turns starting the program at login on and off through a desktop entry in the user's autostart
 * directory. That file is the only state: set writes or removes it and isEnabled reads the answer
 * back from it, so an edit made there from outside counts. keepCurrent rewrites an enabled entry
 * that no longer matches what desktopEntry produces, for example after the program moved.
 */
#include "OrvelServices/App/LaunchAtLogin.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"

#include <fmt/format.h>

#include <optional>
#include <sstream>
#include <system_error>

namespace orvel::LaunchAtLogin {
namespace {

// Characters that make an Exec argument need quotes (the desktop entry format's reserved set).
constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";

} // namespace

std::filesystem::path autostartFile() {
    // configDirectory() is $XDG_CONFIG_HOME/Tavra.
    return AppPaths::configDirectory().parent_path() / "autostart" / "tavra.desktop";
}

// Empty when the link cannot be read; set then refuses to write an entry and keepCurrent leaves
// the file alone.
std::filesystem::path currentProgram() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program;
}

// Escapes in two passes, first for the Exec quoting, then for the string value. The path /opt/a
// b$c needs quotes, becomes "/opt/a b\$c" after the first pass and "/opt/a b\\$c" in the file. An
// empty argument is quoted too, or it would vanish from the command line.
std::string execArgument(std::string_view argument) {
    std::string out;
    const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
    if (quote) {
        out += '"';
    }
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
        }
        if (c == '%') {
            out += '%'; // a lone % starts a field code
        }
        out += c;
    }
    if (quote) {
        out += '"';
    }
    // The Exec value is a string value too: its backslashes are escaped once more.
    std::string escaped;
    for (const char c : out) {
        if (c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The flag must stay last on the Exec line, since isEnabled knows the entry by that ending.
std::string desktopEntry(const std::filesystem::path& program) {
    return fmt::format("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Tavra\n"
                       "Comment=Clipboard history\n"
                       "Exec={} {}\n"
                       "Icon=com.velmorecraft.tavra\n"
                       "Terminal=false\n"
                       "NoDisplay=true\n"
                       "X-GNOME-Autostart-enabled=true\n",
                       execArgument(program.string()), loginItemFlag);
}

std::expected<void, std::string> set(bool on, const std::filesystem::path& program,
                                     const std::filesystem::path& file) {
    std::error_code error;
    if (!on) {
        // Removing a file that does not exist sets no error, so switching off twice succeeds.
        std::filesystem::remove(file, error);
        if (error) {
            return std::unexpected(fmt::format("cannot remove {}: {}", file.string(), error.message()));
        }
        return {};
    }
    if (program.empty() || !program.is_absolute()) {
        return std::unexpected(std::string("the program's own path is unknown"));
    }
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return std::unexpected(fmt::format("cannot make {}: {}", file.parent_path().string(), error.message()));
    }
    if (const std::error_code written = AtomicFile::write(file, desktopEntry(program), 0644)) {
        return std::unexpected(fmt::format("cannot write {}: {}", file.string(), written.message()));
    }
    return {};
}

namespace {

// The autostart entry is a few hundred bytes; a FIFO or a device in its place is not ours.
constexpr std::uint64_t entryByteLimit = 64 * 1024;

std::optional<std::string> readEntry(const std::filesystem::path& file) {
    auto text = OutsideFile::read(file, entryByteLimit);
    if (!text) {
        // A missing file is the ordinary off state and is not logged; other refusals are, though
        // isEnabled answers false for both.
        if (text.error().reason != OutsideFile::Refusal::Reason::missing) {
            Logger("app").error("launch at login: {} not read: {}", file.string(), text.error().describe());
        }
        return std::nullopt;
    }
    return std::move(*text);
}

} // namespace

bool isEnabled(const std::filesystem::path& file) {
    const auto text = readEntry(file);
    if (!text) {
        return false;
    }
    std::istringstream in(*text);
    std::string line;
    // The answer waits for the end of the file, because a disabling line wins even when it follows
    // a matching Exec line.
    bool ours = false;
    while (std::getline(in, line)) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return false;
        }
        if (line.starts_with("Exec=") && line.ends_with(loginItemFlag)) {
            ours = true;
        }
    }
    return ours;
}

bool keepCurrent(const std::filesystem::path& program, const std::filesystem::path& file) {
    // An absent or disabled entry stays as it is; without this check the rewrite below would
    // switch it on again.
    if (program.empty() || !isEnabled(file)) {
        return false;
    }
    const std::string wanted = desktopEntry(program);
    if (readEntry(file) == wanted) {
        return false;
    }
    if (auto done = set(true, program, file); !done) {
        Logger("app").error("launch at login: {}", done.error());
        return false;
    }
    Logger("app").info("launch at login now starts {}", program.string());
    return true;
}

} // namespace orvel::LaunchAtLogin

namespace orvel {

// A failure only reaches the log; isEnabled tells what actually holds afterwards.
void setLaunchAtLogin(bool on) {
    if (auto done = LaunchAtLogin::set(on); !done) {
        Logger("app").error("launch at login: {}", done.error());
    }
}

} // namespace orvel
