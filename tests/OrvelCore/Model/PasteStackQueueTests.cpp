/*
 * Checks a paste queue that is a list of entries plus one position counting the pastes made.
 * advance() moves that position and returns the entry that is now current, or null when none is
 * left, while current(), upcoming(), remaining() and isFinished() are all read against the same
 * position. The tests take it from empty, through its entries, past the end and into later
 * appends.
 */
#include "OrvelCore/Model/PasteStackQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

using Queue = PasteStackQueue<int>;

Queue::Entry entry(std::string title, int payload = 0) { return {std::move(title), payload, std::nullopt}; }

std::vector<std::string> titles(std::span<const Queue::Entry> entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.title);
    }
    return out;
}

TEST(PasteStackQueue, AnEmptyQueueIsCollectingAndCannotAdvance) {
    Queue queue;
    EXPECT_EQ(queue.current(), nullptr);
    EXPECT_TRUE(queue.upcoming().empty());
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_EQ(queue.pastedCount(), 0);
    EXPECT_EQ(queue.total(), 0);
    // Position 0 of 0 is not finished, so comparing position with total is not enough on its own.
    EXPECT_FALSE(queue.isFinished());
    EXPECT_EQ(queue.advance(), nullptr);
    EXPECT_EQ(queue.position(), 0);
}

TEST(PasteStackQueue, AdvancesThroughItsEntriesAndStopsAtTheEnd) {
    Queue queue({entry("one", 1), entry("two", 2), entry("three", 3)});
    ASSERT_NE(queue.current(), nullptr);
    EXPECT_EQ(queue.current()->payload, 1);
    EXPECT_EQ(titles(queue.upcoming()), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(queue.remaining(), 3);

    // The return value is the new current entry, not the one just pasted: the first call gives
    // "two".
    const auto* second = queue.advance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->title, "two");
    EXPECT_EQ(queue.pastedCount(), 1);
    EXPECT_EQ(queue.remaining(), 2);

    EXPECT_NE(queue.advance(), nullptr);
    EXPECT_EQ(queue.advance(), nullptr); // the third paste leaves nothing
    EXPECT_EQ(queue.position(), 3);
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_TRUE(queue.isFinished());
    // A further call must leave the position at 3, or an entry appended later at index 3 would be
    // skipped.
    EXPECT_EQ(queue.advance(), nullptr);
    EXPECT_EQ(queue.position(), 3);
}

TEST(PasteStackQueue, AnAppendAfterTheEndBecomesCurrentAndOneBeforeItWaitsItsTurn) {
    Queue finished({entry("one")});
    finished.advance();
    ASSERT_TRUE(finished.isFinished());
    finished.append(entry("late"));
    EXPECT_FALSE(finished.isFinished());
    // The position stays at 1, which is the index "late" was given, so the append alone makes it
    // current.
    EXPECT_EQ(finished.position(), 1);
    EXPECT_EQ(finished.remaining(), 1);
    ASSERT_NE(finished.current(), nullptr);
    EXPECT_EQ(finished.current()->title, "late");

    Queue running({entry("one"), entry("two")});
    running.append(entry("three"));
    EXPECT_EQ(running.current()->title, "one");
    EXPECT_EQ(titles(running.upcoming()), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(PasteStackQueue, APositionBeyondTheEntriesIsClampedInEveryReading) {
    Queue queue({entry("one"), entry("two")}, 7);
    EXPECT_EQ(queue.pastedCount(), 2);
    EXPECT_EQ(queue.remaining(), 0);
    EXPECT_TRUE(queue.upcoming().empty());
    EXPECT_EQ(queue.current(), nullptr);
    EXPECT_EQ(queue.advance(), nullptr);
    // The readings use min(7, 2) = 2, but the stored position keeps its 7, even after advance().
    EXPECT_EQ(queue.position(), 7);
}

} // namespace
} // namespace orvel
