// The clip store at the sizes users keep: inserting one clip per transaction next to a bare
// SQLite loop writing the same rows, full-text candidates, the header list and headers read back
// by id over 100,000 clips.
#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/StoreSQL.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// Sets how many rows build() writes and how far apart liveHeadersById picks its ids, so a kept
// history built with another value no longer fits the ids asked for.
constexpr std::size_t historySize = 100'000;
// The exact size of each sample text: makeSamples fills up to or past it and then cuts back to it.
constexpr std::size_t clipBytes = 200;

// Owns one fresh directory for its lifetime. Copying is deleted because two owners would both
// remove the same path.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string, and path_ is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "tavra-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Made-up words from syllables, so the trigram index sees a vocabulary of realistic spread.
std::vector<std::string> makeVocabulary(std::mt19937_64& random) {
    // Every syllable has two to four letters and a word takes two to four of them, so words run
    // from 4 to 16 bytes. termOfLength depends on this range. All letters are ASCII, so byte
    // counts equal character counts.
    static constexpr std::string_view syllables[] = {
        "ka",  "lo", "mer", "tan", "vis", "or",  "pel",  "dru", "se",  "qua",
        "nin", "bo", "tre", "ul",  "fa",  "gen", "hos",  "ir",  "jo",  "wen",
        "xi",  "ya", "zor", "chu", "sta", "ble", "ment", "ion", "ter", "ad",
    };
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string word;
        const int parts = 2 + static_cast<int>(random() % 3);
        for (int p = 0; p < parts; ++p) {
            word += syllables[random() % std::size(syllables)];
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Pairs a draft with its classification, worked out once in makeSamples, so that the timed loops
// don't pay for classifying.
struct Sample {
    ClipDraft draft;
    ClassifiedClip classified;
};

// Distinct text clips of about clipBytes bytes, from a few applications, some with a page.
std::vector<Sample> makeSamples(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    // The vocabulary is made once and shared by later calls. Its seed, 7, has to match the one in
    // History's constructor, or the search terms would come from words the stored texts don't
    // contain.
    static const std::vector<std::string> words = [] {
        std::mt19937_64 vocabularyRandom(7);
        return makeVocabulary(vocabularyRandom);
    }();
    static constexpr std::string_view apps[][2] = {
        {"org.mozilla.firefox", "Firefox"},
        {"org.kde.kate", "Kate"},
        {"org.gnome.Terminal", "Terminal"},
        {"com.slack.Slack", "Slack"},
    };
    std::vector<Sample> samples;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The seed and index open each text, for example "42-0" and "42-1", which keeps texts of
        // one call distinct even after the cut to clipBytes.
        std::string text = std::to_string(seed) + "-" + std::to_string(i);
        while (text.size() < clipBytes) {
            // About one separator in twelve is a newline, so most samples span several lines.
            text += (random() % 12 == 0) ? '\n' : ' ';
            text += words[random() % words.size()];
        }
        // The loop stops at or just past 200 bytes, so the last word may lose its end here. The
        // text is pure ASCII, so the cut can't split a character.
        text.resize(clipBytes);
        ClipDraft draft;
        // One item with one representation, the plain text. BareWriter::write reads exactly this
        // first entry and no other.
        draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
        draft.plainText = text;
        // Each clip is one second later than the one before it, so capture order follows the
        // index.
        draft.capturedAt = Date{700'000'000.0 + static_cast<double>(i)};
        const auto& app = apps[random() % std::size(apps)];
        draft.source.bundleID = std::string(app[0]);
        draft.source.appName = std::string(app[1]);
        if (app[1] == std::string_view("Firefox")) {
            draft.source.url = Url::parse("https://" + words[random() % words.size()] + ".example.com/page");
            draft.source.pageTitle = words[random() % words.size()];
        }
        // Classification has to come before the next line, which moves the draft away.
        ClassifiedClip classified = Classifier::classify(draft);
        samples.push_back({std::move(draft), std::move(classified)});
    }
    return samples;
}

sqlite3* openBare(const fs::path& file) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a file that doesn't exist is an error, so callers run openStore
    // first to create it with its schema. NOMUTEX means the connection must not be used by two
    // threads at once.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error("cannot open the database");
    }
    // synchronous and foreign_keys belong to the connection, not the file, so they are set on each
    // open. With WAL and NORMAL a commit doesn't wait for a sync of the log; syncing is left to
    // checkpoints.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;",
                 nullptr, nullptr, nullptr);
    return db;
}

