/*
 * Tests locking and unlocking of clips with a fake cipher whose output is predictable and which
 * can be told to fail at a chosen call. The fixture inserts a text or an image clip carrying a
 * known marker, and the tests then search rows, headers and files for that marker, or compare
 * snapshots of the stored rows. Locking moves title, metadata, preview text and search body into
 * one sealed record and seals each representation; unlocking opens them and puts them back. One
 * test forks a child that is killed at its commit, to examine what an unfinished sealed insertion
 * leaves on disk.
 */
#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelStore/ClipCipher.h"
#include "OrvelStore/ClipStore.h"
#include "StoreOpsSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Placed in titles, texts and large payloads alike, so one search tells whether plain content is
// left. It has no lower-case-only spelling, so searches in lower-cased keys use "quokka" instead.
constexpr std::string_view marker = "Quokka-7731";

// A stand-in for the keyring cipher that shows what happened: sealed bytes are "SEAL", a key
// byte and the plain bytes XOR the key (so no plain run survives), opening checks both. It can
// fail on its Nth call, sealing or opening.
class FakeCipher final : public ClipCipher {
public:
    // Two ciphers with different keys reject each other's output, which is how a wrong key is
    // simulated.
    explicit FakeCipher(std::uint8_t key = 0x5A) : key_(key) {}

    // The count starts at 1 with the cipher's first call and is shared by sealing and opening. The
    // default of 0 is not reached by the count, so such a cipher does not fail.
    void failOnCall(int n) { failOn_ = n; }
    int calls() const { return calls_; }

    std::expected<Bytes, CipherError> seal(ByteView plain) const override {
        // Counted before the comparison, so a failing call is included in calls() too.
        if (++calls_ == failOn_) {
            return std::unexpected(CipherError::cryptoFailure);
        }
        // The five leading bytes make sealed data exactly 5 bytes longer than the plain data. With
        // key 0x5A the letter Q, 0x51, is stored as 0x0B.
        Bytes sealed{'S', 'E', 'A', 'L', key_};
        std::ranges::transform(plain, std::back_inserter(sealed),
                               [&](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ key_); });
        return sealed;
    }
    std::expected<Bytes, CipherError> open(ByteView sealed) const override {
        if (++calls_ == failOn_) {
            return std::unexpected(CipherError::cryptoFailure);
        }
        // The length is tested first because the two checks after it read the first five bytes.
        // Exactly five bytes are valid and open to an empty payload.
        if (sealed.size() < 5 || !std::equal(sealed.begin(), sealed.begin() + 4, "SEAL") ||
            sealed[4] != key_) {
            return std::unexpected(CipherError::authenticationFailure);
        }
        Bytes plain;
        std::ranges::transform(sealed.subspan(5), std::back_inserter(plain),
                               [&](std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ key_); });
        return plain;
    }

private:
    std::uint8_t key_;
    int failOn_ = 0;
    // Mutable because seal and open are const in the interface, yet have to count.
    mutable int calls_ = 0;
};

Bytes bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Large enough to live in an asset file, and carrying the marker.
Bytes largePayload(std::uint8_t seed) {
    // Over the limit in plain and, being 5 bytes longer, over it when sealed as well, so both
    // forms of this representation live in files.
    Bytes data(ClipStore::inlineLimit + 4000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Yields lower-case letters: with seed 1 the data begins with b, then i. The marker's
        // capital, hyphen and digits cannot arise from this pattern, and different seeds give text
        // and image clips different payloads.
        data[i] = static_cast<std::uint8_t>('a' + (i * 7 + seed) % 26);
    }
    std::ranges::copy(marker, data.begin() + 100);
    return data;
}

bool contains(ByteView haystack, std::string_view needle) {
    // A failed search gives an empty range, whose size 0 differs from that of a non-empty needle.
    return std::ranges::search(haystack, asBytes(needle)).size() == needle.size();
}

class ClipStoreLockingTest : public test::StoreTest {
protected:
    fs::path assetFolder() const { return folder / ClipStore::assetFolderName; }

