#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Starting Tavra when the user logs in, through the desktop's XDG autostart folder: an entry
// `tavra.desktop` there that runs this program with `--login-item`.
namespace orvel::LaunchAtLogin {

inline constexpr std::string_view loginItemFlag = "--login-item";

// $XDG_CONFIG_HOME/autostart/tavra.desktop (by default under ~/.config).
std::filesystem::path autostartFile();

// The running program's absolute path (/proc/self/exe).
std::filesystem::path currentProgram();

// The autostart entry for the program; its Exec line quotes the path as desktop entries require.
std::string desktopEntry(const std::filesystem::path& program);

// One argument of an Exec line, quoted and escaped when it needs to be.
std::string execArgument(std::string_view argument);

// Writes the entry (on) or removes it (off). The error text says what failed.
std::expected<void, std::string> set(bool on, const std::filesystem::path& program = currentProgram(),
                                     const std::filesystem::path& file = autostartFile());

// Whether an entry of ours is there and not hidden.
bool isEnabled(const std::filesystem::path& file = autostartFile());

// Rewrites an enabled entry of ours that starts another program (a build's copy once Tavra is
// installed, or the other way round) or an older form of the entry, so that logging in starts
// the Tavra that runs now. A disabled or missing entry is left alone. True when rewritten.
bool keepCurrent(const std::filesystem::path& program = currentProgram(),
                 const std::filesystem::path& file = autostartFile());

} // namespace orvel::LaunchAtLogin

namespace orvel {

// Registers or unregisters the login start; a failure is logged ("app"), never shown or passed on.
void setLaunchAtLogin(bool on);

} // namespace orvel
