// Export and import at the sizes the transfer code must carry: a 1 GiB package (100,000 small
// files and incompressible 1 MiB ones) archived and extracted next to bare libarchive loops,
// the streaming envelope next to a bare AES-GCM file loop (and one 600,000-round PBKDF2 alone),
// a 200 MB database snapshot next to a bare copy_file_range, and the memory an archive's read
// takes at peak: a large legitimate history, and archives that claim far more than their size.
// TAVRA_BENCH_TRANSFER_MIB shrinks the package and envelope input for quick runs.
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/ForeignDatabase.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelTransfer/ExportableClipStore.h"
#include "OrvelTransfer/OrvelArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// Together the small files hold 100,000 * 200 = 20,000,000 bytes, about 19 MiB, so they load the
// per-file work far more than the byte throughput.
constexpr std::size_t smallFiles = 100'000;
constexpr std::size_t smallFileBytes = 200;
constexpr std::int64_t mib = 1 << 20;

std::int64_t totalBytes() {
    const char* text = std::getenv("TAVRA_BENCH_TRANSFER_MIB");
    // An unset variable means 1024, which gives 1,073,741,824 bytes. The variable is read again on
    // each call, so it must not change during a run.
    return (text ? std::atoll(text) : 1024) * mib;
}

// Creates a new, uniquely named directory for one fixture. mkdtemp overwrites the six X characters
// in place, which is why the pattern is a writable string and is itself the result.
fs::path makeTemp(std::string_view tag) {
    std::string pattern = (fs::temp_directory_path() / ("tavra-bench-" + std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void writeBytes(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Resident memory in kB from /proc/self/status ("VmRSS" or "VmHWM").
long statusKb(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // The number starts after the key and one more character. The key may be given with or without
    // its colon: "VmRSS" skips the colon and "VmRSS:" skips the tab after it, and atol passes over
    // the remaining blanks. A key that is not found gives 0.
    while (std::getline(in, line))
        if (line.starts_with(key))
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

// Resets the peak so VmHWM afterwards shows this operation's peak.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Built once per run and removed at exit.
struct PackageFixture {
    // Members are initialised in the order they are declared, so root has to stay first because
    // the other two paths are derived from it.
    fs::path root = makeTemp("package");
    fs::path package = root / "package";
    fs::path archive = root / "package.tavraarchive";

    PackageFixture() {
        fs::create_directories(package / "assets");
        // The fixed seed gives the small files the same content in each run. The large ones come
        // from RAND_bytes and differ between runs.
        std::mt19937_64 random(7);
        std::string small(smallFileBytes, 'x');
        for (std::size_t i = 0; i < smallFiles; ++i) {
            for (auto& c : small)
                c = static_cast<char>('a' + random() % 26);
            writeBytes(package / "assets" / ("s" + std::to_string(i) + ".txt"), small.data(), small.size());
        }
        std::vector<std::uint8_t> large(mib);
        // The large files fill what the small ones leave of the total, rounded down to whole MiB.
        // At the default size that is 1,053,741,824 / 1,048,576, so 1004 files.
        const std::int64_t largeCount = std::max<std::int64_t>(1, (totalBytes() - smallFiles * smallFileBytes) / mib);
        for (std::int64_t i = 0; i < largeCount; ++i) {
            // The buffer is refilled for each file, so the compressor finds no repeats between
            // large files either.
            RAND_bytes(large.data(), static_cast<int>(large.size()));
            writeBytes(package / "assets" / ("l" + std::to_string(i) + ".bin"), large.data(), large.size());
        }
        // Both extraction benchmarks read this archive, so it is built here, outside their timed
        // loops.
        if (!OrvelArchive::archiveDirectory(package, archive))
            throw std::runtime_error("archive failed");
    }
    ~PackageFixture() {
        // The error_code overload reports a failed removal through its argument, so the destructor
        // does not throw for it.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The fixture is built by the first benchmark that asks for it and then shared. A filtered run
    // that uses no package does not spend time creating 100,000 files.
    static PackageFixture& shared() {
        static PackageFixture fixture;
        return fixture;
    }
};

// libarchive has separate release functions for writers and readers, so each kind of handle gets
// its own deleter.
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The same archive written by a plain libarchive loop: no ordering, no checks.
void bareWrite(const fs::path& package, const fs::path& out) {
    std::unique_ptr<archive, ArchiveWriteFree> a(archive_write_new());
    // The format and the filter have to be chosen before the archive is opened, since opening
    // fixes the output pipeline.
    archive_write_set_format_pax_restricted(a.get());
    archive_write_add_filter_zstd(a.get());
    archive_write_open_filename(a.get(), out.c_str());
    std::vector<char> buffer(mib);
    // The iterator yields a folder before its contents. The archive therefore lists each folder
    // ahead of its files, which is the order bareRead needs.
    for (const auto& item : fs::recursive_directory_iterator(package)) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, fs::relative(item.path(), package).c_str());
        const bool folder = item.is_directory();
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0700 : 0600);
        // A tar header carries the size and comes before the data, so the size must be known at
        // this point. libarchive accepts no more data for the entry than is declared here.
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(item.file_size()));
        archive_write_header(a.get(), entry);
        archive_entry_free(entry);
        if (folder)
            continue;
        const int fd = ::open(item.path().c_str(), O_RDONLY);
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(got));
        ::close(fd);
    }
    // Closing finishes the last entry, writes the end-of-archive blocks and flushes the zstd
    // stream, so it belongs to the measured work.
    archive_write_close(a.get());
}

// The same archive read by a plain libarchive loop that writes every entry by its path.
void bareRead(const fs::path& archivePath, const fs::path& target) {
    std::unique_ptr<archive, ArchiveReadFree> a(archive_read_new());
    archive_read_support_filter_zstd(a.get());
    archive_read_support_format_tar(a.get());
    archive_read_open_filename(a.get(), archivePath.c_str(), mib);
    std::vector<char> buffer(mib);
    archive_entry* entry = nullptr;
    // Any result other than ARCHIVE_OK ends the loop, which covers the normal end of the archive
    // as well as warnings and errors.
    while (archive_read_next_header(a.get(), &entry) == ARCHIVE_OK) {
        const fs::path path = target / archive_entry_pathname(entry);
        // mkdir creates one level only, so a parent folder must come earlier in the archive than
        // what it contains, and the target itself must already exist.
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            ::mkdir(path.c_str(), 0700);
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (la_ssize_t got; (got = archive_read_data(a.get(), buffer.data(), buffer.size())) > 0;)
            (void)!::write(fd, buffer.data(), static_cast<std::size_t>(got));
        ::close(fd);
    }
}

void BM_ArchiveDirectory(benchmark::State& state) {
    auto& fixture = PackageFixture::shared();
    // The output sits beside the package folder and not in it, so a later pass over the package
    // does not pick it up.
    const fs::path out = fixture.root / "ours.tavraarchive";
    for (auto _ : state) {
        if (!OrvelArchive::archiveDirectory(fixture.package, out))
            state.SkipWithError("archive failed");
        // Deleting a file of this size takes time of its own. With the timer paused, each round
        // still starts without an old output.
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
}
// One round handles the whole package, so the count is fixed at two instead of being left to the
// library to choose. Real time is reported because waiting for the disk is part of the cost and
// CPU time would hide it.
BENCHMARK(BM_ArchiveDirectory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BareLibarchiveWrite(benchmark::State& state) {
    auto& fixture = PackageFixture::shared();
    const fs::path out = fixture.root / "bare.tar.zst";
    for (auto _ : state) {
        bareWrite(fixture.package, out);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareLibarchiveWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ExtractArchive(benchmark::State& state) {
    auto& fixture = PackageFixture::shared();
    const fs::path target = fixture.root / "extracted";
    for (auto _ : state) {
        state.PauseTiming();
        // On the first round nothing is there yet, and remove_all accepts a missing path. Later
        // rounds clear the previous files here, outside the timing.
        fs::remove_all(target);
        fs::create_directory(target);
        state.ResumeTiming();
        if (!OrvelArchive::extractArchive(fixture.archive, target))
            state.SkipWithError("extract failed");
    }
    fs::remove_all(target);
}
BENCHMARK(BM_ExtractArchive)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BareLibarchiveRead(benchmark::State& state) {
    auto& fixture = PackageFixture::shared();
    const fs::path target = fixture.root / "bare-extracted";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        fs::create_directory(target);
        state.ResumeTiming();
        // This reads the archive that archiveDirectory made, not one from bareWrite, so both
        // extraction benchmarks decode the same bytes.
        bareRead(fixture.archive, target);
    }
    // The last round's files are still on disk after the loop. They are removed now so that they
    // do not take up space during later benchmarks.
    fs::remove_all(target);
}
BENCHMARK(BM_BareLibarchiveRead)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- The envelope ----

struct EnvelopeFixture {
    fs::path root = makeTemp("envelope");
    fs::path plain = root / "plain";
    fs::path sealed = root / "sealed";

    EnvelopeFixture() {
        std::ofstream out(plain, std::ios::binary);
        std::vector<char> chunk(mib);
        // One random chunk is written over and over. That is enough here because the cost of
        // AES-GCM depends on the length of the data and not on its content.
        RAND_bytes(reinterpret_cast<unsigned char*>(chunk.data()), static_cast<int>(chunk.size()));
        for (std::int64_t written = 0; written < totalBytes(); written += mib)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // sealFile opens the file by its path, so buffered data has to reach the file before that
        // call.
        out.close();
        // BM_OpenFile reads this sealed file and must use the same password as given here.
        if (!ArchiveEnvelope::sealFile(plain, sealed, "bench password"))
            throw std::runtime_error("seal failed");
    }
    ~EnvelopeFixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static EnvelopeFixture& shared() {
        static EnvelopeFixture fixture;
        return fixture;
    }
};

// Converts the growth from kB to MiB: a start of 51,200 kB and a peak of 59,392 kB give 8. Each
// call overwrites the counter, so the report shows the last round.
void reportPeak(benchmark::State& state, long rssBefore) {
    state.counters["peakGrowthMiB"] = static_cast<double>(statusKb("VmHWM:") - rssBefore) / 1024.0;
}

void BM_SealFile(benchmark::State& state) {
    auto& fixture = EnvelopeFixture::shared();
    const fs::path out = fixture.root / "sealed-again";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        // The reset brings VmHWM down to the current resident size, so it has to come before the
        // baseline is read and before the work starts. Otherwise a peak left by an earlier
        // benchmark would be charged to this one.
        resetPeak();
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        if (!ArchiveEnvelope::sealFile(fixture.plain, out, "bench password"))
            state.SkipWithError("seal failed");
        state.PauseTiming();
        // VmHWM is read while the timer is paused, so parsing /proc does not count as sealing
        // time.
        reportPeak(state, before);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SealFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OpenFile(benchmark::State& state) {
    auto& fixture = EnvelopeFixture::shared();
    const fs::path out = fixture.root / "opened";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        // As in BM_SealFile, the peak is reset first and the baseline taken after it. Memory that
        // the fixture already holds is then not counted as growth.
        resetPeak();
        const long before = statusKb("VmRSS:");
        state.ResumeTiming();
        if (!ArchiveEnvelope::openFile(fixture.sealed, out, "bench password"))
            state.SkipWithError("open failed");
        state.PauseTiming();
        reportPeak(state, before);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// AES-256-GCM over the same file in 1 MiB chunks, read and written the same way, no KDF.
void BM_BareEvpFileLoop(benchmark::State& state) {
    auto& fixture = EnvelopeFixture::shared();
    const fs::path out = fixture.root / "bare-sealed";
    unsigned char key[32] = {1}, iv[12] = {2}, tag[16];
    std::vector<unsigned char> in(mib), cipher(mib);
    for (auto _ : state) {
        // The timing runs from opening both files to closing them and includes the fsync, so the
        // cost of reaching the disk is counted.
        const int src = ::open(fixture.plain.c_str(), O_RDONLY);
        const int dst = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, iv);
        int n = 0;
        for (ssize_t got; (got = ::read(src, in.data(), in.size())) > 0;) {
            // GCM produces as many bytes as it is given, so n equals got and an output buffer the
            // size of the input buffer is enough.
            EVP_EncryptUpdate(c, cipher.data(), &n, in.data(), static_cast<int>(got));
            (void)!::write(dst, cipher.data(), static_cast<std::size_t>(n));
        }
        // In GCM this call writes no further ciphertext, but it completes the tag, which can only
        // be fetched afterwards.
        EVP_EncryptFinal_ex(c, cipher.data(), &n);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
        (void)!::write(dst, tag, 16);
        ::fsync(dst);
        EVP_CIPHER_CTX_free(c);
        ::close(src);
        ::close(dst);
    }
    // One removal after the loop is enough, because O_TRUNC empties the old output at the start of
    // each round.
    fs::remove(out);
}
BENCHMARK(BM_BareEvpFileLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Measures the key derivation alone. Its cost is fixed by the round count and not by the file
// size, so it shows how much of a seal or open is spent before any data is processed.
void BM_Pbkdf2DefaultRounds(benchmark::State& state) {
    const std::uint8_t salt[16] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(ArchiveEnvelope::deriveKey("bench password", salt, ArchiveEnvelope::defaultIterations));
}
BENCHMARK(BM_Pbkdf2DefaultRounds)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The library's one-call derivation, which the envelope's round-by-round one must keep pace with.
void BM_Pbkdf2LibraryCall(benchmark::State& state) {
    const std::uint8_t salt[16] = {};
    const std::string password = "bench password";
    // The key length, round count, password and salt match BM_Pbkdf2DefaultRounds. The two times
    // can be compared only while that stays so.
    std::uint8_t key[ArchiveEnvelope::keyLength];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                          static_cast<int>(ArchiveEnvelope::defaultIterations), EVP_sha256(), sizeof key, key);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2LibraryCall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- Snapshots ----

struct DatabaseFixture {
    fs::path root = makeTemp("snapshot");
    fs::path database = root / "History.sqlite";

    DatabaseFixture() {
        sqlite3* db = nullptr;
        sqlite3_open(database.c_str(), &db);
        // The BEGIN at the end puts all the inserts into one transaction. Without it SQLite would
        // commit and sync after each row, and setup would take far longer.
        sqlite3_exec(db, "CREATE TABLE item (id INTEGER PRIMARY KEY, data BLOB); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO item (data) VALUES (randomblob(?))", -1, &insert, nullptr);
        // The loop makes 200 * 1024 / 4 = 51,200 rows. With 4000 bytes in each, the blobs add up
        // to 204,800,000 bytes. A blob slightly under 4096 leaves room for the row's header on a
        // 4096-byte page.
        for (int i = 0; i < 200 * 1024 / 4; ++i) { // 200 MB in 4 KiB rows
            sqlite3_bind_int(insert, 1, 4000);
            sqlite3_step(insert);
            // A statement that has run must be reset before it can be bound and stepped again, and
            // this lets one prepared insert serve all rows.
            sqlite3_reset(insert);
        }
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so
        // this has to come first.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~DatabaseFixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static DatabaseFixture& shared() {
        static DatabaseFixture fixture;
        return fixture;
    }
};

void BM_ForeignDatabaseOpen(benchmark::State& state) {
    auto& fixture = DatabaseFixture::shared();
    for (auto _ : state) {
        auto db = ForeignDatabase::open(fixture.database, {fixture.root, ForeignDatabase::defaultTimeLimit});
        if (!db)
            state.SkipWithError("open failed");
        state.PauseTiming();
        db->reset(); // the snapshot's removal is not part of opening
        state.ResumeTiming();
    }
    // This is in decimal megabytes, while the other size counters in these benchmarks use MiB.
    state.counters["MB"] = static_cast<double>(fs::file_size(fixture.database)) / 1e6;
}
BENCHMARK(BM_ForeignDatabaseOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BareCopyFileRange(benchmark::State& state) {
    auto& fixture = DatabaseFixture::shared();
    const fs::path copy = fixture.root / "copy.sqlite";
    for (auto _ : state) {
        const int src = ::open(fixture.database.c_str(), O_RDONLY);
        // O_EXCL makes the open fail if the copy already exists, so the removal at the end of each
        // round is required for the next one.
        const int dst = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Null offsets make the kernel use and advance the positions of both files, so each call
        // continues where the last one stopped. The loop ends at 0, the end of the source, and
        // also at -1 on an error.
        while (::copy_file_range(src, nullptr, dst, nullptr, 1 << 30, 0) > 0) {
        }
        ::close(src);
        ::close(dst);
        state.PauseTiming();
        fs::remove(copy);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareCopyFileRange)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// ---- What a read holds at peak ----

// A history in memory: 100,000 text clips (some with HTML beside the text) and 200 images of
// 1 MiB that zstd cannot shrink.
class BenchHistory final : public ExportableClipStore {
public:
    static constexpr int clips = 100'000;
    explicit BenchHistory(int images) : images(images) {}
    int images;

    // Ids run from 1, so header 0 has id 1. Those up to clips are text and the rest are images.
    // exportItems divides them at the same point, and the two must stay in step.
    StoreResult<std::vector<ClipHeader>> exportHeaders() const override {
        std::vector<ClipHeader> headers(clips + images);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].id = static_cast<std::int64_t>(i + 1);
            headers[i].title = "clip " + std::to_string(i);
            headers[i].createdAt = Date{600'000'000.0 + static_cast<double>(i)};
            headers[i].lastUsedAt = headers[i].createdAt;
        }
        return headers;
    }
    // Content is made when it is asked for and not stored, so the source never holds all its
    // images at once. Id 100,001 is the first image. Among the text clips, those whose id divides
    // by 4 also carry HTML, which makes 25,000.
    StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const override {
        ClipItem item;
        if (id > clips) {
            // Seeding with the id gives the same bytes each time a clip is requested, yet
            // different bytes for each image.
            std::mt19937_64 random(static_cast<std::uint64_t>(id));
            Bytes image(mib);
            for (auto& byte : image)
                byte = static_cast<std::uint8_t>(random());
            item.representations.push_back({std::string(PasteboardTypes::png), std::move(image)});
        } else {
            const std::string text = "Clip number " + std::to_string(id) + ": a line of ordinary copied text.";
            item.representations.push_back({std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())});
            if (id % 4 == 0) {
                const std::string html = "<p><b>" + text + "</b></p>";
                item.representations.push_back({std::string(PasteboardTypes::html), Bytes(html.begin(), html.end())});
            }
        }
        return std::vector<ClipItem>{std::move(item)};
    }
    StoreResult<std::optional<std::string>> exportText(std::int64_t) const override { return std::nullopt; }
};

// Writes the given entries in order, without going through OrvelArchive, so a test archive can
// have content an export would not produce. The spaces argument affects only the entry named
// clips.json.
void writeTar(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& files,
              std::int64_t spaces = 0) {
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_zstd(a);
    archive_write_open_filename(a, file.c_str());
    for (const auto& [path, data] : files) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_filetype(entry, path == "assets" ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0600);
        const bool padded = path == "clips.json" && spaces > 0;
        // The header has to declare the full length, padding included, or libarchive would cut the
        // entry short.
        archive_entry_set_size(entry, path == "assets" ? 0 : static_cast<la_int64_t>(data.size()) + (padded ? spaces : 0));
        archive_write_header(a, entry);
        // The list passed in is {"clips":[]}, 12 bytes long. The first 10 end with the opening
        // bracket, the spaces follow, and the last 2 close the array and the object.
        if (padded) {
            // The list's opening, then the spaces, then its close: valid JSON of no clips.
            archive_write_data(a, data.data(), data.size() - 2);
            const std::string blank(mib, ' ');
            // One blank 1 MiB block is written repeatedly, so the 1.8 GiB of padding is never held
            // in memory. The min trims the last block when the count is not a whole number of MiB.
            for (std::int64_t left = spaces; left > 0; left -= mib)
                archive_write_data(a, blank.data(), static_cast<std::size_t>(std::min<std::int64_t>(left, mib)));
            archive_write_data(a, data.data() + data.size() - 2, 2);
        } else if (path != "assets") {
            archive_write_data(a, data.data(), data.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The three archives, made once per run.
struct ReadFixture {
    fs::path root = makeTemp("read");
    fs::path history = root / "history.tavraarchive";
    fs::path texts = root / "texts.tavraarchive";
    fs::path whitespace = root / "whitespace.tavraarchive";
    fs::path repeated = root / "repeated.tavraarchive";

    ReadFixture() {
        // The two exports differ only in the number of images, so comparing their reads shows what
        // the images add to the peak.
        for (const auto& [file, images] : {std::pair{history, 200}, std::pair{texts, 0}}) {
            const BenchHistory source(images);
            if (!OrvelArchive::write(*source.exportHeaders(), source, file, std::nullopt))
                throw std::runtime_error("export failed");
        }
        const std::string manifest = R"({"appVersion":"dev","assetCount":1,"clipCount":0,)"
                                     R"("exportedAt":"2025-03-04T05:06:07.123Z","format":"orvel-archive","formatVersion":1})";
        // 1.8 GiB of spaces inside the clip list.
        writeTar(whitespace, {{"assets", ""}, {"clips.json", R"({"clips":[]})"}, {"manifest.json", manifest}},
                 std::int64_t{1843} << 20);
        // One incompressible 1 MiB asset named by 2,000 clips.
        std::string image(mib, '\0');
        std::mt19937_64 random(11);
        for (auto& byte : image)
            byte = static_cast<char>(random());
        // The asset's name is the SHA-256 of its bytes. The same string serves as the tar path and
        // as the reference in each clip, so the two always agree.
        const std::string reference = "assets/" + Sha256::hexDigest(asBytes(image)) + ".png";
        std::string clipsJSON = R"({"clips":[)";
        // The image is stored once but named 2,000 times. A reader that kept a separate copy for
        // each clip would need 2,000 MiB for it.
        for (int i = 0; i < 2000; ++i) {
            clipsJSON += std::string(i ? "," : "") + R"({"id":1,"kind":"image","title":"t",)" +
                         R"("createdAt":"2025-03-04T05:06:07Z","lastUsedAt":"2025-03-04T05:06:07Z","copyCount":1,)" +
                         R"("pinned":false,"protected":false,"byteSize":1,"source":{},"metadata":{},)" +
                         R"("items":[{"representations":[{"type":"public.png","size":1,"asset":")" + reference +
                         R"("}]}]})";
        }
        clipsJSON += "]}";
        writeTar(repeated, {{"assets", ""}, {reference, image}, {"clips.json", clipsJSON}, {"manifest.json", manifest}});
    }
    ~ReadFixture() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static ReadFixture& shared() {
        static ReadFixture fixture;
        return fixture;
    }
};

// Peak resident growth while one archive is read: 0 a legitimate history of 100,000 clips and
// 200 MiB of images, 1 an archive of a few kilobytes whose list inflates to 1.8 GiB of spaces,
// 2 one 1 MiB asset named by 2,000 clips, 3 the 100,000 text clips alone. The read's budget is
// ReadBudget::forArchiveSize.
void BM_ReadArchivePeakMemory(benchmark::State& state) {
    auto& fixture = ReadFixture::shared();
    // The benchmark's argument indexes this array, so its order must match the numbering described
    // above and its length the range registered below.
    const fs::path archives[] = {fixture.history, fixture.whitespace, fixture.repeated, fixture.texts};
    const fs::path& archive = archives[state.range(0)];
    long peakGrowth = 0;
    std::size_t clips = 0;
    bool refused = false;
    for (auto _ : state) {
        // The same order as in the envelope benchmarks applies: reset the peak, then take the
        // baseline, and only then start the read.
        state.PauseTiming();
        resetPeak();
        const long before = statusKb("VmRSS");
        state.ResumeTiming();
        {
            // The block ends before the timer is paused, so freeing the result is part of the
            // measured time. VmHWM keeps the highest value reached, so it can still be read after
            // the memory is released.
            auto read = OrvelArchive::read(archive);
            // A refusal is recorded as an outcome and not as a benchmark error. The clip count is
            // then 0, and the refused counter tells this apart from an archive that was read and
            // held no clips.
            refused = !read;
            clips = read ? read->size() : 0;
        }
        state.PauseTiming();
        peakGrowth = std::max(peakGrowth, statusKb("VmHWM") - before);
        state.ResumeTiming();
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(archive));
    state.counters["archive_MiB"] = static_cast<double>(size) / mib;
    state.counters["budget_MiB"] = static_cast<double>(OrvelArchive::ReadBudget::forArchiveSize(size)) / mib;
    // The peak is in kB and needs only one division by 1024, while the archive size and the budget
    // are in bytes and are divided by mib.
    state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowth) / 1024.0;
    state.counters["clips"] = static_cast<double>(clips);
    state.counters["refused"] = refused ? 1 : 0;
}
// DenseRange includes both ends, so it covers all four archives. Each is read once, because a
// second read could reuse memory the allocator still holds and show less growth.
BENCHMARK(BM_ReadArchivePeakMemory)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