    // Builds draft and classification by hand instead of running the classifier, so a test knows
    // exactly which title, metadata and search body went in. With a cipher the clip is sealed as
    // it is inserted; without one it is stored in plain. On failure it records the error and
    // returns -1.
    std::int64_t add(ClipKind kind, std::string title, std::vector<ClipItem> items, ClipMetadata metadata,
                     std::string searchBody, std::optional<std::string> plainText = std::nullopt,
                     const ClipCipher* sealWith = nullptr) {
        // Static, so the number keeps growing over the whole test process. It feeds both the
        // capture time and the content hash, and the distinct hash is what keeps two calls with
        // the same content from becoming one bumped clip.
        static int serial = 0;
        ClipDraft draft;
        draft.items = std::move(items);
        draft.plainText = std::move(plainText);
        draft.capturedAt = Date{1000.0 + ++serial};
        draft.source.bundleID = "org.example.editor";
        draft.source.appName = "Editor";
        draft.source.url = Url::parse("https://example.org/page");
        draft.source.pageTitle = "A page";
        ClassifiedClip classified;
        classified.kind = kind;
        classified.title = std::move(title);
        classified.searchBody = std::move(searchBody);
        classified.metadata = std::move(metadata);
        // Hashes the serial number rather than the content; it is the same value that the capture
        // time used a few lines earlier.
        classified.contentHash = Sha256::digest(asBytes("clip " + std::to_string(serial)));
        auto inserted = store->insert(draft, classified, sealWith);
        EXPECT_TRUE(inserted) << inserted.error().description();
        return inserted ? inserted->header.id : -1;
    }

    // A rich text clip of two items, one representation of them large enough for an asset file.
    std::int64_t addTextClip(const ClipCipher* sealWith = nullptr) {
        ClipMetadata metadata;
        metadata.wordCount = 3;
        metadata.characterCount = 21;
        metadata.linkTitle = "Linked page";
        const std::string text = "Secret " + std::string(marker) + " words";
        // Three representations over two items: plain text, large HTML and RTF. The tests that
        // make the cipher fail rely on this number, since one payload plus three representations
        // makes four cipher calls.
        return add(
            ClipKind::text, "Secret " + std::string(marker),
            {ClipItem{{{std::string(PasteboardTypes::string), bytes(text)},
                       {std::string(PasteboardTypes::html), largePayload(1)}}},
             ClipItem{{{std::string(PasteboardTypes::rtf), bytes("{\\rtf1 " + std::string(marker) + "}")}}}},
            metadata, text, text, sealWith);
    }

    // The pixel size is the part of this metadata that stays visible after locking, while the file
    // type goes into the sealed record. No plain text is passed.
    std::int64_t addImageClip() {
        ClipMetadata metadata;
        metadata.pixelWidth = 640;
        metadata.pixelHeight = 480;
        metadata.fileType = "PNG image";
        return add(ClipKind::image, "Image 640 × 480",
                   {ClipItem{{{std::string(PasteboardTypes::png), largePayload(2)}}}}, metadata, "Image");
    }

    // A missing row and a null body both come back as an empty optional, which is what a locked
    // clip should give.
    std::optional<std::string> ftsBody(std::int64_t id) {
        auto select = db->prepare("SELECT body FROM clip_fts WHERE rowid = ?");
        EXPECT_TRUE(select);
        auto found = select->bind(1, id).step();
        return found && *found ? select->optionalText(0) : std::nullopt;
    }

