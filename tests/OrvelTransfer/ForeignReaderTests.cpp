#include "support/FakeClock.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelTransfer/Importer.h"

#include "ForeignFixtures.h"
#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::inlineItems;
using test::SqliteFile;
using test::SqlValue;
using test::TempFolder;
using test::maccyContent;
using test::maccyDatabase;
using test::maccyHistory;
using test::MaccyRow;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double importTime = 800'000'000;

const test::FakeClock fixedClock{importTime};

// A folder holding one foreign database; the snapshot goes to a folder of its own, so that
// anything new beside the database shows.
struct Place {
    TempFolder temp;
    fs::path app = temp / "app";
    fs::path scratch = temp / "scratch";
    int lookups = 0;
    Place() {
        fs::create_directories(app);
        fs::create_directories(scratch);
    }
    Importer::ReadOptions options() {
        Importer::ReadOptions out;
        out.clock = &fixedClock;
        out.database.temporaryFolder = scratch;
        out.appNames = [this](std::string_view id) -> std::optional<std::string> {
            ++lookups;
            if (id == "com.example.editor")
                return "Editor";
            return std::nullopt;
        };
        return out;
    }
};

std::string message(const std::expected<std::vector<ImportedClip>, TransferError>& result) {
    return result ? std::string("ok") : description(result.error());
}

// One line per clip: capture time, last use, pin, source, and the items' types and texts.
std::string describe(const ImportedClip& clip) {
    std::string out = std::to_string(static_cast<long long>(clip.draft.capturedAt.secondsSinceReferenceDate));
    out += " used=" + (clip.lastUsedAt ? std::to_string(static_cast<long long>(clip.lastUsedAt->secondsSinceReferenceDate))
                                       : std::string("-"));
    if (clip.isPinned)
        out += " pinned";
    if (clip.draft.source.bundleID)
        out += " id=" + *clip.draft.source.bundleID;
    if (clip.draft.source.appName)
        out += " app=" + *clip.draft.source.appName;
    out += " [";
    for (std::size_t i = 0; i < clip.draft.items.size(); ++i) {
        if (i)
            out += " | ";
        std::string reps;
        for (const auto& rep : clip.draft.items[i].representations)
            reps += (reps.empty() ? "" : ", ") + rep.type + "=" + std::string(asText(rep.data));
        out += reps;
    }
    out += "]";
    return out;
}

std::vector<std::string> describe(const std::vector<ImportedClip>& clips) {
    std::vector<std::string> out;
    for (const ImportedClip& clip : clips)
        out.push_back(describe(clip));
    return out;
}

// ---- The first manager: history rows and flat content rows ----

const std::string text = "public.utf8-plain-text";

