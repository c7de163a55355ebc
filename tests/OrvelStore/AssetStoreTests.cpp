/*
 * Runs AssetStore against real temporary folders and checks the result both through the store and
 * through the file system directly. Content goes in with write(), which answers with a name made
 * of the content's digest and an extension; that name is what read(), path(), url() and the keep
 * list of collectGarbage() take. The cases cover naming, repeated writes, a writer killed halfway,
 * names that would leave the root, and collection by keep list and by time. Helpers at the top
 * handle files without the store, so they also see those under temporary names.
 */
#include "OrvelCore/Base/Sha256.h"
#include "OrvelStore/AssetStore.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// Throws instead of asserting, because a GoogleTest ASSERT cannot be used in a function that
// returns a value; the exception fails the calling test.
AssetStore openStore(const fs::path& root) {
    auto store = AssetStore::open(root);
    if (!store) {
        throw std::runtime_error(store.error().description());
    }
    return *store;
}

Bytes fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The same size and seed give the same bytes on each run, because the standard fixes the sequence
// of mt19937; one generator step fills one byte.
Bytes randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(generator());
    }
    return bytes;
}

std::size_t regularFiles(const fs::path& root) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

TEST(AssetStore, NamesFilesByTheirDigestInPrivateFolders) {
    TempFolder folder;
    const AssetStore store = openStore(folder / "Assets");
    struct Case {
        std::string_view bytes;
        std::string_view extension;
        std::string_view name;
    };
    // The first two hex digits of the digest name the subfolder: the digest of "abc" starts with
    // ba78, so its file lies in ba/. Equal bytes with another extension get a second file.
    const Case cases[] = {
        {"", "bin", "e3/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.bin"},
        {"abc", "png", "ba/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.png"},
        {"abc", "tiff", "ba/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.tiff"},
    };
    for (const Case& c : cases) {
        auto name = store.write(asBytes(c.bytes), c.extension);
        ASSERT_TRUE(name) << name.error().description();
        EXPECT_EQ(*name, c.name);
        EXPECT_EQ(asText(fileBytes(folder / "Assets" / c.name)), c.bytes);
        EXPECT_EQ(asText(store.read(c.name).value()), c.bytes);
        EXPECT_EQ(test::permissions((folder / "Assets" / c.name).parent_path()), 0700u);
    }
    EXPECT_EQ(test::permissions(folder / "Assets"), 0700u);
    EXPECT_EQ(regularFiles(folder / "Assets"), 3u) << "same bytes, two extensions: two files";
    EXPECT_EQ(store.url("ab/cd.png")->absoluteString(), "file://" + (folder / "Assets/ab/cd.png").string());
}

TEST(AssetStore, ChoosesExtensionsByPasteboardType) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"public.png", "png"},
        {"public.tiff", "tiff"},
        {"public.jpeg", "jpg"},
        {"public.heic", "heic"},
        {"com.compuserve.gif", "gif"},
        {"public.webp", "webp"},
        {"org.webmproject.webp", "webp"},
        {"public.rtf", "rtf"},
        {"public.html", "html"},
        {"com.adobe.pdf", "bin"},
        {"PUBLIC.PNG", "bin"},
    };
    for (const auto& [type, extension] : cases) {
        EXPECT_EQ(AssetStore::fileExtension(type), extension) << type;
    }
}

TEST(AssetStore, WritesExistingContentOnlyOnce) {
    TempFolder folder;
    const AssetStore store = openStore(folder.path());
    const Bytes bytes = randomBytes(100'000, 1);
    const std::string name = store.write(bytes, "png").value();
    const fs::path file = folder / name;
    // Moves the file time back by an hour, so that a rewrite would show even on a file system with
    // coarse timestamps.
    const auto firstWrite = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, firstWrite);

    EXPECT_EQ(store.write(bytes, "png").value(), name);
    EXPECT_EQ(fs::last_write_time(file), firstWrite) << "the second write touched nothing";
    EXPECT_EQ(regularFiles(folder.path()), 1u);
    EXPECT_EQ(store.read(name).value(), bytes);
}

TEST(AssetStore, ALeftoverTemporaryFileIsNeverReadAndIsCollected) {
    TempFolder folder;
    const AssetStore store = openStore(folder.path());
    const Bytes bytes = randomBytes(200'000, 2);
    const std::string hex = Sha256::hexDigest(bytes);
    const std::string name = AssetStore::name(hex, "tiff");
    // What a writer killed before its rename leaves: half the bytes under a temporary name.
    fs::create_directories((folder / name).parent_path());
    const fs::path leftover = (folder / name).parent_path() / ("." + hex + ".tiff.Ab12Cd");
    writeFile(leftover, asText(ByteView(bytes).first(1000)));

    auto missing = store.read(name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);

    EXPECT_EQ(store.write(bytes, "tiff").value(), name);
    EXPECT_EQ(store.read(name).value(), bytes);
    // The return value counts bytes freed: the leftover's 1000, not the 200,000 of the kept asset.
    EXPECT_EQ(store.collectGarbage({name}), 1000);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(folder / name));
}

