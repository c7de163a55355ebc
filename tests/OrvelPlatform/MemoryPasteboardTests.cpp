/*
 * Checks the in-memory pasteboard as its readers and observers see it. A write replaces the whole
 * content and moves a change counter, and listed items carry the counter value they were listed
 * under. Reading goes in two steps, first items() and then data() for one item and type, so
 * listing costs no data request and a provider runs when its type is read. Observers are called on
 * a write if the pasteboard was built to announce changes, otherwise the counter is the way to
 * notice one.
 */
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

constexpr std::string_view plainText = "public.utf8-plain-text";

// An empty write counts as a change too: it clears the items and types and still moves the counter
// by one.
TEST(MemoryPasteboard, EveryWriteMovesTheCounterOnceAndReturnsIt) {
    MemoryPasteboard pasteboard;
    const auto start = pasteboard.changeCount();
    EXPECT_EQ(pasteboard.write({{{"public.utf8-plain-text", bytesOf("a")}}}), start + 1);
    EXPECT_EQ(pasteboard.write({}), start + 2);
    EXPECT_EQ(pasteboard.changeCount(), start + 2);
    EXPECT_THAT(pasteboard.items(), IsEmpty());
    EXPECT_THAT(pasteboard.types(), IsEmpty());
}

TEST(MemoryPasteboard, ListsItemsInOrderAndTypesOnceWithoutReadingData) {
    MemoryPasteboard pasteboard;
    pasteboard.write({
        {{"public.html", bytesOf("<b>a</b>")}, {"public.utf8-plain-text", bytesOf("a")}, {"public.html", bytesOf("x")}},
        {{"public.file-url", bytesOf("file:///tmp/b")}, {"public.utf8-plain-text", bytesOf("b")}},
    });

    // Types are merged over all items in the order first met. The second item adds just the file
    // URL here, since its plain text is already listed. The repeated HTML entry of the first item
    // also shows once in that item's own list.
    EXPECT_THAT(pasteboard.types(), ElementsAre("public.html", plainText, "public.file-url"));
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].index, 0u);
    EXPECT_THAT(items[0].types, ElementsAre("public.html", plainText));
    EXPECT_THAT(items[1].types, ElementsAre("public.file-url", plainText));
    EXPECT_EQ(pasteboard.dataRequests(), 0u);

    // The first representation of a type counts.
    EXPECT_EQ(pasteboard.data(items[0], "public.html"), bytesOf("<b>a</b>"));
    EXPECT_EQ(pasteboard.data(items[1], plainText), bytesOf("b"));
    EXPECT_EQ(pasteboard.data(items[1], "public.html"), std::nullopt);
    EXPECT_EQ(pasteboard.string(), "a");
}

// A type backed by a provider is listed like any other, even if the provider will give nothing, so
// a listed type is no promise of data.
TEST(MemoryPasteboard, ProvidersRunOnEveryReadOfTheirTypeAndOnlyThen) {
    MemoryPasteboard pasteboard;
    int calls = 0;
    pasteboard.write({{
        {"public.png", bytesOf("png")},
        {"public.tiff", Pasteboard::Provider([&] {
             ++calls;
             return std::optional<Bytes>(bytesOf("tiff"));
         })},
        {"public.jpeg", Pasteboard::Provider([] { return std::optional<Bytes>(); })},
    }});
    const auto items = pasteboard.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_THAT(items[0].types, ElementsAre("public.png", "public.tiff", "public.jpeg"));
    EXPECT_EQ(pasteboard.data(items[0], "public.png"), bytesOf("png"));
    EXPECT_EQ(calls, 0);

    EXPECT_EQ(pasteboard.data(items[0], "public.tiff"), bytesOf("tiff"));
    EXPECT_EQ(pasteboard.data(items[0], "public.tiff"), bytesOf("tiff"));
    // Two reads make two calls: the result is not cached, so a provider must be able to run
    // repeatedly.
    EXPECT_EQ(calls, 2);
    // A provider that gives nothing leaves the reader without data.
    EXPECT_EQ(pasteboard.data(items[0], "public.jpeg"), std::nullopt);
}

