#include "OrvelCore/Base/HugePages.h"
#include "OrvelTransfer/ImportFilter.h"
#include "OrvelTransfer/Importer.h"
#include "OrvelTransfer/ImporterColumns.h"
#include "OrvelTransfer/PasteReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace orvel::Importer {

namespace fs = std::filesystem;

namespace {

// Rows are decoded in batches of this many, or fewer when their values pass `batchBytes`.
constexpr std::size_t batchRows = 256;
constexpr std::size_t batchBytes = std::size_t{1} << 20;
// A batch buffer that grew past this for one large row is not kept for the next.
constexpr std::size_t keptBufferBytes = std::size_t{4} << 20;
constexpr unsigned decodingThreadsAtMost = 4;

// Where a column's value lies in its batch's buffer; absent for NULL.
struct Slice {
    std::size_t offset = 0;
    std::size_t size = 0;
    bool present = false;
};

// One row's columns, copied out of the statement before the next step replaces them.
struct RowCopy {
    std::optional<Date> created;
    std::optional<Date> timestamp;
    Slice appName;
    Slice bundleID;
    Slice rawItems;
    Slice preview;
    bool pinned = false;
};

// Consecutive rows with their values in one buffer, decoded into consecutive clips.
struct Batch {
    ImportedClip* clips = nullptr; // the first row's clip in the result list
    std::vector<RowCopy> rows;
    Bytes buffer;

    Slice keep(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const Slice slice{buffer.size(), size, true};
        if (size > 0)
            buffer.insert(buffer.end(), bytes, bytes + size);
        return slice;
    }
    // A blob column; NULL is absent.
    Slice keepBlob(sqlite3_stmt* statement, int column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return {};
        const void* data = sqlite3_column_blob(statement, column);
        return keep(data, data ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0);
    }
    // A text column; NULL and the empty text are absent.
    Slice keepText(sqlite3_stmt* statement, int column) {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return {};
        const unsigned char* text = sqlite3_column_text(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        if (!text || size <= 0)
            return {};
        return keep(text, static_cast<std::size_t>(size));
    }

    ByteView view(const Slice& slice) const { return ByteView(buffer).subspan(slice.offset, slice.size); }
    std::optional<std::string> text(const Slice& slice) const {
        if (!slice.present)
            return std::nullopt;
        return std::string(asText(view(slice)));
    }
};

struct DecodeContext {
    fs::path externalData;
    Date now;
    std::size_t inflateLimit = PasteReader::inflateLimit;
};

void decodeRow(const Batch& batch, const RowCopy& row, ImportedClip& clip, const DecodeContext& context,
               PasteReader::Inflater& inflater) {
    clip.lastUsedAt = row.timestamp;
    clip.draft.capturedAt = row.created.value_or(clip.lastUsedAt.value_or(context.now));
    clip.draft.source.appName = batch.text(row.appName);
    clip.draft.source.bundleID = batch.text(row.bundleID);
    clip.isPinned = row.pinned;

    bool concealed = false;
    if (row.rawItems.present)
        if (auto raw = PasteReader::decodeRawItems(batch.view(row.rawItems), context.externalData, &inflater,
                                                            context.inflateLimit)) {
            concealed = raw->concealed;
            clip.draft.items = std::move(raw->items);
        }
    // A secret entry's preview would show the secret; it is not consulted.
    if (!concealed) {
        ImportFilter::dropMarkers(clip.draft.items);
        if (clip.draft.items.empty() && row.preview.present)
            if (auto preview = PasteReader::items(batch.view(row.preview)))
                clip.draft.items = std::move(*preview);
        ImporterColumns::derive(clip.draft);
    } else {
        clip.draft.items.clear();
    }
}

void decodeBatch(const Batch& batch, const DecodeContext& context, PasteReader::Inflater& inflater) {
    for (std::size_t i = 0; i < batch.rows.size(); ++i)
        decodeRow(batch, batch.rows[i], batch.clips[i], context, inflater);
}

// Decodes full batches on worker threads while the calling thread steps the statement. Each
// batch fills only its own clips, so the list keeps the statement's order whichever thread
// finishes first. At most a few batches wait or run at a time, so memory stays bounded however
// large the table is; a table of one batch starts no thread at all.
class BatchDecoder {
public:
    explicit BatchDecoder(const DecodeContext& context)
        : context_(context),
          threads_(std::min(decodingThreadsAtMost, std::max(1u, std::thread::hardware_concurrency()) - 1)),
          inFlightLimit_(2 * static_cast<std::size_t>(threads_) + 2) {}