TEST(MaccyReader, RowsOrderPinsMarkersAndNamesFromAWalDatabase) {
    Place place;
    const fs::path file = place.app / "Storage.sqlite";
    SqliteFile db(file, true); // held open: the rows stay in the "-wal"
    maccyDatabase(db, maccyHistory, maccyContent,
                  {
                      {std::int64_t{1}, 100.0, 500.0, std::string("com.example.editor"), std::string("a"),
                       {{text, bytesOf("one")}, {std::string("public.rtf"), bytesOf("r")}, {text, bytesOf("two")},
                        {std::string("org.p0deje.Maccy.fromMaccy"), bytesOf("x")},
                        {std::string(PasteboardTypes::transient), bytesOf("")},
                        {nullptr, bytesOf("typeless")}}},
                      {std::int64_t{2}, 200.0, 500.0, std::string(""), std::string(""),
                       {{std::string(PasteboardTypes::concealed), bytesOf("")}, {text, bytesOf("hunter2")}}},
                      {std::int64_t{3}, nullptr, nullptr, std::string("com.example.editor"), nullptr,
                       {{text, bytesOf("")}}},
                      {std::int64_t{4}, nullptr, 300.0, std::string("org.example.gone"), nullptr,
                       {{text, bytesOf("four")}, {std::string(PasteboardTypes::kdePasswordManagerHint), bytesOf("no")}}},
                      {std::int64_t{5}, std::nan(""), infinity, std::string("org.example.gone"), nullptr,
                       {{std::string("com.typeit4me.clipping"), bytesOf("")}, {text, bytesOf("five")}}},
                      {nullptr, 1.0, 900.0, nullptr, nullptr, {}},
                      {std::int64_t{6}, 50.0, 400.0, nullptr, nullptr,
                       {{std::string(PasteboardTypes::kdePasswordManagerHint), bytesOf("secret")},
                        {text, bytesOf("six")}}},
                  });
    ASSERT_TRUE(fs::exists(place.app / "Storage.sqlite-wal"));
    const auto before = test::tree(place.app);

    const auto clips = Importer::readMaccy(file, std::nullopt, place.options());
    ASSERT_TRUE(clips) << message(clips);
    EXPECT_EQ(describe(*clips),
              (std::vector<std::string>{
                  // an infinite last copy sorts first in the database but counts as absent
                  "800000000 used=- id=org.example.gone []",
                  "200 used=500 []",
                  "100 used=500 pinned id=com.example.editor app=Editor "
                  "[public.utf8-plain-text=one, public.rtf=r | public.utf8-plain-text=two]",
                  "50 used=400 []",
                  "300 used=300 id=org.example.gone "
                  "[public.utf8-plain-text=four, x-kde-passwordManagerHint=no]",
                  "800000000 used=- id=com.example.editor app=Editor []",
              }));
    EXPECT_EQ(place.lookups, 2) << "one lookup per distinct identifier, misses included";
    EXPECT_EQ((*clips)[2].draft.plainText, "one");
    EXPECT_TRUE((*clips)[1].isEmpty()) << "a concealed entry keeps nothing";
    EXPECT_EQ((*clips)[1].draft.plainText, std::nullopt);
    EXPECT_EQ(test::tree(place.app), before) << "the database and its companions are untouched";
    EXPECT_TRUE(fs::is_empty(place.scratch)) << "the snapshot is gone";

    // The limit counts clips; the row with no key is not one.
    const auto two = Importer::readMaccy(file, 2, place.options());
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
}

TEST(MaccyReader, SchemaVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> history;
        std::string expected; // describe() of the clips, joined by "; "
    };
    const Case cases[] = {
        {"no last-copy column: highest key first, first copy or now",
         {"Z_PK INTEGER", "ZFIRSTCOPIEDAT TIMESTAMP", "ZAPPLICATION VARCHAR", "ZPIN VARCHAR"},
         "800000000 used=- [public.utf8-plain-text=k2]; 10 used=- pinned [public.utf8-plain-text=k1]"},
        {"no pin column",
         {"Z_PK INTEGER", "ZFIRSTCOPIEDAT TIMESTAMP", "ZLASTCOPIEDAT TIMESTAMP", "ZAPPLICATION VARCHAR"},
         "10 used=20 [public.utf8-plain-text=k1]; 800000000 used=- [public.utf8-plain-text=k2]"},
    };
    for (const Case& c : cases) {
        Place place;
        const fs::path file = place.app / "Storage.sqlite";
        {
            SqliteFile db(file);
            std::string history = "CREATE TABLE ZHISTORYITEM (";
            for (std::size_t i = 0; i < c.history.size(); ++i)
                history += (i ? ", " : "") + c.history[i];
            db.exec(history + ")");
            db.exec("CREATE TABLE ZHISTORYITEMCONTENT (ZITEM INTEGER, ZTYPE VARCHAR, ZVALUE BLOB)");
            const bool hasLast = std::ranges::find(c.history, "ZLASTCOPIEDAT TIMESTAMP") != c.history.end();
            const bool hasPin = std::ranges::find(c.history, "ZPIN VARCHAR") != c.history.end();
            db.exec(std::string("INSERT INTO ZHISTORYITEM (Z_PK, ZFIRSTCOPIEDAT") + (hasLast ? ", ZLASTCOPIEDAT" : "") +
                    (hasPin ? ", ZPIN" : "") + ") VALUES (1, 10" + (hasLast ? ", 20" : "") + (hasPin ? ", 'p'" : "") +
                    ")");
            db.exec("INSERT INTO ZHISTORYITEM (Z_PK) VALUES (2)");
            db.exec("INSERT INTO ZHISTORYITEMCONTENT VALUES (1, 'public.utf8-plain-text', CAST('k1' AS BLOB)), "
                    "(2, 'public.utf8-plain-text', CAST('k2' AS BLOB))");
        }
        const auto clips = Importer::readMaccy(file, std::nullopt, place.options());
        ASSERT_TRUE(clips) << c.name << ": " << message(clips);
        std::string joined;
        for (const std::string& line : describe(*clips))
            joined += (joined.empty() ? "" : "; ") + line;
        EXPECT_EQ(joined, c.expected) << c.name;
    }
}

