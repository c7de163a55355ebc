// The reader against archives of every shape, written here with libarchive.
#include "OrvelTransfer/OrvelArchive.h"

#include "ArchiveWriting.h"
#include "ExportTestSupport.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/TransferCancelled.h"

#include <gtest/gtest.h>

#include <random>

namespace orvel {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A complete manifest that the reader accepts. Some cases splice a member in after the opening
// brace by taking substr(1), so the text has to start with "{" directly followed by a key.
const std::string manifestJSON = R"({"appVersion":"1.0","assetCount":0,"clipCount":1,)"
                                 R"("exportedAt":"2025-03-04T05:06:07.123Z","format":"orvel-archive","formatVersion":1})";

// Leaves out assetCount. The reader accepts such a manifest, as the "version 0" case shows, so
// cases built on this fail for their format or version and not for the missing count.
std::string manifestWith(std::string_view format, int version) {
    return R"({"appVersion":"1.0","clipCount":1,"exportedAt":"2025-03-04T05:06:07Z","format":")" +
           std::string(format) + R"(","formatVersion":)" + std::to_string(version) + "}";
}

// `items` is pasted in as raw JSON and `kind` between quotes without escaping, so callers must
// pass text that is already valid there. One date has milliseconds and the other has none, so both
// forms go through the reader. The width of 800 is there to be overruled by the image's own size
// in a later test.
std::string clipJSON(std::string_view items, std::string_view kind = "text") {
    return R"({"id":1,"kind":")" + std::string(kind) +
           R"(","title":"t","createdAt":"2025-03-04T05:06:07.123Z","lastUsedAt":"2025-03-05T05:06:07Z",)"
           R"("copyCount":1,"pinned":true,"pinnedOrder":2,"protected":false,"byteSize":1,"source":{},)"
           R"("metadata":{"pixelWidth":800},"items":)" +
           std::string(items) + "}";
}

// The comma goes in front of each record but the first, so an empty vector gives a valid empty
// list.
std::string clipsJSON(const std::vector<std::string>& clips) {
    std::string out = R"({"clips":[)";
    for (std::size_t i = 0; i < clips.size(); ++i)
        out += (i ? "," : "") + clips[i];
    return out + "]}";
}

// The size is 1 whatever the text, and "hello" is still read successfully, so the reader does not
// hold an inline representation to its stated size.
std::string textItems(std::string_view text) {
    return R"([{"representations":[{"type":"public.utf8-plain-text","size":1,"data":")" +
           Base64::encode(asBytes(text)) + R"("}]}])";
}

// The reference is inserted unchecked, which lets cases pass malformed ones and leave the refusal
// to the reader.
std::string assetItems(std::string_view reference) {
    return R"([{"representations":[{"type":"public.png","size":1,"asset":")" + std::string(reference) + R"("}]}])";
}

// These three constants build on each other and are initialised in the order they stand in, so
// digest and assetPath must stay below assetBytes.
const std::string assetBytes = "pretend image bytes";
const std::string digest = Sha256::hexDigest(asBytes(assetBytes));
const std::string assetPath = "assets/" + digest + ".png";

