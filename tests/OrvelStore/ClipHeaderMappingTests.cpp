/*
 * Checks how a stored clip row becomes a ClipHeader, and how search and excerpt text is derived.
 * The fixture opens a ClipStore and a second connection to the same database file; rows go in raw
 * through that connection, so they can hold malformed values, and come back through the store's
 * header(). From there the tests compare the mapped fields, the search key and the collection ids.
 * One test feeds makeHeader() a hand-made statement, and the excerpt test calls the static
 * ClipStore::excerpt() with no database at all.
 */
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/Statement.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using test::ClipRow;
using test::TempFolder;

class ClipHeaderMapping : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = ClipStore::open(folder.path());
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::move(*opened);
        db = test::openSide(folder / "orvel.sqlite");
    }

    // Inserts the row and reads it back by its new id, so cases in one test do not disturb each
    // other. A missing row is reported with EXPECT, since ASSERT cannot leave a function that
    // returns a value, and a default header lets the test go on.
    ClipHeader headerOf(const ClipRow& row) {
        const auto header = store->header(test::insertClip(*db, row)).value();
        EXPECT_TRUE(header);
        return header.value_or(ClipHeader());
    }

    TempFolder folder;
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<Database> db;
};

TEST_F(ClipHeaderMapping, AbsorbsOddRows) {
    struct Case {
        const char* name;
        ClipRow row;
        ClipKind kind;
        ClipMetadata metadata;
    };
    ClipMetadata twoWords;
    twoWords.wordCount = 2;
    // Where meta cannot be parsed as a whole, the expected metadata is empty even though a
    // readable wordCount comes first: 600 nested arrays lose it, 500 keep it, so the depth limit
    // lies between. The NUL case passes its length, 24 (16 bytes of valid object, the NUL, 7
    // more), because a plain literal would end at the NUL and leave valid JSON.
    const Case cases[] = {
        {"unknown kind", {.kind = "hologram"}, ClipKind::text, {}},
        {"kind in the wrong case", {.kind = "Image"}, ClipKind::text, {}},
        {"known kind", {.kind = "screenshot"}, ClipKind::screenshot, {}},
        {"NULL meta", {.meta = std::nullopt}, ClipKind::text, {}},
        {"meta that is no JSON", {.meta = "{wordCount: 2"}, ClipKind::text, {}},
        {"meta that is not an object", {.meta = "[1, 2]"}, ClipKind::text, {}},
        {"meta with a wrong type", {.meta = R"({"wordCount": "two"})"}, ClipKind::text, {}},
        {"meta with an unknown key",
         {.meta = R"({"wordCount": 2, "sparkle": true})"},
         ClipKind::text,
         twoWords},
        {"meta followed by a NUL", {.meta = std::string("{\"wordCount\": 2}\0{\"x\": [", 24)}, ClipKind::text, {}},
        {"meta nested too deep",
         {.meta = R"({"wordCount": 2, "x": )" + std::string(600, '[') + std::string(600, ']') + "}"},
         ClipKind::text,
         {}},
        {"meta nested within the limit",
         {.meta = R"({"wordCount": 2, "x": )" + std::string(500, '[') + std::string(500, ']') + "}"},
         ClipKind::text,
         twoWords},
        {"1 MB of openers", {.meta = std::string(1'000'000, '[')}, ClipKind::text, {}},
    };
    for (const Case& c : cases) {
        const ClipHeader header = headerOf(c.row);
        EXPECT_EQ(header.kind, c.kind) << c.name;
        EXPECT_EQ(header.metadata, c.metadata) << c.name;
    }
}

TEST_F(ClipHeaderMapping, ReadsEveryColumn) {
    const ClipHeader header = headerOf({.kind = "link",
                                        .title = "Docs",
                                        .previewText = "https://x.test",
                                        .createdAt = 10.25,
                                        .lastUsedAt = 20.5,
                                        .pinned = true,
                                        .pinnedOrder = 2,
                                        .isProtected = true,
                                        .sourceBundleId = "org.example.browser",
                                        .sourceAppName = "Browser",
                                        .sourceUrl = "https://Docs.Example.COM/a?b",
                                        .sourceTitle = "Page",
                                        .meta = R"({"linkTitle":"Guide"})",
                                        .locked = false,
                                        .expiresAt = 99});
    EXPECT_EQ(header.kind, ClipKind::link);
    EXPECT_EQ(header.title, "Docs");
    // 10.25 and 20.5 have exact binary forms, so plain equality can be used after the trip through
    // the database.
    EXPECT_EQ(header.createdAt, Date{10.25});
    EXPECT_EQ(header.lastUsedAt, Date{20.5});
    EXPECT_EQ(header.copyCount, 1);
    EXPECT_TRUE(header.isPinned);
    EXPECT_EQ(header.pinnedOrder, 2.0);
    EXPECT_TRUE(header.isProtected);
    EXPECT_EQ(header.source.bundleID, "org.example.browser");
    EXPECT_EQ(header.source.url->absoluteString(), "https://Docs.Example.COM/a?b");
    EXPECT_EQ(header.metadata.linkTitle, "Guide");
    EXPECT_EQ(header.expiresAt, Date{99});
    EXPECT_FALSE(header.excerpt) << "links have no excerpt";
    // The parts in order are title, preview, link title, app name, page title and the host of the
    // source URL, all in lower case. The URL itself keeps its capitals, as checked above.
    EXPECT_EQ(header.searchKey(), "docs https://x.test guide browser page docs.example.com");

    EXPECT_FALSE(headerOf({.sourceUrl = "not a url"}).source.url);
}