// Accepts the three codes that mean success: OK from prepare and exec, DONE from a finished step
// and ROW from a step with a result. The message is read from the connection, so the check has to
// follow the failed call directly.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// The rows of a clip as insert() writes them, written with plain sqlite3 calls. Values that need
// no database (UUID, metadata JSON) are made beforehand, so only SQL is measured.
class BareWriter {
public:
    explicit BareWriter(sqlite3* db) : db_(db) {
        prepare(clip_,
                "INSERT INTO clip (uuid, kind, title, preview_text, created_at, last_used_at, "
                "source_bundle_id, source_app_name, source_url, source_title, content_hash, byte_size, meta, "
                "preview_asset) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        prepare(rep_,
                "INSERT INTO clip_rep (clip_id, item_index, ord, uti, inline, asset_path, byte_size) VALUES "
                "(?, ?, ?, ?, ?, ?, ?)");
        prepare(body_, "INSERT INTO clip_fts(rowid, body) VALUES (?, ?)");
        // IMMEDIATE takes the write lock at BEGIN rather than at the first INSERT.
        prepare(begin_, "BEGIN IMMEDIATE");
        prepare(commit_, "COMMIT");
    }
    ~BareWriter() {
        // Statements have to be finalized before sqlite3_close, which otherwise refuses with
        // SQLITE_BUSY. Users therefore give the writer an inner scope that ends before the close.
        for (sqlite3_stmt* statement : {clip_, rep_, body_, begin_, commit_}) {
            sqlite3_finalize(statement);
        }
    }
    BareWriter(const BareWriter&) = delete;
    BareWriter& operator=(const BareWriter&) = delete;

    struct Row {
        std::string uuid;
        std::string meta;
        // Borrowed: the vector holding the sample must outlive the row and must not reallocate
        // while the row is in use.
        const Sample* sample;
    };
    static Row rowFor(const Sample& sample) {
        return {Uuid::random().uuidString(), StoreSQL::metadataJSON(sample.classified.metadata), &sample};
    }