TEST(MaccyReader, FailureMessages) {
    struct Case {
        const char* name;
        std::string schema;
        std::string message;
    };
    const Case cases[] = {
        {"no history table", "CREATE TABLE other (x)",
         "This doesn't look like a Maccy database (no ZHISTORYITEM table)."},
        {"history without Z_PK", "CREATE TABLE ZHISTORYITEM (ZPIN)",
         "This doesn't look like a Maccy database (no ZHISTORYITEM table)."},
        {"content without type and value",
         "CREATE TABLE ZHISTORYITEM (Z_PK); CREATE TABLE ZHISTORYITEMCONTENT (ZITEM, ZOTHER)",
         "Unsupported Maccy database version (ZHISTORYITEMCONTENT lacks ZTYPE, ZVALUE)."},
        {"no content table", "CREATE TABLE ZHISTORYITEM (Z_PK)",
         "Unsupported Maccy database version (ZHISTORYITEMCONTENT lacks ZITEM, ZTYPE, ZVALUE)."},
        {"a history that cannot be read",
         "CREATE VIEW ZHISTORYITEM AS SELECT 1 AS Z_PK, abs(-9223372036854775807 - 1) AS ZAPPLICATION; "
         "CREATE TABLE ZHISTORYITEMCONTENT (ZITEM, ZTYPE, ZVALUE)",
         "Reading the database failed (integer overflow)."},
        {"a content table that does not compile",
         "CREATE TABLE ZHISTORYITEM (Z_PK); CREATE VIEW ZHISTORYITEMCONTENT AS SELECT 1 AS ZITEM, 2 AS ZTYPE, "
         "3 AS ZVALUE FROM gone",
         "Unexpected database layout (no such table: main.gone)."},
    };
    for (const Case& c : cases) {
        Place place;
        const fs::path file = place.app / "Storage.sqlite";
        {
            SqliteFile db(file);
            db.exec(c.schema);
        }
        EXPECT_EQ(message(Importer::readMaccy(file, std::nullopt, place.options())), c.message) << c.name;
        EXPECT_TRUE(fs::is_empty(place.scratch)) << c.name;
    }
    Place place;
    test::writeFile(place.app / "Storage.sqlite", "not a database at all, just some text that is long enough");
    EXPECT_EQ(message(Importer::readMaccy(place.app / "Storage.sqlite", std::nullopt, place.options())),
              "Storage.sqlite isn't a readable SQLite database.");
    EXPECT_EQ(message(Importer::readMaccy(place.app / "None.sqlite", std::nullopt, place.options())),
              "None.sqlite wasn't found.");
}

// ---- The second manager: entries joined to their data, application and list ----

