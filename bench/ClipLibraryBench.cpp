// The clip library end to end: ingest through the write queue beside bare store inserts, a
// short search over a large history, and what each loaded header costs in memory.
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/Statement.h"
#include "OrvelServices/History/ClipLibrary.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvel;
using bench::ensureApplication;
using Clock = std::chrono::steady_clock;

std::shared_ptr<ClipStore> openStore(const std::filesystem::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        throw std::runtime_error(store.error().description());
    }
    return std::shared_ptr<ClipStore>(std::move(*store));
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Waits, serving the main thread's queued calls, until every submitted write has published.
void drain(ClipLibrary& library) {
    QEventLoop loop;
    library.afterPendingWrites([&] { loop.quit(); });
    loop.exec();
}

// clang-format off
constexpr std::string_view words[] = {
    "the", "and", "for", "with", "this", "that", "from", "your", "have", "will", "about", "please", "thanks",
    "meeting", "tomorrow", "review", "invoice", "order", "customer", "account", "reset", "login", "error",
    "warning", "failed", "success", "request", "response", "server", "client", "connection", "timeout",
    "retry", "config", "settings", "content", "context", "control", "console", "contract", "deployment",
    "release", "version", "update", "install", "package", "module", "berlin", "london", "monday", "friday",
    "project", "budget", "quarter", "report", "slides", "agenda", "minutes", "schedule", "invite", "call",
};
// clang-format on

// What people copy: prose of every length, code, links, addresses, numbers and now and then a key.
std::string variedText(std::mt19937_64& random, std::size_t index) {
    auto sentence = [&](std::size_t bytes) {
        std::string text;
        while (text.size() < bytes) {
            if (!text.empty()) {
                text += ' ';
            }
            text += words[random() % std::size(words)];
        }
        return text;
    };
    switch (index % 10) {
    case 0: return "https://example.com/" + sentence(20).replace(0, 0, "p/") + "/" + std::to_string(index);
    case 1: return "person" + std::to_string(index) + "@example.com";
    case 2:
        return "int f" + std::to_string(index) + "(int x) {\n    return x * " + std::to_string(index) +
               ";\n}\n";
    case 3: return std::to_string(index * 7919);
    case 4: {
        static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::string key = "sk-";
        for (int i = 0; i < 40; ++i) {
            key += alphabet[random() % (sizeof(alphabet) - 1)];
        }
        return key;
    }
    case 5: return sentence(1500 + random() % 1000) + " " + std::to_string(index);
    default: return sentence(40 + random() % 400) + " " + std::to_string(index);
    }
}

