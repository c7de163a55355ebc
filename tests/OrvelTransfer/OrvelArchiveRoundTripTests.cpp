// Archives written from a real store in a temporary folder and read back.
#include "OrvelTransfer/OrvelArchive.h"

#include "ArchiveWriting.h"
#include "ExportTestSupport.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/DraftBuilder.h"
#include "OrvelTransfer/Exporter.h"
#include "OrvelTransfer/StoreExportSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace orvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A PNG signature and IHDR of the given size, padded with noise to `size` bytes.
Bytes pngOf(int width, int height, std::size_t size, unsigned seed) {
    // The first 16 bytes are fixed: eight of signature, then the big-endian length 13 and the
    // chunk type. The 13 counts the two four-byte dimensions and the five bytes after them, so
    // those parts must keep their sizes.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Each dimension goes out high byte first, the cast keeping only the low eight bits of the
    // shifted value. A width of 10 becomes 00 00 00 0A.
    for (const int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(static_cast<std::uint8_t>(v >> shift));
    // Five bytes complete the 13 of the header chunk, and four more fill the place of its
    // checksum. The data is now 16 + 8 + 9 = 33 bytes long.
    png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    // The size must be at least 33, since the subtraction is unsigned and would wrap below that. A
    // size of 200,000 asks for 199,967 bytes of noise. Equal sizes and dimensions still give
    // different images when the seeds differ.
    const auto noise = randomBytes(size - png.size(), seed);
    png.insert(png.end(), noise.begin(), noise.end());
    return png;
}

// The identifier the store gave a clip, beside the items handed to it, so a test can find the clip
// again and hash its original payload.
struct StoredClip {
    std::int64_t id;
    std::vector<ClipItem> items;
};

// Googletest builds a new fixture for each test, so pins, locks and exported files never carry
// over from one test to the next. Members are destroyed in reverse order, which lets the store go
// before the folder that holds its data.
class ArchiveRoundTrip : public ::testing::Test {
protected:
    // The order of the add calls is part of the contract: tests and the steps below pick clips by
    // position, such as 4 and 5 for the shared image and 8 for the locked note. Sixteen clips are
    // added, and a new one belongs at the end, with the expected counts raised to match.
    void SetUp() override {
        auto opened = ClipStore::open(folder / "data");
        ASSERT_TRUE(opened);
        store = std::move(*opened);
        // Milliseconds in every date, so the archive's precision shows.
        add("plain text", {item({{std::string(PasteboardTypes::string), bytesOf("plain text")}})}, 100.125);
        add("rich", {item({{std::string(PasteboardTypes::rtf), bytesOf("{\\rtf1 rich}")},
                           {std::string(PasteboardTypes::html), bytesOf("<b>rich</b>")},
                           {std::string(PasteboardTypes::string), bytesOf("rich")}})},
            200.250);
        // These two texts sit on either side of the inline limit. The first, at exactly the limit,
        // must stay inside clips.json; the second, one byte longer, must become an asset file.
        const std::string atLimit(OrvelArchive::inlineLimit, 'a');
        const std::string aboveLimit(OrvelArchive::inlineLimit + 1, 'b');
        add(atLimit, {item({{std::string(PasteboardTypes::string), bytesOf(atLimit)}})}, 300.375);
        add(aboveLimit, {item({{std::string(PasteboardTypes::string), bytesOf(aboveLimit)}})}, 400.5);
        // The same bytes go into two clips, so their digests match and the archive should hold one
        // asset for both. At 200,000 bytes the image is well over the inline limit.
        const Bytes shared = pngOf(10, 20, 200'000, 7);
        add({}, {item({{std::string(PasteboardTypes::png), shared}})}, 500.625);
        // Two items in one clip, an image and a text, so the round trip also has to keep items
        // apart and in order.
        add("caption", {item({{std::string(PasteboardTypes::png), shared}}),
                        item({{std::string(PasteboardTypes::string), bytesOf("caption")}})},
            600.75);
        add("pinned first", {item({{std::string(PasteboardTypes::string), bytesOf("pinned first")}})}, 700.875);
        add("pinned second", {item({{std::string(PasteboardTypes::string), bytesOf("pinned second")}})}, 800.001);
        // The odd last word occurs in no other clip, which lets a test search the exported text
        // for it after this clip is locked.
        add("secret note Quokka", {item({{std::string(PasteboardTypes::string), bytesOf("secret note Quokka")}})},
            900.999);
        // The other kinds, as the classifier makes them from their content.
        add("https://example.com/page", {item({{std::string(PasteboardTypes::string), bytesOf("https://example.com/page")}})}, 1001.5);
        add("someone@example.com", {item({{std::string(PasteboardTypes::string), bytesOf("someone@example.com")}})}, 1002.5);
        add("#FF8800", {item({{std::string(PasteboardTypes::string), bytesOf("#FF8800")}})}, 1003.5);
        const std::string code = "func main() {\n    let x = 1\n    print(x)\n}\n";
        add(code, {item({{std::string(PasteboardTypes::string), bytesOf(code)}})}, 1004.5);
        // File clips pass no text. What marks them as files is the URL list that add derives from
        // their items.
        add({}, {item({{std::string(PasteboardTypes::fileURL), bytesOf("file:///tmp/report.pdf")}})}, 1005.5);
        add({}, {item({{std::string(PasteboardTypes::fileURL), bytesOf("file:///tmp/movie.mp4")}})}, 1006.5);
        // At 1,000 bytes this image stays inline, so it adds no asset to the expected count. The
        // final argument flags it as a screenshot.
        add({}, {item({{std::string(PasteboardTypes::png), pngOf(30, 40, 1000, 9)}})}, 1007.5, true);
        // State changes come after all the inserts because they need the stored identifiers. Two
        // clips are pinned so that their relative order is compared too, not just the flag.
        ASSERT_TRUE(store->setPinned(clips[6].id, true));
        ASSERT_TRUE(store->setPinned(clips[7].id, true));
        ASSERT_TRUE(store->setProtected(clips[1].id, true));
        // This moves the last use of the first clip to 1000.456 while its capture stays at
        // 100.125, so an archive that mixed up the two dates would fail the comparison.
        ASSERT_TRUE(store->markUsed(clips[0].id, Date{1000.456}));
        ASSERT_TRUE(store->lock(clips[8].id, cipher));
        lockedID = clips[8].id;
    }

    // Returns void because the fatal assertion inside it requires that; the identifier is handed
    // on through the clips list instead.
    void add(const std::string& text, std::vector<ClipItem> items, double at, bool screenshot = false) {
        ClipDraft draft;
        draft.isScreenshot = screenshot;
        // Derived from the items before they are moved away at the end, and before classification,
        // which takes the whole draft.
        draft.fileURLs = DraftBuilder::fileURLs(items);
        draft.items = items;
        // Empty text leaves the field unset rather than set to an empty string.
        if (!text.empty())
            draft.plainText = text;
        draft.capturedAt = Date{at};
        const auto inserted = store->insert(draft, Classifier::classify(draft));
        ASSERT_TRUE(inserted) << inserted.error().description();
        // Appending in call order is what makes the fixed positions used by the tests valid.
        clips.push_back({inserted->header.id, std::move(items)});
    }

    // Every header of the store, with the clip read back from the archive at the same place.
    void expectSameClips(const std::vector<ImportedClip>& imported) {
        // Headers and imported clips are matched by position, so this also checks that the archive
        // keeps the order in which the store lists its clips.
        const auto headers = store->allHeaders();
        ASSERT_TRUE(headers);
        std::set<ClipKind> kinds;
        for (const auto& h : *headers)
            kinds.insert(h.kind);
        std::string listed;
        for (const auto kind : kinds)
            listed += std::string(rawValue(kind)) + " ";
        // Guards the sample data itself: if a sample were classified differently and a kind
        // dropped out, the comparison below would quietly cover less.
        EXPECT_EQ(kinds.size(), 9u) << "every kind travels: " << listed;
        // Fatal, because the loop indexes the imported clips by header position and a shorter list
        // would be read past its end.
        ASSERT_EQ(imported.size(), headers->size());
        for (std::size_t i = 0; i < headers->size(); ++i) {
            const ClipHeader& h = (*headers)[i];
            const ImportedClip& clip = imported[i];
            SCOPED_TRACE("clip " + std::to_string(h.id));
            EXPECT_EQ(clip.isPinned, h.isPinned);
            EXPECT_EQ(clip.pinnedOrder, h.pinnedOrder);
            EXPECT_EQ(clip.isProtected, h.isProtected);
            ASSERT_TRUE(clip.lastUsedAt);
            // Half a millisecond absorbs floating-point rounding but not a lost millisecond:
            // 800.001 read back as 800 is off by 0.001 and fails.
            EXPECT_NEAR(clip.lastUsedAt->secondsSinceReferenceDate, h.lastUsedAt.secondsSinceReferenceDate, 0.0005);
            EXPECT_NEAR(clip.draft.capturedAt.secondsSinceReferenceDate, h.createdAt.secondsSinceReferenceDate,
                        0.0005);
            // Pin state, protection and dates were already compared above, so a locked clip must
            // still carry those. Only its content is left out.
            if (h.id == lockedID) {
                EXPECT_TRUE(clip.isEmpty()) << "a locked clip travels without its sealed bytes";
                continue;
            }
            // The screenshot flag travels separately from the content; the imported draft must
            // carry it exactly when the stored kind says so.
            EXPECT_EQ(clip.draft.isScreenshot, h.kind == ClipKind::screenshot);
            const auto stored = store->items(h.id);
            ASSERT_TRUE(stored);
            EXPECT_EQ(clip.draft.items, *stored);
        }
    }

    TempFolder folder;
    PrivateTemporaryFolder temporary;
    std::unique_ptr<ClipStore> store;
    MarkerCipher cipher;
    std::vector<StoredClip> clips;
    std::int64_t lockedID = 0;
};

TEST_F(ArchiveRoundTrip, PlainArchiveKeepsEveryClipAndListsOnlyFoldersAndFiles) {
    const StoreExportSource source(*store);
    const fs::path destination = folder / "history.tavraarchive";
    // The last field is the password; empty braces leave it unset, which gives a plain archive.
    const auto summary = Exporter::run(source, destination, {ExportFormat::orvelArchive, {}, false, {}});
    ASSERT_TRUE(summary) << description(summary.error());
    EXPECT_EQ(summary->clipCount, 16);
    EXPECT_EQ(summary->byteCount, static_cast<std::int64_t>(fs::file_size(destination)));
    EXPECT_EQ(permissions(destination), 0600u);
    // An exact listing of the folder, so a partial or temporary file left beside the destination
    // would fail here.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"data", "history.tavraarchive"}));

    int filter = 0;
    const auto entries = listArchive(destination, &filter);
    EXPECT_EQ(filter, ARCHIVE_FILTER_ZSTD);
    std::map<std::string, unsigned> modes;
    for (const auto& entry : entries) {
        modes[entry.path] = entry.perm;
        // Entries may be only directories and regular files, and the checks that follow require
        // owner, time and names to be neutral, so nothing about the exporting account or moment
        // shows in them.
        EXPECT_TRUE(entry.type == AE_IFDIR || entry.type == AE_IFREG) << entry.path;
        EXPECT_EQ(entry.uid, 0);
        EXPECT_EQ(entry.mtime, 0);
        EXPECT_FALSE(entry.hasNames);
    }
    // One asset for the 65,537-byte text, one for the image both clips share; 65,536 stays inline.
    const std::string textAsset =
        "assets/" + Sha256::hexDigest(bytesOf(std::string(OrvelArchive::inlineLimit + 1, 'b'))) + ".txt";
    const std::string imageAsset = "assets/" + Sha256::hexDigest(clips[4].items[0].representations[0].data) + ".png";
    // The whole map is compared, so an unexpected entry fails as surely as a missing one or a
    // wrong mode. The directory needs the execute bit to be entered, hence 0700 against 0600 for
    // files.
    EXPECT_EQ(modes, (std::map<std::string, unsigned>{{"assets/", 0700},
                                                      {imageAsset, 0600},
                                                      {textAsset, 0600},
                                                      {"clips.json", 0600},
                                                      {"manifest.json", 0600}}));

    const auto read = OrvelArchive::read(destination);
    ASSERT_TRUE(read) << description(read.error());
    expectSameClips(*read);
    EXPECT_TRUE(temporary.leftovers().empty());
}

TEST_F(ArchiveRoundTrip, PackageRecordsAssetsOnceAndLockedClipWithoutItems) {
    const StoreExportSource source(*store);
    const fs::path destination = folder / "history.tavraarchive";
    ASSERT_TRUE(Exporter::run(source, destination, {ExportFormat::orvelArchive, {}, false, {}}));
    TempFolder unpacked;
    ASSERT_TRUE(OrvelArchive::extractArchive(destination, unpacked.path()));
    const auto manifest = OrvelArchive::decodeManifest(asText(readFile(unpacked / "manifest.json")));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->clipCount, 16);
    // One for the text just over the limit and one for the image that two clips share; every other
    // payload is small enough to stay inline.
    EXPECT_EQ(manifest->assetCount, 2);
    const auto clipsText = readFile(unpacked / "clips.json");
    const auto file = OrvelArchive::decodeClipsFile(asText(clipsText));
    ASSERT_TRUE(file);
    // Written clip by clip, the file has the bytes the whole-file encoder gives.
    EXPECT_EQ(std::string(asText(clipsText)), OrvelArchive::encode(*file));
    // The pointers refer to elements of the decoded file, which must stay alive and unchanged
    // while the map is in use.
    std::map<std::int64_t, const OrvelArchive::Clip*> byID;
    for (const auto& clip : file->clips)
        byID[clip.id] = &clip;
    const auto& locked = *byID.at(lockedID);
    EXPECT_TRUE(locked.items.empty());
    EXPECT_EQ(locked.title, "Locked clip");
    // Searching the whole text covers each field, so the note cannot survive in a title or preview
    // either.
    EXPECT_EQ(std::string(asText(clipsText)).find("Quokka"), std::string::npos);
    const auto& first = byID.at(clips[4].id)->items.at(0).representations.at(0);
    const auto& second = byID.at(clips[5].id)->items.at(0).representations.at(0);
    // Both clips point to the same asset entry, and a representation stored that way carries no
    // inline data.
    EXPECT_EQ(first.asset, second.asset);
    EXPECT_FALSE(first.data);
    const auto& atLimit = byID.at(clips[2].id)->items.at(0).representations.at(0);
    EXPECT_TRUE(atLimit.data && !atLimit.asset);
    // The size is recorded for inline data as well, and equality here shows that the limit is
    // inclusive.
    EXPECT_EQ(atLimit.size, OrvelArchive::inlineLimit);
}

TEST_F(ArchiveRoundTrip, SealedArchiveOpensOnlyWithItsPassword) {
    const StoreExportSource source(*store);
    const fs::path destination = folder / "sealed.tavraarchive";
    // A file already there is replaced, and ends at 0600 whatever it had.
    writeFile(destination, std::string_view("old contents"));
    fs::permissions(destination, fs::perms(0644));
    ASSERT_TRUE(Exporter::run(source, destination, {ExportFormat::orvelArchive, {}, false, "pässword"}));
    EXPECT_EQ(permissions(destination), 0600u);
    const Bytes sealed = readFile(destination);
    // Fatal, since the next two checks read the first 13 bytes: nine of marker and four of number.
    ASSERT_GT(sealed.size(), 13u);
    EXPECT_EQ(asText(ByteView(sealed).first(9)), "ORVELENC1");
    // Read high byte first, these four bytes are 600,000: 9 × 65,536 + 39 × 256 + 192.
    EXPECT_EQ(Bytes(sealed.begin() + 9, sealed.begin() + 13), (Bytes{0x00, 0x09, 0x27, 0xC0}));
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"data", "sealed.tavraarchive"}));

    // A missing password and a wrong one must give different errors, so a caller can tell when to
    // ask and when to ask again.
    EXPECT_EQ(OrvelArchive::read(destination, std::nullopt).error(), TransferError(ImportError::passwordRequired()));
    EXPECT_EQ(OrvelArchive::read(destination, "wrong").error(), TransferError(ImportError::wrongPassword()));
    // NFC: the same letter typed as base letter and combining mark.
    const auto read = OrvelArchive::read(destination, "pa\u0308ssword");
    ASSERT_TRUE(read) << description(read.error());
    expectSameClips(*read);

    // An archive sealed the earlier way, the finished plain archive at once, reads the same.
    const fs::path plain = folder / "plain.tavraarchive";
    ASSERT_TRUE(Exporter::run(source, plain, {ExportFormat::orvelArchive, {}, false, std::nullopt}));
    // Seals the finished plain file in a separate step, unlike the export above, which was given
    // the password itself. The same read call has to accept both results.
    ASSERT_TRUE(ArchiveEnvelope::sealFile(plain, folder / "earlier.tavraarchive", "pässword"));
    const auto earlier = OrvelArchive::read(folder / "earlier.tavraarchive", "pässword");
    ASSERT_TRUE(earlier) << description(earlier.error());
    expectSameClips(*earlier);
    EXPECT_TRUE(temporary.leftovers().empty());
}