TEST_F(ClipHeaderMapping, BuildsTheSearchKey) {
    struct Case {
        const char* name;
        ClipRow row;
        const char* key;
    };
    // Present parts are joined with one space, and an absent part adds nothing, whereas an empty
    // one still brings its space: empty title and preview before App give two spaces. A locked
    // clip contributes its app name but neither title nor preview. A mailto URL has no host to
    // add.
    const Case cases[] = {
        {"plain",
         {.title = "Hello", .previewText = "Hello World", .sourceAppName = "Notes"},
         "hello hello world notes"},
        {"locked",
         {.title = "Hello", .previewText = "Hello World", .sourceAppName = "Notes", .locked = true},
         "notes"},
        {"locked without app", {.title = "Hello", .locked = true}, ""},
        {"file names",
         {.title = "2 files", .meta = R"({"fileNames":["A.txt","b.PDF"]})"},
         "2 files a.txt b.pdf"},
        {"empty parts stay", {.title = "", .previewText = "", .sourceAppName = "App"}, "  app"},
        {"host without URL", {.title = "T", .sourceUrl = "mailto:someone@example.com"}, "t"},
        {"non-ASCII", {.title = "ÄRGER", .sourceTitle = "Ωmega"}, "ärger ωmega"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headerOf(c.row).searchKey(), c.key) << c.name;
    }
    // The preview part stops after 200 characters.
    const std::string longPreview = std::string(199, 'a') + "é" + std::string(50, 'z');
    // The é is character 200 but takes two bytes in UTF-8, so a limit counted in bytes would cut
    // it in half.
    EXPECT_EQ(headerOf({.title = "T", .previewText = longPreview}).searchKey(),
              "t " + std::string(199, 'a') + "é");
}

TEST_F(ClipHeaderMapping, ListsCollectionIdsInOrder) {
    const std::int64_t inTwo = test::insertClip(*db, {});
    const std::int64_t inNone = test::insertClip(*db, {});
    test::exec(*db, "INSERT INTO collection (id, name, created_at) VALUES (3, 'a', 0), (7, 'b', 0);");
    test::exec(*db, "INSERT INTO clip_collection VALUES (" + std::to_string(inTwo) + ", 3, 0), (" +
                        std::to_string(inTwo) + ", 7, 0);");
    EXPECT_EQ(store->header(inTwo).value()->collectionIDs, (std::vector<std::int64_t>{3, 7}));
    EXPECT_TRUE(store->header(inNone).value()->collectionIDs.empty());

    // Text the sub-select never yields is still read piece by piece.
    std::string sql(ClipStore::headerColumns);
    // Replaces everything from the sub-select to the end, so it must stay the last column; if its
    // text is no longer found, replace() throws out_of_range. Of the pieces, empty ones, x and the
    // number too large for 64 bits are dropped, and +7 reads as 7.
    sql.replace(sql.find("(SELECT group_concat"), std::string::npos,
                "',3,,x,+7,-2,99999999999999999999' AS ids");
    auto statement = db->prepare("SELECT " + sql + " FROM clip WHERE id = " + std::to_string(inNone));
    ASSERT_TRUE(statement && statement->step().value());
    EXPECT_EQ(ClipStore::makeHeader(*statement).collectionIDs, (std::vector<std::int64_t>{3, 7, -2}));
}

TEST(ClipExcerpt, TakesTheWordsAfterTheFirstLine) {
    struct Case {
        const char* name;
        ClipKind kind;
        bool locked;
        std::optional<std::string> preview;
        std::optional<std::string> excerpt;
    };
    const std::string longLine = "T\n" + std::string(200, 'w');
    // Counts are in characters. 1200 t's push the line break to position 1201, outside the window,
    // so no second line is seen; T, the break and 1197 spaces fill 1199, which leaves room for
    // just the a of abc. The excerpt itself ends at 160: 159 a's and the é fit, zz does not.
    const Case cases[] = {
        {"title, blank line, spaced words", ClipKind::text, false, "Title\n\n  some   spaced\twords  ",
         "some spaced words"},
        {"single line", ClipKind::text, false, "Just one line", std::nullopt},
        {"locked", ClipKind::text, true, "Title\nbody", std::nullopt},
        {"no preview", ClipKind::text, false, std::nullopt, std::nullopt},
        {"not text or code", ClipKind::link, false, "Title\nbody", std::nullopt},
        {"code", ClipKind::code, false, "int main()\n{\n  return 0;\n}", "{ return 0; }"},
        {"leading blank lines", ClipKind::text, false, "\n\n  Title\nbody", "body"},
        {"CR LF", ClipKind::text, false, "Title\r\nbody\r\nmore", "body more"},
        {"line separator", ClipKind::text, false, "Title\u2028body", "body"},
        {"only space after the break", ClipKind::text, false, "Title\n   \n ", std::nullopt},
        {"cut at 160 characters", ClipKind::text, false, longLine, std::string(160, 'w')},
        {"cut in characters", ClipKind::text, false, "T\n" + std::string(159, 'a') + "é" + "zz",
         std::string(159, 'a') + "é"},
        // Only the first 1200 characters of the preview count.
        {"break beyond the window", ClipKind::text, false, std::string(1200, 't') + "\nlate", std::nullopt},
        {"words cut by the window", ClipKind::text, false, "T\n" + std::string(1197, ' ') + "abc", "a"},
    };
    for (const Case& c : cases) {
        // The view borrows from c, which outlives the call; an absent preview stays absent instead
        // of becoming empty text.
        const auto preview = c.preview ? std::optional<std::string_view>(*c.preview) : std::nullopt;
        EXPECT_EQ(ClipStore::excerpt(c.kind, c.locked, preview), c.excerpt) << c.name;
    }
}

} // namespace
} // namespace orvel
