/*
 * Checks changes to clips that are already stored: metadata, recognized text, source and expiry,
 * along with the lookup of clips used near a date. A test writes its rows, calls the store and
 * compares the returned header with the stored columns and the full-text row. Two rules recur in
 * the update tests: a locked clip keeps its content and gains no indexed text, and an id without a
 * clip gives an empty result, not an error. New searchable text is appended to the full-text body
 * on a line of its own.
 */
#include "StoreOpsSupport.h"

#include "OrvelCore/Base/Text.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::ClipRow;
using test::StoreTest;
using Ids = std::vector<std::int64_t>;

class ClipStoreUpdate : public StoreTest {
protected:
    std::int64_t clip(const ClipRow& row) { return test::insertClip(*db, row); }
    // The full-text row shares its rowid with the clip's id. The result is empty if the clip has
    // no such row.
    std::optional<std::string> body(std::int64_t id) {
        return text("SELECT body FROM clip_fts WHERE rowid = " + std::to_string(id));
    }
    // A clip as locking leaves it: sealed title, no full-text row.
    std::int64_t lockedClip() {
        return clip({.title = "Locked clip", .sourceAppName = "Notes", .meta = "{}", .locked = true});
    }
};

TEST_F(ClipStoreUpdate, UpdateMetadata) {
    int calls = 0;
    // The counter shows whether the store ran the change at all. It is still 0 after the unknown
    // id and the locked clip, so neither of them reaches the callback.
    const auto count = [&](ClipMetadata& metadata) {
        ++calls;
        metadata.linkTitle = "Title";
    };
    EXPECT_FALSE(store->updateMetadata(999, count).value());

    const auto locked = lockedClip();
    // A locked clip still gives a header, so a caller cannot take the presence of one as proof
    // that the change was made.
    const auto lockedHeader = store->updateMetadata(locked, count).value();
    ASSERT_TRUE(lockedHeader);
    EXPECT_EQ(lockedHeader->title, "Locked clip");
    EXPECT_EQ(text("SELECT meta FROM clip WHERE id = " + std::to_string(locked)), "{}");
    EXPECT_EQ(calls, 0);

    // Unreadable stored metadata starts from empty and is replaced by exactly what was set;
    // a trashed clip is updated like a live one.
    const auto broken = clip({.meta = "{not json", .deletedAt = 5});
    const auto header = store
                            ->updateMetadata(broken,
                                             [](ClipMetadata& metadata) {
                                                 EXPECT_EQ(metadata, ClipMetadata{});
                                                 metadata.wordCount = 3;
                                             })
                            .value();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->metadata.wordCount, 3);
    EXPECT_EQ(text("SELECT meta FROM clip WHERE id = " + std::to_string(broken)), R"({"wordCount":3})");

    const auto kept = clip({.meta = R"({"wordCount":3})"});
    // The change is applied on top of the stored metadata: the word count of 3 is still there
    // beside the new title.
    EXPECT_EQ(store->updateMetadata(kept, count).value()->metadata.linkTitle, "Title");
    EXPECT_EQ(store->header(kept).value()->metadata.wordCount, 3);
}

TEST_F(ClipStoreUpdate, RecognizedTextIsCutAndAppended) {
    const auto id = insertText("a picture");
    std::string long150k;
    for (int i = 0; i < 150'000; ++i) {
        // Alternates characters of one and two bytes in UTF-8: 150,000 characters, 225,000 bytes.
        // The limit of 100,000 counts characters, so the text kept is 150,000 bytes long; a cut by
        // bytes would give another count.
        long150k += i % 2 ? "\u00E9" : "x";
    }
    ASSERT_TRUE(store->setRecognizedText(id, long150k));
    const auto stored = store->recognizedText(id).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Text::characterCount(*stored), 100'000u);
    EXPECT_EQ(*body(id), "a picture\n" + *stored);
    EXPECT_EQ(store->header(id).value()->metadata.hasRecognizedText, true);

    // Each call appends again; the column holds the last text. An empty text still appends.
    ASSERT_TRUE(store->setRecognizedText(id, "second"));
    ASSERT_TRUE(store->setRecognizedText(id, ""));
    EXPECT_EQ(store->recognizedText(id).value(), "");
    // Each call adds a line break and then its text: the second call adds "\nsecond", the empty
    // one just "\n". Earlier recognized text therefore stays searchable after the column has been
    // overwritten.
    EXPECT_EQ(*body(id), "a picture\n" + *stored + "\nsecond\n");

    const auto locked = lockedClip();
    // The call succeeds although nothing is stored, and the reads below are what show it.
    ASSERT_TRUE(store->setRecognizedText(locked, "secret words"));
    EXPECT_EQ(store->recognizedText(locked).value(), std::nullopt);
    EXPECT_EQ(text("SELECT meta FROM clip WHERE id = " + std::to_string(locked)), "{}");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts WHERE rowid = " + std::to_string(locked)), 0);
    EXPECT_EQ(store->recognizedText(999).value(), std::nullopt);
}

