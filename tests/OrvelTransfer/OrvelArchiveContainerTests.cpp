/*
 * Packs folders into archives and unpacks them again, checking both what is kept and what is
 * refused. The writing tests build a small package on disk, pass it to archiveDirectory and then
 * inspect the listing, the modes and the extracted tree. The extraction tests go round that
 * writer: raw puts chosen entries straight into an archive, so paths, links and formats can be
 * ones archiveDirectory would not produce. The tests create the target folder before
 * extractArchive runs, then compare directory trees to see what reached the disk inside and beside
 * it.
 */
#include "OrvelTransfer/OrvelArchive.h"

#include "ArchiveWriting.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace orvel {
namespace {

namespace A = OrvelArchive;
namespace fs = std::filesystem;
using test::RawEntry;
using test::RawFilter;
using test::RawFormat;
using test::TempFolder;

// Creating "assets" also creates the package folder above it, so this has to come before the two
// lists are written. The asset is named by the SHA-256 of its own contents, so a different `large`
// gives a different file name.
void makePackage(const fs::path& package, const Bytes& large) {
    fs::create_directories(package / "assets");
    test::writeFile(package / "manifest.json", std::string_view("{\"format\":\"orvel-archive\"}"));
    test::writeFile(package / "clips.json", std::string_view("{\"clips\":[]}"));
    test::writeFile(package / "assets" / (A::hexDigest(Sha256::digest(large)) + ".png"), large);
}

TEST(OrvelArchiveContainer, RoundTripKeepsOnlyTypePathAndContents) {
    TempFolder temp;
    // The 17 extra bytes leave a partly filled block after three full ones, so a loop that handles
    // whole blocks only would lose the tail and fail the tree comparison.
    const Bytes large = test::randomBytes(3 * A::blockSize + 17, 1);
    makePackage(temp / "package", large);
    // A folder without files has no path that implies it, so it survives only if folders get
    // entries of their own.
    fs::create_directories(temp / "package" / "empty");
    // The source mode becomes 0777, so the 0600 expected below cannot simply have been copied from
    // the disk.
    fs::permissions(temp / "package" / "manifest.json", fs::perms::all);

    ASSERT_TRUE(A::archiveDirectory(temp / "package", temp / "out.tavraarchive"));
    EXPECT_EQ(test::permissions(temp / "out.tavraarchive"), 0600);

    int filter = 0;
    const auto entries = test::listArchive(temp / "out.tavraarchive", &filter);
    EXPECT_EQ(filter, ARCHIVE_FILTER_ZSTD);
    // The five are manifest.json, clips.json, assets, the asset inside it and empty. The package
    // folder itself gets no entry.
    ASSERT_EQ(entries.size(), 5u);
    for (const auto& e : entries) {
        EXPECT_FALSE(e.path.starts_with("/") || e.path.starts_with("package")) << e.path;
        EXPECT_EQ(e.perm, e.type == AE_IFDIR ? 0700u : 0600u) << e.path;
        EXPECT_TRUE(e.type == AE_IFDIR || e.type == AE_IFREG) << e.path;
        EXPECT_EQ(e.uid, 0);
        EXPECT_EQ(e.gid, 0);
        EXPECT_EQ(e.mtime, 0);
        EXPECT_FALSE(e.hasNames) << e.path;
    }

    fs::create_directory(temp / "extracted");
    const auto extracted = A::extractArchive(temp / "out.tavraarchive", temp / "extracted");
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(test::tree(temp / "extracted"), test::tree(temp / "package"));
    EXPECT_EQ(test::permissions(temp / "extracted" / "manifest.json"), 0600);
    EXPECT_EQ(test::permissions(temp / "extracted" / "assets"), 0700);

    // Equal packages give equal archives: no times, owners or listing order leak in.
    ASSERT_TRUE(A::archiveDirectory(temp / "extracted", temp / "again.tavraarchive"));
    // The manifest had mode 0777 for the first archive and 0600 for the second, so equal bytes
    // also show that source modes have no influence.
    EXPECT_EQ(test::readFile(temp / "again.tavraarchive"), test::readFile(temp / "out.tavraarchive"));
}

TEST(OrvelArchiveContainer, WritingRefusesLinksAndLeavesNoFile) {
    TempFolder temp;
    makePackage(temp / "package", test::randomBytes(10, 2));
    // The link sits one level down, so the writer has to check entries in subfolders as well as
    // those at the top.
    fs::create_directory_symlink("/etc", temp / "package" / "assets" / "elsewhere");
    const auto written = A::archiveDirectory(temp / "package", temp / "out.tavraarchive");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ExportError::Case::archiveFailed);
    // The message must contain the path relative to the package, which tells the user which entry
    // to remove.
    EXPECT_NE(written.error().text.find("assets/elsewhere"), std::string::npos) << written.error().text;
    EXPECT_FALSE(fs::exists(temp / "out.tavraarchive"));

