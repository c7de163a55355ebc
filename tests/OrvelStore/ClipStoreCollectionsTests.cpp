/*
 * Drives a store through its collection, membership, trash and snippet calls, then checks the
 * outcome through another store call or through SQL on the fixture's database handle. That handle
 * also plants rows and triggers the public calls would not produce, such as equal orders or a
 * snippet with a malformed id. Within a test the steps build on one another, so orders and ids
 * from earlier lines decide the later expectations.
 */
#include "StoreOpsSupport.h"

#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Text/Snippet.h"
#include "OrvelCore/Base/Uuid.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::ClipRow;
using test::StoreTest;
using Ids = std::vector<std::int64_t>;

class ClipStoreCollections : public StoreTest {
protected:
    std::int64_t clip(const ClipRow& row) { return test::insertClip(*db, row); }
    // Returns the names in the order the store lists its collections, which makes one comparison
    // check both content and sorting.
    std::vector<std::string> names() {
        std::vector<std::string> result;
        const auto collections = store->collections().value();
        for (const ClipCollection& collection : collections) {
            result.push_back(collection.name);
        }
        return result;
    }
};

TEST_F(ClipStoreCollections, CreateOrderUpdateAndDelete) {
    const auto first = store->createCollection("First", "📎", "#FF0000", {}).value();
    EXPECT_EQ(first, (ClipCollection{first.id, "First", "📎", "#FF0000", std::nullopt, 1}));
    // Order 4 leaves a gap on purpose: the next collection gets 5, one past the highest order,
    // where counting the rows would give 2. The query text is what makes isSmart() true further
    // down.
    ASSERT_TRUE(store->updateCollection({first.id, "First", {}, {}, "kind:link", 4}));
    const auto next = store->createCollection("Next", {}, {}, {}).value();
    EXPECT_EQ(next.order, 5);
    EXPECT_TRUE(store->collections().value().front().isSmart());

    // Equal orders are listed by id.
    const auto tie = store->createCollection("Tie", {}, {}, {}).value();
    // Tie was created last, after Next, but now shares order 4 with First. Its larger id puts it
    // behind First, and Next follows with order 5.
    ASSERT_TRUE(store->updateCollection({tie.id, "Tie", {}, {}, {}, 4}));
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Tie", "Next"}));

    const auto a = clip({});
    const auto b = clip({});
    ASSERT_TRUE(store->setMembership(Ids{a, b}, first.id, true));
    ASSERT_TRUE(store->setMembership(Ids{a}, next.id, true));
    EXPECT_EQ(store->header(a).value()->collectionIDs, (Ids{first.id, next.id}));
    // Deleting a collection has to take its memberships along while leaving the clips: a keeps its
    // other collection, b ends up with an empty list.
    ASSERT_TRUE(store->deleteCollection(first.id));
    EXPECT_EQ(store->header(a).value()->collectionIDs, Ids{next.id});
    EXPECT_EQ(store->header(b).value()->collectionIDs, Ids{});
    EXPECT_EQ(names(), (std::vector<std::string>{"Tie", "Next"}));
    // An id that does not exist is no error, so deleting twice is harmless to a caller.
    EXPECT_TRUE(store->deleteCollection(999));
}

