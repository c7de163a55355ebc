// Export and import of a whole history from a real store: N clips of 1 KiB text, every tenth
// with its own 200 KiB PNG (N = TAVRA_BENCH_EXPORT_CLIPS, 100,000 by default). The archive export
// runs next to a bare libarchive tar.zst of the same package bytes, the archive read next to a
// bare extraction of the same file, and each text format next to the store reads it makes.
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/Exporter.h"
#include "OrvelTransfer/OrvelArchive.h"
#include "OrvelTransfer/StoreExportSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// The benchmarks share one fixture, built on the first call to ExportFixture::shared(): a filled
// store, an archive exported from it, and that archive unpacked as a package. They read these and
// write their own output under other names in the same root, so one benchmark does not change
// another's input. Each fetches the fixture before its loop, which keeps the setup out of the
// measured time. All run a single iteration and report wall clock time, because the main thread's
// CPU time would miss work done on other threads.
constexpr std::size_t textBytes = 1024;
constexpr std::size_t imageBytes = 200 * 1024;
constexpr std::int64_t mib = 1 << 20;

// Read from the environment at each call, so the variable must not change during a run. Text that
// does not begin with a number counts as 0 clips.
std::size_t clipCount() {
    const char* text = std::getenv("TAVRA_BENCH_EXPORT_CLIPS");
    return text ? static_cast<std::size_t>(std::atoll(text)) : 100'000;
}

// TAVRA_BENCH_EXPORT_DIR keeps the fixture in that folder between runs (made there the first
// time, reused and never removed afterwards): setting it up takes minutes.
std::optional<fs::path> keptFolder() {
    const char* text = std::getenv("TAVRA_BENCH_EXPORT_DIR");
    // An empty value counts as unset.
    if (!text || !*text)
        return std::nullopt;
    fs::create_directories(text);
    return fs::path(text);
}

// The kept folder takes precedence; otherwise each process gets a new folder of its own, and
// mkdtemp writes its real name into `pattern`.
fs::path makeTemp() {
    if (auto kept = keptFolder())
        return *kept;
    std::string pattern = (fs::temp_directory_path() / "tavra-bench-export-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Takes the key without its colon. For "VmRSS" and a line "VmRSS:   1234 kB" it skips six
// characters, and atol then passes the blanks and stops before the unit, giving 1234. The result
// is 0 when no line begins with the key.
long statusKb(std::string_view key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key))
            return std::atol(line.c_str() + key.size() + 1);
    return 0;
}

// Writing 5 here makes Linux set the peak resident size, VmHWM, back to the current size. The
// temporary stream is flushed and closed at the end of the statement, so the reset is done when
// the function returns.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// CPU seconds of every thread of the process so far: the archive export works on two.
double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Members are initialised in the order they are declared, so `root` must stay ahead of the two
// paths built from it.
struct ExportFixture {
    fs::path root = makeTemp();
    std::unique_ptr<ClipStore> store;
    fs::path archive = root / "history.tavraarchive";
    fs::path package = root / "package";

    bool kept = keptFolder().has_value();

    ExportFixture() {
        std::size_t madeClips = 0;
        // The marker is written as the very last step of making a fixture, so a run broken off
        // earlier leaves none. A missing file leaves the count at 0.
        std::ifstream(root / "ready") >> madeClips;
        // The count must match too: a folder made with 1,000 clips is rebuilt when 100,000 are
        // asked for.
        const bool made = kept && madeClips == clipCount();
        if (kept && !made) // none yet, one left half made, or one of another size: only its own names go
            for (const auto& name : {"ready", "data", "package", "history.tavraarchive"})
                fs::remove_all(root / name);
        auto opened = ClipStore::open(root / "data");
        if (!opened)
            throw std::runtime_error(opened.error().description());
        store = std::move(*opened);
        if (made) {
            // A fixture kept from an earlier run reads the headers once, as making one does (its
            // archive export), so that the first benchmark does not pay alone for the first reads.
            const StoreExportSource source(*store);
            // The first test is for a failed call, the second for a result that holds no snapshot;
            // in either case the early read is left out.
            if (auto snapshot = source.exportSnapshot(); snapshot && *snapshot)
                benchmark::DoNotOptimize((*snapshot)->exportHeaders());
            return;
        }
        // The fixed seed gives the same texts and pictures each time a fixture of a given size is
        // made, so results from separate fixtures can be compared.
        std::mt19937_64 random(11);
        std::string text(textBytes, 'x');
        Bytes png(imageBytes);
        const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 1, 0, 0, 0, 1, 0, 8, 6, 0, 0, 0};
        for (std::size_t i = 0; i < clipCount(); ++i) {
            for (auto& c : text)
                c = static_cast<char>('a' + random() % 26);
            ClipDraft draft;
            draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
            draft.plainText = text;
            // Clips 0, 10, 20 and so on get a picture: 10,000 of the default 100,000, about 1.9
            // GiB in all.
            if (i % 10 == 0) {
                // imageBytes is 204,800, a multiple of 8, so these steps fill the buffer to its
                // last byte. Fresh random bytes make each picture different and leave zstd next to
                // nothing to compress.
                for (std::size_t at = 0; at + 8 <= png.size(); at += 8) {
                    const auto value = random();
                    std::memcpy(png.data() + at, &value, 8);
                }
                // Must follow the random fill, which would otherwise overwrite it. Only the start
                // is that of a PNG; the rest stays noise.
                std::copy(signature.begin(), signature.end(), png.begin());
                draft.items.push_back({{{std::string(PasteboardTypes::png), png}}});
            }
            // Gives each clip a capture date of its own, rising with its index.
            draft.capturedAt = Date{static_cast<double>(i)};
            if (!store->insert(draft, Classifier::classify(draft)))
                throw std::runtime_error("insert failed");
        }
        const StoreExportSource source(*store);
        if (!Exporter::run(source, archive, {ExportFormat::orvelArchive, {}, false, {}}))
            throw std::runtime_error("export failed");
        // The package is unpacked from the archive just exported, so the bare writer later packs
        // the same files that the export produced.
        fs::create_directory(package);
        if (!OrvelArchive::extractArchive(archive, package))
            throw std::runtime_error("extract failed");
        // Comes last, so that the marker stands only beside a complete store, archive and package.
        if (kept)
            std::ofstream(root / "ready") << clipCount() << "\n";
    }
    ~ExportFixture() {
        // Closes the store before its files are removed; a kept folder is closed the same way but
        // stays on disk.
        store.reset();
        if (kept)
            return;
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static ExportFixture& shared() {
        // Made on the first call and destroyed at process exit, which is when a temporary folder
        // goes away.
        static ExportFixture fixture;
        return fixture;
    }
};