struct PasteSchema {
    bool created = true;
    bool application = true;
    bool data = true;
    bool preview = true;
    bool list = true;
    bool listType = true;
};

void pasteDatabase(SqliteFile& db, const PasteSchema& schema) {
    std::string item = "CREATE TABLE ZITEMENTITY (Z_PK INTEGER PRIMARY KEY, ZTIMESTAMP TIMESTAMP, "
                       "ZSOURCEAPPLICATION INTEGER, ZDATA INTEGER, ZLIST INTEGER";
    if (schema.created)
        item += ", ZCREATEDAT TIMESTAMP";
    if (schema.preview)
        item += ", ZRAWPREVIEW BLOB";
    db.exec(item + ")");
    if (schema.application)
        db.exec("CREATE TABLE ZAPPLICATIONENTITY (Z_PK INTEGER PRIMARY KEY, ZNAME VARCHAR, ZBUNDLEIDENTIFIER VARCHAR)");
    if (schema.data)
        db.exec("CREATE TABLE ZITEMDATAENTITY (Z_PK INTEGER PRIMARY KEY, ZRAWPASTEBOARDITEMS BLOB)");
    if (schema.list)
        db.exec(std::string("CREATE TABLE ZLISTENTITY (Z_PK INTEGER PRIMARY KEY") +
                (schema.listType ? ", ZRAWTYPE INTEGER" : "") + ")");
}

void pasteEntry(SqliteFile& db, const PasteSchema& schema, std::int64_t pk, SqlValue timestamp, SqlValue created,
                SqlValue app, SqlValue data, SqlValue list, SqlValue preview) {
    std::string columns = "Z_PK, ZTIMESTAMP, ZSOURCEAPPLICATION, ZDATA, ZLIST";
    std::string marks = "?, ?, ?, ?, ?";
    std::vector<SqlValue> values = {pk, timestamp, app, data, list};
    if (schema.created) {
        columns += ", ZCREATEDAT";
        marks += ", ?";
        values.push_back(created);
    }
    if (schema.preview) {
        columns += ", ZRAWPREVIEW";
        marks += ", ?";
        values.push_back(preview);
    }
    db.run("INSERT INTO ZITEMENTITY (" + columns + ") VALUES (" + marks + ")", values);
}

Bytes textPreview(const std::string& value) { return bytesOf(R"({"type":"text","text":")" + value + R"("})"); }

