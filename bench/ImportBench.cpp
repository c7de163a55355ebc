// Importing at the sizes users keep: 100,000 archive clips into a real store next to the store's
// bare classify-and-insert loop over the same drafts; both other managers' readers over 100,000-row
// databases next to a bare sqlite3_step loop (plus the copy of the values) on a snapshot of the
// same file; inflating 1 MiB next to zlib's own uncompress.
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/PasteReader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <zlib.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orvel;
namespace fs = std::filesystem;

// Measures bulk importing with Google Benchmark by pairing the importer, the database readers and
// the inflater with plainer code doing the same core work, so the gap between a pair is the added
// cost. The store benchmarks make a new store and clips with timing paused. The reader benchmarks
// share one pair of generated databases and the inflating ones share one compressed text, both
// built on first use and kept until exit. deflateRaw feeds both sides, and clipCount sizes the
// store and reader runs and is the count their checks expect.
constexpr int clipCount = 100'000;

// A folder that lives as long as this object. Declare it before whatever opens files inside it:
// locals are destroyed in reverse order, so those are closed before the folder is removed.
struct Temp {
    fs::path path;
    Temp() {
        std::string pattern = (fs::temp_directory_path() / "tavra-bench-import-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and the string holds
        // the real name afterwards. If it fails, the constructor throws and the destructor does
        // not run, so nothing is deleted.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Temp() {
        // The error_code overload reports a failed removal here instead of throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The number makes each text distinct, so no two clips of a run have the same content. It also
// varies the length: 69 bytes for one digit, 70 for two, 71 for three, which gives Base64Text all
// three of its endings.
std::string clipText(int i) {
    return "Imported note number " + std::to_string(i) + " with a few words of ordinary text to classify.";
}

// Builds the same clips on each call, so the bare insert and the import work on equal input.
std::vector<ImportedClip> archiveClips() {
    std::vector<ImportedClip> clips;
    clips.reserve(clipCount);
    for (int i = 0; i < clipCount; ++i) {
        ImportedClip clip;
        const std::string text = clipText(i);
        clip.draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
        clip.draft.plainText = text;
        // Captures lie 60 apart and each last use 30 after its capture, so the clips keep one
        // order by either date: clip 1 is captured at 600,000,060 and used at 600,000,090, before
        // clip 2's capture at 600,000,120.
        clip.draft.capturedAt = Date{600'000'000.0 + i * 60.0};
        clip.lastUsedAt = Date{600'000'000.0 + i * 60.0 + 30.0}; // used after capture, as archives say
        // Of 100,000 clips this pins 100 and protects 200; each pinned clip is protected too, as a
        // multiple of 1000 is also one of 500.
        clip.isPinned = i % 1000 == 0;
        clip.isProtected = i % 500 == 0;
        clips.push_back(std::move(clip));
    }
    return clips;
}

// Turns a failed open into an exception carrying the store's own description; otherwise moves the
// owning pointer out of the result to the caller.
std::unique_ptr<ClipStore> openStore(const fs::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store)
        throw std::runtime_error(store.error().description());
    return std::move(*store);
}

// The store's own rate: classify and insert each draft, nothing else.
void BM_StoreBareInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the store, so the store is destroyed while its folder still exists.
        Temp temp;
        auto store = openStore(temp.path / "data");
        auto clips = archiveClips();
        state.ResumeTiming();
        for (const ImportedClip& clip : clips)
            if (!store->insert(clip.draft, Classifier::classify(clip.draft)))
                state.SkipWithError("insert failed");
    }
    // A rate counter is divided by the elapsed time, which UseRealTime makes wall time: 100,000
    // clips in 4 s show as 25,000 clips/s.
    state.counters["clips/s"] = benchmark::Counter(static_cast<double>(clipCount) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
// One fixed iteration, as a pass already covers 100,000 inserts; without it the library would
// choose the repeat count itself.
BENCHMARK(BM_StoreBareInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ImportArchiveClips(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Temp temp;
        auto store = openStore(temp.path / "data");
        auto clips = archiveClips();
        state.ResumeTiming();
        // The longest wait between two clips' progress steps: what a progress bar would show as
        // standing still.
        using Clock = std::chrono::steady_clock;
        // The clock's epoch stands for "no step yet". The first callback therefore only records
        // its time, and the stretch from the import's start to that callback is not counted as a
        // wait.
        Clock::time_point last{};
        double longest = 0;
        double longestAt = 0;
        // The clips are handed over by move, so copying 100,000 of them does not enter the timing.
        // This leaves the vector unfit for reuse, which is why each pass builds its own.
        const auto summary = Importer::import(std::move(clips), *store, [&](double fraction) {
            const auto now = Clock::now();
            if (last != Clock::time_point{}) {
                const double waited = std::chrono::duration<double, std::milli>(now - last).count();
                if (waited > longest) {
                    longest = waited;
                    // Turns the fraction back into a clip position, that of the step which ended
                    // the wait: 0.25 gives clip 25,000.
                    longestAt = fraction * clipCount;
                }
            }
            last = now;
        });
        // An import that succeeds but takes in fewer clips also counts as failed, since its rate
        // would be for less work. SkipWithError does not return, so the lines below still run.
        if (!summary || summary->imported != clipCount)
            state.SkipWithError("import failed");
        state.counters["longest step ms"] = longest;
        state.counters["at clip"] = longestAt;
    }
    state.counters["clips/s"] = benchmark::Counter(static_cast<double>(clipCount) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportArchiveClips)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// ---- Foreign databases ----

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Compresses the text to raw DELFATE behind one leading byte of 1. The database rows keep that
// byte; Compressed removes it.
Bytes deflateRaw(const std::string& text) {
    z_stream stream{};
    // Negative window bits ask zlib for a raw stream, without its header and checksum; 15 is the
    // largest window, 32 KiB.
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for this stream's settings, so the single Z_FINISH
    // call below has room to finish and no output loop is needed. The extra byte is for the
    // leading 1.
    Bytes out(deflateBound(&stream, text.size()) + 1);
    out[0] = 1;
    // zlib's field is not const by default, but deflate only reads the input, so the cast changes
    // nothing in the text.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data() + 1;
    stream.avail_out = static_cast<uInt>(out.size() - 1);
    deflate(&stream, Z_FINISH);
    // total_out counts only what deflate wrote, which began at the second byte, hence the 1 added.
    out.resize(stream.total_out + 1);
    deflateEnd(&stream);
    return out;
}

// Both databases side by side, built once.
struct Databases {
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are made from temp.path.
    Temp temp;
    fs::path maccy = temp.path / "Storage.sqlite";
    fs::path paste = temp.path / "db.sqlite";

    Databases() {
        sqlite3* db = nullptr;
        sqlite3_open(maccy.c_str(), &db);
        exec(db, "CREATE TABLE ZHISTORYITEM (Z_PK INTEGER PRIMARY KEY, ZFIRSTCOPIEDAT TIMESTAMP, "
                 "ZLASTCOPIEDAT TIMESTAMP, ZAPPLICATION VARCHAR, ZPIN VARCHAR)");
        exec(db, "CREATE TABLE ZHISTORYITEMCONTENT (Z_PK INTEGER PRIMARY KEY, ZITEM INTEGER, ZTYPE VARCHAR, "
                 "ZVALUE BLOB)");
        // The content rows are looked up by ZITEM once per clip; without the index each of those
        // 100,000 lookups would scan all 200,000 rows.
        exec(db, "CREATE INDEX Z_HISTORYITEMCONTENT_ZITEM ON ZHISTORYITEMCONTENT (ZITEM)");
        // One transaction around all the inserts; otherwise each row would be a commit of its own,
        // and building the file would take far longer.
        exec(db, "BEGIN");
        sqlite3_stmt* history = nullptr;
        sqlite3_stmt* content = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO ZHISTORYITEM VALUES (?, ?, ?, ?, NULL)", -1, &history, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO ZHISTORYITEMCONTENT (ZITEM, ZTYPE, ZVALUE) VALUES (?, ?, ?)", -1, &content,
                           nullptr);
        for (int i = 1; i <= clipCount; ++i) {
            sqlite3_bind_int(history, 1, i);
            sqlite3_bind_double(history, 2, 600'000'000.0 + i);
            sqlite3_bind_double(history, 3, 600'000'000.0 + i + 5);
            // Five names in rotation, so row 7 gets com.example.app2. This lets the lookups
            // counter of BM_ReadMaccy tell one lookup per name (5) from one per row (100,000).
            const std::string app = "com.example.app" + std::to_string(i % 5);
            // TRANSIENT makes SQLite copy the string, which is gone at the end of this iteration.
            // The type names further down are literals, so STATIC is enough for them.
            sqlite3_bind_text(history, 4, app.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(history);
            sqlite3_reset(history);
            const std::string text = clipText(i);
            // The same text is stored under two types, so each clip has two content rows and a
            // reader must gather both into one clip.
            for (const char* type : {"public.utf8-plain-text", "public.html"}) {
                sqlite3_bind_int(content, 1, i);
                sqlite3_bind_text(content, 2, type, -1, SQLITE_STATIC);
                sqlite3_bind_blob(content, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                sqlite3_step(content);
                sqlite3_reset(content);
            }
        }
        // Statements have to be finalized before sqlite3_close, which otherwise returns
        // SQLITE_BUSY and leaves the connection open.
        sqlite3_finalize(history);
        sqlite3_finalize(content);
        exec(db, "COMMIT");
        sqlite3_close(db);

        sqlite3_open(paste.c_str(), &db);
        exec(db, "CREATE TABLE ZITEMENTITY (Z_PK INTEGER PRIMARY KEY, ZCREATEDAT TIMESTAMP, ZTIMESTAMP TIMESTAMP, "
                 "ZSOURCEAPPLICATION INTEGER, ZDATA INTEGER, ZLIST INTEGER, ZRAWPREVIEW BLOB)");
        exec(db, "CREATE TABLE ZAPPLICATIONENTITY (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZBUNDLEIDENTIFIER VARCHAR)");
        exec(db, "CREATE TABLE ZITEMDATAENTITY (Z_PK INTEGER PRIMARY KEY, ZRAWPASTEBOARDITEMS BLOB)");
        exec(db, "CREATE TABLE ZLISTENTITY (Z_PK INTEGER PRIMARY KEY, ZRAWTYPE INTEGER)");
        exec(db, "INSERT INTO ZAPPLICATIONENTITY VALUES (1, 'Editor', 'com.example.editor'), (2, 'Mail', 'com.example.mail')");
        exec(db, "INSERT INTO ZLISTENTITY VALUES (1, 2), (2, 1)");
        exec(db, "BEGIN");
        sqlite3_stmt* item = nullptr;
        sqlite3_stmt* data = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO ZITEMENTITY VALUES (?, ?, ?, ?, ?, ?, NULL)", -1, &item, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO ZITEMDATAENTITY VALUES (?, ?)", -1, &data, nullptr);
        for (int i = 1; i <= clipCount; ++i) {
            const std::string text = clipText(i);
            nlohmann::json items = nlohmann::json::array();
            // Gives [{"types": [...], "dataByType": {type: base64}}]: the JSON library reads a
            // braced list of pairs that start with a string as an object, and other lists as
            // arrays. Base64 lets arbitrary bytes sit in a JSON string.
            items.push_back({{"types", {"public.utf8-plain-text"}},
                             {"dataByType", {{"public.utf8-plain-text", Base64Text(text)}}}});
            const Bytes value = deflateRaw(items.dump());
            sqlite3_bind_int(data, 1, i);
            sqlite3_bind_blob(data, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            sqlite3_step(data);
            sqlite3_reset(data);
            sqlite3_bind_int(item, 1, i);
            sqlite3_bind_double(item, 2, 600'000'000.0 + i);
            sqlite3_bind_double(item, 3, 600'000'000.0 + i + 5);
            // Alternates between the two rows of the application table, and below of the list
            // table: odd i gives 2, even i gives 1. ZDATA is i itself, the key of the data row
            // just written, so each join finds exactly one row.
            sqlite3_bind_int(item, 4, 1 + i % 2);
            sqlite3_bind_int(item, 5, i);
            sqlite3_bind_int(item, 6, 1 + i % 2);
            sqlite3_step(item);
            sqlite3_reset(item);
        }
        sqlite3_finalize(item);
        sqlite3_finalize(data);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }

    static std::string Base64Text(const std::string& text);
};

// Standard Base64 with padding; an empty text gives an empty string.
std::string Databases::Base64Text(const std::string& text) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size, because size - 2 would wrap around for texts shorter than two
    // bytes.
    for (; i + 2 < text.size(); i += 3) {
        // Three bytes become 24 bits and then four 6-bit indexes: "Imp" is 0x496D70, giving 18,
        // 22, 53, 48 and so "SW1w". The casts to unsigned char keep bytes above 127 from
        // sign-extending over their neighbours.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    // One byte left gives two characters and two pads: the 70-byte text of clip 10 ends with "."
    // alone, written "Lg==". Two left give three and one pad: clip 100 ends with "y.", written
    // "eS4=".
    if (i + 1 == text.size()) {
        const unsigned v = static_cast<unsigned char>(text[i]) << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == text.size()) {
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Built by the first caller and destroyed at exit, which also removes the folder.
Databases& databases() {
    static Databases instance;
    return instance;
}

// Answers name lookups with a constant, so no real search for applications enters the timing, and
// counts the calls. The pointer is kept in the callback, so the counter must outlive the options.
Importer::ReadOptions readOptions(int* lookups) {
    Importer::ReadOptions options;
    options.appNames = [lookups](std::string_view) -> std::optional<std::string> {
        ++*lookups;
        return "App";
    };
    return options;
}

void BM_ReadMaccy(benchmark::State& state) {
    // Called ahead of the loop so that building the databases is not part of the first timed pass.
    databases();
    int lookups = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reported at the end is for one read and not the sum
        // of three.
        lookups = 0;
        const auto clips = Importer::readMaccy(databases().maccy, std::nullopt, readOptions(&lookups));
        if (!clips || clips->size() != clipCount)
            state.SkipWithError("read failed");
    }
    state.counters["lookups"] = lookups;
}
BENCHMARK(BM_ReadMaccy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same two queries on a snapshot of the same file, copying each value out; the snapshot's
// copy is timed too (the reader makes one).
void BM_ReadMaccyBareStepLoop(benchmark::State& state) {
    databases();
    for (auto _ : state) {
        Temp snapshot;
        fs::copy_file(databases().maccy, snapshot.path / "Storage.sqlite");
        sqlite3* db = nullptr;
        sqlite3_open_v2((snapshot.path / "Storage.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* rows = nullptr;
        sqlite3_stmt* part = nullptr;
        sqlite3_prepare_v2(db, "SELECT Z_PK, ZFIRSTCOPIEDAT, ZLASTCOPIEDAT, ZAPPLICATION, ZPIN\nFROM ZHISTORYITEM ORDER BY "
                               "ZLASTCOPIEDAT DESC, Z_PK DESC", -1, &rows, nullptr);
        sqlite3_prepare_v2(db, "SELECT ZTYPE, ZVALUE FROM ZHISTORYITEMCONTENT WHERE ZITEM = ? ORDER BY Z_PK", -1, &part,
                           nullptr);
        std::vector<std::vector<std::pair<std::string, Bytes>>> out;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            // A statement has to be reset before it is bound again; binding one that is still
            // stepping fails with SQLITE_MISUSE.
            sqlite3_reset(part);
            sqlite3_bind_int64(part, 1, sqlite3_column_int64(rows, 0));
            auto& kept = out.emplace_back();
            while (sqlite3_step(part) == SQLITE_ROW) {
                // SQLite owns this memory only until the statement's next step or reset, so the
                // bytes are copied at once.
                const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(part, 1));
                kept.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(part, 0)),
                                  Bytes(value, value + sqlite3_column_bytes(part, 1)));
            }
        }
        // Makes the result count as used, so the compiler cannot drop the copying.
        benchmark::DoNotOptimize(out.data());
        sqlite3_finalize(rows);
        sqlite3_finalize(part);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_ReadMaccyBareStepLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReadPaste(benchmark::State& state) {
    databases();
    int lookups = 0;
    for (auto _ : state) {
        const auto clips = Importer::readPaste(databases().paste, std::nullopt, readOptions(&lookups));
        if (!clips || clips->size() != clipCount)
            state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_ReadPaste)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The joined query on a snapshot, copying each value out, without decoding them.
void BM_ReadPasteBareStepLoop(benchmark::State& state) {
    databases();
    for (auto _ : state) {
        Temp snapshot;
        fs::copy_file(databases().paste, snapshot.path / "db.sqlite");
        sqlite3* db = nullptr;
        sqlite3_open_v2((snapshot.path / "db.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* rows = nullptr;
        // LEFT JOIN keeps an item that has no application, data or list row, and joining on
        // primary keys adds at most one match each, so there is one result row per item.
        sqlite3_prepare_v2(db,
                           "SELECT i.Z_PK, i.ZCREATEDAT, i.ZTIMESTAMP, a.ZNAME, a.ZBUNDLEIDENTIFIER,\n       "
                           "d.ZRAWPASTEBOARDITEMS, i.ZRAWPREVIEW, l.ZRAWTYPE\nFROM ZITEMENTITY i LEFT JOIN "
                           "ZAPPLICATIONENTITY a ON a.Z_PK = i.ZSOURCEAPPLICATION LEFT JOIN ZITEMDATAENTITY d ON "
                           "d.Z_PK = i.ZDATA LEFT JOIN ZLISTENTITY l ON l.Z_PK = i.ZLIST\nORDER BY "
                           "COALESCE(i.ZTIMESTAMP, i.ZCREATEDAT, 0) DESC, i.Z_PK DESC",
                           -1, &rows, nullptr);
        std::vector<Bytes> out;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            // Column 5 is ZRAWPASTEBOARDITEMS, counted from 0 in the select list; it is the only
            // value copied here.
            const auto* value = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 5));
            out.emplace_back(value, value + sqlite3_column_bytes(rows, 5));
        }
        benchmark::DoNotOptimize(out.data());
        sqlite3_finalize(rows);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_ReadPasteBareStepLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// ---- Inflating ----

struct Compressed {
    Bytes original;
    Bytes raw;     // raw DEFLATE
    Bytes wrapped; // the same with zlib's header, for uncompress
    Compressed() {
        // A fixed seed, and a generator whose sequence the C++ standard defines, give the same
        // text on each run, so timings stay comparable.
        std::mt19937 random(5);
        // Text-like: words from a small vocabulary, so it compresses as pasteboard JSON does.
        static const char* words[] = {"clip", "board", "history", "text", "\"types\"", "[", "]", "{", "}", "public",
                                      "utf8", "plain", "data", "QUJD", "RUZH", "value", "note", "item", ":", ","};
        std::string text;
        while (text.size() < (1u << 20))
            text += std::string(words[random() % std::size(words)]) + " ";
        // The loop stops after the word that passes the limit; this trims the text to exactly
        // 1,048,576 bytes.
        text.resize(1u << 20);
        original.assign(text.begin(), text.end());
        raw = deflateRaw(text);
        raw.erase(raw.begin()); // no marker here
        // size goes into compress as the buffer's capacity, the worst case, and comes back as the
        // bytes written, to which wrapped is then cut. compress uses zlib's default level, which
        // is the 6 of deflateRaw, so both forms hold equally hard-packed data.
        uLongf size = compressBound(original.size());
        wrapped.resize(size);
        compress(wrapped.data(), &size, original.data(), original.size());
        wrapped.resize(size);
    }
};

// One shared instance, so both benchmarks inflate the same text.
const Compressed& compressed() {
    static const Compressed instance;
    return instance;
}

void BM_Inflate1MiB(benchmark::State& state) {
    for (auto _ : state) {
        auto out = PasteReader::inflate(compressed().raw);
        if (!out || out->size() != compressed().original.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Inflate1MiB)->Unit(benchmark::kMicrosecond);

void BM_ZlibUncompress1MiB(benchmark::State& state) {
    for (auto _ : state) {
        // Allocated anew in each pass, because the result of PasteReader::inflate is new each time
        // too. The exact size is known here, so this loop never has to grow its buffer.
        Bytes out(compressed().original.size());
        // Set again on each pass, as uncompress reads it as the capacity and overwrites it with
        // the length produced.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, compressed().wrapped.data(), compressed().wrapped.size()) != Z_OK)
            state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ZlibUncompress1MiB)->Unit(benchmark::kMicrosecond);

} // namespace