TEST(AssetStore, AKilledWriterLeavesOnlyCompleteFilesUnderAssetNames) {
    TempFolder folder;
    const AssetStore store = openStore(folder.path());
    const pid_t child = ::fork();
    // A failed fork gives -1, and kill(-1, SIGKILL) would signal every process this user may
    // signal, so the test must stop here.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Writes distinct large assets until it is killed.
        for (unsigned seed = 0;; ++seed) {
            (void)store.write(randomBytes(1 << 20, seed), "bin");
        }
    }
    // Kill it while it writes: at some point after its first asset is complete.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The child finishes one asset before it starts the next, so the third file implies an earlier
    // complete one. The deadline keeps a child that writes nothing from hanging the test.
    while (regularFiles(folder.path()) < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    // waitpid returns once the child is gone, so no file changes while the loop below scans the
    // folder.
    int status = 0;
    ::waitpid(child, &status, 0);

    std::size_t assets = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        const std::string file = entry.path().filename().string();
        if (!entry.is_regular_file() || file.starts_with(".")) {
            continue;
        }
        ++assets;
        // A cut-off file would hash to something other than its name, so comparing the two shows
        // whether the content is complete.
        EXPECT_EQ(Sha256::hexDigest(fileBytes(entry.path())) + ".bin", file) << "a half-written asset";
    }
    EXPECT_GE(assets, 1u);
}

TEST(AssetStore, AcceptsOnlyNamesInsideItsRoot) {
    TempFolder folder;
    const AssetStore store = openStore(folder / "Assets");
    // This file really exists beside the root, so ../secret has to be refused for its name; a
    // lookup that merely found nothing would report no_such_file_or_directory instead.
    writeFile(folder / "secret", "do not read");
    for (const std::string_view name :
         {"../secret", "/etc/passwd", "ab/../../secret", "", "ab//cd.png", "./ab", "ab/.", "ab/cd.png/"}) {
        EXPECT_FALSE(store.path(name)) << name;
        EXPECT_FALSE(store.url(name)) << name;
        auto read = store.read(name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().code, std::errc::invalid_argument) << name;
    }
    EXPECT_TRUE(store.path("ab/cd.png"));
    EXPECT_FALSE(store.write(asBytes("x"), "png/../../../x")) << "an extension cannot leave the folder";
}

TEST(AssetStore, CollectsEveryRegularFileThatIsNotKept) {
    TempFolder folder;
    const fs::path root = folder / "Assets";
    const AssetStore store = openStore(root);
    const std::string png = store.write(asBytes("image"), "png").value();            // 5 bytes
    const std::string samePngAsTiff = store.write(asBytes("image"), "tiff").value(); // 5 bytes
    const std::string other = store.write(asBytes("something else"), "bin").value(); // 14 bytes
    writeFile(root / "loose.txt", "abc");                                            // 3 bytes, in the root
    writeFile(root / ".hidden", "abcd");                                             // 4 bytes
    fs::create_directories(root / "empty");

    // Freed are the tiff (5), the other asset (14) and .hidden (4). The file directly in the root
    // is kept under the name of the root folder plus its own, Assets/loose.txt, the same
    // folder-and-file form that asset names have.
    EXPECT_EQ(store.collectGarbage({png, "Assets/loose.txt"}), 5 + 14 + 4);
    EXPECT_TRUE(fs::exists(root / png));
    EXPECT_FALSE(fs::exists(root / samePngAsTiff)) << "kept by digest alone it is not";
    EXPECT_FALSE(fs::exists(root / other));
    EXPECT_TRUE(fs::exists(root / "loose.txt"));
    EXPECT_TRUE(fs::is_directory(root / "empty")) << "folders stay";

    EXPECT_EQ(store.collectGarbage({}), 5 + 3);
    EXPECT_EQ(regularFiles(root), 0u);

    fs::remove_all(root);
    EXPECT_EQ(store.collectGarbage({}), 0);
}

TEST(AssetStore, CollectionCanSpareFilesWrittenSinceItBegan) {
    TempFolder folder;
    const AssetStore store = openStore(folder.path());
    const std::string old = store.write(asBytes("old"), "bin").value();
    fs::last_write_time(folder / old, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    // The second of slack matters because file times may come from a coarser clock that lags
    // behind now(), which could make the fresh file look older than the start. Neither file is in
    // the keep list, so time alone decides.
    const auto start = fs::file_time_type::clock::now() - std::chrono::seconds(1);
    const std::string fresh = store.write(asBytes("fresh"), "bin").value();

    EXPECT_EQ(store.collectGarbage({}, start), 3);
    EXPECT_FALSE(fs::exists(folder / old));
    EXPECT_TRUE(fs::exists(folder / fresh));
}

} // namespace
} // namespace orvel