TEST_F(ClipStoreUpdate, UpdateSource) {
    const auto id = clip({.sourceUrl = "https://old.example/a", .sourceTitle = "Old", .ftsBody = "body"});
    struct Step {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::string> title;
        std::optional<std::string> expectedUrl;
        std::optional<std::string> expectedTitle;
        std::string expectedBody;
    };
    // The steps run in order on one clip, so each expectation includes what the earlier ones left.
    // A missing value leaves the field as it was and does not clear it. A new address adds two
    // lines to the body, the host in lower case and then the address as given, so New.Example is
    // indexed in both spellings.
    const Step steps[] = {
        {"neither", {}, {}, "https://old.example/a", "Old", "body"},
        {"url only",
         "https://New.Example/b?q=1",
         {},
         "https://New.Example/b?q=1",
         "Old",
         "body\nnew.example\nhttps://New.Example/b?q=1"},
        {"title only",
         {},
         "Fresh",
         "https://New.Example/b?q=1",
         "Fresh",
         "body\nnew.example\nhttps://New.Example/b?q=1\nFresh"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto url = step.url ? Url::parse(*step.url) : std::nullopt;
        const auto header = store->updateSource(id, url, step.title).value();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->source.url ? std::optional(header->source.url->absoluteString()) : std::nullopt,
                  step.expectedUrl);
        EXPECT_EQ(header->source.pageTitle, step.expectedTitle);
        EXPECT_EQ(body(id), step.expectedBody);
    }

    const auto locked = lockedClip();
    const auto header = store->updateSource(locked, Url::parse("https://x.example/"), "Page").value();
    ASSERT_TRUE(header);
    // Neither value is taken over, while the app name stored before is still returned.
    EXPECT_FALSE(header->source.url);
    EXPECT_FALSE(header->source.pageTitle);
    EXPECT_EQ(header->source.appName, "Notes");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts WHERE rowid = " + std::to_string(locked)), 0);
    EXPECT_FALSE(store->updateSource(999, Url::parse("https://x.example/"), "Page").value());
}

TEST_F(ClipStoreUpdate, ClipIDsCapturedNear) {
    const auto edge = clip({.lastUsedAt = 95});
    const auto inside = clip({.lastUsedAt = 101});
    clip({.lastUsedAt = 94.9});
    clip({.lastUsedAt = 100, .deletedAt = 1});
    clip({.lastUsedAt = 100, .locked = true});
    const auto pinned = clip({.lastUsedAt = 105, .pinned = true, .pinnedOrder = 1, .isProtected = true});
    // Both ends belong to the range: 100 with a distance of 5 takes in 95 and 105, but not 94.9.
    // Trashed and locked clips are left out; a pin or protection does not matter. The result runs
    // from 105 down to 95.
    EXPECT_EQ(store->clipIDs(Date{100}, 5).value(), (Ids{pinned, inside, edge}));
}

TEST_F(ClipStoreUpdate, ExpirySweep) {
    const auto due = clip({.expiresAt = 100});
    const auto earlier = clip({.expiresAt = 10});
    const auto later = clip({.expiresAt = 100.5});
    const auto pinned = clip({.pinned = true, .pinnedOrder = 1, .expiresAt = 10});
    const auto guarded = clip({.isProtected = true, .expiresAt = 10});
    const auto trashed = clip({.deletedAt = 1, .expiresAt = 10});
    const auto locked = clip({.locked = true, .expiresAt = 10});
    const auto cleared = clip({.expiresAt = 10});
    // Setting no date takes the expiry away, so this clip outlives the sweep although it was due
    // at 10.
    ASSERT_TRUE(store->setExpiry(cleared, std::nullopt));
    ASSERT_TRUE(store->setExpiry(later, Date{100.5}));

    auto removed = store->removeExpired(Date{100}).value();
    // Sorted so that the test does not depend on the order of deletion; the expected ids are
    // listed in the order of their insertion.
    std::ranges::sort(removed);
    // A clip due at exactly 100 is removed, one due at 100.5 is not. The trash and a lock give no
    // protection from expiry, while a pin and the protected flag do.
    EXPECT_EQ(removed, (Ids{due, earlier, trashed, locked}));
    EXPECT_EQ(allIds(), (Ids{later, pinned, guarded, cleared}));
    EXPECT_EQ(store->header(later).value()->expiresAt, Date{100.5});

    // Nothing due: no write, no collection.
    test::StatementLog log;
    reopen();
    EXPECT_EQ(store->removeExpired(Date{100}).value(), Ids{});
    // A collection would have to look up the asset paths still in use, so the absence of that
    // query shows that none was run.
    EXPECT_TRUE(log.startingWith("SELECT asset_path").empty());
}

} // namespace
} // namespace orvel