TEST(PasteReader, EntriesWithExternalDataPreviewsPinsAndSecrets) {
    Place place;
    const fs::path file = place.app / "db.sqlite";
    const fs::path external = place.app / ".db_SUPPORT" / "_EXTERNAL_DATA";
    fs::create_directories(external);
    const std::string far = Uuid::random().uuidString();
    test::writeFile(external / far,
                    test::itemsJson({{{text}, {{text, "stored far away"}}}})); // plain JSON, not deflated
    // Over the injected cap once inflated.
    const Bytes bomb = test::withMarker(1, test::deflateBomb());
    const PasteSchema schema;
    {
        SqliteFile db(file, true);
        pasteDatabase(db, schema);
        db.exec("INSERT INTO ZAPPLICATIONENTITY VALUES (1, 'Editor', 'com.example.editor'), (2, '', '')");
        db.exec("INSERT INTO ZLISTENTITY VALUES (1, 2), (2, 1)");
        db.run("INSERT INTO ZITEMDATAENTITY VALUES (1, ?), (2, ?), (3, ?), (4, ?), (5, ?)",
               {inlineItems({{{text}, {{text, "hello"}}}}), bytesOf("\x01garbage"), test::withMarker(2, bytesOf(far)),
                inlineItems({{{text, std::string(PasteboardTypes::concealed)}, {{text, "pw"}}}}), bomb});
        pasteEntry(db, schema, 1, 700'000'000.0, 690'000'000.0, std::int64_t{1}, std::int64_t{1}, std::int64_t{1},
                   textPreview("ignored"));
        pasteEntry(db, schema, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        pasteEntry(db, schema, 3, 600'000'000.0, nullptr, std::int64_t{2}, std::int64_t{2}, std::int64_t{2},
                   textPreview("from preview"));
        pasteEntry(db, schema, 4, 650'000'000.0, nullptr, nullptr, std::int64_t{3}, nullptr, nullptr);
        pasteEntry(db, schema, 5, 640'000'000.0, nullptr, nullptr, std::int64_t{4}, nullptr, textPreview("pw"));
        pasteEntry(db, schema, 6, 630'000'000.0, nullptr, nullptr, std::int64_t{5}, nullptr,
                   textPreview("bomb fallback"));
        pasteEntry(db, schema, 7, 620'000'000.0, nullptr, nullptr, nullptr, nullptr,
                   bytesOf(R"({"type":"link","url":"https://a.example/"})"));
    }
    const auto before = test::tree(place.app);
    auto options = place.options();
    options.pasteInflateLimit = test::inflateCap;
    const auto clips = Importer::readPaste(file, std::nullopt, options);
    ASSERT_TRUE(clips) << message(clips);
    EXPECT_EQ(describe(*clips),
              (std::vector<std::string>{
                  "690000000 used=700000000 pinned id=com.example.editor app=Editor [public.utf8-plain-text=hello]",
                  "650000000 used=650000000 [public.utf8-plain-text=stored far away]",
                  "640000000 used=640000000 []",
                  "630000000 used=630000000 [public.utf8-plain-text=bomb fallback]",
                  "620000000 used=620000000 [public.utf8-plain-text=https://a.example/, public.url=https://a.example/]",
                  "600000000 used=600000000 [public.utf8-plain-text=from preview]",
                  "800000000 used=- []",
              }));
    EXPECT_EQ(place.lookups, 0) << "names come from the database";
    EXPECT_EQ((*clips)[0].draft.plainText, "hello");
    EXPECT_EQ(test::tree(place.app), before);
    EXPECT_TRUE(fs::is_empty(place.scratch));

    const auto three = Importer::readPaste(file, 3, options);
    ASSERT_TRUE(three);
    const auto all = describe(*clips);
    EXPECT_EQ(describe(*three), std::vector<std::string>(all.begin(), all.begin() + 3));
}

// Mended: a listing stored as plain JSON with an indent was taken for compressed data, since
// its first bytes ("[", newline, space) form a whole DEFLATE stream, and then refused. A row
// marked concealed was imported by its preview (the password reached the history) and the other
// rows fell back to their previews.
TEST(PasteReader, PlainListingsCompactOrIndentedAreRead) {
    const std::string concealed(PasteboardTypes::concealed);
    for (const int indent : {-1, 1, 2, 4}) {
        SCOPED_TRACE(indent);
        Place place;
        const fs::path file = place.app / "db.sqlite";
        const PasteSchema schema;
        {
            SqliteFile db(file);
            pasteDatabase(db, schema);
            const auto plain = [&](const std::vector<test::ItemSpec>& items) {
                return test::withMarker(1, bytesOf(test::itemsJson(items, indent)));
            };
            db.run("INSERT INTO ZITEMDATAENTITY VALUES (1, ?), (2, ?)",
                   {plain({{{text}, {{text, "from the listing"}}}, {{"public.html"}, {{"public.html", "<b>two</b>"}}}}),
                    plain({{{text, concealed}, {{text, "hunter2"}}}})});
            pasteEntry(db, schema, 1, 700'000'000.0, nullptr, nullptr, std::int64_t{1}, nullptr,
                       textPreview("from the preview"));
            pasteEntry(db, schema, 2, 690'000'000.0, nullptr, nullptr, std::int64_t{2}, nullptr, textPreview("hunter2"));
        }
        const auto clips = Importer::readPaste(file, std::nullopt, place.options());
        ASSERT_TRUE(clips) << message(clips);
        EXPECT_EQ(describe(*clips), (std::vector<std::string>{
                                        "700000000 used=700000000 [public.utf8-plain-text=from the listing | "
                                        "public.html=<b>two</b>]",
                                        "690000000 used=690000000 []",
                                    }));
    }
}

TEST(PasteReader, SchemaVariants) {
    struct Case {
        const char* name;
        PasteSchema schema;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no creation column: last copy first, undated last", {.created = false},
         {"700000000 used=700000000 pinned id=com.example.editor app=Editor [public.utf8-plain-text=a]",
          "600000000 used=600000000 [public.utf8-plain-text=c]", "800000000 used=- [public.utf8-plain-text=b]"}},
        {"no application table", {.created = false, .application = false},
         {"700000000 used=700000000 pinned [public.utf8-plain-text=a]",
          "600000000 used=600000000 [public.utf8-plain-text=c]", "800000000 used=- [public.utf8-plain-text=b]"}},
        {"list without type", {.created = false, .listType = false},
         {"700000000 used=700000000 id=com.example.editor app=Editor [public.utf8-plain-text=a]",
          "600000000 used=600000000 [public.utf8-plain-text=c]", "800000000 used=- [public.utf8-plain-text=b]"}},
        {"no data table: previews only", {.created = false, .data = false},
         {"700000000 used=700000000 pinned id=com.example.editor app=Editor [public.utf8-plain-text=preview a]",
          "600000000 used=600000000 [public.utf8-plain-text=preview c]",
          "800000000 used=- [public.utf8-plain-text=preview b]"}},
    };
    for (const Case& c : cases) {
        Place place;
        const fs::path file = place.app / "db.sqlite";
        {
            SqliteFile db(file);
            pasteDatabase(db, c.schema);
            if (c.schema.application)
                db.exec("INSERT INTO ZAPPLICATIONENTITY VALUES (1, 'Editor', 'com.example.editor')");
            if (c.schema.list)
                db.exec(c.schema.listType ? "INSERT INTO ZLISTENTITY VALUES (1, 2), (2, 1)"
                                          : "INSERT INTO ZLISTENTITY VALUES (1), (2)");
            if (c.schema.data)
                db.run("INSERT INTO ZITEMDATAENTITY VALUES (1, ?), (2, ?), (3, ?)",
                       {inlineItems({{{text}, {{text, "a"}}}}), inlineItems({{{text}, {{text, "b"}}}}),
                        inlineItems({{{text}, {{text, "c"}}}})});
            pasteEntry(db, c.schema, 1, 700'000'000.0, nullptr, std::int64_t{1}, std::int64_t{1}, std::int64_t{1},
                       textPreview("preview a"));
            pasteEntry(db, c.schema, 2, nullptr, nullptr, nullptr, std::int64_t{2}, std::int64_t{2},
                       textPreview("preview b"));
            pasteEntry(db, c.schema, 3, 600'000'000.0, nullptr, nullptr, std::int64_t{3}, std::int64_t{2},
                       textPreview("preview c"));
        }
        const auto clips = Importer::readPaste(file, std::nullopt, place.options());
        ASSERT_TRUE(clips) << c.name << ": " << message(clips);
        EXPECT_EQ(describe(*clips), c.expected) << c.name;
    }
}

TEST(PasteReader, FailureMessages) {
    struct Case {
        const char* name;
        std::string schema;
        std::string message;
    };
    const Case cases[] = {
        {"no entry table", "CREATE TABLE other (x)", "This doesn't look like a Paste database (no ZITEMENTITY table)."},
        {"neither items nor preview",
         "CREATE TABLE ZITEMENTITY (Z_PK INTEGER PRIMARY KEY, ZTIMESTAMP, ZDATA)",
         "Unsupported Paste database version (no ZITEMDATAENTITY.ZRAWPASTEBOARDITEMS or ZITEMENTITY.ZRAWPREVIEW)."},
        {"entries that cannot be read",
         "CREATE VIEW ZITEMENTITY AS SELECT 1 AS Z_PK, abs(-9223372036854775807 - 1) AS ZRAWPREVIEW",
         "Reading the database failed (integer overflow)."},
        {"an application table that does not compile",
         "CREATE TABLE ZITEMENTITY (Z_PK INTEGER PRIMARY KEY, ZRAWPREVIEW, ZSOURCEAPPLICATION); "
         "CREATE VIEW ZAPPLICATIONENTITY AS SELECT 1 AS Z_PK FROM gone",
         "Unexpected database layout (no such table: main.gone)."},
        {"an entry that cannot be read after a thousand that can",
         "CREATE TABLE ZITEMENTITY (Z_PK INTEGER PRIMARY KEY, ZTIMESTAMP, ZSOURCEAPPLICATION, ZRAWPREVIEW); "
         // In the query's order, so rows are read one step at a time and not sorted first.
         "CREATE INDEX newest ON ZITEMENTITY (COALESCE(ZTIMESTAMP, 0) DESC, Z_PK DESC); "
         "CREATE TABLE apps (Z_PK INTEGER PRIMARY KEY, ZNAME); INSERT INTO apps VALUES (1, 'Editor'), (2, 'Bad'); "
         "CREATE VIEW ZAPPLICATIONENTITY AS SELECT Z_PK, "
         "CASE Z_PK WHEN 2 THEN abs(-9223372036854775807 - 1) ELSE ZNAME END AS ZNAME FROM apps; "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO ZITEMENTITY SELECT i, 700000000 + i, 1 + (i = 1000), '{\"type\":\"text\",\"text\":\"p\"}' FROM n",
         "Reading the database failed (integer overflow)."},
    };
    for (const Case& c : cases) {
        Place place;
        const fs::path file = place.app / "db.sqlite";
        {
            SqliteFile db(file);
            db.exec(c.schema);
        }
        EXPECT_EQ(message(Importer::readPaste(file, std::nullopt, place.options())), c.message) << c.name;
        EXPECT_TRUE(fs::is_empty(place.scratch)) << c.name;
    }
}

// Far more entries than are decoded together, of every kind in turn, so that each kind meets
// every place in a batch: each clip must carry its own row's values, in the statement's order.
TEST(PasteReader, ManyEntriesKeepTheirValuesAndOrder) {
    constexpr int entries = 1200;
    Place place;
    const fs::path file = place.app / "db.sqlite";
    const fs::path external = place.app / ".db_SUPPORT" / "_EXTERNAL_DATA";
    fs::create_directories(external);
    const PasteSchema schema;
    // The expected line of entry i, newest first; entries with an application also get a
    // second line where the application table lists its key twice.
    std::vector<std::pair<std::string, bool>> lines;
    {
        SqliteFile db(file);
        pasteDatabase(db, schema);
        db.exec("BEGIN");
        db.exec("INSERT INTO ZLISTENTITY VALUES (1, 2)");
        db.exec("INSERT INTO ZAPPLICATIONENTITY VALUES (1, 'Editor', 'com.example.editor')");
        for (int i = entries; i >= 1; --i) {
            const std::string n = std::to_string(i);
            const bool app = i % 2 == 1;
            const bool pinned = i % 11 == 0;
            SqlValue data = nullptr;
            std::string content;
            switch (i % 5) {
            case 0:
                data = inlineItems({{{text}, {{text, "row " + n}}}});
                content = text + "=row " + n;
                break;
            case 1:
                content = text + "=preview " + n;
                break;
            case 2:
                data = inlineItems({{{text, std::string(PasteboardTypes::concealed)}, {{text, "secret " + n}}}});
                break;
            case 3: {
                const std::string name = Uuid::random().uuidString();
                test::writeFile(external / name, test::itemsJson({{{text}, {{text, "far " + n}}}}));
                data = test::withMarker(2, bytesOf(name));
                content = text + "=far " + n;
                break;
            }
            default:
                data = bytesOf("\x01not deflated");
                content = text + "=preview " + n;
            }
            if (!std::holds_alternative<std::nullptr_t>(data))
                db.run("INSERT INTO ZITEMDATAENTITY VALUES (?, ?)", {std::int64_t{i}, data});
            const double used = 700'000'000.0 + i;
            pasteEntry(db, schema, i, used, used - 100, app ? SqlValue(std::int64_t{1}) : SqlValue(nullptr),
                       std::holds_alternative<std::nullptr_t>(data) ? SqlValue(nullptr) : SqlValue(std::int64_t{i}),
                       pinned ? SqlValue(std::int64_t{1}) : SqlValue(nullptr), textPreview(i % 5 == 2 ? "secret " + n : "preview " + n));
            lines.emplace_back(std::to_string(static_cast<long long>(used - 100)) + " used=" +
                                   std::to_string(static_cast<long long>(used)) + (pinned ? " pinned" : "") +
                                   (app ? " id=com.example.editor app=Editor" : "") + " [" + content + "]",
                               app);
        }
        db.exec("COMMIT");
    }
    const fs::path doubled = place.app / "doubled.sqlite";
    fs::copy_file(file, doubled);
    {
        // A key listed twice joins its entries twice: more rows than the entry table counts.
        SqliteFile db(doubled);
        db.exec("CREATE TABLE apps (Z_PK INTEGER, ZNAME VARCHAR, ZBUNDLEIDENTIFIER VARCHAR)");
        db.exec("INSERT INTO apps VALUES (1, 'Editor', 'com.example.editor'), (1, 'Editor', 'com.example.editor')");
        db.exec("DROP TABLE ZAPPLICATIONENTITY");
        db.exec("ALTER TABLE apps RENAME TO ZAPPLICATIONENTITY");
    }
    fs::create_directories(place.app / ".doubled_SUPPORT");
    fs::copy(external, place.app / ".doubled_SUPPORT" / "_EXTERNAL_DATA", fs::copy_options::recursive);

    std::vector<std::string> all, twice;
    for (const auto& [line, app] : lines) {
        all.push_back(line);
        twice.push_back(line);
        if (app)
            twice.push_back(line);
    }
    struct Case {
        const char* name;
        fs::path database;
        std::optional<int> limit;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"every entry", file, std::nullopt, all},
        {"a limit inside a batch", file, 700, std::vector<std::string>(all.begin(), all.begin() + 700)},
        {"one more than a batch", file, 257, std::vector<std::string>(all.begin(), all.begin() + 257)},
        {"more rows than entries", doubled, std::nullopt, twice},
    };
    for (const Case& c : cases) {
        const auto clips = Importer::readPaste(c.database, c.limit, place.options());
        ASSERT_TRUE(clips) << c.name << ": " << message(clips);
        const auto got = describe(*clips);
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], c.expected[i]) << c.name << " at " << i;
        EXPECT_TRUE(fs::is_empty(place.scratch)) << c.name;
    }
}

TEST(ImporterRead, FolderOfTheFirstManagerReadsItsDatabase) {
    Place place;
    {
        SqliteFile db(place.app / "Storage.sqlite");
        maccyDatabase(db, maccyHistory, maccyContent,
                      {{std::int64_t{1}, 10.0, 20.0, nullptr, nullptr, {{text, bytesOf("in a folder")}}}});
    }
    const auto clips = Importer::read(ImportSource::maccy, place.app, std::nullopt, std::nullopt, place.options());
    ASSERT_TRUE(clips) << message(clips);
    EXPECT_EQ(describe(*clips), (std::vector<std::string>{"10 used=20 [public.utf8-plain-text=in a folder]"}));
}

} // namespace
} // namespace orvel