// The package's files as a plain libarchive loop writes them: no store, no JSON, no digests.
void bareWrite(const fs::path& package, const fs::path& out) {
    archive* a = archive_write_new();
    // libarchive needs the format and the filter chosen before the output is opened.
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_zstd(a);
    archive_write_open_filename(a, out.c_str());
    std::vector<char> buffer(mib);
    // The iterator yields a folder before what is in it, so the archive names each folder ahead of
    // its files, an order bareExtract depends on.
    for (const auto& item : fs::recursive_directory_iterator(package)) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, fs::relative(item.path(), package).c_str());
        const bool folder = item.is_directory();
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0700 : 0600);
        // A tar header carries the size and is written ahead of the data, so the size has to be
        // known here.
        archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(item.file_size()));
        archive_write_header(a, entry);
        archive_entry_free(entry);
        if (folder)
            continue;
        const int fd = ::open(item.path().c_str(), O_RDONLY);
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            archive_write_data(a, buffer.data(), static_cast<std::size_t>(got));
        ::close(fd);
    }
    // Closing writes the end of the archive and flushes the compressor, so it is part of the cost
    // measured.
    archive_write_close(a);
    archive_write_free(a);
}

// Makes no missing parent folders: a folder's entry must come before the files inside it. The loop
// ends at the first result other than ARCHIVE_OK, which includes the normal end of the archive.
void bareExtract(const fs::path& archivePath, const fs::path& target) {
    archive* a = archive_read_new();
    archive_read_support_filter_zstd(a);
    archive_read_support_format_tar(a);
    archive_read_open_filename(a, archivePath.c_str(), mib);
    std::vector<char> buffer(mib);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        const fs::path path = target / archive_entry_pathname(entry);
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            ::mkdir(path.c_str(), 0700);
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (la_ssize_t got; (got = archive_read_data(a, buffer.data(), buffer.size())) > 0;)
            (void)!::write(fd, buffer.data(), static_cast<std::size_t>(got));
        ::close(fd);
    }
    archive_read_free(a);
}

