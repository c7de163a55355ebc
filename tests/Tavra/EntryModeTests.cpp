/*
 * Checks how command-line arguments become a count, a run mode and start options, without starting
 * the program. Tables hold inputs beside expected results, and a loop passes each row to
 * parseCount or, through decide, to decideMode. Start options are checked one by one through a
 * local helper. Both helpers put a program name in front, so the cases list only what a user would
 * type.
 */
#include "Tavra/ArgumentList.h"
#include "Tavra/EntryMode.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvel {
namespace {

// The whole text must be one optional sign followed by ASCII digits, and leading zeros are
// allowed. Out of range gives no value, not a wrapped or clamped one: 9223372036854775807 is
// taken, 9223372036854775808 is not.
TEST(ArgumentList, CountsAreSignedDecimal64BitIntegers) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> count;
    };
    const Case cases[] = {
        {"5", 5},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-3", std::nullopt},
        {"++3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3a", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"١٢", std::nullopt}, // Arabic-Indic digits are not ASCII digits
    };
    for (const Case& c : cases) {
        // The quotes make blanks visible in a failure, as in ' 3' or the empty text.
        EXPECT_EQ(parseCount(c.text), c.count) << "'" << c.text << "'";
    }
}

EntryMode decide(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/tavra");
    return decideMode(ArgumentList(std::move(arguments)));
}

// The order of the modes decides, not the order typed: "--unseed 4 --pasteboard-access --seed 2"
// gives seed with 2. A mode whose arguments do not fit is passed over for the next one. Only the
// first occurrence of a flag is read, so "--seed five --seed 5" falls through to the normal start.
TEST(EntryMode, FirstValidModeInTableOrderWins) {
    using Kind = EntryMode::Kind;
    struct Case {
        std::vector<std::string> arguments;
        EntryMode mode;
    };
    // The number beside each kind is its count, 0 where the mode takes none. A negative count
    // still selects seed; the refusal comes later, when the seeding runs.
    const Case cases[] = {
        {{}, {Kind::normalStart, 0}},
        {{"--seed", "5"}, {Kind::seed, 5}},
        {{"--seed", "+7"}, {Kind::seed, 7}},
        {{"--seed", "-3"}, {Kind::seed, -3}},
        {{"--seed", "3", "--seed", "5"}, {Kind::seed, 3}},
        {{"--seed", "five", "--seed", "5"}, {Kind::normalStart, 0}},
        {{"--seed"}, {Kind::normalStart, 0}},
        {{"--seed", "99999999999999999999"}, {Kind::normalStart, 0}},
        {{"--seed", "word", "--pasteboard-access"}, {Kind::pasteboardAccess, 0}},
        {{"--seed-demo", "--unseed", "4"}, {Kind::seedDemo, 0}},
        {{"--unseed", "4", "--seed-demo"}, {Kind::seedDemo, 0}},
        {{"--unseed", "4", "--pasteboard-access", "--seed", "2"}, {Kind::seed, 2}},
        {{"--unseed", "4"}, {Kind::unseed, 4}},
        {{"--unseed", "x"}, {Kind::normalStart, 0}},
        // No prefixes or near misses.
        {{"--seed-demo-x"}, {Kind::normalStart, 0}},
        {{"--seed=5"}, {Kind::normalStart, 0}},
        {{"-seed", "5"}, {Kind::normalStart, 0}},
        // The AI probe takes the two arguments after its first flag; with fewer it is ignored.
        {{"--ai-try", "summarize", "text"}, {Kind::aiTry, 0}},
        {{"--ai-try", "summarize", "--version"}, {Kind::aiTry, 0}},
        {{"--ai-try", "summarize"}, {Kind::normalStart, 0}},
        {{"--version", "--ai-try", "summarize"}, {Kind::version, 0}},
        {{"--seed", "x", "--ai-try", "a", "b", "--ai-try", "c", "d"}, {Kind::aiTry, 0}},
        {{"--seed", "2", "--ai-try", "a", "b"}, {Kind::seed, 2}},
        {{"--keychain-selftest", "--ai-try", "a", "b"}, {Kind::aiTry, 0}},
        {{"--pasteboard-access", "--keychain-selftest"}, {Kind::keychainSelftest, 0}},
        {{"--keychain-selftest", "--unseed", "1"}, {Kind::keychainSelftest, 0}},
        // The self-test comes after the seeding modes and before the normal start.
        {{"--stack-selftest", "--unseed", "1"}, {Kind::unseed, 1}},
        {{"--stack-selftest", "--version"}, {Kind::stackSelftest, 0}},
        {{"--version"}, {Kind::version, 0}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) {
            joined += a + " ";
        }
        EXPECT_EQ(decide(c.arguments), c.mode) << joined;
    }
}

// The search does not skip the program name, so a list holding nothing but a flag still selects
// its mode.
TEST(EntryMode, FlagsMatchAtIndexZeroToo) {
    EXPECT_EQ(decideMode(ArgumentList({"--seed-demo"})).kind, EntryMode::Kind::seedDemo);
}

TEST(EntryMode, StartOptionsReadTheBenchmarkAndDeveloperFlags) {
    auto options = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "tavra");
        return startOptions(ArgumentList(std::move(arguments)));
    };
    EXPECT_FALSE(options({}).developerLaunch);
    EXPECT_FALSE(options({"--bench-open"}).benchOpen.has_value());
    // The flag alone marks a developer launch, even though its missing count leaves benchOpen
    // empty.
    EXPECT_TRUE(options({"--bench-open"}).developerLaunch);
    const StartOptions both = options({"--bench-open", "20", "--bench-scroll"});
    EXPECT_EQ(both.benchOpen, 20);
    EXPECT_TRUE(both.benchScroll);
    EXPECT_TRUE(options({"--bench-scroll"}).developerLaunch);
    EXPECT_TRUE(options({"--show-panel"}).developerLaunch);
    EXPECT_TRUE(options({"--snapshot", "/tmp/x.png"}).developerLaunch);
    // Flags match as whole words: "--bench-scroll" is only a prefix here, so nothing is switched
    // on.
    EXPECT_FALSE(options({"--bench-scrolling"}).developerLaunch);
}

} // namespace
} // namespace orvel