TEST_F(ClipStoreCollections, OrderIsRenumberedInOneTransaction) {
    Ids ids;
    for (const char* name : {"A", "B", "C"}) {
        ids.push_back(store->createCollection(name, {}, {}, {}).value().id);
    }
    // Ties from an older build are broken by the new sequence; unknown ids are skipped.
    exec("UPDATE collection SET ord = 3");
    // With all three orders equal, listing by id would give A, B, C; the expected C, A, B can come
    // only from the new sequence.
    ASSERT_TRUE(store->setCollectionOrder(Ids{ids[2], 999, ids[0], ids[1]}));
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B"}));
    // D getting 5 means the highest order is now 4 although three collections exist, which fits
    // the unknown id using up the second position of the sequence.
    EXPECT_EQ(store->createCollection("D", {}, {}, {}).value().order, 5) << "after the highest order";

    // A refusal part-way leaves every order as it was.
    exec("CREATE TRIGGER refuse BEFORE UPDATE OF ord ON collection WHEN NEW.id = " + std::to_string(ids[1]) +
         " BEGIN SELECT RAISE(ABORT, 'no'); END");
    // A comes before B in the sequence, so it is already renumbered when the trigger refuses B.
    // The unchanged listing shows that A's new order was rolled back too.
    EXPECT_FALSE(store->setCollectionOrder(Ids{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B", "D"}));
}

TEST_F(ClipStoreCollections, MembershipIsIdempotentAndAllOrNothing) {
    const auto collection = store->createCollection("C", {}, {}, {}).value();
    const auto a = clip({});
    ASSERT_TRUE(store->setMembership(Ids{a}, collection.id, true));
    // The value 7 is a mark: if adding the clip again replaced its row, added_at would be
    // overwritten with a new time.
    exec("UPDATE clip_collection SET added_at = 7");
    ASSERT_TRUE(store->setMembership(Ids{a}, collection.id, true));
    EXPECT_EQ(scalar("SELECT added_at FROM clip_collection"), 7);
    EXPECT_TRUE(store->setMembership(Ids{999}, collection.id, false));

    // An unknown clip id fails on the foreign key and undoes the whole call.
    const auto b = clip({});
    // b is valid and comes first, so its row would remain if the call were not one transaction.
    // The count of 1 is the earlier membership of a.
    const auto failed = store->setMembership(Ids{b, 999}, collection.id, true);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().as<SQLiteError>());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_collection"), 1);
    EXPECT_FALSE(store->setMembership(Ids{a}, 999, true));
    ASSERT_TRUE(store->setMembership(Ids{a}, collection.id, false));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_collection"), 0);
}

TEST_F(ClipStoreCollections, TrashedHeadersLatestFirst) {
    const auto early = clip({.title = "early"});
    const auto late = clip({.title = "late"});
    clip({.title = "live"});
    ASSERT_TRUE(store->trash(Ids{early}, Date{10}));
    ASSERT_TRUE(store->trash(Ids{late}, Date{20}));
    const auto headers = store->trashedHeaders().value();
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].id, late);
    EXPECT_EQ(headers[1].id, early);
    // The limit applies after sorting, so a limit of 1 gives the clip trashed at 20 and not the
    // one inserted first.
    const auto newest = store->trashedHeaders(1).value();
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].id, late);
}

TEST_F(ClipStoreCollections, Snippets) {
    // Taken before the saves so that the store's own timestamp can be bounded from both sides.
    const Date before = Date::now();
    const Uuid id = Uuid::random();
    for (const char* name : {"gamma", "Alpha"}) {
        ASSERT_TRUE(store->saveSnippet({Uuid::random(), name, "body", {}, Date{1}}));
    }
    ASSERT_TRUE(store->saveSnippet({id, "beta", "first body", "bb", Date{5}, Date{6}}));
    // Saving under an existing id updates that row: body and the now empty abbreviation are
    // replaced, the creation time stays 5 rather than 50, and the update time comes from the clock
    // rather than from the 60 passed in.
    ASSERT_TRUE(store->saveSnippet({id, "beta", "second body", {}, Date{50}, Date{60}}));
    // A row whose id does not parse is left out of the listing without failing it. Its name would
    // otherwise sort to the front and shift beta away from index 1.
    exec("INSERT INTO snippet VALUES ('not-a-uuid', 'aaa', 'x', NULL, 0, 0)");

    const auto snippets = store->snippets().value();
    std::vector<std::string> listed;
    for (const Snippet& snippet : snippets) {
        listed.push_back(snippet.name);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    const Snippet& beta = snippets[1];
    EXPECT_EQ(beta.id, id);
    EXPECT_EQ(beta.body, "second body");
    EXPECT_EQ(beta.abbreviation, std::nullopt);
    EXPECT_EQ(beta.createdAt, Date{5});
    EXPECT_GE(beta.updatedAt, before);
    EXPECT_LE(beta.updatedAt, Date::now());
    EXPECT_EQ(text("SELECT id FROM snippet WHERE name = 'beta'"), id.uuidString());

    ASSERT_TRUE(store->deleteSnippet(id));
    EXPECT_EQ(store->snippets().value().size(), 2u);
}

} // namespace
} // namespace orvel