// The prefix moves only the three standard entries. Those in `more` keep their own paths, so a
// case can place a file beside the package folder as easily as inside it.
std::vector<RawEntry> package(std::string clips, std::vector<RawEntry> more = {}, std::string prefix = "") {
    std::vector<RawEntry> entries{folder(prefix + "assets"), file(prefix + "manifest.json", manifestJSON),
                                  file(prefix + "clips.json", std::move(clips))};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

std::string damaged() { return std::string(OrvelArchive::damagedArchiveMessage); }

// `depth` arrays, one inside the other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A clip record with one more member nested `depth` deep: the record itself sits at depth 3 of
// "clips.json", so the whole file is 3 + depth deep.
std::string clipNesting(std::size_t depth) {
    std::string clip = clipJSON(textItems("deep"));
    // Position 1 is just after the record's opening brace, and the trailing comma joins the new
    // member to the existing ones. With a depth of 509 the file reaches 3 + 509 = 512 levels.
    clip.insert(1, R"("extra":)" + nested(depth) + ",");
    return clip;
}

// The NUL is built by count because a literal converted from a C string would end at it. What
// follows is valid JSON, so a parser that stops at the NUL would accept the text before it and
// never notice the rest.
const std::string nulThenMore = std::string(1, '\0') + "{\"anything\": 1}";

// One archive and the outcome expected of reading it. `clips` matters only when there is no
// message.
struct Case {
    std::string name;
    std::vector<RawEntry> entries;
    std::optional<std::string> message; // corruptArchive or unsupportedSchema text; none: read succeeds
    std::size_t clips = 1;
};

// Writes the case's archive, reads it, and checks the outcome and that no scratch folder is left.
void expectRead(const Case& c) {
    PrivateTemporaryFolder temporary;
    TempFolder work;
    const fs::path archive = work / "case.tavraarchive";
    writeRawArchive(archive, c.entries);
    const auto read = OrvelArchive::read(archive);
    if (c.message) {
        // A failed assertion leaves this function only, so the loop in the calling test still goes
        // on to its next case.
        ASSERT_FALSE(read);
        // The error can hold more than one type, so it must first be shown to be an ImportError
        // before its text is compared.
        const auto* error = std::get_if<ImportError>(&read.error());
        ASSERT_TRUE(error) << description(read.error());
        EXPECT_EQ(error->text, *c.message);
    } else {
        ASSERT_TRUE(read) << description(read.error());
        EXPECT_EQ(read->size(), c.clips);
    }
    // Checked after failed reads as well as successful ones, so each early return in the reader
    // has to clean up too.
    EXPECT_TRUE(temporary.leftovers().empty()) << "no scratch folder after the read";
}

TEST(ArchiveReader, FailureTable) {
    // The valid list shared by the cases whose fault lies elsewhere, in the manifest, the layout
    // or an extra entry.
    const std::string text = clipsJSON({clipJSON(textItems("hello"))});
    // Several rows come in pairs around a limit. Version 0 is read and version 2 is not. A
    // manifest is one level deep itself, so 511 nested arrays reach the permitted 512 levels and
    // 512 arrays exceed it. A package may sit one folder down, but only if that folder is alone at
    // the top. A missing asset is an error when it is a representation's only source, but not when
    // inline data stands beside it.
    const std::vector<Case> cases = {
        {"a well-formed package", package(text), std::nullopt},
        {"an entry with ..", package(text, {file("../escape", "x")}), damaged()},
        {"an absolute entry", package(text, {file("/tmp/escape", "x")}), damaged()},
        {"a link among the assets", package(text, {symlink("assets/" + digest + ".png", "/etc/passwd")}), damaged()},
        {"no manifest", {folder("assets"), file("clips.json", text)}, "The archive has no manifest.json."},
        {"manifest not JSON", {file("manifest.json", "{"), file("clips.json", text)}, "manifest.json can't be read."},
        {"manifest without a date", {file("manifest.json", R"({"format":"orvel-archive","formatVersion":1})"),
                                     file("clips.json", text)},
         "manifest.json can't be read."},
        {"another format", {file("manifest.json", manifestWith("orvel-json", 1)), file("clips.json", text)},
         "Not a Tavra archive (orvel-json)."},
        {"version 2",
         {file("manifest.json", manifestWith("orvel-archive", 2)), file("clips.json", text)},
         "This archive uses format version 2; this version of Tavra reads up to 1. Update Tavra to import it."},
        {"version 0", {file("manifest.json", manifestWith("orvel-archive", 0)), file("clips.json", text)},
         std::nullopt},
        {"clips.json missing", {file("manifest.json", manifestJSON)}, "clips.json is missing from the archive."},
        {"clips.json a folder", {file("manifest.json", manifestJSON), folder("clips.json")},
         "clips.json is missing from the archive."},
        {"clips.json not JSON", package("{\"clips\":["), "clips.json can't be read."},
        {"clips.json without clips", package("{}"), "clips.json can't be read."},
        {"a record that is not an object", package(R"({"clips":[1]})"), "clips.json can't be read."},
        {"a bare-day date", package(clipsJSON({R"({"id":1,"kind":"text","title":"t","createdAt":"2025-03-04",)"
                                               R"("lastUsedAt":"2025-03-04T05:06:07Z","copyCount":1,"pinned":false,)"
                                               R"("protected":false,"byteSize":1,"source":{},"metadata":{},"items":[]})"})),
         "clips.json can't be read."},
        {"asset missing", package(clipsJSON({clipJSON(assetItems(assetPath))})),
         digest + ".png is missing from the archive."},
        {"asset damaged", package(clipsJSON({clipJSON(assetItems(assetPath))}), {file(assetPath, "other bytes")}),
         "An asset is damaged (checksum mismatch)."},
        {"asset reference without extension", package(clipsJSON({clipJSON(assetItems("assets/" + digest))})),
         "Invalid asset reference."},
        {"asset reference outside assets", package(clipsJSON({clipJSON(assetItems("../" + digest + ".png"))})),
         "Invalid asset reference."},
        {"upper-case digest",
         package(clipsJSON({clipJSON(assetItems("assets/" + Text::uppercased(digest) + ".PNG"))}),
                 {file("assets/" + Text::uppercased(digest) + ".PNG", assetBytes)}),
         std::nullopt},
        {"data beside a missing asset",
         package(clipsJSON({clipJSON(R"([{"representations":[{"type":"public.utf8-plain-text","size":1,"data":")" +
                                     Base64::encode(asBytes(std::string_view("x"))) + R"(","asset":")" + assetPath +
                                     R"("}]}])")})),
         std::nullopt},
        {"manifest one folder down", package(text, {}, "export/"), std::nullopt},
        {"two top folders", [&] {
             // The package under "one/" would be accepted by itself. Even an empty second folder
             // at the top stops the reader from stepping down, so it looks for the manifest at the
             // top and finds none.
             auto entries = package(text, {}, "one/");
             entries.push_back(folder("two"));
             return entries;
         }(),
         "The archive has no manifest.json."},
        // Without a manifest anywhere, that is what the reader says, whatever else the archive holds.
        {"two unrelated top folders",
         {folder("photos"), file("photos/a.jpg", "x"), folder("notes"), file("notes/b.txt", "y")},
         "The archive has no manifest.json."},
        {"an unrelated file and no manifest", {file("notes.txt", "x"), file("clips.json", text)},
         "The archive has no manifest.json."},
        {"one folder of unrelated files", {file("docs/deeper/c.txt", "z")}, "The archive has no manifest.json."},
        // The lists are read by the strict rules of all outside JSON.
        {"a NUL after the manifest", {file("manifest.json", manifestJSON + nulThenMore), file("clips.json", text)},
         "manifest.json can't be read."},
        {"a NUL after the clip list", package(text + nulThenMore), "clips.json can't be read."},
        {"a manifest nested past the limit",
         {file("manifest.json", "{\"extra\":" + nested(512) + "," + manifestJSON.substr(1)), file("clips.json", text)},
         "manifest.json can't be read."},
        {"a manifest nested to the limit",
         {file("manifest.json", "{\"extra\":" + nested(511) + "," + manifestJSON.substr(1)), file("clips.json", text)},
         std::nullopt},
        {"a clip nested past the limit", package(clipsJSON({clipNesting(510)})), "clips.json can't be read."},
        {"a clip nested to the limit", package(clipsJSON({clipNesting(509)})), std::nullopt},
        {"a clip nested a million deep", package(clipsJSON({clipNesting(1'000'000)})), "clips.json can't be read."},
        // Only the package's layout is accepted: anything else fails the whole read.
        {"a file beside the lists", package(text, {file("notes.txt", "x")}), damaged()},
        {"a folder inside the assets", package(text, {file("assets/more/" + digest + ".png", assetBytes)}),
         damaged()},
        {"a path of 3,000 components", package(text, {file([] {
                                                                 std::string path;
                                                                 // 2999 folders and the file "f" make 3000
                                                                 // components. The path is under 6000 characters
                                                                 // long, so it is the depth that is extreme here more
                                                                 // than the length.
                                                                 for (int i = 0; i < 2999; ++i)
                                                                     path += "a/";
                                                                 return path + "f";
                                                             }(),
                                                             "x")}),
         damaged()},
        {"a file beside the package folder", package(text, {file("readme.txt", "x")}, "export/"), damaged()},
        {"an entry outside the package folder", [&] {
             // Here the manifest lies at the top, so "export/" is not part of the package. The
             // extra file has the right name and contents for an asset, which leaves its place as
             // the only reason for refusal.
             auto entries = package(text);
             entries.push_back(file("export/assets/" + digest + ".png", assetBytes));
             return entries;
         }(),
         damaged()},
        {"an unnamed asset beside a named one",
         package(clipsJSON({clipJSON(assetItems(assetPath))}),
                 {file(assetPath, assetBytes), file("assets/" + std::string(64, '0') + ".bin", "never read")}),
         std::nullopt},
    };
    // The trace adds the case name to failures reported from inside expectRead, where the line
    // number alone would not tell the rows apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
    }
}

