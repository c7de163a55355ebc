#include "OrvelTransfer/ImportRun.h"

#include "OrvelTransfer/TransferCancelled.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>

namespace orvel {

namespace {

// Absent orders (and ones that are no number) go after every given one.
double pinOrder(std::optional<double> order) {
    return order && !std::isnan(*order) ? *order : std::numeric_limits<double>::infinity();
}

} // namespace

// The import's writes in store batches, one commit each instead of one per clip: the full-text
// index then writes a segment per batch, not per clip, and stops merging a stream of tiny ones. A
// batch is committed once it holds batchWrites clips or has been open for batchTime: a capture
// waiting for the writer is not held long, and no commit grows long enough to stall the import's
// progress.
class ImportRun::Writes {
public:
    static constexpr std::size_t batchWrites = 256;
    static constexpr std::chrono::milliseconds batchTime{50};

    // Before a write: a batch is open.
    std::expected<void, StoreError> begin(ClipStore& store) {
        if (batch_) {
            return {};
        }
        auto begun = store.beginBatch();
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
        ++commits_;
        if (committed) {
            added_.insert(added_.end(), pendingAdded_.begin(), pendingAdded_.end());
            for (const std::int64_t id : pendingWritten_) {
                if (taken_.insert(id).second) {
                    written_.push_back(id);
                }
            }
        }
        pendingAdded_.clear();
        pendingWritten_.clear();
        return committed;
    }

    // Undoes the open batch (its files go with it).
    void rollBack() {
        batch_.reset();
        pendingAdded_.clear();
        pendingWritten_.clear();
    }