    // Everything stored about a clip, column by column, for "exactly as it was".
    std::string snapshot(std::int64_t id) {
        std::string text;
        // A failed assertion inside the lambda leaves just the lambda, so the snapshot continues
        // with the next query while the failure stays recorded.
        auto dump = [&](std::string_view sql) {
            auto select = db->prepare(sql);
            ASSERT_TRUE(select) << sql;
            select->bind(1, id);
            for (;;) {
                auto more = select->step();
                ASSERT_TRUE(more);
                if (!*more) {
                    break;
                }
                for (int column = 0; column < select->columnCount(); ++column) {
                    // Null gets its own word because an empty value would otherwise hash to
                    // something indistinguishable from a null read as empty bytes.
                    if (select->isNull(column)) {
                        text += "NULL";
                    } else {
                        const ByteView value = select->blob(column);
                        // Sixteen hex digits stand for the first 8 bytes of the hash: enough to
                        // notice a change, and short enough to read in a failure message.
                        text += Sha256::hexDigest(value).substr(0, 16);
                    }
                    text += '|';
                }
                text += '\n';
            }
        };
        // Selecting by star includes the clip columns a test does not name, so a change in one of
        // them shows up too.
        dump("SELECT * FROM clip WHERE id = ?");
        dump("SELECT * FROM clip_rep WHERE clip_id = ? ORDER BY item_index, ord");
        dump("SELECT rowid, body FROM clip_fts WHERE rowid = ?");
        return text;
    }