// What an archive may unpack and hold is bounded by its size: an archive that packs far more
// (whitespace in the list, filler in a file no list names, one asset named again and again) is
// refused with the damaged-archive message instead of being written out or loaded.
TEST(ArchiveReader, RefusesWhatItsSizeMakesImplausible) {
    // The amount a read may unpack however small its archive is. The refused cases go 8 MiB past
    // it, or 8 assets of 1 MiB each.
    constexpr std::int64_t floor = OrvelArchive::ReadBudget::floorBytes;
    // A single valid record, so the padded and filled archives below would be readable if their
    // size were not bounded.
    const std::string record = clipJSON(textItems("hello"));
    // Random bytes: the archive is as large as the asset, so only the floor applies.
    std::string noise(std::size_t{1} << 20, '\0');
    // The seed is fixed, so the noise, its digest and the size of the archive are the same on
    // every run.
    std::mt19937 random(7);
    for (auto& byte : noise)
        byte = static_cast<char>(random());
    const std::string noiseDigest = Sha256::hexDigest(asBytes(noise));
    const std::string noisePath = "assets/" + noiseDigest + ".bin";
    // The asset is packed once but named by `times` clips, so what grows is the data held after
    // loading and not the data unpacked. Four clips hold 4 MiB and pass.
    const auto namedAgain = [&](std::size_t times) {
        std::vector<std::string> clips(times, clipJSON(assetItems(noisePath)));
        return package(clipsJSON(clips), {file(noisePath, noise)});
    };
    // Whitespace before the closing bracket is valid JSON, and the 16 MiB row shows that such a
    // list is read. The larger one is therefore refused for its size, not its form. In the third
    // row, floor >> 20 is the floor in MiB, so with 1 MiB per clip the 8 extra clips carry the
    // total past it.
    const std::vector<Case> cases = {
        {"a list padded with whitespace",
         {folder("assets"), file("manifest.json", manifestJSON),
          padded("clips.json", R"({"clips":[)" + record, floor + (std::int64_t{8} << 20), ' ', "]}")},
         damaged()},
        {"filler in a file no list names", package(clipsJSON({record}), {zeros("assets/" + std::string(64, 'a') + ".bin",
                                                                             floor + (std::int64_t{8} << 20))}),
         damaged()},
        {"one asset named past the bound", namedAgain(static_cast<std::size_t>(floor >> 20) + 8), damaged()},
        {"the same asset named a few times", namedAgain(4), std::nullopt, 4},
        {"whitespace within the bound",
         {folder("assets"), file("manifest.json", manifestJSON),
          padded("clips.json", R"({"clips":[)" + record, std::int64_t{16} << 20, ' ', "]}")},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRead(c);
    }
}

TEST(ArchiveReader, ConvertsRecordsIntoDrafts) {
    PrivateTemporaryFolder temporary;
    TempFolder work;
    const fs::path archive = work / "a.tavraarchive";
    // A PNG of 10 x 20 and a width of 800 in the metadata: the size comes from the image.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 10, 0, 0, 0, 20,
                 8, 6, 0, 0, 0};
    // The bytes stop after the header's fields, with no pixel data behind them, so the size has to
    // be found without decoding the image.
    const std::string pngText(asText(png));
    const std::string pngAsset = "assets/" + Sha256::hexDigest(png) + ".png";
    // The second clip's only representation has neither data nor an asset. The record is valid
    // JSON, so it tests how content is converted and not how it is decoded.
    writeRawArchive(archive, package(clipsJSON({clipJSON(assetItems(pngAsset), "screenshot"),
                                                clipJSON(R"([{"representations":[{"type":"x","size":0}]}])")}),
                                     {file(pngAsset, pngText)}));
    // A password for an archive that is not sealed is no error; it has no effect.
    const auto read = OrvelArchive::read(archive, "ignored for a plain archive");
    ASSERT_TRUE(read) << description(read.error());
    ASSERT_EQ(read->size(), 2u);
    const ImportedClip& shot = (*read)[0];
    // The kind "screenshot" in the record arrives as a flag on the draft.
    EXPECT_TRUE(shot.draft.isScreenshot);
    // The metadata said 800 and gave no height at all, so 10 and 20 can only have come from the
    // PNG header.
    EXPECT_EQ(shot.draft.hints.pixelWidth, 10);
    EXPECT_EQ(shot.draft.hints.pixelHeight, 20);
    EXPECT_EQ(shot.draft.items.at(0).representations.at(0).data, png);
    EXPECT_TRUE(shot.isPinned);
    EXPECT_EQ(shot.pinnedOrder, 2.0);
    // createdAt becomes the draft's capture time, while lastUsedAt stays on the imported clip
    // beside the draft.
    EXPECT_EQ(shot.draft.capturedAt, *Date::fromIso8601("2025-03-04T05:06:07.123Z"));
    EXPECT_EQ(shot.lastUsedAt, Date::fromIso8601("2025-03-05T05:06:07Z"));
    // Only the representation goes. The clip keeps its place in the result, which is why the size
    // above is 2, and callers have to check isEmpty themselves.
    EXPECT_TRUE((*read)[1].isEmpty()) << "a representation with neither data nor asset is dropped";
}

