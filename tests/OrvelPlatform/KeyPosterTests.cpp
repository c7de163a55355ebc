/*
 * Checks at compile time that the platform fakes can be instantiated, and at run time how many
 * Left Arrow keystrokes a caret move records.
 */
#include "OrvelPlatform/Input/KeyCodes.h"
#include "support/FakeActiveWindow.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/RecordingKeyPoster.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <type_traits>

namespace orvel {
namespace {

// The fakes stand in for every platform call the paste and hot-key code makes.
static_assert(!std::is_abstract_v<test::RecordingKeyPoster>);
static_assert(!std::is_abstract_v<test::FakeActiveWindow>);
static_assert(!std::is_abstract_v<test::FakeGlobalHotKeys>);

TEST(KeyPoster, CaretMovesAreCappedAndNeedTrust) {
    struct Case {
        int count;
        int presses;
    };
    // Counts below 1 press nothing and counts above 2000 stop there: 1999 passes whole, 5000 gives
    // 2000.
    constexpr Case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {1999, 1999}, {2000, 2000}, {5000, 2000}};
    for (const auto& c : cases) {
        test::RecordingKeyPoster poster;
        poster.moveCaretLeft(c.count);
        EXPECT_EQ(poster.keystrokes.size(), static_cast<std::size_t>(c.presses)) << c.count;
        // all_of is true for an empty list, so the size check above is what catches missing
        // presses.
        EXPECT_TRUE(std::ranges::all_of(poster.keystrokes, [](const auto& k) {
            return k == test::RecordingKeyPoster::Keystroke{KeyCodes::leftArrow, 0};
        }));
    }
    // Without trust a count of 5, well within the cap, must record nothing.
    test::RecordingKeyPoster untrusted;
    untrusted.trusted = false;
    untrusted.moveCaretLeft(5);
    EXPECT_TRUE(untrusted.keystrokes.empty());
}

} // namespace
} // namespace orvel
