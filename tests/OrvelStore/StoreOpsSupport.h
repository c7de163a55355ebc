/*
 * Support for tests that run a whole ClipStore: builders of clip drafts, the expected names of
 * asset files, a log of the SQL that connections run, and a gtest fixture. The fixture opens a
 * store in a temp folder and a separate connection to the same database; drafts go in through the
 * store, while the query helpers read the tables through the side connection. A test that wants to
 * see the store's statements creates a StatementLog first and then calls reopen(), because a
 * connection is traced only if it was opened after the log began.
 */
#pragma once

#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/ClipCollection.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelStore/ClipStore.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::test {

// The text goes in twice, as the bytes of the only representation and as plainText, so the two
// agree.
inline ClipDraft textDraft(std::string_view text, double capturedAt = 100, ClipSource source = {}) {
    ClipDraft draft;
    draft.items.push_back({{{std::string(PasteboardTypes::string), Bytes(text.begin(), text.end())}}});
    draft.plainText = std::string(text);
    draft.capturedAt = Date{capturedAt};
    draft.source = std::move(source);
    return draft;
}

// An image draft with one representation of the type and `size` bytes that differ by `seed`.
inline ClipDraft imageDraft(std::string_view type, std::size_t size, std::uint8_t seed = 1) {
    ClipDraft draft;
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low byte: with seed 1 the bytes run 1, 8, 15, and at i = 37 the sum
        // 260 is stored as 4. Two different seeds give different bytes at every index.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
    }
    draft.items.push_back({{{std::string(type), std::move(bytes)}}});
    draft.capturedAt = Date{100};
    return draft;
}

// The name comes from the digest of the content and the extension for the type, so a test can work
// out which file to expect without asking the store.
inline std::string assetName(ByteView bytes, std::string_view type) {
    return AssetStore::name(Sha256::hexDigest(bytes), AssetStore::fileExtension(type));
}

// Every regular file under the folder, as "<parent>/<name>".
inline std::vector<std::string> assetFiles(const std::filesystem::path& root) {
    std::vector<std::string> names;
    // With the error code, a root that doesn't exist gives an empty list instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().parent_path().filename().string() + "/" +
                            entry.path().filename().string());
        }
    }
    // Directory iteration has no set order; sorting makes the lists comparable.
    std::ranges::sort(names);
    return names;
}

// The SQL text of every statement run on any connection opened while it lives (sqlite3's
// automatic extensions reach the store's own connections).
class StatementLog {
public:
    StatementLog() {
        std::lock_guard lock(mutex());
        active() = this;
        // The registration holds for the whole process: SQLite calls install for each connection
        // opened from now on. The cast only fits the declared parameter type; SQLite calls the
        // function with the three arguments install takes.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install));
    }
    // Cancelling keeps new connections from being traced, but those already open keep their
    // callback. They may outlive the log, so active() is cleared, and trace() then drops what they
    // report.
    ~StatementLog() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
        std::lock_guard lock(mutex());
        active() = nullptr;
    }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // Empties the log, so the next call returns only what has run since.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex());
        return std::exchange(statements_, {});
    }
    // The statements that begin with the text.
    std::vector<std::string> startingWith(std::string_view head) {
        std::vector<std::string> found;
        // Statements that don't match are dropped too, since take() has emptied the log: asking
        // for a second head afterwards finds only newer statements.
        for (std::string& sql : take()) {
            if (sql.starts_with(head)) {
                found.push_back(std::move(sql));
            }
        }
        return found;
    }

private:
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    // One slot, so a second log would take the place of the first. Read and written only with
    // mutex() held.
    static StatementLog*& active() {
        static StatementLog* instance = nullptr;
        return instance;
    }
    static int install(sqlite3* db, const char**, const void*) {
        // No context is passed; trace() finds the log through active(), which can change while the
        // connection lives.
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &trace, nullptr);
        return SQLITE_OK;
    }
    // Once per finished statement (a statement's start is reported again for every row that a
    // foreign-key cascade touches).
    static int trace(unsigned, void*, void* statement, void*) {
        // The callback runs on whichever thread runs the statement, so the list needs the lock.
        std::lock_guard lock(mutex());
        if (active()) {
            // sqlite3_sql gives the text as prepared, with placeholders rather than bound values.
            // The string is copied, as SQLite frees it with the statement.
            active()->statements_.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        }
        return 0;
    }
    std::vector<std::string> statements_;
};

// A store on disk in its own folder, with a side connection for fixtures and checks.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = ClipStore::open(folder.path());
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::move(*opened);
        db = openSide(folder / "orvel.sqlite");
    }

    // Opens the store again, so connections opened from now on serve it (a StatementLog sees only
    // those).
    void reopen() {
        // The old store is destroyed before the new one opens the same folder. The side connection
        // stays open throughout.
        store.reset();
        auto opened = ClipStore::open(folder.path());
        ASSERT_TRUE(opened) << opened.error().description();
        store = std::move(*opened);
    }

    ClipStore::InsertResult insert(const ClipDraft& draft) {
        auto result = store->insert(draft, Classifier::classify(draft));
        EXPECT_TRUE(result) << result.error().description();
        // A failed insert is recorded and gives an empty result, so the test goes on without
        // reading a value that isn't there.
        return result ? std::move(*result) : ClipStore::InsertResult{};
    }
    std::int64_t insertText(std::string_view text, double at = 100) {
        return insert(textDraft(text, at)).header.id;
    }

    std::int64_t scalar(const std::string& sql) {
        auto select = db->prepare(sql);
        EXPECT_TRUE(select) << sql;
        if (!select || !select->step().value_or(false)) {
            // Stands for both a failed query and one without rows, so use it for values that can't
            // be -1.
            return -1;
        }
        return select->int64(0);
    }
    std::optional<std::string> text(const std::string& sql) {
        auto select = db->prepare(sql);
        EXPECT_TRUE(select) << sql;
        if (!select || !select->step().value_or(false)) {
            return std::nullopt;
        }
        return select->optionalText(0);
    }
    void exec(const std::string& sql) { test::exec(*db, sql); }

    // Asks the store, while allIds() reads the clip table itself; rows that the store leaves out
    // of its headers show up only there.
    std::vector<std::int64_t> liveIds() {
        std::vector<std::int64_t> ids;
        const auto headers = store->allHeaders().value();
        for (const ClipHeader& header : headers) {
            ids.push_back(header.id);
        }
        std::ranges::sort(ids);
        return ids;
    }
    std::vector<std::int64_t> allIds() {
        std::vector<std::int64_t> ids;
        auto select = db->prepare("SELECT id FROM clip ORDER BY id");
        while (select->step().value_or(false)) {
            ids.push_back(select->int64(0));
        }
        return ids;
    }

    // Members are destroyed in reverse order: both connections close before the folder is removed,
    // so keep the folder first.
    TempFolder folder;
    std::unique_ptr<ClipStore> store;
    std::unique_ptr<Database> db;
};

} // namespace orvel::test
