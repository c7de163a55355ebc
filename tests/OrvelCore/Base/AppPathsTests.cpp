/*
 * Checks how AppPaths derives its folders from environment variables, and that the build supplies
 * a version. Each path test sets or clears the variables through scoped guards and then asks for
 * the path, so the answer must reflect the environment at the time of the call.
 */
#include "OrvelCore/Base/AppPaths.h"

#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <string>

namespace orvel {
namespace {

using test::ScopedEnv;

// nullopt leaves a variable unset, while an empty string sets it to nothing; both states are
// tested.
struct DataDirCase {
    std::optional<std::string> orvelDataDir;
    std::optional<std::string> xdgDataHome;
    std::string expected;
};

TEST(AppPaths, DataDirectoryFollowsOverrideThenXdgThenHome) {
    // The override is used exactly as given, even when relative, whereas the XDG and home bases
    // get the Tavra folder appended.
    const DataDirCase cases[] = {
        {"/tmp/scratch", "/xdg/data", "/tmp/scratch"},
        {"relative/dir", std::nullopt, "relative/dir"},
        {std::nullopt, "/xdg/data", "/xdg/data/Tavra"},
        {std::nullopt, std::nullopt, "/home/tester/.local/share/Tavra"},
        // Empty values count as unset; a relative XDG base is ignored.
        {"", "", "/home/tester/.local/share/Tavra"},
        {std::nullopt, "not/absolute", "/home/tester/.local/share/Tavra"},
    };
    ScopedEnv home("HOME", "/home/tester");
    for (const auto& c : cases) {
        // Created anew in each pass, so every case states both variables and none inherits them
        // from the previous one.
        ScopedEnv data("ORVEL_DATA_DIR", c.orvelDataDir);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        EXPECT_EQ(AppPaths::dataDirectory().string(), c.expected)
            << c.orvelDataDir.value_or("<unset>") << " / " << c.xdgDataHome.value_or("<unset>");
    }
}

TEST(AppPaths, ScratchFolderNeedsANonEmptyValue) {
    {
        ScopedEnv data("ORVEL_DATA_DIR", "/tmp/scratch");
        EXPECT_EQ(AppPaths::scratchDataDirectory(), std::filesystem::path("/tmp/scratch"));
    }
    // Unlike dataDirectory(), which falls back to a default, this lookup reports nullopt for both
    // an empty and an unset variable.
    for (const std::optional<std::string>& value : {std::optional<std::string>(""),
                                                    std::optional<std::string>()}) {
        ScopedEnv data("ORVEL_DATA_DIR", value);
        EXPECT_EQ(AppPaths::scratchDataDirectory(), std::nullopt) << value.value_or("<unset>");
    }
}

TEST(AppPaths, CacheAndConfigFollowXdg) {
    ScopedEnv home("HOME", "/home/tester");
    {
        ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(AppPaths::cacheDirectory().string(), "/home/tester/.cache/Tavra");
        EXPECT_EQ(AppPaths::configDirectory().string(), "/home/tester/.config/Tavra");
        // The home variant stops at the base folder, without the application's own subfolder.
        EXPECT_EQ(AppPaths::cacheHome().string(), "/home/tester/.cache");
    }
    // The guards that cleared these variables ended with the block above, so the new values are
    // set on their own.
    ScopedEnv cache("XDG_CACHE_HOME", "/c");
    ScopedEnv config("XDG_CONFIG_HOME", "/k");
    EXPECT_EQ(AppPaths::cacheDirectory().string(), "/c/Tavra");
    EXPECT_EQ(AppPaths::configDirectory().string(), "/k/Tavra");
}

TEST(AppPaths, AppVersionIsTheBuildVersion) {
    // The number itself is not compared, so a version change needs no edit here.
    const std::string version = AppPaths::appVersion();
    EXPECT_FALSE(version.empty());
    EXPECT_NE(version, "dev") << "the CMake build always provides a version";
}

} // namespace
} // namespace orvel