    bool anyAssetContains(std::string_view needle) const {
        for (const auto& entry : fs::recursive_directory_iterator(assetFolder())) {
            if (!entry.is_regular_file()) {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            // The extra parentheses around the first iterator keep the line from being parsed as a
            // function declaration.
            const Bytes content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (contains(content, needle)) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ClipStoreLockingTest, LockThenUnlockRoundTripsEveryRepresentation) {
    const FakeCipher cipher;
    for (const bool image : {false, true}) {
        SCOPED_TRACE(image ? "image" : "text");
        const std::int64_t id = image ? addImageClip() : addTextClip();
        // Text appended after capture (recognized text, a page title) is part of the body.
        ASSERT_TRUE(store->setRecognizedText(id, "recognized Wombat"));
        const auto before = store->header(id);
        ASSERT_TRUE(before && *before);
        const auto itemsBefore = store->items(id);
        ASSERT_TRUE(itemsBefore);
        const auto previewBefore = store->previewText(id);
        const auto bodyBefore = ftsBody(id);
        ASSERT_TRUE(bodyBefore.has_value());
        // Makes sure the word is really in the body beforehand; without that the comparison after
        // unlocking would prove nothing about appended text.
        EXPECT_NE(bodyBefore->find("Wombat"), std::string::npos);

        ASSERT_TRUE(store->lock(id, cipher));

        const auto locked = store->header(id);
        ASSERT_TRUE(locked && *locked);
        const ClipHeader& lockedHeader = **locked;
        EXPECT_TRUE(lockedHeader.isLocked);
        EXPECT_EQ(lockedHeader.title, "Locked clip");
        // The expected metadata is empty but for the pixel size. For the text clip that is unset
        // too, so its locked metadata has to equal a default one.
        ClipMetadata sizeOnly;
        sizeOnly.pixelWidth = (*before)->metadata.pixelWidth;
        sizeOnly.pixelHeight = (*before)->metadata.pixelHeight;
        EXPECT_EQ(lockedHeader.metadata, sizeOnly);
        EXPECT_EQ(lockedHeader.previewAsset, std::nullopt);
        EXPECT_EQ(lockedHeader.source.url, std::nullopt);
        EXPECT_EQ(lockedHeader.source.pageTitle, std::nullopt);
        EXPECT_EQ(lockedHeader.source.appName, (*before)->source.appName);
        EXPECT_EQ(lockedHeader.kind, (*before)->kind);
        // The header goes on showing the plain size, although the representation rows now count
        // their sealed bytes.
        EXPECT_EQ(lockedHeader.byteSize, (*before)->byteSize);
        EXPECT_EQ(lockedHeader.createdAt, (*before)->createdAt);
        EXPECT_EQ(lockedHeader.lastUsedAt, (*before)->lastUsedAt);
        EXPECT_EQ(lockedHeader.copyCount, (*before)->copyCount);
        EXPECT_EQ(store->previewText(id).value(), std::nullopt);
        EXPECT_EQ(ftsBody(id), std::nullopt);

        // Shown and pasted without unlocking.
        EXPECT_EQ(store->decryptedItems(id, cipher), itemsBefore);
        const auto preview = store->lockedPreview(id, cipher);
        ASSERT_TRUE(preview && *preview);
        EXPECT_EQ((*preview)->title, (*before)->title);
        EXPECT_EQ((*preview)->text, *previewBefore);
        EXPECT_EQ((*preview)->metadata, (*before)->metadata);

        ASSERT_TRUE(store->unlock(id, cipher));

        const auto after = store->header(id);
        ASSERT_TRUE(after && *after);
        EXPECT_FALSE((*after)->isLocked);
        EXPECT_EQ((*after)->title, (*before)->title);
        EXPECT_EQ((*after)->metadata, (*before)->metadata);
        EXPECT_EQ((*after)->byteSize, (*before)->byteSize);
        EXPECT_EQ(store->previewText(id), previewBefore);
        EXPECT_EQ(store->items(id), itemsBefore);
        // The body comes back whole, Wombat included, and the search that follows shows it is
        // indexed again and not merely stored.
        EXPECT_EQ(ftsBody(id), bodyBefore);
        const std::vector<std::string> wombat{"Wombat"};
        const auto found = store->fullTextMatches(wombat, 10);
        ASSERT_TRUE(found);
        EXPECT_TRUE(found->contains(id));
        // Not restored: the page source and the recognized text column.
        EXPECT_EQ((*after)->source.url, std::nullopt);
        EXPECT_EQ((*after)->source.pageTitle, std::nullopt);
        // The appended words survive in the search body alone; the column they were first written
        // to stays empty.
        EXPECT_EQ(store->recognizedText(id).value(), std::nullopt);
        // Only images and screenshots get a fresh preview asset.
        EXPECT_EQ((*after)->previewAsset.has_value(), image);
        if (image) {
            // The preview file was dropped by the lock, so its content is read here and compared
            // with the original PNG rather than just checking that a name is set.
            const auto file = store->assets().read(*(*after)->previewAsset);
            ASSERT_TRUE(file);
            EXPECT_EQ(*file, (*itemsBefore)[0].representations[0].data);
        }
    }
}

TEST_F(ClipStoreLockingTest, LockedRowsHoldOnlySealedBytes) {
    const FakeCipher cipher;
    const std::int64_t id = addTextClip();
    // A second clip that stays plain serves as a control: locking the first must not touch its
    // row.
    const std::int64_t other =
        add(ClipKind::text, "Other", {ClipItem{{{"public.utf8-plain-text", bytes("x")}}}}, {}, "Other", "x");
    // Confirms that the marker is found in a file before the lock, so its absence afterwards means
    // something.
    ASSERT_TRUE(anyAssetContains(marker));
    ASSERT_TRUE(store->lock(id, cipher));

    // The plain asset file went with the lock; the sealed one holds no plain run.
    EXPECT_FALSE(anyAssetContains(marker));
    auto reps = db->prepare("SELECT inline, asset_path, byte_size, uti FROM clip_rep WHERE clip_id = ? "
                            "ORDER BY item_index, ord");
    ASSERT_TRUE(reps);
    reps->bind(1, id);
    const auto plainItems = store->decryptedItems(id, cipher);
    ASSERT_TRUE(plainItems);
    std::vector<std::int64_t> sizes;
    for (;;) {
        auto more = reps->step();
        ASSERT_TRUE(more);
        if (!*more) {
            break;
        }
        // A representation is either in the row or in a file. The HTML one is the only one large
        // enough for a file, hence the expected extension.
        if (!reps->isNull(0)) {
            EXPECT_FALSE(contains(reps->blob(0), marker));
        } else {
            EXPECT_TRUE(reps->optionalText(1)->ends_with(".html"));
        }
        sizes.push_back(reps->int64(2));
    }
    // Each row counts what it stores: the sealed size.
    std::vector<std::int64_t> expected;
    for (const ClipItem& item : *plainItems) {
        for (const ClipRepresentation& representation : item.representations) {
            // Adds the fake cipher's five leading bytes. The RTF representation, for example, has
            // 19 plain bytes and must be recorded as 24.
            expected.push_back(static_cast<std::int64_t>(representation.data.size()) + 5);
        }
    }
    EXPECT_EQ(sizes, expected);

    // The payload is the sealed JSON record with exactly the record's keys.
    auto payload = db->prepare("SELECT locked_payload, title, meta, preview_text FROM clip WHERE id = ?");
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->bind(1, id).step(), true);
    EXPECT_FALSE(contains(payload->blob(0), marker));
    const auto opened = cipher.open(payload->blob(0));
    ASSERT_TRUE(opened);
    // Opened with the test's own cipher and parsed as JSON, so the stored record is checked
    // directly and not through the store's reading code.
    const Json record = Json::parse(opened->begin(), opened->end());
    std::vector<std::string> keys;
    for (const auto& [key, value] : record.items()) {
        keys.push_back(key);
        EXPECT_FALSE(value.is_null()) << key;
    }
    std::ranges::sort(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"meta", "previewText", "searchBody", "title"}));
    EXPECT_EQ(record["title"], "Secret " + std::string(marker));
    EXPECT_EQ(record["meta"]["linkTitle"], "Linked page");
    EXPECT_EQ(payload->text(1), "Locked clip");
    EXPECT_EQ(payload->text(2), "{}");
    EXPECT_TRUE(payload->isNull(3));