    // Stops the workers; batches not yet started are dropped (the read has failed).
    ~BatchDecoder() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            inFlight_ -= queue_.size();
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }
    BatchDecoder(const BatchDecoder&) = delete;
    BatchDecoder& operator=(const BatchDecoder&) = delete;

    // An empty batch, waiting while too many are in flight. Rethrows what a worker threw.
    std::unique_ptr<Batch> take() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return inFlight_ < inFlightLimit_ || failure_; });
        rethrow();
        if (free_.empty())
            return std::make_unique<Batch>();
        auto batch = std::move(free_.back());
        free_.pop_back();
        return batch;
    }

    void submit(std::unique_ptr<Batch> batch) {
        if (threads_ == 0) {
            decodeBatch(*batch, context_, ownInflater());
            recycle(std::move(batch));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty())
                for (unsigned i = 0; i < threads_; ++i)
                    workers_.emplace_back([this] { work(); });
            queue_.push_back(std::move(batch));
            ++inFlight_;
        }
        wake_.notify_one();
    }

    // The last batch: on this thread when nothing else was handed out.
    void finish(std::unique_ptr<Batch> batch) {
        bool alone = false;
        {
            std::lock_guard lock(mutex_);
            alone = workers_.empty();
        }
        if (alone)
            decodeBatch(*batch, context_, ownInflater());
        else if (!batch->rows.empty())
            submit(std::move(batch));
        drain();
    }

    // Waits until every batch handed out is decoded. Rethrows what a worker threw.
    void drain() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return inFlight_ == 0; });
        rethrow();
    }

private:
    void work() {
        PasteReader::Inflater inflater;
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            std::exception_ptr failure;
            try {
                decodeBatch(*batch, context_, inflater);
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            if (failure && !failure_)
                failure_ = failure;
            keep(std::move(batch));
            --inFlight_;
            done_.notify_all();
        }
    }

    void recycle(std::unique_ptr<Batch> batch) {
        std::lock_guard lock(mutex_);
        keep(std::move(batch));
    }

    // With the lock held.
    void keep(std::unique_ptr<Batch> batch) {
        batch->rows.clear();
        batch->buffer.clear();
        if (batch->buffer.capacity() > keptBufferBytes)
            Bytes().swap(batch->buffer);
        free_.push_back(std::move(batch));
    }

    // With the lock held.
    void rethrow() {
        if (failure_)
            std::rethrow_exception(std::exchange(failure_, nullptr));
    }

    PasteReader::Inflater& ownInflater() { return own_ ? *own_ : own_.emplace(); }

    const DecodeContext& context_;
    const unsigned threads_;
    const std::size_t inFlightLimit_;
    std::optional<PasteReader::Inflater> own_;

    std::mutex mutex_;
    std::condition_variable wake_; // a batch is queued, or the workers should stop
    std::condition_variable done_; // a batch is decoded
    std::deque<std::unique_ptr<Batch>> queue_;
    std::vector<std::unique_ptr<Batch>> free_;
    std::size_t inFlight_ = 0; // queued or being decoded
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> workers_;
};

} // namespace