// The first two clips carry inline text and the three after them name an asset that is not in the
// archive. Loading any of those three would fail the read, so success shows that the reader
// stopped at the limit before looking for their assets.
TEST(ArchiveReader, LimitStopsBeforeLaterClipsAssets) {
    std::vector<std::string> clips{clipJSON(textItems("1")), clipJSON(textItems("2"))};
    for (int i = 0; i < 3; ++i) // later clips whose assets were deleted
        clips.push_back(clipJSON(assetItems(assetPath)));
    // A limit of 0 means no clips, not no limit; leaving the limit out is done with nullopt.
    for (const std::size_t limit : {0u, 2u}) {
        SCOPED_TRACE(limit);
        PrivateTemporaryFolder temporary;
        TempFolder work;
        writeRawArchive(work / "a.tavraarchive", package(clipsJSON(clips)));
        const auto read = OrvelArchive::read(work / "a.tavraarchive", std::nullopt, limit);
        ASSERT_TRUE(read) << description(read.error());
        EXPECT_EQ(read->size(), limit);
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

TEST(ArchiveReader, FilesAndFoldersThatAreNotArchives) {
    PrivateTemporaryFolder temporary;
    TempFolder work;
    // Three bytes are fewer than the four that identify a zstd stream, so the reader must cope
    // with a file too short for that check. Both files end in the same error as a damaged archive.
    writeFile(work / "short.tavraarchive", std::string_view("abc"));
    writeFile(work / "long.tavraarchive", std::string_view("this is a plain text file"));
    for (const auto* name : {"short.tavraarchive", "long.tavraarchive"}) {
        const auto read = OrvelArchive::read(work / name);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), TransferError(ImportError::corruptArchive(damaged())));
    }
    const auto missing = OrvelArchive::read(work / "none.tavraarchive");
    // A path that does not exist is kept apart from a damaged file, and the error carries the
    // file's URL.
    EXPECT_EQ(missing.error(),
              TransferError(ImportError::fileNotFound(Url::fileUrl((work / "none.tavraarchive").string()))));

    // An unpacked package as a folder, directly or one level down; a linked asset inside it is
    // never followed.
    fs::create_directories(work / "unpacked/inner/assets");
    writeFile(work / "unpacked/inner/manifest.json", manifestJSON);
    writeFile(work / "unpacked/inner/clips.json", clipsJSON({clipJSON(textItems("hi"))}));
    // Reading the outer folder finds the package in "inner", by the same step down that archives
    // with one top folder get.
    EXPECT_EQ(OrvelArchive::read(work / "unpacked").value().size(), 1u);
    writeFile(work / "outside.png", assetBytes);
    // The link leads to a file with exactly the bytes the digest asks for. Following it would make
    // the read succeed, so the failure can only come from the refusal to follow.
    fs::create_symlink(work / "outside.png", work / "unpacked/inner" / assetPath);
    writeFile(work / "unpacked/inner/clips.json", clipsJSON({clipJSON(assetItems(assetPath))}));
    EXPECT_EQ(OrvelArchive::read(work / "unpacked/inner").error(),
              TransferError(ImportError::corruptArchive(digest + ".png is missing from the archive.")));
    // A folder link on the way is not followed either.
    fs::remove(work / "unpacked/inner" / assetPath);
    // Moving the folder away frees the name "assets" for the link created below. The real asset
    // then has the right name and contents, and only the folder on the way to it is a link.
    fs::rename(work / "unpacked/inner/assets", work / "real-assets");
    writeFile(work / "real-assets" / (digest + ".png"), assetBytes);
    fs::create_directory_symlink(work / "real-assets", work / "unpacked/inner/assets");
    EXPECT_EQ(OrvelArchive::read(work / "unpacked/inner").error(),
              TransferError(ImportError::corruptArchive(digest + ".png is missing from the archive.")));
    EXPECT_TRUE(temporary.leftovers().empty());
}

