// The `tavra` program itself, started with argument lists against temporary folders.

#include "TavraProcess.h"

#include "OrvelStore/ClipStore.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "Tavra/NormalStart.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvel {
namespace {

using test::runTavra;
using test::TavraHome;

std::size_t clipCount(const std::filesystem::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        ADD_FAILURE() << store.error().description();
        return 0;
    }
    return (*store)->allHeaders().value().size();
}

TEST(TavraProgram, ModesPrintTheirLineAndExitStatus) {
    TavraHome home;
    const std::string scratch = (home.root() / "scratch").string();
    const std::string realFolder = home.realDataFolder().string();
    const std::string refusal = "refusing to seed real history: set ORVEL_DATA_DIR to a scratch folder\n";
    const std::string twentyNines = "99999999999999999999";
    struct Case {
        QStringList arguments;
        std::optional<std::string> dataDir; // ORVEL_DATA_DIR
        std::string out;
        int status;
        std::optional<std::size_t> clipsInScratch; // afterwards
    };
    const Case cases[] = {
        // Refusals create no folder (checked below); an empty value names no scratch folder.
        {{"--seed", "5"}, std::nullopt, refusal, 2, std::nullopt},
        {{"--seed", "5"}, "", refusal, 2, std::nullopt},
        {{"--seed-demo"}, std::nullopt, refusal, 2, std::nullopt},
        {{"--seed-demo"}, "", refusal, 2, std::nullopt},
        // The live self-test types real keys: never against the real history's desktop.
        {{"--stack-selftest"}, std::nullopt, "set ORVEL_DATA_DIR to a scratch folder\n", 2, std::nullopt},
        // The count keeps its value, without its plus sign.
        {{"--seed", "+7"}, scratch, "seeded 7 clips into " + scratch + "\n", 0, 7},
        {{"--seed", "3", "--seed", "40"}, scratch, "seeded 3 clips into " + scratch + "\n", 0, 7},
        {{"--seed", "-3"}, scratch, "seed failed: the count of clips must be zero or more\n", 1, 7},
        // Twenty nines are no count: the flag is ignored and the next row runs.
        {{"--seed", QString::fromStdString(twentyNines), "--unseed", "5"}, scratch,
         "removed 5 seeded clips from " + scratch + "\n", 0, 2},
        {{"--seed", "many", "--pasteboard-access"}, scratch,
         "unrestricted: Allowed. Tavra can see what you copy. Nothing else can change that without you.\n", 0, 2},
        // The demo set comes before --unseed.
        {{"--seed-demo", "--unseed", "40"}, scratch, "seeded demo clips into " + scratch + "\n", 0, 18},
        {{"--unseed", "40"}, scratch, "removed 2 seeded clips from " + scratch + "\n", 0, 16},
        {{"--version"}, std::nullopt, "Tavra 0.1.0\n", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto run = runTavra(c.arguments, home.environment(c.dataDir));
        const std::string label = c.arguments.join(' ').toStdString() + " with ORVEL_DATA_DIR " +
                                  c.dataDir.value_or("unset");
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.status, c.status) << label;
        if (c.clipsInScratch) {
            EXPECT_EQ(clipCount(scratch), *c.clipsInScratch) << label;
        }
        EXPECT_FALSE(std::filesystem::exists(home.realDataFolder())) << label;
    }
}

TEST(TavraProgram, UnseedWorksOnTheRealFolderWithoutAScratchFolder) {
    TavraHome home;
    const std::string realFolder = home.realDataFolder().string();
    // Seeded through a scratch folder that happens to be the real one.
    ASSERT_EQ(runTavra({"--seed", "12"}, home.environment(realFolder)).status, 0);
    const auto run = runTavra({"--unseed", "10"}, home.environment(std::nullopt));
    EXPECT_EQ(run.out, "removed 10 seeded clips from " + realFolder + "\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(clipCount(realFolder), 2u);
}

TEST(TavraProgram, UnseedReportsAStoreThatCannotOpen) {
    TavraHome home;
    const auto blocker = home.root() / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    const auto run = runTavra({"--unseed", "1"}, home.environment((blocker / "data").string()));
    EXPECT_TRUE(run.out.starts_with("unseed failed: ")) << run.out;
    EXPECT_EQ(run.status, 1);
}

TEST(TavraProgram, NormalStartWithoutADisplaySaysSoAndFails) {
    TavraHome home;
    // A seed flag without its count is ignored: this is a normal start.
    for (const QStringList& arguments : {QStringList{}, QStringList{"--seed"}, QStringList{"--ai-try", "x"}}) {
        const auto run = runTavra(arguments, home.environment((home.root() / "scratch").string()));
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string(noDisplayMessage) + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(std::filesystem::exists(home.root() / "scratch"));
    }
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The AI and keyring probes as argument lists to printed text and exit status, without a
// display and without a Secret Service.
TEST(TavraProgram, ProbesPrintTheirLinesAndExitStatus) {
    TavraHome home;
    const std::string actions = "improve_writing, fix_grammar, change_tone, shorten, expand, summarize, translate, "
                                "explain_code, extract_json, extract_table, generate_reply";
    struct Case {
        QStringList arguments;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"--ai-try", "Summarize", "Some text."}, "unknown action Summarize; try: " + actions + "\n", 2},
        {{"--seed", "many", "--ai-try", "summary", "x"}, "unknown action summary; try: " + actions + "\n", 2},
        // Only the arguments after the first flag count.
        {{"--ai-try", "first", "x", "--ai-try", "summarize", "y"}, "unknown action first; try: " + actions + "\n", 2},
        {{"--ai-try", "summarize", "An English paragraph about the weather."},
         "on-device AI unavailable: On-device AI isn't available on Linux.\n", 1},
        // Too few arguments: the flag is ignored and the next mode runs.
        {{"--version", "--ai-try", "summarize"}, "Tavra 0.1.0\n", 0},
        // No Secret Service answers: the keyring's error, and a failure status.
        {{"--keychain-selftest"},
         "keychain error -25291: The keyring is unavailable: it is locked, or no Secret Service is running.\n", 1},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = home.environment(std::nullopt);
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavra-test-bus");
        const auto run = runTavra(c.arguments, environment);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.status, c.status) << label;
        EXPECT_FALSE(std::filesystem::exists(home.realDataFolder())) << label;
    }
}

} // namespace
} // namespace orvel