std::expected<std::vector<ImportedClip>, TransferError> readPaste(const fs::path& database, std::optional<int> limit,
                                                                  const ReadOptions& options) {
    auto opened = ForeignDatabase::open(database, options.database);
    if (!opened)
        return std::unexpected(opened.error());
    ForeignDatabase& db = **opened;

    std::set<std::string> item, data, application, list;
    for (auto [table, set] : {std::pair{"ZITEMENTITY", &item}, std::pair{"ZITEMDATAENTITY", &data},
                              std::pair{"ZAPPLICATIONENTITY", &application}, std::pair{"ZLISTENTITY", &list}}) {
        auto columns = db.columns(table);
        if (!columns)
            return std::unexpected(columns.error());
        *set = std::move(*columns);
    }
    if (!item.contains("Z_PK"))
        return std::unexpected(
            ImportError::unsupportedSchema("This doesn't look like a Paste database (no ZITEMENTITY table)."));
    const bool hasItems = item.contains("ZDATA") && data.contains("Z_PK") && data.contains("ZRAWPASTEBOARDITEMS");
    const bool hasPreview = item.contains("ZRAWPREVIEW");
    const bool hasApplication = item.contains("ZSOURCEAPPLICATION") && application.contains("Z_PK");
    const bool hasList = item.contains("ZLIST") && list.contains("Z_PK") && list.contains("ZRAWTYPE");
    if (!hasItems && !hasPreview)
        return std::unexpected(ImportError::unsupportedSchema(
            "Unsupported Paste database version (no ZITEMDATAENTITY.ZRAWPASTEBOARDITEMS or ZITEMENTITY.ZRAWPREVIEW)."));

    std::string order;
    for (const char* name : {"ZTIMESTAMP", "ZCREATEDAT"})
        if (item.contains(name))
            order += std::string("i.") + name + ", ";
    order = order.empty() ? "i.Z_PK DESC" : "COALESCE(" + order + "0) DESC, i.Z_PK DESC";

    const auto pick = [](bool present, const char* name) { return std::string(present ? name : "NULL"); };
    std::string sql = "SELECT i.Z_PK, ";
    sql += pick(item.contains("ZCREATEDAT"), "i.ZCREATEDAT") + ", ";
    sql += pick(item.contains("ZTIMESTAMP"), "i.ZTIMESTAMP") + ", ";
    sql += pick(hasApplication && application.contains("ZNAME"), "a.ZNAME") + ", ";
    sql += pick(hasApplication && application.contains("ZBUNDLEIDENTIFIER"), "a.ZBUNDLEIDENTIFIER");
    sql += ",\n       ";
    sql += pick(hasItems, "d.ZRAWPASTEBOARDITEMS") + ", ";
    sql += pick(hasPreview, "i.ZRAWPREVIEW") + ", ";
    sql += pick(hasList, "l.ZRAWTYPE");
    sql += "\nFROM ZITEMENTITY i";
    if (hasApplication)
        sql += " LEFT JOIN ZAPPLICATIONENTITY a ON a.Z_PK = i.ZSOURCEAPPLICATION";
    if (hasItems)
        sql += " LEFT JOIN ZITEMDATAENTITY d ON d.Z_PK = i.ZDATA";
    if (hasList)
        sql += " LEFT JOIN ZLISTENTITY l ON l.Z_PK = i.ZLIST";
    sql += "\nORDER BY " + order;
    auto rows = db.prepare(sql);
    if (!rows)
        return std::unexpected(rows.error());
    sqlite3_stmt* const row = (*rows)->stmt();

    // Large values live beside the given file (never beside the snapshot), in a folder named
    // after the database: ".db_SUPPORT/_EXTERNAL_DATA" for db.sqlite.
    const fs::path externalData =
        database.parent_path() / ("." + database.stem().string() + "_SUPPORT") / "_EXTERNAL_DATA";

    const DecodeContext context{externalData, options.clock->now(), options.pasteInflateLimit};
    std::vector<ImportedClip> out;
    out.reserve(ImporterColumns::expectedRows(db, "ZITEMENTITY", limit));
    HugePages::adviseCapacity(out);
    // Declared after the list: its workers stop before the clips they fill go away.
    BatchDecoder decoder(context);
    auto batch = decoder.take();
    std::size_t batchStart = 0;
    for (;;) {
        if (limit && std::cmp_greater_equal(out.size(), *limit))
            break;
        const auto more = (*rows)->step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        // Growing the list moves every clip: none may be in a worker's hands then.
        if (out.size() == out.capacity())
            decoder.drain();
        // Built in its place in the list: a clip is a few hundred bytes to move.
        out.emplace_back();
        RowCopy& copy = batch->rows.emplace_back();
        copy.created = ImporterColumns::date(row, 1);
        copy.timestamp = ImporterColumns::date(row, 2);
        copy.appName = batch->keepText(row, 3);
        copy.bundleID = batch->keepText(row, 4);
        copy.rawItems = batch->keepBlob(row, 5);
        copy.preview = batch->keepBlob(row, 6);
        copy.pinned = sqlite3_column_type(row, 7) != SQLITE_NULL && sqlite3_column_int64(row, 7) == 2;
        if (batch->rows.size() == batchRows || batch->buffer.size() >= batchBytes) {
            batch->clips = out.data() + batchStart;
            decoder.submit(std::move(batch));
            batch = decoder.take();
            batchStart = out.size();
        }
    }
    batch->clips = out.data() + batchStart;
    decoder.finish(std::move(batch));
    return out;
}

} // namespace orvel::Importer