    // The writes of one clip without a transaction of their own.
    void write(const Row& row, bool pinned = false) {
        const ClipDraft& draft = row.sample->draft;
        const ClassifiedClip& classified = row.sample->classified;
        // Requires a draft with plain text, which makeSamples always sets.
        const std::string& text = *draft.plainText;
        const double at = draft.capturedAt.secondsSinceReferenceDate;
        const std::string_view kind = rawValue(classified.kind);
        auto optionalText = [&](int index, const std::optional<std::string>& value) {
            if (value) {
                sqlite3_bind_text(clip_, index, value->data(), static_cast<int>(value->size()),
                                  SQLITE_STATIC);
            } else {
                // Bindings survive sqlite3_reset, so a missing value has to be bound as null;
                // otherwise a clip without a source title would inherit the one of the clip before
                // it.
                sqlite3_bind_null(clip_, index);
            }
        };
        sqlite3_bind_text(clip_, 1, row.uuid.data(), static_cast<int>(row.uuid.size()), SQLITE_STATIC);
        sqlite3_bind_text(clip_, 2, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
        sqlite3_bind_text(clip_, 3, classified.title.data(), static_cast<int>(classified.title.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(clip_, 4, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_double(clip_, 5, at);
        sqlite3_bind_double(clip_, 6, at);
        optionalText(7, draft.source.bundleID);
        optionalText(8, draft.source.appName);
        optionalText(9, draft.source.url ? std::optional(draft.source.url->absoluteString()) : std::nullopt);
        optionalText(10, draft.source.pageTitle);
        sqlite3_bind_blob(clip_, 11, classified.contentHash.data(),
                          static_cast<int>(classified.contentHash.size()), SQLITE_STATIC);
        sqlite3_bind_int64(clip_, 12, static_cast<sqlite3_int64>(text.size()));
        sqlite3_bind_text(clip_, 13, row.meta.data(), static_cast<int>(row.meta.size()), SQLITE_STATIC);
        sqlite3_bind_null(clip_, 14);
        step(clip_);
        // Read before the next INSERT, which would change it. The id links the three rows of a
        // clip: clip_id in clip_rep and the rowid in clip_fts.
        const sqlite3_int64 id = sqlite3_last_insert_rowid(db_);
        if (pinned) {
            // The row's own id serves as its pinned order, which gives each pinned clip a
            // different position without a counter.
            const std::string sql = "UPDATE clip SET pinned = 1, pinned_order = " + std::to_string(id) +
                                    " WHERE id = " + std::to_string(id);
            check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), db_);
        }

        // Only the first representation of the first item is written, hence the zeros for
        // item_index and ord below. The bytes go inline and asset_path stays null.
        const auto& representation = draft.items[0].representations[0];
        sqlite3_bind_int64(rep_, 1, id);
        sqlite3_bind_int(rep_, 2, 0);
        sqlite3_bind_int(rep_, 3, 0);
        sqlite3_bind_text(rep_, 4, representation.type.data(), static_cast<int>(representation.type.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(rep_, 5, representation.data.data(), static_cast<int>(representation.data.size()),
                          SQLITE_STATIC);
        sqlite3_bind_null(rep_, 6);
        sqlite3_bind_int64(rep_, 7, static_cast<sqlite3_int64>(representation.data.size()));
        step(rep_);

        sqlite3_bind_int64(body_, 1, id);
        // The index receives the classifier's search body, which is a separate field from the
        // plain text bound as preview_text above.
        sqlite3_bind_text(body_, 2, classified.searchBody.data(),
                          static_cast<int>(classified.searchBody.size()), SQLITE_STATIC);
        step(body_);
    }

    void begin() { step(begin_); }
    void commit() { step(commit_); }

private:
    void prepare(sqlite3_stmt*& statement, const char* sql) {
        check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), db_);
    }
    void step(sqlite3_stmt* statement) {
        check(sqlite3_step(statement), db_);
        // A statement has to be reset before it can be bound and run again. For the inserts this
        // also ends their hold on the database before COMMIT.
        sqlite3_reset(statement);
    }

    sqlite3* db_;
    sqlite3_stmt* clip_ = nullptr;
    sqlite3_stmt* rep_ = nullptr;
    sqlite3_stmt* body_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

// Serves both as the number of samples and as the fixed iteration count, so samples[next++] and
// rows[next++] end exactly at the last element. Changing only one of the two uses would read past
// the end or leave samples unused.
constexpr std::int64_t insertsPerRun = 3000;

// Turns the store's error result into an exception, so setup code can go on without checking.
std::unique_ptr<ClipStore> openStore(const fs::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        throw std::runtime_error(store.error().description());
    }
    return std::move(*store);
}

// One clip per transaction through the store: deduplication lookup, rows, full text, header.
void insertThroughClipStore(benchmark::State& state) {
    // The registrations ask for no extra threads, so the index is 0 and the seed 1000.
    // insertBareSQLite uses the same expression, so both write the same clips.
    const auto samples = makeSamples(insertsPerRun, 1000 + static_cast<std::uint64_t>(state.thread_index()));
    TempFolder folder;
    auto store = openStore(folder.path());
    std::size_t next = 0;
    for (auto _ : state) {
        const Sample& sample = samples[next++];
        auto result = store->insert(sample.draft, sample.classified);
        if (!result) {
            state.SkipWithError(result.error().description().c_str());
            // SkipWithError only marks the run as failed; the loop has to be left by hand.
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same rows into the same schema with bare sqlite3 calls, one transaction each.
void insertBareSQLite(benchmark::State& state) {
    const auto samples = makeSamples(insertsPerRun, 1000 + static_cast<std::uint64_t>(state.thread_index()));
    // UUIDs and metadata JSON are made here, ahead of the loop, because the benchmark's clock
    // starts with the first iteration.
    std::vector<BareWriter::Row> rows;
    for (const Sample& sample : samples) {
        rows.push_back(BareWriter::rowFor(sample));
    }
    TempFolder folder;
    // The returned store is a temporary, closed again at the end of this statement; only the file
    // and its schema stay behind.
    openStore(folder.path()); // the schema
    sqlite3* db = openBare(folder.path() / "orvel.sqlite");
    {
        // The inner block destroys the writer, and with it the prepared statements, before the
        // connection is closed.
        BareWriter writer(db);
        std::size_t next = 0;
        for (auto _ : state) {
            writer.begin();
            writer.write(rows[next++]);
            writer.commit();
        }
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

// Real time is used because a commit can wait for the disk, which CPU time wouldn't show. Each
// repetition calls the function anew and so starts on an empty store.
BENCHMARK(insertThroughClipStore)
    ->Iterations(insertsPerRun)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(insertBareSQLite)
    ->Iterations(insertsPerRun)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// A store of historySize clips, built once per run with the rows insert() writes; a few pinned,
// a few in the trash.
class History {
public:
    static const History& shared() {
        // Built by the first benchmark that asks for it and kept until the program exits, so a run
        // with only the insert benchmarks never pays for it.
        static const History history;
        return history;
    }
    // The temporary folder exists in either case and is removed at exit; a kept folder is never
    // removed.
    const fs::path& path() const { return kept_.empty() ? folder_.path() : kept_; }
    const std::vector<std::string>& words() const { return words_; }

private:
    History() {
        std::mt19937_64 vocabularyRandom(7);
        // Has to come before the early return below, since the search terms need the words even
        // when the history itself is reused.
        words_ = makeVocabulary(vocabularyRandom);
        // TAVRA_BENCH_HISTORY names a folder that keeps the history between runs (built when empty).
        if (const char* kept = std::getenv("TAVRA_BENCH_HISTORY"); kept && *kept) {
            kept_ = kept;
            // The file's presence alone decides on reuse. After a change to makeSamples, the
            // seeds, historySize or the schema, the folder has to be emptied by hand for the
            // change to show.
            if (fs::exists(kept_ / "orvel.sqlite")) {
                return;
            }
            fs::create_directories(kept_);
        }
        build(path());
    }

    void build(const fs::path& folder) {
        openStore(folder);
        auto samples = makeSamples(historySize, 42);
        sqlite3* db = openBare(folder / "orvel.sqlite");
        {
            BareWriter writer(db);
            // One transaction around all 100,000 clips, so there is a single commit instead of one
            // per clip.
            writer.begin();
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // The temporary row lives until write() returns, which covers its steps. Pinning
                // every 5000th index gives 20 pinned clips; in an empty table, where ids start at
                // 1, these are 1, 5001, 10001 and so on.
                writer.write(BareWriter::rowFor(samples[i]), i % 5000 == 0);
            }
            writer.commit();
        }
        // Marks ids 7, 107, 207 and so on, 1000 of the 100,000, none of them pinned. The
        // checkpoint then moves the log into the main file and empties it, so later reads don't go
        // through a long log.
        check(sqlite3_exec(db,
                           "UPDATE clip SET deleted_at = 1 WHERE id % 100 = 7; "
                           "PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              db);
        sqlite3_close(db);
    }

    TempFolder folder_;
    fs::path kept_;
    std::vector<std::string> words_;
};

// A piece of a word of the history with the given length.
std::string termOfLength(std::size_t length, const std::vector<std::string>& words) {
    // Takes the start of the first long enough word from index 100 on, wrapping around at the end.
    // The length must not exceed the longest word, because a match is the only way out of the
    // loop.
    for (std::size_t i = 100;; ++i) {
        const std::string& word = words[i % words.size()];
        if (word.size() >= length) {
            return word.substr(0, length);
        }
    }
}

void fullTextCandidates(benchmark::State& state) {
    const History& history = History::shared();
    auto store = openStore(history.path());
    const std::vector<std::string> terms{
        termOfLength(static_cast<std::size_t>(state.range(0)), history.words())};
    std::size_t found = 0;
    for (auto _ : state) {
        auto ids = store->fullTextMatches(terms, 5000);
        // A failed query counts as zero, so a matches counter of 0 can mean an error as well as no
        // hits. The two header benchmarks below count in the same way.
        found = ids ? ids->size() : 0;
        benchmark::DoNotOptimize(ids);
    }
    state.counters["matches"] = static_cast<double>(found);
    state.SetLabel("\"" + terms[0] + "\"");
}

// Three characters are the shortest term a trigram index can look up. A term of n characters holds
// n - 2 trigrams: 1, 3 and 8 for these arguments.
BENCHMARK(fullTextCandidates)->Arg(3)->Arg(5)->Arg(10)->Repetitions(5)->Unit(benchmark::kMillisecond);

void openAndReadAllHeaders(benchmark::State& state) {
    const History& history = History::shared();
    std::size_t count = 0;
    for (auto _ : state) {
        // Opened inside the loop on purpose of measurement: each iteration covers opening the
        // store, reading the headers and closing it again.
        auto store = openStore(history.path());
        auto headers = store->allHeaders();
        count = headers ? headers->size() : 0;
        benchmark::DoNotOptimize(headers);
    }
    state.counters["headers"] = static_cast<double>(count);
}

BENCHMARK(openAndReadAllHeaders)->Iterations(5)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The current headers of a few clips, as the library reads them back after an edit or an
// import's batch: spread over the history, so no page is shared.
void liveHeadersById(benchmark::State& state) {
    const History& history = History::shared();
    auto store = openStore(history.path());
    std::vector<std::int64_t> ids;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // Multiplying before dividing keeps the ids evenly spread. An argument of 1000 gives 1,
        // 101 up to 99901. With 256, i = 10 gives 1 + 1000000 / 256 = 3907, a row build() marks as
        // deleted, so the headers counter need not equal the argument.
        ids.push_back(1 + i * static_cast<std::int64_t>(historySize) / state.range(0));
    }
    std::size_t count = 0;
    for (auto _ : state) {
        auto headers = store->liveHeaders(ids);
        count = headers ? headers->size() : 0;
        benchmark::DoNotOptimize(headers);
    }
    state.counters["headers"] = static_cast<double>(count);
}

// The arguments are the number of ids in one call, so the times compare one lookup with larger
// batches.
BENCHMARK(liveHeadersById)->Arg(1)->Arg(256)->Arg(1000)->Repetitions(3)->Unit(benchmark::kMillisecond);

} // namespace
