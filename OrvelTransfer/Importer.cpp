#include "OrvelTransfer/Importer.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ImportFilter.h"
#include "OrvelTransfer/TransferCancelled.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel::Importer {

namespace fs = std::filesystem;

fs::path homeFolder() {
    // The password database first: $HOME may point elsewhere under sudo or in a sandbox.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return "/";
}

std::vector<fs::path> candidateLocations(ImportSource source, const fs::path& home) {
    switch (source) {
    case ImportSource::orvelArchive:
        return {};
    case ImportSource::maccy: {
        const fs::path container = home / "Library/Containers/org.p0deje.Maccy/Data/Library/Application Support";
        return {container / "Maccy/Storage.sqlite", container / "Storage.sqlite",
                home / "Library/Application Support" / "Maccy/Storage.sqlite"};
    }
    case ImportSource::paste:
        return {home / "Library/Containers/com.wiheads.paste/Data/Library/Application Support/Paste/db.sqlite",
                home / "Library/Application Support" / "com.wiheads.paste-setapp/db.sqlite",
                home / "Library/Application Support" / "Paste/db.sqlite"};
    }
    return {};
}

std::vector<fs::path> candidateLocations(ImportSource source) { return candidateLocations(source, homeFolder()); }

namespace {

bool existsAt(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// Absent orders (and ones that are no number) go after every given one.
double pinOrder(std::optional<double> order) {
    return order && !std::isnan(*order) ? *order : std::numeric_limits<double>::infinity();
}

// The database a foreign manager keeps in its folder. An archive is always named as a file; a
// folder given for one is looked into under the name the other readers use.
std::string_view databaseFileName(ImportSource source) {
    switch (source) {
    case ImportSource::maccy:
        return "Storage.sqlite";
    case ImportSource::paste:
    case ImportSource::orvelArchive:
        return "db.sqlite";
    }
    return "db.sqlite";
}

// The import's writes in store batches, one commit each instead of one per clip: the full-text
// index then writes a segment per batch, not per clip, and stops merging a stream of tiny ones. A
// batch is committed once it holds batchWrites clips or has been open for batchTime: a capture
// waiting for the writer is not held long, and no commit grows long enough to stall the import's
// progress.
class BatchedWrites {
public:
    static constexpr std::size_t batchWrites = 256;
    static constexpr std::chrono::milliseconds batchTime{50};

    explicit BatchedWrites(ClipStore& store) : store_(store) {}

    // Before a write: a batch is open.
    std::expected<void, StoreError> begin() {
        if (batch_) {
            return {};
        }
        auto begun = store_.beginBatch();
        if (!begun) {
            return std::unexpected(std::move(begun).error());
        }
        batch_ = std::move(*begun);
        started_ = std::chrono::steady_clock::now();
        writes_ = 0;
        return {};
    }

    // After a write: the batch is committed once full or old.
    std::expected<void, StoreError> wrote() {
        if (++writes_ < batchWrites && std::chrono::steady_clock::now() - started_ < batchTime) {
            return {};
        }
        return commit();
    }

    std::expected<void, StoreError> commit() {
        if (!batch_) {
            return {};
        }
        auto committed = batch_->commit();
        batch_.reset();
        if (committed) {
            added_.insert(added_.end(), pending_.begin(), pending_.end());
        }
        pending_.clear();
        return committed;
    }

    // Undoes the open batch (its files go with it).
    void rollBack() {
        batch_.reset();
        pending_.clear();
    }

    void inserted(std::int64_t id) { pending_.push_back(id); }
    // The clips inserted by committed batches. Ids of a rolled-back batch are not among them: the
    // store may give them to the next clip it inserts.
    const std::vector<std::int64_t>& added() const { return added_; }

private:
    ClipStore& store_;
    std::unique_ptr<ClipStore::WriteBatch> batch_;
    std::chrono::steady_clock::time_point started_;
    std::size_t writes_ = 0;
    std::vector<std::int64_t> pending_;
    std::vector<std::int64_t> added_;
};

} // namespace

std::optional<fs::path> defaultLocation(ImportSource source, const fs::path& home) {
    const auto candidates = candidateLocations(source, home);
    if (candidates.empty())
        return std::nullopt;
    for (const fs::path& candidate : candidates)
        if (existsAt(candidate))
            return candidate;
    return candidates.front();
}

std::optional<fs::path> defaultLocation(ImportSource source) { return defaultLocation(source, homeFolder()); }

std::vector<ImportSource> detectInstalledSources(const fs::path& home) {
    std::vector<ImportSource> out;
    for (const ImportSource source : allImportSources) {
        if (source == ImportSource::orvelArchive)
            continue;
        if (std::ranges::any_of(candidateLocations(source, home), existsAt))
            out.push_back(source);
    }
    return out;
}

std::vector<ImportSource> detectInstalledSources() { return detectInstalledSources(homeFolder()); }

std::expected<fs::path, ImportError> resolveLocation(ImportSource source, const std::optional<fs::path>& given,
                                                    const fs::path& home) {
    std::optional<fs::path> location = given;
    if (!location)
        location = defaultLocation(source, home);
    if (!location)
        return std::unexpected(ImportError::noLocation(source));
    if (existsAt(*location) && isFolder(*location))
        return *location / databaseFileName(source);
    return *location;
}

std::expected<std::vector<ImportedClip>, TransferError> read(ImportSource source,
                                                             const std::optional<fs::path>& location,
                                                             const std::optional<std::string>& password,
                                                             std::optional<int> limit, const ReadOptions& options) {
    if (limit && *limit < 1)
        return std::vector<ImportedClip>{};
    const auto readDatabase = [&](auto reader) -> std::expected<std::vector<ImportedClip>, TransferError> {
        const fs::path home = location ? fs::path() : options.home.value_or(homeFolder());
        const auto database = resolveLocation(source, location, home);
        if (!database)
            return std::unexpected(database.error());
        return reader(*database, limit, options);
    };
    switch (source) {
    case ImportSource::orvelArchive: {
        if (!location)
            return std::unexpected(ImportError::noLocation(source));
        if (!options.archive)
            return std::unexpected(ImportError::corruptArchive("Tavra Archives can't be read by this build."));
        auto clips = options.archive(*location, password, limit, options.progress);
        if (clips)
            for (ImportedClip& clip : *clips)
                ImportFilter::screen(clip);
        return clips;
    }
    case ImportSource::maccy:
        return readDatabase(readMaccy);
    case ImportSource::paste:
        return readDatabase(readPaste);
    }
    return std::unexpected(ImportError::noLocation(source)); // no source of another value exists
}

ClipWriter plainWriter() {
    return [](ClipStore& store, const ClipDraft& draft) -> StoreResult<std::optional<ClipStore::InsertResult>> {
        auto inserted = store.insert(draft, Classifier::classify(draft));
        if (!inserted)
            return std::unexpected(std::move(inserted).error());
        return std::move(*inserted);
    };
}

std::expected<ImportSummary, StoreError> import(std::vector<ImportedClip> clips, ClipStore& store,
                                                const Progress& progress, const Clock& clock,
                                                const ClipWriter& write) {
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    if (clips.empty()) {
        report(1.0);
        return ImportSummary{};
    }

    // A clock that ran ahead (or a crafted file) must not park a clip above everything for
    // years, out of reach of retention: the future is now.
    const Date start = clock.now();
    const auto notLater = [&](Date date) { return date <= start ? date : start; }; // NaN becomes start too
    for (ImportedClip& clip : clips) {
        clip.draft.capturedAt = notLater(clip.draft.capturedAt);
        if (clip.lastUsedAt)
            clip.lastUsedAt = notLater(*clip.lastUsedAt);
    }

    auto headers = store.allHeaders();
    if (!headers)
        return std::unexpected(headers.error());
    std::unordered_map<std::int64_t, Date> knownUse;
    std::unordered_set<std::int64_t> pinned;
    knownUse.reserve(headers->size() + clips.size());
    for (const ClipHeader& header : *headers) {
        knownUse.emplace(header.id, header.lastUsedAt);
        if (header.isPinned)
            pinned.insert(header.id);
    }
    headers->clear();

    std::vector<std::size_t> order(clips.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return clips[a].draft.capturedAt < clips[b].draft.capturedAt;
    });

