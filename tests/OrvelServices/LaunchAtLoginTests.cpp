// Starting at login: the autostart entry written, kept on the running program and removed.
#include "OrvelServices/App/LaunchAtLogin.h"
#include "LibraryTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace orvel {
namespace {

// Pointing XDG_CONFIG_HOME into the temporary folder sends every call here that names no file to
// that folder, setLaunchAtLogin included, so the test does not touch the real autostart entry.
TEST(LaunchAtLogin, WritesAndRemovesTheAutostartEntry) {
    test::TempFolder folder;
    test::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    const std::filesystem::path file = LaunchAtLogin::autostartFile();
    EXPECT_EQ(file, folder / "config" / "autostart" / "tavra.desktop");
    EXPECT_FALSE(LaunchAtLogin::isEnabled());

    // The space in the path makes the quotes in the Exec line necessary. The --login-item flag has
    // to stay outside them, or it would become part of the program's name.
    ASSERT_TRUE(LaunchAtLogin::set(true, "/opt/Tavra Apps/tavra"));
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    // The newline on both sides of the expected text pins the whole line, so nothing may stand
    // before Exec or after the flag.
    EXPECT_NE(text.str().find("\nExec=\"/opt/Tavra Apps/tavra\" --login-item\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Type=Application\n"), std::string::npos);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());

    ASSERT_TRUE(LaunchAtLogin::set(false));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::set(false)); // already gone
    // A relative path is refused with false, unlike the removal above, where an entry that is
    // already gone still counts as success.
    EXPECT_FALSE(LaunchAtLogin::set(true, "relative/tavra"));

    // The running program's own path.
    setLaunchAtLogin(true);
    EXPECT_TRUE(LaunchAtLogin::isEnabled());
    EXPECT_TRUE(LaunchAtLogin::currentProgram().is_absolute());
    setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(LaunchAtLogin, KeepsAnEnabledEntryOnTheRunningProgram) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "autostart" / "tavra.desktop";
    const auto read = [&] {
        std::stringstream text;
        text << std::ifstream(file).rdbuf();
        return text.str();
    };
    const std::filesystem::path installed = "/usr/bin/tavra";

    // Missing: launch at login stays off.
    EXPECT_FALSE(LaunchAtLogin::keepCurrent(installed, file));
    EXPECT_FALSE(std::filesystem::exists(file));

    // Turned on from a build: the installed program takes the entry over, once.
    ASSERT_TRUE(LaunchAtLogin::set(true, "/home/me/tavra/build/bin/tavra", file));
    // True means the entry was rewritten. The second call returns false because the entry already
    // names the installed program.
    EXPECT_TRUE(LaunchAtLogin::keepCurrent(installed, file));
    EXPECT_EQ(read(), LaunchAtLogin::desktopEntry(installed));
    EXPECT_FALSE(LaunchAtLogin::keepCurrent(installed, file));

    // Turned off by the desktop's own settings: left as the user left it.
    const std::string hidden = LaunchAtLogin::desktopEntry("/opt/other/tavra") + "Hidden=true\n";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before
    // keepCurrent reads it. The entry names another program, so a check of the path alone would
    // rewrite it; the Hidden line has to win.
    std::ofstream(file) << hidden;
    EXPECT_FALSE(LaunchAtLogin::keepCurrent(installed, file));
    EXPECT_EQ(read(), hidden);
}

TEST(LaunchAtLogin, QuotesExecArgumentsAndLogsAFailure) {
    struct Case {
        std::string_view argument;
        std::string_view written;
    };
    // Two layers of escaping apply. Inside quotes a dollar sign, quote or backslash gets a
    // backslash, and then each backslash is doubled for the desktop file's own string rules. One
    // backslash thus becomes two and then four, and a dollar sign ends up behind two. A percent
    // sign is doubled and needs no quotes.
    constexpr Case cases[] = {
        {"/usr/bin/tavra", "/usr/bin/tavra"},
        {"/home/a b/tavra", "\"/home/a b/tavra\""},
        {"/x/$HOME/\"q\"", "\"/x/\\\\$HOME/\\\\\"q\\\\\"\""},
        {"/x/100%/tavra", "/x/100%%/tavra"},
        {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchAtLogin::execArgument(c.argument), c.written) << c.argument;
    }

    test::TempFolder folder;
    // A plain file stands where the config folder should be, so no autostart folder can be made
    // below it and the write has to fail.
    std::ofstream(folder / "not-a-folder") << "x";
    test::ScopedEnv config("XDG_CONFIG_HOME", (folder / "not-a-folder").string());
    test::LogRecorder log;
    setLaunchAtLogin(true);
    EXPECT_TRUE(log.contains("error app: launch at login: ")) << (log.lines().empty() ? "" : log.lines().front());
}

} // namespace
} // namespace orvel