    // No plain read of any kind gives the content.
    const std::vector<std::string> terms{std::string(marker)};
    // The fallback holds -1 so that a failed search cannot pass for one that found nothing.
    EXPECT_EQ(store->fullTextMatches(terms, 10).value_or(std::unordered_set<std::int64_t>{{-1}}),
              std::unordered_set<std::int64_t>());
    const auto headers = store->allHeaders();
    ASSERT_TRUE(headers);
    for (const ClipHeader& header : *headers) {
        // Search keys are lower-cased, so looking for the marker as written would pass even if the
        // title were still in there.
        EXPECT_FALSE(contains(header.searchBytes(), "quokka")) << header.id;
    }
    // The plain read still succeeds on a locked clip, but it hands out the stored sealed bytes.
    const auto stored = store->items(id);
    ASSERT_TRUE(stored);
    for (const ClipItem& item : *stored) {
        for (const ClipRepresentation& representation : item.representations) {
            EXPECT_FALSE(contains(representation.data, marker)) << representation.type;
        }
    }
    // A wrong key opens nothing.
    const FakeCipher wrongKey(0x33);
    EXPECT_FALSE(store->decryptedItems(id, wrongKey));
    EXPECT_FALSE(store->lockedPreview(id, wrongKey));
    // The failed unlock must also leave the clip locked, which the next line reads back.
    EXPECT_FALSE(store->unlock(id, wrongKey));
    EXPECT_TRUE((*store->header(id))->isLocked);
    // The other clip is untouched.
    EXPECT_FALSE((*store->header(other))->isLocked);
}

// Every file under a folder that holds the bytes.
std::vector<fs::path> filesHolding(const fs::path& folder, std::string_view needle) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}).find(needle) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Set in a child process: its next commit kills it, before anything is committed.
std::atomic<bool> killAtNextCommit{false};

// SQLite calls this hook just before a commit takes effect. Returning 0 lets the commit go ahead;
// another value would turn it into a rollback.
int killAtCommit(void*) {
    if (killAtNextCommit) {
        ::raise(SIGKILL);
    }
    return 0;
}

// Has the signature of an SQLite extension entry point, so it can be registered to run for each
// connection opened later. That is how the hook gets onto a connection the store keeps to itself.
int installKiller(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, &killAtCommit, nullptr);
    return SQLITE_OK;
}

