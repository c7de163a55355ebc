/*
 * Covers what one insertion writes: the clip row, its representations inline or as asset files,
 * the preview, the full-text row, and the cleanup when a write fails or the content belongs to a
 * locked clip. Most tests insert a draft, then compare the returned header with the database
 * columns and with the files in the asset folder. Asset names are computed from the payload and
 * its type, so a test knows the expected file name without asking the store. Locked clips are
 * imitated with direct SQL here, which keeps these tests independent of the locking calls.
 */
#include "StoreOpsSupport.h"

#include "OrvelCore/Base/Text.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvel {
namespace {

using test::StoreTest;
using Outcome = ClipStore::InsertResult::Outcome;

class ClipStoreInsert : public StoreTest {};

TEST_F(ClipStoreInsert, BumpKeepsOneRowWithCountTimesAndSourceRules) {
    ClipSource firstSource{"org.mozilla.firefox", "Firefox", Url::parse("https://example.com/page"), "Page"};
    const auto first = insert(test::textDraft("hello bump", 100, firstSource));
    ASSERT_EQ(first.outcome, Outcome::inserted);
    EXPECT_EQ(first.header.copyCount, 1);
    EXPECT_EQ(first.header.source, firstSource);
    const auto uuid = text("SELECT uuid FROM clip");

    const std::int64_t id = first.header.id;
    const auto collection = store->createCollection("Work", {}, {}, {}).value();
    // Collection, pin, protection, expiry and recognized text are set between the two copies
    // because a bump must carry them over, unlike the source and the classification, which it
    // replaces.
    ASSERT_TRUE(store->setMembership(std::vector{id}, collection.id, true));
    ASSERT_TRUE(store->setPinned(id, true));
    ASSERT_TRUE(store->setProtected(id, true));
    ASSERT_TRUE(store->setExpiry(id, Date{999}));
    ASSERT_TRUE(store->setRecognizedText(id, "recognized words"));

    // The second copy comes from an app that reports no page: the page details are cleared.
    ClipSource secondSource{"com.example.editor", "Editor", std::nullopt, std::nullopt};
    // Same text as before, so the store finds the existing clip. Only the capture time and the
    // source differ: 250 becomes the last use while 100 stays the creation time.
    const auto second = insert(test::textDraft("hello bump", 250, secondSource));
    ASSERT_EQ(second.outcome, Outcome::bumped);
    const ClipHeader& h = second.header;
    EXPECT_EQ(h.id, id);
    EXPECT_EQ(h.copyCount, 2);
    EXPECT_EQ(h.createdAt, Date{100});
    EXPECT_EQ(h.lastUsedAt, Date{250});
    EXPECT_EQ(h.source, secondSource);
    EXPECT_TRUE(h.isPinned);
    EXPECT_TRUE(h.isProtected);
    EXPECT_EQ(h.expiresAt, Date{999});
    EXPECT_EQ(h.collectionIDs, std::vector{collection.id});
    // What enrichment added is replaced by the new classification.
    EXPECT_FALSE(h.metadata.hasRecognizedText);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_rep"), 1);
    EXPECT_EQ(text("SELECT uuid FROM clip"), uuid);
    // The recognized text column outlives the bump even though the metadata flag is gone and the
    // full-text body is back to what classification alone yields.
    EXPECT_EQ(text("SELECT ocr_text FROM clip"), "recognized words");
    EXPECT_EQ(text("SELECT body FROM clip_fts"),
              Classifier::classify(test::textDraft("hello bump", 0, secondSource)).searchBody);
    // The header handed back by the insertion has to equal one read afresh, so callers need not
    // reload after a bump.
    EXPECT_EQ(store->header(id).value(), h);
}

TEST_F(ClipStoreInsert, TrashedCopyIsNotBumped) {
    const auto first = insertText("only in the trash");
    ASSERT_TRUE(store->trash(std::vector{first}, Date{150}));
    // Equal content in the trash does not count as a match. The user gets a new live clip, and the
    // trashed one keeps its copy count of 1.
    const auto second = insert(test::textDraft("only in the trash", 200));
    EXPECT_EQ(second.outcome, Outcome::inserted);
    EXPECT_NE(second.header.id, first);
    EXPECT_EQ(store->header(first).value()->copyCount, 1);
    EXPECT_EQ(store->trashedCount(), 1);
}

TEST_F(ClipStoreInsert, InlineUpToTheLimitAssetsBeyond) {
    struct Case {
        std::size_t size;
        bool inlined;
    };
    // The two sizes sit on either side of the boundary: 65536 bytes still go into the row, one
    // more byte goes to a file.
    for (const Case c : {Case{65536, true}, Case{65537, false}}) {
        SCOPED_TRACE(c.size);
        // Narrowed to a byte, the sizes become 0 and 1, so the two drafts are built from different
        // values.
        ClipDraft draft = test::imageDraft("com.adobe.pdf", c.size, static_cast<std::uint8_t>(c.size));
        const auto id = insert(draft).header.id;
        const std::string where = " FROM clip_rep WHERE clip_id = " + std::to_string(id);
        EXPECT_EQ(scalar("SELECT inline IS NOT NULL" + where), c.inlined ? 1 : 0);
        // The size column holds the payload size in both cases, so it can be read without opening
        // an asset file.
        EXPECT_EQ(scalar("SELECT byte_size" + where), static_cast<std::int64_t>(c.size));
        const auto asset = text("SELECT asset_path" + where);
        if (c.inlined) {
            EXPECT_FALSE(asset);
        } else {
            // Unknown types are stored with the extension bin.
            EXPECT_EQ(asset, test::assetName(draft.items[0].representations[0].data, "com.adobe.pdf"));
            EXPECT_TRUE(asset && asset->ends_with(".bin"));
        }
        const auto items = store->items(id).value();
        ASSERT_EQ(items.size(), 1u);
        // Where the bytes are kept must not show: reading the clip gives back the same item from
        // the row and from the file.
        EXPECT_EQ(items[0], draft.items[0]);
    }
}

TEST_F(ClipStoreInsert, PreviewAssetOfImagesOnly) {
    // A small PNG is stored inline and once more as the preview file.
    const ClipDraft small = test::imageDraft(PasteboardTypes::png, 10'000);
    const auto smallHeader = insert(small).header;
    const std::string smallName =
        test::assetName(small.items[0].representations[0].data, PasteboardTypes::png);
    EXPECT_EQ(smallHeader.previewAsset, smallName);
    EXPECT_TRUE(smallName.ends_with(".png"));
    EXPECT_EQ(test::assetFiles(store->assets().root()), std::vector{smallName});

    // A large TIFF is one file that serves as both.
    const ClipDraft large = test::imageDraft(PasteboardTypes::tiff, 100'000);
    const auto largeHeader = insert(large).header;
    const std::string largeName =
        test::assetName(large.items[0].representations[0].data, PasteboardTypes::tiff);
    EXPECT_EQ(largeHeader.previewAsset, largeName);
    EXPECT_EQ(text("SELECT asset_path FROM clip_rep WHERE clip_id = " + std::to_string(largeHeader.id)),
              largeName);
    // One file from the PNG and one from the TIFF. A separate preview copy of the TIFF would make
    // three.
    EXPECT_EQ(test::assetFiles(store->assets().root()).size(), 2u);

    // A text clip with an image among its representations gets none.
    ClipDraft mixed = test::textDraft("a caption");
    // The clip now holds a PNG representation, yet its kind stays text. The kind decides about the
    // preview asset, not the presence of image data.
    mixed.items[0].representations.push_back(
        test::imageDraft(PasteboardTypes::png, 500).items[0].representations[0]);
    const auto classified = Classifier::classify(mixed);
    ASSERT_EQ(classified.kind, ClipKind::text);
    EXPECT_FALSE(store->insert(mixed, classified).value().header.previewAsset);
}

TEST_F(ClipStoreInsert, PreviewTextCountsCharacters) {
    // Five thousand characters of two bytes each: the preview keeps 4096 characters.
    std::string longText;
    for (int i = 0; i < 5000; ++i) {
        longText += "\u00E9";
    }
    const auto id = insertText(longText);
    const auto preview = store->previewText(id).value();
    ASSERT_TRUE(preview);
    // The input is 10,000 bytes long. Cutting at 4096 characters leaves 8192 bytes, whereas
    // cutting at 4096 bytes would leave just 2048 characters.
    EXPECT_EQ(Text::characterCount(*preview), 4096u);
    EXPECT_EQ(preview->size(), 8192u);

    // A draft without plain text (an image) stores none.
    const auto image = insert(test::imageDraft(PasteboardTypes::png, 100)).header.id;
    // The call itself succeeds and holds an empty optional; a missing preview text is not an
    // error.
    EXPECT_FALSE(store->previewText(image).value());
}

TEST_F(ClipStoreInsert, MetadataWithBrokenUtf8IsStoredRepaired) {
    ClipDraft draft = test::textDraft("file names");
    draft.hints.fileNames = std::vector<std::string>{"bad\xFF"
                                                     "name.txt"};
    const auto header = insert(draft).header;
    ASSERT_TRUE(header.metadata.fileNames);
    // The single invalid byte becomes one replacement character and the text around it is kept, so
    // a broken file name neither fails the insertion nor disappears.
    EXPECT_EQ(header.metadata.fileNames->front(), "bad\uFFFDname.txt");
}

TEST_F(ClipStoreInsert, FailedAssetWriteLeavesNoRowAndNextInsertSucceeds) {
    const ClipDraft draft = test::imageDraft("public.data", 70'000);
    // Worked out before inserting, because its first two characters name the subfolder that the
    // test has to block.
    const std::string name = test::assetName(draft.items[0].representations[0].data, "public.data");
    // A file where the asset's folder belongs makes the write fail, whatever the permissions.
    const auto folder = store->assets().root() / name.substr(0, 2);
    { std::ofstream blocker(folder); }
    // Calls the store directly because the failure itself is the result being examined.
    const auto failed = store->insert(draft, Classifier::classify(draft));
    // The blocker goes before the assertions so that the second attempt at the end can create the
    // folder.
    std::filesystem::remove(folder);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().as<FileError>());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip"), 0);
    // The outcome is inserted rather than bumped, which again shows that the failed attempt left
    // nothing to match.
    EXPECT_EQ(insert(draft).outcome, Outcome::inserted);
}

// The re-copy of a locked clip's content writes its payload in plain before it finds the clip;
// that payload must not stay in the asset folder.
TEST_F(ClipStoreInsert, RecopyOfLockedClipLeavesNoPlainPayload) {
    // 80,010 bytes in total, above the inline limit, so the payload lands in an asset file whose
    // name the test can look for.
    std::string secret(80'000, 's');
    secret += "the secret";
    const ClipDraft draft = test::textDraft(secret, 100);
    const auto id = insert(draft).header.id;
    const std::string plainName = test::assetName(asBytes(secret), PasteboardTypes::string);
    ASSERT_EQ(test::assetFiles(store->assets().root()), std::vector{plainName});

    // Sealed as the locking operation leaves a clip: sealed representation, no full-text row,
    // and its plain file collected.
    exec("UPDATE clip SET locked = 1, locked_payload = x'01', title = 'Locked clip', preview_text = NULL, "
         "meta = '{}' WHERE id = " +
         std::to_string(id));
    // These two statements need no WHERE clause, as the database holds a single clip with a single
    // representation.
    exec("UPDATE clip_rep SET inline = x'0102', asset_path = NULL, byte_size = 2");
    exec("DELETE FROM clip_fts");
    std::filesystem::remove(store->assets().root() / plainName);

    // The statements above leave the other columns of the clip alone, so the same text still finds
    // it. Count and last use move on, while title, sealed bytes and the absent full-text row stay
    // as they were.
    const auto recopy = insert(test::textDraft(secret, 300));
    EXPECT_EQ(recopy.outcome, Outcome::bumped);
    EXPECT_EQ(recopy.header.id, id);
    EXPECT_EQ(recopy.header.copyCount, 2);
    EXPECT_EQ(recopy.header.lastUsedAt, Date{300});
    EXPECT_EQ(recopy.header.title, "Locked clip");
    EXPECT_TRUE(recopy.header.isLocked);
    EXPECT_TRUE(test::assetFiles(store->assets().root()).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM clip_fts"), 0);
    // Still the two sealed bytes: had the bump rewritten the representation, the size would be
    // 80,010.
    EXPECT_EQ(scalar("SELECT byte_size FROM clip_rep"), 2);

    // The same file still named by another clip (a trashed plain copy) stays.
    const auto other = insert(test::textDraft(secret + "!", 400)).header.id;
    exec("UPDATE clip_rep SET asset_path = '" + plainName + "' WHERE clip_id = " + std::to_string(other));
    // This re-copy writes the plain file again and then has to clean up, but another row now names
    // that file, so removing it would cost that clip its payload.
    insert(test::textDraft(secret, 500));
    EXPECT_TRUE(std::filesystem::exists(store->assets().root() / plainName));
}

TEST_F(ClipStoreInsert, RecopyOfLockedImageLeavesNoPreview) {
    // At 5,000 bytes the payload itself stays inline, so the file at stake here is the preview, a
    // different path from the large text above.
    const ClipDraft draft = test::imageDraft(PasteboardTypes::png, 5'000);
    const auto id = insert(draft).header.id;
    exec("UPDATE clip SET locked = 1, title = 'Locked clip', preview_asset = NULL WHERE id = " +
         std::to_string(id));
    exec("UPDATE clip_rep SET inline = x'09'");
    exec("DELETE FROM clip_fts");
    // Removes the preview by hand, so a file found after the re-copy must come from the re-copy.
    for (const auto& file : test::assetFiles(store->assets().root())) {
        std::filesystem::remove(store->assets().root() / file);
    }
    EXPECT_EQ(insert(draft).outcome, Outcome::bumped);
    EXPECT_TRUE(test::assetFiles(store->assets().root()).empty());
}

} // namespace
} // namespace orvel

namespace orvel {
namespace {

// The header's search key and excerpt read plain ASCII byte-wise; these cases sit where bytes and
// characters differ.
TEST(ClipHeaderText, ShortcutsKeepCharacterRules) {
    struct KeyCase {
        const char* name;
        std::string preview;
        std::string key;
    };
    // The key takes the first 200 characters of the preview. 199 letters leave room for exactly
    // one more, which each of the first two cases fills with a character of several bytes.
    const std::string x199(199, 'x');
    const KeyCase keys[] = {
        {"CR LF is one character", x199 + "\r\nTail", "t " + x199 + "\r\n"},
        {"a combining mark stays with its letter", x199 + "e\u0301Z", "t " + x199 + "e\u0301"},
        {"upper case, ASCII and not", "AB \u00C4Z", "t ab \u00E4z"},
    };
    for (const KeyCase& c : keys) {
        // The key is the title, a space and the cut preview in lower case. Cutting by bytes would
        // split the CR LF pair after the CR, and would part the letter e from its accent.
        EXPECT_EQ(ClipStore::searchKey(
                      {.title = "T", .previewText = c.preview, .sourceAppName = {}, .sourceTitle = {}}),
                  c.key)
            << c.name;
    }

    struct ExcerptCase {
        const char* name;
        std::string preview;
        std::optional<std::string> excerpt;
    };
    // The first line is skipped as the title. The first two cases fill exactly 1200 characters: T,
    // CR LF, 1196 spaces and two letters, or T, LF, 1197 spaces and one accented letter. Counting
    // CR LF as two would push the b out of the window, and counting the accent separately would
    // drop it.
    const ExcerptCase excerpts[] = {
        {"CR LF counts once in the window", "T\r\n" + std::string(1196, ' ') + "ab", "ab"},
        {"a mark after the window's last letter", "T\n" + std::string(1197, ' ') + "e\u0301", "e\u0301"},
        {"words joined by single spaces", "T\n a \t b\r\n\r\nc ", "a b c"},
    };
    for (const ExcerptCase& c : excerpts) {
        EXPECT_EQ(ClipStore::excerpt(ClipKind::text, false, c.preview), c.excerpt) << c.name;
    }
}

} // namespace
} // namespace orvel
