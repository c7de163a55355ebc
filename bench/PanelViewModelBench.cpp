// The search panel's refresh for one keystroke over a large history, end to end from the change
// of the query or scope to the published rows, beside the library's search alone in the same run.
#include "OrvelCore/Base/Uuid.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/Statement.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvel;
using Stopwatch = std::chrono::steady_clock;

constexpr std::size_t historySize = 100'000;
constexpr std::size_t pinnedClips = 20;

// clang-format off
constexpr std::string_view words[] = {
    "invoice", "meeting", "berlin", "contract", "timeout", "release", "deploy", "budget", "agenda", "review",
    "customer", "account", "server", "client", "request", "report", "friday", "monday", "update", "module",
    "the", "and", "for", "with", "from", "about", "please", "thanks", "config", "console", "context",
};
constexpr std::string_view kinds[] = {"text", "text", "link", "code", "email", "text", "link", "text"};
// clang-format on

// A history of mixed kinds used over the past year, with a few pinned clips, written in one
// transaction beside the store.
class History {
public:
    History() {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tavra-bench";
            static char* argv[] = {name, nullptr};
            static QCoreApplication application(argc, argv);
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-panel-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = pattern;
        fill();
        auto opened = ClipStore::open(folder_);
        if (!opened) {
            throw std::runtime_error(opened.error().description());
        }
        library = std::make_unique<ClipLibrary>(std::shared_ptr<ClipStore>(std::move(*opened)));
        QEventLoop loop;
        library->load([&] { loop.quit(); });
        loop.exec();
        // The library lays the keys out for searching a moment after the list is still.
        const auto deadline = Stopwatch::now() + std::chrono::seconds(30);
        while (!library->searchColumnsReady()) {
            if (Stopwatch::now() > deadline) {
                throw std::runtime_error("the library never laid the keys out for searching");
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        model = std::make_unique<PanelViewModel>(*library);
        model->willOpen();
    }
    ~History() {
        model.reset();
        library.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::unique_ptr<ClipLibrary> library;
    std::unique_ptr<PanelViewModel> model;

private:
    void fill() {
        if (auto created = ClipStore::open(folder_); !created) {
            throw std::runtime_error(created.error().description());
        }
        auto db = Database::open(folder_ / ClipStore::databaseFileName, {});
        if (!db) {
            throw std::runtime_error(db.error().description());
        }
        Database& side = **db;
        std::mt19937_64 random(11);
        const double now = Date::now().secondsSinceReferenceDate;
        (void)side.execute("BEGIN");
        auto clip = side.prepare(
            "INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, pinned, "
            "pinned_order, "
            "source_bundle_id, source_app_name, content_hash, byte_size) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'org.example.editor', 'Editor', randomblob(32), ?)");
        auto body = side.prepare("INSERT INTO clip_fts (rowid, body) VALUES (?, ?)");
        if (!clip || !body) {
            throw std::runtime_error("preparing the fill failed");
        }
        for (std::size_t i = 0; i < historySize; ++i) {
            const std::string_view kind = kinds[i % std::size(kinds)];
            std::string text;
            const std::size_t length = 60 + random() % 160;
            while (text.size() < length) {
                text += text.empty() ? "" : " ";
                text += words[random() % std::size(words)];
            }
            text += " " + std::to_string(i);
            if (kind == "link") {
                text = "https://example.com/" + text.substr(0, 40) + "/" + std::to_string(i);
            } else if (kind == "email") {
                text = "person" + std::to_string(i) + "@example.com";
            }
            const std::string title = text.substr(0, 120);
            const double at = now - static_cast<double>(random() % (365 * 86'400));
            const bool pinned = i < pinnedClips;
            clip->reset();
            clip->bindAll(Uuid::random().uuidString(), std::string(kind), title, text, at, at, pinned ? 1 : 0,
                          pinned ? std::optional<double>(double(i + 1)) : std::nullopt,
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

    std::filesystem::path folder_;
};

History& history() {
    static History shared;
    return shared;
}

double milliseconds(Stopwatch::time_point start) {
    return std::chrono::duration<double, std::milli>(Stopwatch::now() - start).count();
}

double percentile(std::vector<double> times, double p) {
    std::ranges::sort(times);
    return times[std::min(times.size() - 1, static_cast<std::size_t>(p * static_cast<double>(times.size())))];
}

// The model's refreshes, then the library alone for the same queries: its page (what the model
// asks for) and its whole result list (the plain search). The library is timed after the
// refreshes, not between them: freeing a whole-history copy between two refreshes would charge
// the next refresh with the page faults of memory given back.
struct Figures {
    std::vector<double> refresh;
    std::vector<SearchQuery> queries;
    std::vector<double> page;
    std::vector<double> search;
};

constexpr std::size_t plainSearchRuns = 20;

void timeLibrary(Figures& figures) {
    for (std::size_t i = 0; i < figures.queries.size(); ++i) {
        const SearchQuery& query = figures.queries[i];
        auto start = Stopwatch::now();
        benchmark::DoNotOptimize(history().library->search(query, PanelViewModel::unsearchedRowLimit));
        figures.page.push_back(milliseconds(start));
        if (i < plainSearchRuns) {
            start = Stopwatch::now();
            benchmark::DoNotOptimize(history().library->search(query));
            figures.search.push_back(milliseconds(start));
        }
    }
}

void report(benchmark::State& state, Figures& figures) {
    timeLibrary(figures);
    const double refresh50 = percentile(figures.refresh, 0.5);
    const double page50 = percentile(figures.page, 0.5);
    const double search50 = percentile(figures.search, 0.5);
    state.counters["refresh_p50_ms"] = refresh50;
    state.counters["refresh_p95_ms"] = percentile(figures.refresh, 0.95);
    state.counters["library_page_p50_ms"] = page50;
    state.counters["library_page_p95_ms"] = percentile(figures.page, 0.95);
    state.counters["library_search_p50_ms"] = search50;
    // The model's own work (parsing, sections, rows, comparing, selection) beside the library's
    // page it asks for, and beside the plain search.
    state.counters["model_over_page"] = (refresh50 - page50) / page50;
    state.counters["model_over_search"] = (refresh50 - page50) / search50;
    state.counters["rows"] = static_cast<double>(history().model->rows().size());
    state.counters["total"] = static_cast<double>(history().model->totalMatches());
}

// Typing: each step replaces the query by another one of three characters.
void BM_KeystrokeThreeCharacters(benchmark::State& state) {
    PanelViewModel& model = *history().model;
    model.willOpen();
    const std::vector<std::string> queries = {"con", "rep", "ber", "tim", "fri", "acc", "inv", "mee"};
    Figures figures;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        model.setQuery(queries[next++ % queries.size()]);
        figures.refresh.push_back(milliseconds(start));
        figures.queries.push_back(model.searchQuery());
    }
    report(state, figures);
}

// Each step replaces the query by another of the same length, in a scope: the figure asked of a
// keystroke for 1, 3 and 10 characters, in All, in a kind's scope and under a date filter.
struct Typed {
    std::vector<std::string> queries;
    std::optional<PanelFilter> scope;
};

void typeInScope(benchmark::State& state, const Typed& typed) {
    PanelViewModel& model = *history().model;
    model.willOpen();
    if (typed.scope) {
        model.setFilter(*typed.scope);
    }
    Figures figures;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        model.setQuery(typed.queries[next++ % typed.queries.size()]);
        figures.refresh.push_back(milliseconds(start));
        figures.queries.push_back(model.searchQuery());
    }
    report(state, figures);
}

const std::vector<std::string> oneCharacter = {"c", "r", "b", "t", "f", "a", "i", "m"};
const std::vector<std::string> threeCharacters = {"con", "rep", "ber", "tim", "fri", "acc", "inv", "mee"};
const std::vector<std::string> tenCharacters = {"contract b", "release fr", "customer a", "meeting mo",
                                                "invoice 12", "deploy ser", "budget rev", "account re"};

std::vector<std::string> withPrefix(std::string_view prefix, const std::vector<std::string>& queries) {
    std::vector<std::string> prefixed;
    for (const std::string& query : queries) {
        prefixed.push_back(std::string(prefix) + query);
    }
    return prefixed;
}

// Typing words one character at a time, as a user does: each query grows the previous one, and
// the field is cleared between words.
void BM_KeystrokeTyping(benchmark::State& state) {
    const std::vector<std::string> words = {"contract berlin", "release friday", "invoice 4711", "meeting notes"};
    Typed typed;
    for (const std::string& word : words) {
        for (std::size_t length = 1; length <= word.size(); ++length) {
            typed.queries.push_back(word.substr(0, length));
        }
        typed.queries.emplace_back();
    }
    typeInScope(state, typed);
}

// Clearing the field: from a one-character query back to the whole history in day sections.
void BM_KeystrokeNoQuery(benchmark::State& state) {
    PanelViewModel& model = *history().model;
    model.willOpen();
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        model.setQuery("c");
        state.ResumeTiming();
        const auto start = Stopwatch::now();
        model.setQuery("");
        figures.refresh.push_back(milliseconds(start));
        figures.queries.push_back(model.searchQuery());
    }
    report(state, figures);
}

// A kind scope picked in the scope bar, alternating between two kinds.
void BM_KeystrokeKindScope(benchmark::State& state) {
    PanelViewModel& model = *history().model;
    model.willOpen();
    const PanelFilter scopes[] = {PanelFilter::kind(ClipKind::link), PanelFilter::kind(ClipKind::code)};
    Figures figures;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        model.setFilter(scopes[next++ % 2]);
        figures.refresh.push_back(milliseconds(start));
        figures.queries.push_back(model.searchQuery());
    }
    report(state, figures);
}

// The scope bar reads the scopes on every render; their counts come from a cache per revision.
void BM_ScopesRead(benchmark::State& state) {
    PanelViewModel& model = *history().model;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.scopes());
        benchmark::DoNotOptimize(model.count(PanelFilter::kind(ClipKind::link)));
    }
}

const bool registered = [] {
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> keystrokes[] = {
        {"PanelViewModel/KeystrokeThreeCharacters", BM_KeystrokeThreeCharacters},
        {"PanelViewModel/KeystrokeNoQuery", BM_KeystrokeNoQuery},
        {"PanelViewModel/KeystrokeKindScope", BM_KeystrokeKindScope},
    };
    for (const auto& [name, function] : keystrokes) {
        benchmark::RegisterBenchmark(name, function)->Iterations(100)->Unit(benchmark::kMillisecond);
    }
    const PanelFilter links = PanelFilter::kind(ClipKind::link);
    const std::pair<const char*, Typed> typed[] = {
        {"PanelViewModel/Keystroke/1", {oneCharacter, std::nullopt}},
        {"PanelViewModel/Keystroke/3", {threeCharacters, std::nullopt}},
        {"PanelViewModel/Keystroke/10", {tenCharacters, std::nullopt}},
        {"PanelViewModel/Keystroke/1/KindScope", {oneCharacter, links}},
        {"PanelViewModel/Keystroke/3/KindScope", {threeCharacters, links}},
        {"PanelViewModel/Keystroke/10/KindScope", {tenCharacters, links}},
        {"PanelViewModel/Keystroke/1/DateFilter", {withPrefix("after:month ", oneCharacter), std::nullopt}},
        {"PanelViewModel/Keystroke/3/DateFilter", {withPrefix("after:month ", threeCharacters), std::nullopt}},
        {"PanelViewModel/Keystroke/10/DateFilter", {withPrefix("after:month ", tenCharacters), std::nullopt}},
    };
    for (const auto& [name, queries] : typed) {
        benchmark::RegisterBenchmark(name, [queries](benchmark::State& state) { typeInScope(state, queries); })
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("PanelViewModel/KeystrokeTyping", BM_KeystrokeTyping)
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PanelViewModel/ScopesRead", BM_ScopesRead)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
