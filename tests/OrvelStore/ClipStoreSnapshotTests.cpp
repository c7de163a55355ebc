/*
 * Checks that a snapshot keeps answering from the moment it was taken while the store beside it is
 * written to and read. Each test opens a store in a temporary folder, inserts drafts through the
 * helper below, takes a snapshot and compares its answers with the store's. A snapshot's headers
 * come without search key and excerpt, so these two fields are compared apart from the rest. The
 * last two tests concern what a living snapshot holds and must give back: a connection and, for an
 * in-memory store, the writer.
 */
#include "OrvelStore/ClipStoreSnapshot.h"
#include "StoreOpsSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;
using test::textDraft;

// A failed insert throws with the store's own description, so a test stops there and does not go
// on with an id that was never given.
std::int64_t insert(ClipStore& store, const ClipDraft& draft) {
    const auto inserted = store.insert(draft, Classifier::classify(draft));
    if (!inserted)
        throw std::runtime_error(inserted.error().description());
    return inserted->header.id;
}

std::vector<std::int64_t> ids(const std::vector<ClipHeader>& headers) {
    std::vector<std::int64_t> out;
    for (const auto& header : headers)
        out.push_back(header.id);
    return out;
}

// The marker stands in for a missing clip or representation, so a lost clip shows up as a failed
// comparison and not as an access past the end of a vector.
std::string firstText(const std::vector<ClipItem>& items) {
    if (items.empty() || items[0].representations.empty())
        return "<none>";
    return std::string(asText(items[0].representations[0].data));
}

// The snapshot answers from the moment it was taken while the store changes beside it.
TEST(ClipStoreSnapshot, KeepsItsMomentWhileTheStoreChanges) {
    TempFolder folder;
    auto store = std::move(ClipStore::open(folder / "data").value());
    const auto first = insert(*store, textDraft("first", 10));
    const auto second = insert(*store, textDraft("second", 20));
    const auto image = insert(*store, test::imageDraft(PasteboardTypes::png, ClipStore::inlineLimit + 1, 3));

    // Read before the snapshot with no write in between, so both describe the same three clips and
    // can be compared field by field.
    const auto direct = store->allHeaders().value();
    auto snapshot = store->snapshot();
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    const ClipStoreSnapshot& view = **snapshot;

    // Writes go on beside the snapshot.
    const auto third = insert(*store, textDraft("third", 30));
    // The clip is trashed at 40 and the trash emptied up to 50, so its row is really deleted from
    // the store, not just marked.
    ASSERT_TRUE(store->trash(std::vector<std::int64_t>{first}, Date{40}));
    ASSERT_TRUE(store->emptyTrash(Date{50}));
    ASSERT_TRUE(store->setPinned(second, true));

    const auto before = view.allHeadersWithoutSearch();
    ASSERT_TRUE(before);
    EXPECT_EQ(ids(*before), (std::vector<std::int64_t>{image, second, first}));
    EXPECT_FALSE(before->at(1).isPinned);
    // Every field as the store's own header has it, but the search key and the excerpt.
    ASSERT_EQ(before->size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
        SCOPED_TRACE(i);
        // Works on a copy: the two fields are first checked to be empty, then filled from the
        // store's header, so that the comparison at the end covers all the others.
        ClipHeader header = before->at(i);
        EXPECT_EQ(header.searchKey(), "");
        EXPECT_EQ(header.excerpt, std::nullopt);
        EXPECT_FALSE(direct[i].searchKey().empty());
        header.setSearchKey(direct[i].searchKey());
        header.excerpt = direct[i].excerpt;
        EXPECT_TRUE(header == direct[i]);
    }
    EXPECT_EQ(firstText(view.items(first).value()), "first") << "deleted after the snapshot was taken";
    EXPECT_EQ(view.previewText(first).value(), "first");
    EXPECT_EQ(view.items(image).value().at(0).representations.at(0).data.size(), ClipStore::inlineLimit + 1);
    // An id the snapshot does not know gives an empty list and an empty optional, not an error.
    EXPECT_TRUE(view.items(third).value().empty());
    EXPECT_EQ(view.previewText(third).value(), std::nullopt);

    // The store itself reads the present.
    EXPECT_EQ(ids(store->allHeaders().value()), (std::vector<std::int64_t>{second, image, third}));
    EXPECT_TRUE(store->items(first).value().empty());

    // A new snapshot takes the new moment.
    snapshot->reset();
    const auto later = store->snapshot();
    ASSERT_TRUE(later);
    EXPECT_EQ(ids((*later)->allHeadersWithoutSearch().value()), (std::vector<std::int64_t>{second, image, third}));
}

// Each snapshot holds a reader connection only while it lives: many in a row never run out.
TEST(ClipStoreSnapshot, GivesItsConnectionBack) {
    TempFolder folder;
    auto store = std::move(ClipStore::open(folder / "data").value());
    const auto id = insert(*store, textDraft("kept", 10));
    for (int i = 0; i < 12; ++i) {
        auto snapshot = store->snapshot();
        ASSERT_TRUE(snapshot) << i;
        EXPECT_EQ(firstText((*snapshot)->items(id).value()), "kept");
        EXPECT_EQ(store->previewText(id).value(), "kept") << "the store reads beside a snapshot";
    }
    ASSERT_TRUE(store->setProtected(id, true)) << "no transaction left open on any connection";
}

TEST(ClipStoreSnapshot, ReadsAnInMemoryStore) {
    TempFolder folder;
    auto store = std::move(ClipStore::inMemory(folder / "assets").value());
    const auto id = insert(*store, textDraft("in memory", 10));
    {
        // The block bounds the snapshot's life, so the write after it comes when the snapshot has
        // been destroyed.
        const auto snapshot = store->snapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(ids((*snapshot)->allHeadersWithoutSearch().value()), std::vector<std::int64_t>{id});
        EXPECT_EQ(firstText((*snapshot)->items(id).value()), "in memory");
    }
    ASSERT_TRUE(store->setPinned(id, true)) << "the writer is free again once the snapshot is gone";
    EXPECT_TRUE(store->header(id).value()->isPinned);
}

} // namespace
} // namespace orvel
