// Ranking the in-memory history on a keystroke, next to a bare memmem scan of the same bytes:
// the scan is the floor any byte-wise search pays, so the ratio shows what scoring costs.
#include "OrvelCore/Search/SearchRanker.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orvel;

// A fixed moment, used both to date the headers and to rank them, so ages do not depend on when
// the benchmark runs.
const Date now{760'000'000};

// Words of the kind a clipboard holds: prose, code, paths, hosts, commands.
// clang-format off
constexpr std::string_view vocabulary[] = {
    "the", "and", "for", "with", "this", "that", "from", "your", "have", "will", "about", "please", "thanks",
    "meeting", "tomorrow", "review", "invoice", "order", "customer", "account", "password", "reset", "login",
    "error", "warning", "failed", "success", "request", "response", "server", "client", "connection",
    "timeout", "retry", "config", "settings", "content", "context", "control", "console", "contract",
    "deployment", "release", "version", "update", "install", "package", "module", "import", "export",
    "function", "return", "const", "let", "var", "class", "struct", "public", "private", "static", "void",
    "string", "number", "boolean", "array", "object", "null", "undefined", "true", "false", "async", "await",
    "promise", "callback", "handler", "event", "listener", "button", "click", "submit", "form", "input",
    "select", "option", "value", "label", "title", "description", "summary", "details", "notes", "draft",
    "https://github.com/org/repo/pull/1234", "https://docs.example.com/guide/start", "www.helpdesk.io/ticket",
    "/home/user/projects/app/src/main.cpp", "/var/log/syslog", "~/downloads/report-final.pdf",
    "git commit -m", "git push origin main", "npm install", "docker compose up", "kubectl get pods",
    "select * from users where id =", "insert into orders values", "2024-03-05", "14:07:09", "#ff8800",
    "rgb(12, 200, 40)", "john.doe@example.com", "+49 30 1234567", "a3f9c2e1", "0x7ffee4b2", "42", "1999",
    "berlin", "london", "paris", "tokyo", "monday", "friday", "january", "december", "project", "budget",
    "quarter", "report", "slides", "agenda", "minutes", "schedule", "calendar", "invite", "zoom", "call",
    "phone", "address", "street", "city", "country", "postal", "code", "shipping", "tracking", "delivery",
};
// clang-format on

std::vector<ClipHeader> makeHeaders(std::size_t count) {
    // The fixed seed repeats the same history on every run. All fields draw from this one
    // generator, so adding, removing or reordering a draw changes every value after it.
    std::mt19937_64 random(20240305);
    std::uniform_int_distribution<std::size_t> word(0, std::size(vocabulary) - 1);
    // Ages in seconds, spread evenly over one year.
    std::uniform_real_distribution<double> age(0, 365 * 86'400.0);
    std::vector<ClipHeader> headers;
    headers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key;
        const std::size_t length = 180 + random() % 41; // 180 to 220 bytes
        // Whole words are added until the target is reached, so a key can end up longer than it.
        // With a target of 180, a key of 179 bytes still gets a space and a word; the 37-byte pull
        // request link makes it 217.
        while (key.size() < length) {
            if (!key.empty())
                key += ' ';
            key += vocabulary[word(random)];
        }
        ClipHeader header;
        header.id = static_cast<std::int64_t>(i + 1);
        header.setSearchKey(key);
        header.lastUsedAt = now.addingSeconds(-age(random));
        header.createdAt = header.lastUsedAt;
        header.copyCount = 1 + static_cast<std::int64_t>(random() % 4);
        header.isPinned = random() % 10 == 0;
        // The index serves as the order, so pinned headers have distinct, rising positions.
        if (header.isPinned)
            header.pinnedOrder = static_cast<double>(i);
        headers.push_back(std::move(header));
    }
    return headers;
}

// Builds the list for a count on first request and keeps it until exit, so the ranking and the
// scan work on the same headers. The returned reference stays valid when other counts are added,
// because a std::map does not move its elements.
const std::vector<ClipHeader>& headers(std::size_t count) {
    static std::map<std::size_t, std::vector<ClipHeader>> made;
    auto& list = made[count];
    if (list.empty())
        list = makeHeaders(count);
    return list;
}

// Length 3 gives "con", which starts many vocabulary words such as "config" and "context"; any
// other length gives the rarer "deployment". A new length in the registration below therefore
// needs its own term here.
std::string termOfLength(std::int64_t length) {
    return length == 3 ? "con" : "deployment";
}

// range(0) is the term length and range(1) the number of headers. List and query are made before
// the loop, so only the ranking is timed.
void BM_Rank(benchmark::State& state) {
    const auto& list = headers(static_cast<std::size_t>(state.range(1)));
    SearchQuery query;
    query.terms = {termOfLength(state.range(0))};
    std::size_t results = 0;
    for (auto _ : state) {
        const auto ranked = SearchRanker::rank(list, query, std::nullopt, now, SearchRanker::resultLimit);
        results = ranked.size();
        benchmark::DoNotOptimize(ranked.data());
    }
    state.counters["results"] = static_cast<double>(results);
    // Counts headers as items, as the scan does, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

void BM_MemmemScan(benchmark::State& state) {
    const auto& list = headers(static_cast<std::size_t>(state.range(1)));
    const std::string term = termOfLength(state.range(0));
    std::size_t hits = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports the hits of one scan however many iterations
        // run.
        hits = 0;
        for (const ClipHeader& header : list) {
            const Bytes& key = header.searchBytes();
            // memmem stops at the first match and the comparison adds 0 or 1, so a key holding the
            // term twice still counts once.
            hits += ::memmem(key.data(), key.size(), term.data(), term.size()) != nullptr;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Each ranking is followed by the scan of the same term over the same headers.
const bool registered = [] {
    // Runs while static objects are initialized, so the benchmarks are registered before main
    // starts. Two counts and two lengths give four pairs; Args must keep the order length, count
    // that range(0) and range(1) expect.
    for (const std::int64_t count : {10'000, 100'000}) {
        for (const std::int64_t length : {3, 10}) {
            benchmark::RegisterBenchmark("SearchRank", BM_Rank)
                ->Args({length, count})
                ->ArgNames({"term", "headers"})
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("MemmemScan", BM_MemmemScan)
                ->Args({length, count})
                ->ArgNames({"term", "headers"})
                ->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

} // namespace