    void inserted(std::int64_t id) { pendingAdded_.push_back(id); }
    void touched(std::int64_t id) { pendingWritten_.push_back(id); }
    // The clips inserted by committed batches. Ids of a rolled-back batch are not among them: the
    // store may give them to the next clip it inserts.
    const std::vector<std::int64_t>& added() const { return added_; }
    std::vector<std::int64_t> takeWritten() {
        taken_.clear();
        return std::exchange(written_, {});
    }
    std::size_t commits() const { return commits_; }

private:
    std::unique_ptr<ClipStore::WriteBatch> batch_;
    std::chrono::steady_clock::time_point started_;
    std::size_t writes_ = 0;
    std::size_t commits_ = 0;
    std::vector<std::int64_t> pendingAdded_;
    std::vector<std::int64_t> added_;
    std::vector<std::int64_t> pendingWritten_;
    std::vector<std::int64_t> written_;
    std::unordered_set<std::int64_t> taken_; // the ids in written_
};

ImportRun::ImportRun(std::vector<ImportedClip> clips, const Clock& clock, Importer::ClipWriter write)
    : clips_(std::move(clips)), write_(std::move(write)), writes_(std::make_unique<Writes>()) {
    // A clock that ran ahead (or a crafted file) must not park a clip above everything for
    // years, out of reach of retention: the future is now.
    const Date start = clock.now();
    const auto notLater = [&](Date date) { return date <= start ? date : start; }; // NaN becomes start too
    for (ImportedClip& clip : clips_) {
        clip.draft.capturedAt = notLater(clip.draft.capturedAt);
        if (clip.lastUsedAt)
            clip.lastUsedAt = notLater(*clip.lastUsedAt);
    }
    order_.resize(clips_.size());
    std::iota(order_.begin(), order_.end(), std::size_t{0});
    std::ranges::stable_sort(order_, [&](std::size_t a, std::size_t b) {
        return clips_[a].draft.capturedAt < clips_[b].draft.capturedAt;
    });
}

ImportRun::~ImportRun() = default;
ImportRun::ImportRun(ImportRun&&) noexcept = default;
ImportRun& ImportRun::operator=(ImportRun&&) noexcept = default;

std::expected<void, StoreError> ImportRun::prepare(ClipStore& store) {
    if (clips_.empty()) {
        return {};
    }
    auto headers = store.allHeaders();
    if (!headers)
        return std::unexpected(headers.error());
    historySize_ = headers->size();
    knownUse_.reserve(headers->size() + clips_.size());
    for (const ClipHeader& header : *headers) {
        knownUse_.emplace(header.id, header.lastUsedAt);
        if (header.isPinned)
            pinned_.insert(header.id);
    }
    return {};
}

std::vector<std::int64_t> ImportRun::takeWritten() { return writes_->takeWritten(); }

const std::vector<std::int64_t>& ImportRun::added() const { return writes_->added(); }

std::expected<void, StoreError> ImportRun::writeClip(ClipStore& store, std::size_t position) {
    ImportedClip& clip = clips_[position];
    if (clip.isEmpty()) {
        ++summary_.skipped;
        return {};
    }
    if (auto begun = writes_->begin(store); !begun) {
        return begun;
    }
    auto stored = write_(store, clip.draft);
    if (!stored)
        return std::unexpected(stored.error());
    if (!*stored) {
        ++summary_.skipped;
        return writes_->wrote();
    }
    const ClipHeader& header = (*stored)->header;
    const Date used =
        clip.lastUsedAt && *clip.lastUsedAt > clip.draft.capturedAt ? *clip.lastUsedAt : clip.draft.capturedAt;
    Date target = used;
    if ((*stored)->outcome == ClipStore::InsertResult::Outcome::inserted) {
        ++summary_.imported;
        writes_->inserted(header.id);
    } else {
        ++summary_.duplicates;
        if (const auto known = knownUse_.find(header.id); known != knownUse_.end() && known->second > target)
            target = known->second;
    }
    writes_->touched(header.id);
    if (target != header.lastUsedAt)
        if (auto marked = store.markUsed(header.id, target); !marked)
            return std::unexpected(marked.error());
    knownUse_[header.id] = target;
    if (clip.isPinned && pinned_.insert(header.id).second)
        pins_.push_back({header.id, pinOrder(clip.pinnedOrder), position});
    if (clip.isProtected && !header.isProtected)
        if (auto isProtected = store.setProtected(header.id, true); !isProtected)
            return std::unexpected(isProtected.error());
    return writes_->wrote();
}

std::expected<void, StoreError> ImportRun::writePins(ClipStore& store) {
    std::ranges::stable_sort(pins_, [](const Pin& a, const Pin& b) {
        return a.order != b.order ? a.order < b.order : a.position < b.position;
    });
    for (const Pin& pin : pins_) {
        auto done = writes_->begin(store);
        if (done)
            done = store.setPinned(pin.id, true);
        if (done) {
            writes_->touched(pin.id);
            done = writes_->wrote();
        }
        if (!done) {
            (void)writes_->commit(); // the pins set before it stay
            return std::unexpected(done.error());
        }
    }
    return writes_->commit();
}

std::expected<bool, StoreError> ImportRun::step(ClipStore& store, const Importer::Progress& progress) {
    const auto report = [&](double fraction) {
        if (progress)
            progress(fraction);
    };
    if (clips_.empty()) {
        report(1.0);
        return false;
    }
    const std::size_t commitsBefore = writes_->commits();
    const double n = static_cast<double>(clips_.size());
    while (next_ < order_.size() && writes_->commits() == commitsBefore) {
        const std::size_t position = order_[next_];
        const auto done = writeClip(store, position);
        ++next_;
        // The clip's memory is no longer needed; a large import should not hold it twice.
        clips_[position].draft.items = {};
        try {
            report(static_cast<double>(next_) / n);
        } catch (const TransferCancelled&) {
            writes_->rollBack();
            // Best effort: a store that fails now fails the same way for the caller's next read.
            (void)store.deleteClips(writes_->added());
            throw;
        }
        if (!done) {
            // The failed call undid its own writes; what came before it in the batch stays, as
            // the clips before a failure always have. Should that commit fail too, the first
            // error is the one to tell.
            (void)writes_->commit();
            return std::unexpected(done.error());
        }
    }
    if (next_ < order_.size()) {
        return true;
    }
    if (auto committed = writes_->commit(); !committed)
        return std::unexpected(committed.error());
    if (!pinsDone_) {
        pinsDone_ = true;
        if (auto pinned = writePins(store); !pinned)
            return std::unexpected(pinned.error());
    }
    return false;
}

} // namespace orvel
