/*
 * Fills a real store in a temporary folder and reads it back through the export source. The first
 * test compares headers, texts and items with what was inserted. The second takes a snapshot,
 * inserts another clip and checks that the snapshot still answers as before while the source
 * itself sees the new clip.
 */
#include "OrvelTransfer/StoreExportSource.h"

#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::TempFolder;

// Stores a text as both item data and plain text, and returns the new id. The time sets the clip's
// place in the order of headers. A failed insert throws, so the test ends instead of going on with
// a useless id.
std::int64_t insertText(ClipStore& store, const std::string& text, double at) {
    ClipDraft draft;
    draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
    draft.plainText = text;
    draft.capturedAt = Date{at};
    const auto inserted = store.insert(draft, Classifier::classify(draft));
    if (!inserted)
        throw std::runtime_error(inserted.error().description());
    return inserted->header.id;
}

TEST(StoreExportSource, ReadsHeadersItemsAndWholeTexts) {
    TempFolder temp;
    auto store = ClipStore::open(temp / "data");
    ASSERT_TRUE(store);
    ClipStore& s = **store;
    const std::string shortText = "short text";
    // One character below the limit, so this text sits right at the edge where a preview still
    // holds it whole.
    const std::string justBelow(StoreExportSource::previewLimit - 1, 'b');
    // 5000 characters of two code points each: the preview holds 4096 of them.
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += "e\u0301";
    const auto shortID = insertText(s, shortText, 10);
    const auto belowID = insertText(s, justBelow, 20);
    const auto longID = insertText(s, longText, 30);
    ClipDraft image;
    image.items.push_back({{{std::string(PasteboardTypes::png), Bytes(100, 1)}}});
    image.capturedAt = Date{40};
    const auto imageID = s.insert(image, Classifier::classify(image))->header.id;

    const StoreExportSource source(s);
    const auto headers = source.exportHeaders();
    ASSERT_TRUE(headers);
    std::vector<std::int64_t> order;
    for (const auto& header : *headers)
        order.push_back(header.id);
    // Newest first: the capture times 40, 30, 20 and 10 are the reverse of the order of insertion.
    EXPECT_EQ(order, (std::vector<std::int64_t>{imageID, longID, belowID, shortID}));

    EXPECT_EQ(source.exportText(shortID), shortText);
    EXPECT_EQ(source.exportText(belowID), justBelow);
    EXPECT_EQ(source.exportText(longID), longText) << "the whole text, not the 4096-character preview";
    // An image has no text and 9999 was never inserted; both give no value, not an empty string.
    EXPECT_EQ(source.exportText(imageID), std::nullopt);
    EXPECT_EQ(source.exportText(9999), std::nullopt);
    const auto items = source.exportItems(imageID);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->at(0).representations.at(0).data, Bytes(100, 1));
}


// An export reads through one snapshot of the store: the same answers as the store's own reads,
// and none of the changes made after it was taken.
TEST(StoreExportSource, SnapshotAnswersAsTheStoreDidWhenItWasTaken) {
    TempFolder temp;
    auto store = ClipStore::open(temp / "data");
    ASSERT_TRUE(store);
    ClipStore& s = **store;
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += "\u00e9";
    const auto shortID = insertText(s, "short text", 10);
    const auto longID = insertText(s, longText, 20);
    ClipDraft image;
    // Five bytes over the store's inline limit, so the snapshot is also tested with data above
    // that size.
    image.items.push_back({{{std::string(PasteboardTypes::png), Bytes(ClipStore::inlineLimit + 5, 7)}}});
    image.capturedAt = Date{30};
    const auto imageID = s.insert(image, Classifier::classify(image))->header.id;

    const StoreExportSource source(s);
    auto snapshot = source.exportSnapshot();
    ASSERT_TRUE(snapshot && *snapshot);
    const ExportableClipStore& view = **snapshot;
    // Must come after the snapshot is taken, or the checks for its absence below would fail.
    const auto laterID = insertText(s, "inserted after the snapshot", 40);

    const auto headers = view.exportHeaders();
    ASSERT_TRUE(headers);
    std::vector<std::int64_t> order;
    for (const auto& header : *headers)
        order.push_back(header.id);
    EXPECT_EQ(order, (std::vector<std::int64_t>{imageID, longID, shortID}));
    for (const auto id : {shortID, longID, imageID}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(view.exportText(id), source.exportText(id));
        const auto viewed = view.exportItems(id);
        const auto direct = source.exportItems(id);
        ASSERT_TRUE(viewed && direct);
        // Two empty lists would compare equal, so this makes sure that there is something to
        // compare.
        EXPECT_FALSE(viewed->empty());
        EXPECT_TRUE(*viewed == *direct);
    }
    EXPECT_EQ(view.exportText(longID), longText);
    EXPECT_EQ(view.exportText(laterID), std::nullopt);
    // Shows that the later clip really was stored, so its absence from the snapshot is not due to
    // a failed insert.
    EXPECT_EQ(source.exportText(laterID), "inserted after the snapshot");
}

} // namespace
} // namespace orvel