// A clip sealed as it is inserted is the row lock() would leave, and no byte of its content or
// title reaches a file, not even when the process is killed inside the insert's transaction.
TEST_F(ClipStoreLockingTest, ASealedInsertLeavesWhatALockLeavesAndNoPlainByteEvenWhenKilled) {
    const FakeCipher cipher;
    const std::int64_t sealed = addTextClip(&cipher);
    // Has to come before the second clip is added, because that one is first written in plain into
    // the same folder.
    EXPECT_EQ(filesHolding(folder.path(), marker), std::vector<fs::path>());
    EXPECT_EQ(ftsBody(sealed), std::nullopt);
    // The same clip stored in plain and locked afterwards (whose plain bytes the log still holds).
    const std::int64_t locked = addTextClip();
    ASSERT_TRUE(store->lock(locked, cipher));
    // Leaves out what is bound to differ between two clips, such as ids and times. The sealed
    // record is compared afterwards through its decrypted content. The loop below reads ten
    // columns, so its bound must follow this list.
    const std::string columns = "title, preview_text, meta, preview_asset, source_bundle_id, source_app_name, "
                                "source_url, source_title, locked, byte_size";
    const auto row = [&](std::int64_t id) {
        auto select = db->prepare("SELECT " + columns + " FROM clip WHERE id = ?");
        EXPECT_TRUE(select && select->bind(1, id).step().value_or(false));
        std::vector<std::optional<std::string>> values;
        for (int column = 0; column < 10; ++column) {
            values.push_back(select->optionalText(column));
        }
        return values;
    };
    EXPECT_EQ(row(sealed), row(locked));
    EXPECT_EQ(store->lockedPreview(sealed, cipher).value(), store->lockedPreview(locked, cipher).value());
    EXPECT_EQ(store->decryptedItems(sealed, cipher).value(), store->decryptedItems(locked, cipher).value());
    ASSERT_TRUE(store->unlock(sealed, cipher));
    // The insertion wrote no full-text row, so this body can only have come out of the sealed
    // record.
    EXPECT_EQ(ftsBody(sealed), "Secret " + std::string(marker) + " words");

    // Killed between the insert's rows and its commit.
    test::TempFolder killed;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Registered in the child, so the parent's connections get no hook, and before opening,
        // because it affects connections opened from then on.
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(reinterpret_cast<void*>(&installKiller)));
        auto opened = ClipStore::open(killed.path());
        if (!opened) {
            ::_exit(2);
        }
        // The parent's store is the parent's to close.
        [[maybe_unused]] ClipStore* parents = store.release();
        store = std::move(*opened);
        // Armed once the store is open, so the next commit is the one belonging to the insertion.
        // Reaching the exit with 3 would mean that no commit took place.
        killAtNextCommit = true;
        addTextClip(&cipher);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    // The rows had been written inside the transaction by then, so this also covers what SQLite
    // may have put into its log before the commit.
    EXPECT_EQ(filesHolding(killed.path(), marker), std::vector<fs::path>());
    auto reopened = ClipStore::open(killed.path());
    ASSERT_TRUE(reopened) << reopened.error().description();
    // Without the commit the insertion does not exist for the next opening, and the store still
    // opens normally.
    EXPECT_EQ((*reopened)->allHeaders().value().size(), 0u);
}

TEST_F(ClipStoreLockingTest, ACipherFailingPartWayLeavesTheClipAsItWas) {
    // Lock makes four seal calls for the text clip: the payload, then three representations.
    for (const int failing : {1, 2, 3, 4}) {
        SCOPED_TRACE(failing);
        const std::int64_t id = addTextClip();
        const std::string before = snapshot(id);
        const auto filesBefore = test::assetFiles(assetFolder());
        // A fresh cipher in each round restarts the count, so the chosen number refers to calls
        // made by this lock alone.
        FakeCipher cipher;
        cipher.failOnCall(failing);
        const auto locked = store->lock(id, cipher);
        ASSERT_FALSE(locked);
        ASSERT_NE(locked.error().as<CipherError>(), nullptr);
        EXPECT_EQ(*locked.error().as<CipherError>(), CipherError::cryptoFailure);
        EXPECT_EQ(snapshot(id), before);
        // A late failure comes after other representations have been sealed, so a sealed asset
        // file written by then has to be gone, and the plain one must still be there.
        EXPECT_EQ(test::assetFiles(assetFolder()), filesBefore);
    }
    // Unlock opens the payload, then the three representations.
    for (const int failing : {1, 2, 3, 4}) {
        SCOPED_TRACE(failing);
        const std::int64_t id = addTextClip();
        // Locked with a separate cipher object of the same key, so its four calls do not count
        // towards the failure planned for the unlock.
        ASSERT_TRUE(store->lock(id, FakeCipher()));
        const std::string before = snapshot(id);
        FakeCipher cipher;
        cipher.failOnCall(failing);
        ASSERT_FALSE(store->unlock(id, cipher));
        EXPECT_EQ(snapshot(id), before);
        // Beyond equal rows, the representations must still open, which includes the sealed file
        // that the snapshot does not read.
        EXPECT_TRUE(store->decryptedItems(id, FakeCipher()));
    }
}