// The old item has index 0, which is valid after the second write as well. Its changeCount is what
// tells it apart: without that check the reader would get "new" for an item listed as "old".
TEST(MemoryPasteboard, ItemsListedBeforeAWriteReadNothing) {
    MemoryPasteboard pasteboard;
    pasteboard.write({{{"public.utf8-plain-text", bytesOf("old")}}});
    const auto old = pasteboard.items();
    pasteboard.write({{{"public.utf8-plain-text", bytesOf("new")}}});

    EXPECT_EQ(pasteboard.data(old[0], plainText), std::nullopt);
    EXPECT_EQ(pasteboard.data(pasteboard.items()[0], plainText), bytesOf("new"));
    // This item carries the current counter, so the index alone must be what refuses it.
    Pasteboard::Item outOfRange{.index = 5, .changeCount = pasteboard.changeCount(), .types = {}};
    EXPECT_EQ(pasteboard.data(outOfRange, plainText), std::nullopt);
}

TEST(MemoryPasteboard, StringComesFromTheFirstItemWithPlainText) {
    MemoryPasteboard pasteboard;
    EXPECT_EQ(pasteboard.string(), std::nullopt);
    pasteboard.write({
        {{"public.png", bytesOf("png")}},
        {{"public.utf8-plain-text", bytesOf("second")}},
        {{"public.utf8-plain-text", bytesOf("third")}},
    });
    // The image item is passed over and the search ends at the first text, so "third" is not
    // reached.
    EXPECT_EQ(pasteboard.string(), "second");

    // An empty text is still a text; the marker's empty data is still data.
    pasteboard.write({{{"public.utf8-plain-text", Bytes{}}, {"com.velmorecraft.tavra.internal", Bytes{}}}});
    EXPECT_EQ(pasteboard.string(), "");
    EXPECT_EQ(pasteboard.data(pasteboard.items()[0], "com.velmorecraft.tavra.internal"), Bytes{});
}

// Observers get no argument and read the counter themselves, so it must have moved before they are
// called: the first one sees 1 and then 2. Removing it leaves the other registered, which goes on
// to count the third write.
TEST(MemoryPasteboard, AnnouncingPasteboardTellsEachObserverOfEveryWrite) {
    MemoryPasteboard pasteboard(MemoryPasteboard::ChangeEvents::announced);
    EXPECT_TRUE(pasteboard.signalsChanges());
    std::vector<Pasteboard::ChangeCount> first;
    int second = 0;
    const auto firstId = pasteboard.addChangeObserver([&] { first.push_back(pasteboard.changeCount()); });
    const auto secondId = pasteboard.addChangeObserver([&] { ++second; });

    pasteboard.write({{{"public.utf8-plain-text", bytesOf("a")}}});
    pasteboard.write({});
    EXPECT_THAT(first, ElementsAre(1, 2)) << "called after the counter moved";
    EXPECT_EQ(second, 2);

    pasteboard.removeChangeObserver(firstId);
    pasteboard.write({});
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second, 3);
    pasteboard.removeChangeObserver(secondId);
    pasteboard.removeChangeObserver(secondId); // twice is harmless
}

TEST(MemoryPasteboard, ObserverMayRemoveItselfAndOthersWhileCalled) {
    MemoryPasteboard pasteboard(MemoryPasteboard::ChangeEvents::announced);
    int calls = 0;
    Pasteboard::ObserverId self = 0;
    Pasteboard::ObserverId other = 0;
    // Both ids are captured by reference, because they are assigned only after addChangeObserver
    // returns. Copies would still hold 0 and remove neither observer.
    self = pasteboard.addChangeObserver([&] {
        ++calls;
        pasteboard.removeChangeObserver(self);
        pasteboard.removeChangeObserver(other);
    });
    // Registered second, so its turn would come later in the same write. The list of observers has
    // to be checked again during the round, as one taken at the start would still call it.
    other = pasteboard.addChangeObserver([&] { ADD_FAILURE() << "removed before its turn"; });
    pasteboard.write({});
    pasteboard.write({});
    // The second write finds no observer left, so the count stays at 1.
    EXPECT_EQ(calls, 1);
}

// Silence is the default of the constructor. Adding an observer is still allowed but it is not
// called, so a reader has to compare changeCount(), which moves from 0 to 1 here.
TEST(MemoryPasteboard, SilentPasteboardAnnouncesNothing) {
    MemoryPasteboard pasteboard;
    EXPECT_FALSE(pasteboard.signalsChanges());
    int calls = 0;
    pasteboard.addChangeObserver([&] { ++calls; });
    pasteboard.write({{{"public.utf8-plain-text", bytesOf("a")}}});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(pasteboard.changeCount(), 1);
}

} // namespace
} // namespace orvel