std::vector<ClipDraft> variedDrafts(std::size_t count) {
    std::mt19937_64 random(20240305);
    std::vector<ClipDraft> drafts;
    drafts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = variedText(random, i);
        ClipDraft draft;
        draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
        draft.plainText = std::move(text);
        draft.capturedAt = Date{700'000'000.0 + static_cast<double>(i)};
        draft.source.bundleID = "org.example.editor";
        draft.source.appName = "Editor";
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

// 10,000 drafts: the library classifies, scans for secrets, inserts and publishes each; the
// store alone inserts the same drafts already classified. Both on fresh stores, in one run.
void BM_IngestBesideStoreInserts(benchmark::State& state) {
    ensureApplication();
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<ClipDraft> drafts = variedDrafts(count);
    std::vector<ClassifiedClip> classified;
    for (const ClipDraft& draft : drafts) {
        classified.push_back(Classifier::classify(draft));
    }

    double storeSeconds = 0;
    double librarySeconds = 0;
    double mainSeconds = 0; // CPU time of the main thread: submitting and publishing
    std::size_t published = 0;
    for (auto _ : state) {
        {
            bench::ScratchFolder folder;
            auto store = openStore(folder.path());
            const auto start = Clock::now();
            for (std::size_t i = 0; i < count; ++i) {
                if (!store->insert(drafts[i], classified[i])) {
                    state.SkipWithError("store insert failed");
                }
            }
            storeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
        {
            bench::ScratchFolder folder;
            auto store = openStore(folder.path());
            ClipLibrary library(store);
            library.setSensitiveClassifier(ClipLibrary::detectorClassifier({}));
            std::vector<ClipDraft> copies = drafts; // the library takes each draft over
            const auto start = Clock::now();
            const double mainStart = threadSeconds();
            for (ClipDraft& draft : copies) {
                library.ingest(std::move(draft));
            }
            drain(library);
            librarySeconds += std::chrono::duration<double>(Clock::now() - start).count();
            mainSeconds += threadSeconds() - mainStart;
            published = library.headers().size();
        }
    }
    const double runs = static_cast<double>(state.iterations());
    const double storeRate = static_cast<double>(count) * runs / storeSeconds;
    const double libraryRate = static_cast<double>(count) * runs / librarySeconds;
    state.counters["store_per_s"] = storeRate;
    state.counters["library_per_s"] = libraryRate;
    state.counters["library_share"] = libraryRate / storeRate;
    state.counters["published"] = static_cast<double>(published);
    state.counters["main_thread_ms"] = mainSeconds * 1000 / runs;

    // What the library adds before the write, per draft: classification and the secret scan.
    const auto scan = ClipLibrary::detectorClassifier({});
    const auto start = Clock::now();
    for (const ClipDraft& draft : drafts) {
        benchmark::DoNotOptimize(Classifier::classify(draft));
        benchmark::DoNotOptimize(scan(*draft.plainText));
    }
    state.counters["classify_scan_us"] =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(count);
}

// A history of `count` text clips of about 200 bytes, written in one transaction beside the
// store (inserting them one by one would take minutes).
void fillHistory(const std::filesystem::path& folder, std::size_t count) {
    openStore(folder); // creates the schema
    auto db = Database::open(folder / ClipStore::databaseFileName, {});
    if (!db) {
        throw std::runtime_error(db.error().description());
    }
    Database& side = **db;
    std::mt19937_64 random(7);
    (void)side.execute("BEGIN");
    auto clip = side.prepare("INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, "
                             "source_bundle_id, source_app_name, content_hash, byte_size) "
                             "VALUES (?, 'text', ?, ?, ?, ?, 'org.example.editor', 'Editor', ?, ?)");
    auto body = side.prepare("INSERT INTO clip_fts (rowid, body) VALUES (?, ?)");
    if (!clip || !body) {
        throw std::runtime_error("preparing the fill failed");
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const std::size_t length = 180 + random() % 41;
        while (text.size() < length) {
            if (!text.empty()) {
                text += ' ';
            }
            text += words[random() % std::size(words)];
        }
        text += " " + std::to_string(i);
        const std::string title = Classifier::firstLine(text);
        const auto hash = Classifier::sha256(text);
        const double at = 700'000'000.0 - static_cast<double>(random() % (365 * 86'400));
        clip->reset();
        clip->bindAll(Uuid::random().uuidString(), title, text, at, at, ByteView(hash),
                      static_cast<std::int64_t>(text.size()));
        if (!clip->run()) {
            throw std::runtime_error("filling the history failed");
        }
        body->reset();
        body->bindAll(side.lastInsertRowId(), text);
        if (!body->run()) {
            throw std::runtime_error("filling the index failed");
        }
    }
    (void)side.execute("COMMIT");
}

// The store over a history of as many clips as the benchmark's argument says.
std::shared_ptr<ClipStore> filledStore(const std::filesystem::path& folder, const benchmark::State& state) {
    fillHistory(folder, static_cast<std::size_t>(state.range(0)));
    return openStore(folder);
}

void loadInto(ClipLibrary& library) {
    QEventLoop loop;
    library.load([&] { loop.quit(); });
    loop.exec();
}

// A loaded library over a history of as many clips as the benchmark's argument says, in a
// scratch folder. The application must exist first.
struct LoadedHistory {
    bench::ScratchFolder folder;
    std::shared_ptr<ClipStore> store;
    ClipLibrary library;

    explicit LoadedHistory(const benchmark::State& state)
        : store(filledStore(folder.path(), state)), library(store) {
        loadInto(library);
    }
};

// A three-character query over 100,000 clips: the store's full-text candidates and the ranking
// of every header, as a keystroke in the panel runs them.
void BM_SearchThreeCharacters(benchmark::State& state) {
    ensureApplication();
    LoadedHistory history(state);
    ClipLibrary& library = history.library;

    const std::vector<std::string> queries = {"con", "rep", "ber", "tim", "fri", "acc"};
    std::vector<double> times;
    std::size_t results = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        SearchQuery query;
        query.terms = {queries[next++ % queries.size()]};
        const auto start = Clock::now();
        const auto found = library.search(query);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        results = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    std::ranges::sort(times);
    state.counters["median_ms"] = times[times.size() / 2];
    // The full-text part alone, for the record.
    std::vector<double> fullText;
    for (const std::string& term : queries) {
        const std::vector<std::string> terms{term};
        const auto start = Clock::now();
        const auto hits = history.store->fullTextMatches(terms, ClipLibrary::fullTextLimit);
        fullText.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        benchmark::DoNotOptimize(hits);
    }
    std::ranges::sort(fullText);
    state.counters["fulltext_median_ms"] = fullText[fullText.size() / 2];
    state.counters["results"] = static_cast<double>(results);
    state.counters["headers"] = static_cast<double>(library.headers().size());
}

// Heap bytes the loaded list holds per header (glibc's count of allocated bytes, before and
// after the load, with the list kept).
void BM_MemoryPerLoadedHeader(benchmark::State& state) {
    ensureApplication();
    bench::ScratchFolder folder;
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    fillHistory(folder.path(), count);
    auto store = openStore(folder.path());
    double perHeader = 0;
    for (auto _ : state) {
        ClipLibrary library(store);
        ::malloc_trim(0);
        // Allocated bytes, the large blocks glibc maps on their own (the list itself) included.
        auto allocated = [] {
            const auto info = ::mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        const std::size_t before = allocated();
        loadInto(library);
        const std::size_t after = allocated();
        perHeader = static_cast<double>(after - before) / static_cast<double>(library.headers().size());
        state.counters["sizeof_header"] = static_cast<double>(sizeof(ClipHeader));
    }
    state.counters["bytes_per_header"] = perHeader;
}

// The launch's load over 100,000 clips: until the newest page is listed (when capture starts),
// until the whole history is, and the longest turn of the event loop on the way (the gap of a
// 0 ms timer, which runs whenever the loop is free), in wall time and in the main thread's own
// processor time (on a busy machine most of a long wall gap is waiting for a processor).
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_LoadNewestFirst(benchmark::State& state) {
    ensureApplication();
    bench::ScratchFolder folder;
    auto store = filledStore(folder.path(), state);
    std::vector<double> newest;
    std::vector<double> whole;
    double longestTurn = 0;
    double longestTurnWork = 0;
    for (auto _ : state) {
        ClipLibrary library(store);
        QEventLoop loop;
        const auto start = Clock::now();
        auto lastTick = start;
        double lastTickWork = threadMilliseconds();
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double work = threadMilliseconds();
            longestTurn = std::max(longestTurn, std::chrono::duration<double, std::milli>(now - lastTick).count());
            longestTurnWork = std::max(longestTurnWork, work - lastTickWork);
            lastTick = now;
            lastTickWork = work;
        });
        ticker.start(0);
        library.loadNewestFirst(
            [&] { newest.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count()); },
            [&] {
                whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                loop.quit();
            });
        loop.exec();
        ticker.stop();
        state.counters["headers"] = static_cast<double>(library.headers().size());
    }
    std::ranges::sort(newest);
    std::ranges::sort(whole);
    state.counters["newest_page_ms"] = newest[newest.size() / 2];
    state.counters["whole_history_ms"] = whole[whole.size() / 2];
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["longest_turn_cpu_ms"] = longestTurnWork;
}

// One copy at a time into a loaded history of 100,000 clips, each written and published before
// the next: the main thread's own time per copy, most of it putting the new header into the list.
void BM_CaptureIntoLoadedHistory(benchmark::State& state) {
    ensureApplication();
    LoadedHistory history(state);
    ClipLibrary& library = history.library;
    std::vector<double> perCopy;
    int copy = 0;
    for (auto _ : state) {
        const double work = threadMilliseconds();
        library.addText("a copy made while the history is loaded " + std::to_string(copy++), {});
        drain(library);
        perCopy.push_back(threadMilliseconds() - work);
    }
    state.counters["main_thread_first_ms"] = perCopy.front();
    std::ranges::sort(perCopy);
    state.counters["headers"] = static_cast<double>(library.headers().size());
    state.counters["main_thread_median_ms"] = perCopy[perCopy.size() / 2];
    state.counters["main_thread_max_ms"] = perCopy.back();
}

const bool registered = [] {
    benchmark::RegisterBenchmark("ClipLibrary/IngestBesideStoreInserts", BM_IngestBesideStoreInserts)
        ->Arg(10'000)
        ->ArgName("drafts")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClipLibrary/SearchThreeCharacters", BM_SearchThreeCharacters)
        ->Arg(100'000)
        ->ArgName("clips")
        ->Iterations(60)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClipLibrary/LoadNewestFirst", BM_LoadNewestFirst)
        ->Arg(100'000)
        ->ArgName("clips")
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClipLibrary/CaptureIntoLoadedHistory", BM_CaptureIntoLoadedHistory)
        ->Arg(100'000)
        ->ArgName("clips")
        ->Iterations(40)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ClipLibrary/MemoryPerLoadedHeader", BM_MemoryPerLoadedHeader)
        ->Arg(100'000)
        ->ArgName("clips")
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