// Every asset file below the asset folder, by its path relative to it.
std::set<std::string> assetFiles(const ClipStore& store) {
    std::set<std::string> names;
    // The walk is recursive and the names are relative to the root, so any subfolders count as
    // part of a name while two stores in different places can still be compared.
    for (const auto& entry : fs::recursive_directory_iterator(store.assets().root()))
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), store.assets().root()).string());
    return names;
}

// Payloads of every type with a file extension of its own, and one without, each too large to
// travel inline: the archive names each asset with its type's extension, and a store filled
// from the archive names its asset files as the exporting store did.
TEST(ArchiveAssetNames, SurviveExportAndImport) {
    TempFolder folder;
    auto from = ClipStore::open(folder / "from");
    ASSERT_TRUE(from);
    std::vector<std::pair<std::string, std::string>> expected; // archive entry, type
    std::vector<std::string_view> types;
    // Taken from the table itself, so a type added there is covered without touching this test.
    for (const auto& entry : PasteboardTypes::fileExtensions)
        types.push_back(entry.type);
    types.push_back("com.example.unnamed");
    unsigned seed = 1;
    for (const std::string_view type : types) {
        // One byte over the limit forces an asset, and a new seed each time gives each type its
        // own digest, so no two clips share a file.
        const Bytes payload = randomBytes(OrvelArchive::inlineLimit + 1, seed++);
        ClipDraft draft;
        draft.items = {item({{std::string(type), payload}})};
        draft.plainText = "payload of " + std::string(type);
        // The seed has already moved on, so the first clip is dated 2, the second 3, and each has
        // a date of its own.
        draft.capturedAt = Date{double(seed)};
        ASSERT_TRUE((*from)->insert(draft, Classifier::classify(draft))) << type;
        expected.emplace_back("assets/" + Sha256::hexDigest(payload) + "." +
                                  std::string(PasteboardTypes::fileExtension(type, false)),
                              std::string(type));
    }

    const StoreExportSource source(**from);
    const fs::path destination = folder / "assets.tavraarchive";
    ASSERT_TRUE(Exporter::run(source, destination, {ExportFormat::orvelArchive, {}, false, {}}));
    std::set<std::string> entries;
    for (const auto& entry : listArchive(destination))
        entries.insert(entry.path);
    std::set<std::string> named = {"assets/", "clips.json", "manifest.json"};
    for (const auto& [name, type] : expected)
        named.insert(name);
    EXPECT_EQ(entries, named);

    const auto read = OrvelArchive::read(destination);
    ASSERT_TRUE(read) << description(read.error());
    ASSERT_EQ(read->size(), types.size());
    auto to = ClipStore::open(folder / "to");
    ASSERT_TRUE(to);
    // The second store is filled only from the imported drafts, classified afresh, so the names of
    // its asset files depend on what the archive carried.
    for (const ImportedClip& clip : *read)
        ASSERT_TRUE((*to)->insert(clip.draft, Classifier::classify(clip.draft)));
    const std::set<std::string> names = assetFiles(**from);
    // Checking the count first keeps the final comparison meaningful; two empty sets would also be
    // equal.
    EXPECT_EQ(names.size(), types.size());
    EXPECT_EQ(assetFiles(**to), names);
}

} // namespace
} // namespace orvel