TEST_F(ClipStoreLockingTest, MissingAndWrongStateClipsAreNoErrors) {
    FakeCipher cipher;
    EXPECT_TRUE(store->lock(9999, cipher));
    EXPECT_TRUE(store->unlock(9999, cipher));
    EXPECT_EQ(store->lockedPreview(9999, cipher).value(), std::nullopt);
    EXPECT_EQ(store->decryptedItems(9999, cipher), std::vector<ClipItem>());
    // The clip is looked up before the cipher is used, so an unknown id costs no cipher call.
    EXPECT_EQ(cipher.calls(), 0);

    const std::int64_t id = addTextClip();
    const std::string plain = snapshot(id);
    EXPECT_TRUE(store->unlock(id, cipher));
    EXPECT_EQ(store->lockedPreview(id, cipher).value(), std::nullopt);
    EXPECT_EQ(snapshot(id), plain);
    EXPECT_EQ(cipher.calls(), 0);
    // Plain bytes are no sealed bytes.
    const auto opened = store->decryptedItems(id, cipher);
    ASSERT_FALSE(opened);
    EXPECT_EQ(*opened.error().as<CipherError>(), CipherError::authenticationFailure);

    // Locking twice seals once.
    ASSERT_TRUE(store->lock(id, cipher));
    const int calls = cipher.calls();
    const std::string locked = snapshot(id);
    // Sealing again would wrap bytes that are already sealed, and a single unlock could then not
    // restore them. The unchanged call count shows that the second lock does nothing.
    ASSERT_TRUE(store->lock(id, cipher));
    EXPECT_EQ(cipher.calls(), calls);
    EXPECT_EQ(snapshot(id), locked);
}

TEST_F(ClipStoreLockingTest, BrokenMetadataAndAMissingFullTextRow) {
    const FakeCipher cipher;
    const std::int64_t id = addTextClip();
    // Unreadable metadata counts as empty. It must not block the lock, and the clip comes out of
    // the unlock with default metadata.
    exec("UPDATE clip SET meta = 'not json' WHERE id = " + std::to_string(id));
    exec("DELETE FROM clip_fts WHERE rowid = " + std::to_string(id));
    ASSERT_TRUE(store->lock(id, cipher));
    const auto preview = store->lockedPreview(id, cipher);
    ASSERT_TRUE(preview && *preview);
    EXPECT_EQ((*preview)->metadata, ClipMetadata{});
    ASSERT_TRUE(store->unlock(id, cipher));
    EXPECT_EQ((*store->header(id))->metadata, ClipMetadata{});
    // Without a stored body the title is the body.
    EXPECT_EQ(ftsBody(id), "Secret " + std::string(marker));
}

TEST_F(ClipStoreLockingTest, TellsWhetherAnyClipIsLocked) {
    const FakeCipher cipher;
    EXPECT_EQ(store->hasLockedClips(), false);
    const std::int64_t id = addTextClip();
    EXPECT_EQ(store->hasLockedClips(), false);
    ASSERT_TRUE(store->lock(id, cipher));
    EXPECT_EQ(store->hasLockedClips(), true);
    // A trashed locked clip can come back, so it counts.
    const std::int64_t ids[] = {id};
    ASSERT_TRUE(store->trash(ids, Date{5000}));
    EXPECT_EQ(store->hasLockedClips(), true);
    // Brings the clip back from the trash first, so the last check depends on the unlock alone.
    ASSERT_TRUE(store->restore(ids));
    ASSERT_TRUE(store->unlock(id, cipher));
    EXPECT_EQ(store->hasLockedClips(), false);
}

} // namespace
} // namespace orvel