    // A source folder that does not exist is reported through the same result type, not by an
    // exception, and its description starts with a fixed prefix.
    const auto missing = A::archiveDirectory(temp / "nowhere", temp / "out.tavraarchive");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().errorDescription().starts_with("Couldn't create the archive: "));
}

// One bad archive: `write` creates it at the first path and may aim links at the second, a folder
// outside the target. `limits` keeps its defaults unless the case is about a cap.
struct Hostile {
    std::string name;
    std::function<void(const fs::path& archive, const fs::path& scratch)> write;
    A::ExtractLimits limits = {};
};

// The defaults, zstd around pax, are the combination extractArchive accepts, so a case that keeps
// them is refused for its entries and not for its container.
void raw(const fs::path& file, std::vector<RawEntry> entries, RawFilter filter = RawFilter::zstd,
         RawFormat format = RawFormat::pax) {
    test::writeRawArchive(file, entries, filter, format);
}

const RawEntry manifest = test::file("manifest.json", "{}");
using test::file;
using test::folder;

TEST(OrvelArchiveContainer, HostileArchivesFailAndLeaveNothing) {
    // Most rows start with a valid manifest, so the bad entry comes after something has already
    // been accepted and cleaning up matters. The bomb unpacks to 64 MiB against a cap of 1 MiB.
    // The entry case holds three entries against a cap of two, with the byte cap switched off so
    // that only the count can refuse it.
    const std::vector<Hostile> cases = {
        {"parent component", [](auto& f, auto&) { raw(f, {manifest, file("../x", "owned")}); }},
        {"absolute path", [](auto& f, auto&) { raw(f, {manifest, file("/abs", "owned")}); }},
        {"parent after a folder",
         [](auto& f, auto&) { raw(f, {manifest, file("a/../../b", "owned")}); }},
        {"symlink then a file through it",
         [](auto& f, auto& scratch) {
             // If the link were created and followed, "assets/x" would land in the scratch folder
             // as "x", which the comparison of that folder's tree would show.
             raw(f, {manifest, test::symlink("assets", scratch.string()), file("assets/x", "owned")});
         }},
        {"hard link", [](auto& f, auto&) { raw(f, {manifest, test::hardLink("h", "manifest.json")}); }},
        {"hard link outside",
         [](auto& f, auto& scratch) {
             raw(f, {test::hardLink("h", (scratch / "sentinel").string())});
         }},
        {"fifo", [](auto& f, auto&) { raw(f, {manifest, test::special("p", AE_IFIFO)}); }},
        {"device", [](auto& f, auto&) { raw(f, {manifest, test::special("d", AE_IFCHR)}); }},
        {"repeated manifest", [](auto& f, auto&) { raw(f, {manifest, file("manifest.json", "{\"x\":1}")}); }},
        {"repeated through dot", [](auto& f, auto&) { raw(f, {manifest, file("./manifest.json", "2")}); }},
        {"file under a file", [](auto& f, auto&) { raw(f, {manifest, file("manifest.json/x", "x")}); }},
        {"folder over a file", [](auto& f, auto&) { raw(f, {manifest, folder("manifest.json")}); }},
        {"zstd bomb over the cap",
         [](auto& f, auto&) { raw(f, {manifest, test::zeros("assets/big.bin", 64 << 20)}); },
         {.maximumBytes = 1 << 20}},
        {"too many entries",
         [](auto& f, auto&) { raw(f, {manifest, file("a", "1"), file("b", "2")}); },
         {.maximumBytes = std::nullopt, .maximumEntries = 2}},
        {"truncated",
         [](auto& f, auto&) {
             // Random bytes hardly compress, so the archive is about as large as its asset and
             // halving the file cuts through the asset's data.
             raw(f, {manifest, file("assets/x.bin", std::string(asText(test::randomBytes(300000, 3))))});
             fs::resize_file(f, fs::file_size(f) / 2);
         }},
        {"zip", [](auto& f, auto&) { raw(f, {manifest}, RawFilter::none, RawFormat::zip); }},
        {"gzip tar", [](auto& f, auto&) { raw(f, {manifest}, RawFilter::gzip); }},
        {"uncompressed tar", [](auto& f, auto&) { raw(f, {manifest}, RawFilter::none); }},
        {"random bytes", [](auto& f, auto&) { test::writeFile(f, test::randomBytes(4096, 4)); }},
        {"empty file", [](auto& f, auto&) { test::writeFile(f, std::string_view()); }},
        {"fifo as the archive", [](auto& f, auto&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's leftovers from being blamed on the next.
        TempFolder temp;
        const fs::path scratch = temp / "scratch";
        fs::create_directories(scratch);
        test::writeFile(scratch / "sentinel", std::string_view("untouched"));
        fs::create_directory(temp / "target");
        c.write(temp / "archive", scratch);

        const auto extracted = A::extractArchive(temp / "archive", temp / "target", c.limits);
        ASSERT_FALSE(extracted);
        EXPECT_FALSE(extracted.error().message.empty());
        EXPECT_TRUE(fs::is_empty(temp / "target")) << "partial package left behind";
        EXPECT_EQ(test::tree(scratch), (std::map<std::string, std::string>{{"sentinel", "untouched"}}));
        // The four are archive, scratch/, scratch/sentinel and target/. An entry such as "../x"
        // that escaped would appear here as a fifth.
        EXPECT_EQ(test::tree(temp.path()).size(), 4u) << "nothing new beside the target";
    }
}

TEST(OrvelArchiveContainer, DotComponentsAndImplicitFoldersAreAccepted) {
    TempFolder temp;
    // "./" stands for the target itself, and "assets/./a.bin" means "assets/a.bin". "assets"
    // occurs twice, which is accepted for a folder although a repeated file is refused. No entry
    // names "deep" or "deep/er", so they must be created for the file below them.
    raw(temp / "archive", {folder("./"), file("./manifest.json", "{}"), folder("assets/"), file("assets/./a.bin", "a"),
                           file("deep/er/b.bin", "b"), folder("assets")});
    fs::create_directory(temp / "target");
    const auto extracted = A::extractArchive(temp / "archive", temp / "target");
    ASSERT_TRUE(extracted) << extracted.error().message;
    EXPECT_EQ(test::tree(temp / "target"), (std::map<std::string, std::string>{{"manifest.json", "{}"},
                                                                              {"assets/", ""},
                                                                              {"assets/a.bin", "a"},
                                                                              {"deep/", ""},
                                                                              {"deep/er/", ""},
                                                                              {"deep/er/b.bin", "b"}}));
}

TEST(OrvelArchiveContainer, CapsCountEveryByteAndEntry) {
    TempFolder temp;
    // The manifest's 2 bytes and the 1000 of a.bin make 1002. A cap of 1002 passes and 1001 fails,
    // so the cap is inclusive and counts all files together, not each one alone.
    raw(temp / "archive", {manifest, file("a.bin", std::string(1000, 'a'))});
    for (const auto& [limit, ok] : {std::pair{std::int64_t{1002}, true}, std::pair{std::int64_t{1001}, false}}) {
        // A successful pass leaves its files in the target, so the next limit needs an empty one.
        fs::remove_all(temp / "target");
        fs::create_directory(temp / "target");
        EXPECT_EQ(A::extractArchive(temp / "archive", temp / "target", {.maximumBytes = limit}).has_value(), ok)
            << limit;
    }
    fs::remove_all(temp / "target");
    fs::create_directory(temp / "target");
    // Exactly two entries pass a cap of two. The case with three entries and the same cap, in the
    // table above, is refused.
    EXPECT_TRUE(A::extractArchive(temp / "archive", temp / "target", {.maximumBytes = std::nullopt, .maximumEntries = 2}));
}

} // namespace
} // namespace orvel