TEST(ArchiveReader, SealedArchives) {
    PrivateTemporaryFolder temporary;
    TempFolder work;
    writeRawArchive(work / "plain", package(clipsJSON({clipJSON(textItems("hello"))})));
    // Sealing works on the finished bytes of the plain archive, so the same package can be read
    // with and without the envelope. The lowest permitted iteration count keeps the repeated key
    // derivations in this test short.
    const auto sealed = ArchiveEnvelope::seal(readFile(work / "plain"), "secret", ArchiveEnvelope::minimumIterations);
    ASSERT_TRUE(sealed);
    writeFile(work / "sealed.tavraarchive", *sealed);
    Bytes altered = *sealed;
    // One flipped bit must make the read fail even with the right password. The table expects
    // wrongPassword for it, the same error as for a mistyped password, so callers can't tell the
    // two apart.
    altered[60] ^= 1;
    writeFile(work / "altered.tavraarchive", altered);

    // One attempt to open a sealed file; a case without an error is expected to give back the
    // clip.
    struct SealedCase {
        std::string file;
        std::optional<std::string> password;
        std::optional<ImportError> error;
    };
    const std::vector<SealedCase> cases = {
        {"sealed.tavraarchive", std::nullopt, ImportError::passwordRequired()},
        {"sealed.tavraarchive", "", ImportError::passwordRequired()},
        {"sealed.tavraarchive", "wrong", ImportError::wrongPassword()},
        {"altered.tavraarchive", "secret", ImportError::wrongPassword()},
        {"sealed.tavraarchive", "secret", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " / " + c.password.value_or("(none)"));
        const auto read = OrvelArchive::read(work / c.file, c.password);
        if (c.error) {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), TransferError(*c.error));
        } else {
            ASSERT_TRUE(read) << description(read.error());
            // Comparing the text shows that the decrypted bytes went on through unpacking and
            // decoding, not merely that the password was accepted.
            EXPECT_EQ(read->at(0).draft.plainText, "hello");
        }
        EXPECT_TRUE(temporary.leftovers().empty());
    }

    // The decryption reports as it goes, and a cancel from its progress leaves no scratch folder.
    std::vector<double> seen;
    ASSERT_TRUE(OrvelArchive::read(work / "sealed.tavraarchive", "secret", std::nullopt,
                                   [&](double f) { seen.push_back(f); }));
    // There has to be at least one report for each full roundsPerReport iterations, so progress
    // can't jump from start to end in one step.
    EXPECT_GE(seen.size(), ArchiveEnvelope::minimumIterations / ArchiveEnvelope::roundsPerReport);
    // An exact comparison: the last report is 1.0 itself and not a value close to it. The cancel
    // at 1.0 below depends on that.
    EXPECT_EQ(seen.back(), 1.0);
    // Cancels at the first report, partway through and at the last one, when different amounts of
    // work have been done and would need cleaning up.
    for (const double stopAt : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(stopAt);
        const auto stop = [&](double f) {
            // Uses >= because the reports come in steps and need not hit 0.5 exactly.
            if (f >= stopAt)
                throw TransferCancelled{};
        };
        // The exception from the callback passes through read to the caller; it is not turned into
        // a TransferError. The result is cast to void because the call is made only for what it
        // throws.
        EXPECT_THROW((void)OrvelArchive::read(work / "sealed.tavraarchive", "secret", std::nullopt, stop),
                     TransferCancelled);
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

TEST(ArchiveReader, AnAssetTheClipListDoesNotNameIsNeverWritten) {
    // A few kilobytes of archive that unpack to 64 MiB of zeros nobody refers to, at the top of
    // the asset folder and in its place in the sort order; with no file allowed past 1 MiB,
    // writing any of it would fail the read.
    constexpr std::int64_t large = std::int64_t{64} << 20;
    const std::string unnamed = "assets/" + std::string(64, 'f') + ".bin";
    for (const bool sealed : {false, true}) {
        SCOPED_TRACE(sealed ? "sealed" : "plain");
        PrivateTemporaryFolder temporary;
        TempFolder work;
        const fs::path archive = work / "a.tavraarchive";
        // The unnamed asset stands before clips.json, so a reader going through the entries in
        // order meets it before it has seen which assets are named. It has to learn the names
        // first and only then decide what to write.
        writeRawArchive(archive, {folder("assets"), zeros(unnamed, large), file(assetPath, assetBytes),
                                  file("clips.json", clipsJSON({clipJSON(assetItems(assetPath))})),
                                  file("manifest.json", manifestJSON)});
        // The zeros must pack to less than 1 MiB, the same figure as the file limit below, so the
        // archive itself stays under that limit and only its unpacked contents would break it.
        EXPECT_LT(fs::file_size(archive), std::uintmax_t{1} << 20);
        if (sealed) {
            const auto bytes = ArchiveEnvelope::seal(readFile(archive), "pw", ArchiveEnvelope::minimumIterations);
            ASSERT_TRUE(bytes);
            writeFile(archive, *bytes);
        }
        // Declared outside the inner block so that the result outlives the limit, which applies to
        // the read alone and not to the checks after it.
        std::optional<std::expected<std::vector<ImportedClip>, TransferError>> outcome;
        {
            const FileSizeLimit limit(std::size_t{1} << 20);
            // The password is passed in both rounds; the plain archive ignores it, so one call
            // serves for both.
            outcome = OrvelArchive::read(archive, std::string("pw"));
        }
        const auto& read = *outcome;
        ASSERT_TRUE(read) << description(read.error());
        ASSERT_EQ(read->size(), 1u);
        // The named asset comes after the large one in the archive, so reading it back intact
        // shows that the entry in between was passed over correctly.
        EXPECT_EQ(read->at(0).draft.items.at(0).representations.at(0).data, bytesOf(assetBytes));
        EXPECT_TRUE(temporary.leftovers().empty());
    }
}

// The streaming decoder must give the same result as the one that parses the whole text, so the
// two can't drift apart in how they read a record.
TEST(ArchiveReader, StreamedClipsFileMatchesWholeFileDecoding) {
    const std::string text = clipsJSON({clipJSON(textItems("a")), clipJSON(assetItems(assetPath), "image")});
    const auto streamed = OrvelArchive::decodeClipsFileStream(text);
    const auto whole = OrvelArchive::decodeClipsFile(text);
    ASSERT_TRUE(streamed);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*streamed, *whole);
    // The "clips" inside "other" is a number at a deeper level and must not be taken for the list.
    // Members before and after the real list are skipped, whatever their shape.
    const std::string withOthers = R"({"other":{"clips":1},"clips":[],"more":[[1]]})";
    ASSERT_TRUE(OrvelArchive::decodeClipsFileStream(withOthers));
    EXPECT_TRUE(OrvelArchive::decodeClipsFileStream(withOthers)->clips.empty());
    // These cover an array at the top, a list that is an object, a record that is not a valid
    // clip, and text that ends before the outer object is closed. In the last of these the list
    // itself is complete, so the decoder has to read on to the end before it reports success.
    for (const std::string bad : {R"([])", R"({"clips":{}})", R"({"clips":[{"id":"x"}]})", R"({"clips":[])", ""})
        EXPECT_FALSE(OrvelArchive::decodeClipsFileStream(bad)) << bad;
}

} // namespace
} // namespace orvel