void BM_ExportArchive(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    const StoreExportSource source(*fixture.store);
    // A name apart from the fixture's archive, which the read and extract benchmarks still need.
    const fs::path out = fixture.root / "bench.tavraarchive";
    for (auto _ : state) {
        // The peak is reset before the resident size is read, so their difference is the growth
        // during the export alone: 300,000 kB before and a peak of 402,400 kB give 100 MiB.
        resetPeak();
        const long before = statusKb("VmRSS");
        const double cpuBefore = processSeconds();
        if (!Exporter::run(source, out, {ExportFormat::orvelArchive, {}, false, {}}))
            state.SkipWithError("export failed");
        state.counters["all_threads_cpu_s"] = processSeconds() - cpuBefore;
        state.counters["rss_growth_MiB"] = static_cast<double>(statusKb("VmHWM") - before) / 1024.0;
        state.counters["archive_MiB"] = static_cast<double>(fs::file_size(out)) / mib;
    }
    state.counters["clips"] = static_cast<double>(clipCount());
}
BENCHMARK(BM_ExportArchive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareTarZstOfPackage(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    const fs::path out = fixture.root / "bare.tar.zst";
    for (auto _ : state) {
        // Uses the same counter name as BM_ExportArchive, so the two can also be compared by CPU
        // time, whatever number of threads each uses.
        const double cpuBefore = processSeconds();
        bareWrite(fixture.package, out);
        state.counters["all_threads_cpu_s"] = processSeconds() - cpuBefore;
    }
}
BENCHMARK(BM_BareTarZstOfPackage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ReadArchive(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    for (auto _ : state) {
        auto clips = OrvelArchive::read(fixture.archive);
        // The count is checked so that an archive read only in part is reported as an error rather
        // than as a fast result.
        if (!clips || clips->size() != clipCount())
            state.SkipWithError("read failed");
        // Releasing the clips is left out of the time.
        state.PauseTiming();
        clips = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareExtract(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    for (auto _ : state) {
        const fs::path target = fixture.root / "bare-extract";
        fs::create_directory(target);
        bareExtract(fixture.archive, target);
        // Creating the folder and extracting are timed; removing the files is not, and it leaves
        // the name free for another pass.
        state.PauseTiming();
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareExtract)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Bare extraction, then every extracted file read into its own buffer and kept: the floor of a
// reader that must hand back every representation's bytes in memory.
void BM_BareExtractAndLoad(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    for (auto _ : state) {
        const fs::path target = fixture.root / "bare-load";
        fs::create_directory(target);
        bareExtract(fixture.archive, target);
        // Holds on to each file's bytes until the clock stops, so memory grows as it does for a
        // reader that returns everything.
        std::vector<Bytes> kept;
        for (const auto& item : fs::recursive_directory_iterator(target)) {
            if (!item.is_regular_file())
                continue;
            Bytes bytes(item.file_size());
            const int fd = ::open(item.path().c_str(), O_RDONLY);
            (void)!::read(fd, bytes.data(), bytes.size());
            ::close(fd);
            kept.push_back(std::move(bytes));
        }
        benchmark::DoNotOptimize(kept.data());
        state.PauseTiming();
        kept = {};
        fs::remove_all(target);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareExtractAndLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_TextExport(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    const StoreExportSource source(*fixture.store);
    // Benchmark arguments are integers, so the format is passed as its number and cast back here.
    // The four formats write to the same file in turn.
    const auto format = static_cast<ExportFormat>(state.range(0));
    const fs::path out = fixture.root / "bench.txt";
    for (auto _ : state)
        if (!Exporter::run(source, out, {format, {}, false, {}}))
            state.SkipWithError("export failed");
    state.SetLabel(std::string(rawValue(format)));
}
BENCHMARK(BM_TextExport)
    ->Arg(static_cast<int>(ExportFormat::json))
    ->Arg(static_cast<int>(ExportFormat::csv))
    ->Arg(static_cast<int>(ExportFormat::markdown))
    ->Arg(static_cast<int>(ExportFormat::plainText))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// What a text export reads: the headers, then each clip's text, through the one snapshot an
// export takes (Arg 1), or each read in a transaction of its own (Arg 0: the reads before
// exports kept a snapshot).
void BM_TextExportStoreReads(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    const StoreExportSource direct(*fixture.store);
    for (auto _ : state) {
        // Starts as a successful result holding a null pointer, so with argument 0 the test below
        // finds no snapshot and picks `direct`.
        StoreResult<std::unique_ptr<ExportableClipStore>> snapshot = nullptr;
        if (state.range(0))
            snapshot = direct.exportSnapshot();
        // Only a reference to one of two existing objects; the snapshot lives to the end of the
        // iteration, as the reads below need.
        const ExportableClipStore& source =
            snapshot && *snapshot ? **snapshot : static_cast<const ExportableClipStore&>(direct);
        const auto headers = source.exportHeaders();
        std::size_t bytes = 0;
        for (const auto& header : *headers)
            if (auto text = source.exportText(header.id); text && *text)
                bytes += (*text)->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(state.range(0) ? "snapshot" : "one transaction per read");
}
// The headers alone, as the export's snapshot reads them.
void BM_ExportHeaders(benchmark::State& state) {
    auto& fixture = ExportFixture::shared();
    const StoreExportSource direct(*fixture.store);
    for (auto _ : state) {
        // Taken inside the loop, so the cost of opening the snapshot counts along with the
        // headers, as it does in BM_TextExportStoreReads with argument 1; the difference between
        // the two is the cost of the texts.
        auto snapshot = direct.exportSnapshot();
        const auto headers = (*snapshot)->exportHeaders();
        benchmark::DoNotOptimize(headers->data());
    }
}
BENCHMARK(BM_ExportHeaders)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Benchmarks run in the order they are registered unless told otherwise: the headers alone, then
// the snapshot, then one transaction per read, so the later ones find the store's files already
// read by the earlier.
BENCHMARK(BM_TextExportStoreReads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