    struct Pin {
        std::int64_t id;
        double order;
        std::size_t position;
    };
    std::vector<Pin> pins;
    ImportSummary summary;
    BatchedWrites writes(store); // what it added is taken back when the import is cancelled
    const double n = static_cast<double>(clips.size());

    for (std::size_t p = 0; p < order.size(); ++p) {
        const std::size_t position = order[p];
        ImportedClip& clip = clips[position];
        const auto step = [&]() -> std::expected<void, StoreError> {
            if (clip.isEmpty()) {
                ++summary.skipped;
                return {};
            }
            if (auto begun = writes.begin(); !begun) {
                return begun;
            }
            auto stored = write(store, clip.draft);
            if (!stored)
                return std::unexpected(stored.error());
            if (!*stored) {
                ++summary.skipped;
                return writes.wrote();
            }
            const ClipHeader& header = (*stored)->header;
            const Date used = clip.lastUsedAt && *clip.lastUsedAt > clip.draft.capturedAt ? *clip.lastUsedAt
                                                                                          : clip.draft.capturedAt;
            Date target = used;
            if ((*stored)->outcome == ClipStore::InsertResult::Outcome::inserted) {
                ++summary.imported;
                writes.inserted(header.id);
            } else {
                ++summary.duplicates;
                if (const auto known = knownUse.find(header.id); known != knownUse.end() && known->second > target)
                    target = known->second;
            }
            if (target != header.lastUsedAt)
                if (auto marked = store.markUsed(header.id, target); !marked)
                    return std::unexpected(marked.error());
            knownUse[header.id] = target;
            if (clip.isPinned && pinned.insert(header.id).second)
                pins.push_back({header.id, pinOrder(clip.pinnedOrder),
                                position});
            if (clip.isProtected && !header.isProtected)
                if (auto isProtected = store.setProtected(header.id, true); !isProtected)
                    return std::unexpected(isProtected.error());
            return writes.wrote();
        };
        const auto done = step();
        // The clip's memory is no longer needed; a large import should not hold it twice.
        clip.draft.items = {};
        try {
            report(static_cast<double>(p + 1) / n);
        } catch (const TransferCancelled&) {
            writes.rollBack();
            // Best effort: a store that fails now fails the same way for the caller's next read.
            (void)store.deleteClips(writes.added());
            throw;
        }
        if (!done) {
            // The failed call undid its own writes; what came before it in the batch stays, as
            // the clips before a failure always have. Should that commit fail too, the first
            // error is the one to tell.
            (void)writes.commit();
            return std::unexpected(done.error());
        }
    }
    if (auto committed = writes.commit(); !committed)
        return std::unexpected(committed.error());

    std::ranges::stable_sort(pins, [](const Pin& a, const Pin& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    for (const Pin& pin : pins) {
        auto done = writes.begin();
        if (done)
            done = store.setPinned(pin.id, true);
        if (done)
            done = writes.wrote();
        if (!done) {
            (void)writes.commit(); // the pins set before it stay
            return std::unexpected(done.error());
        }
    }
    if (auto committed = writes.commit(); !committed)
        return std::unexpected(committed.error());
    return summary;
}

} // namespace orvel::Importer
