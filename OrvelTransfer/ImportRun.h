#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelStore/StoreError.h"
#include "OrvelTransfer/ImportSummary.h"
#include "OrvelTransfer/ImportedClip.h"
#include "OrvelTransfer/Importer.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel {

// Importer::import in steps, each of which ends with a committed store batch: a caller that
// owns the store's writes (the library's write queue) lets its other writes in between two
// steps. What the steps write, and how a cancel or a store error ends them, is what
// Importer::import describes. One thread at a time; each step's store calls run on the thread
// that calls it.
class ImportRun {
public:
    ImportRun(std::vector<ImportedClip> clips, const Clock& clock = Clock::system(),
              Importer::ClipWriter write = Importer::plainWriter());
    ~ImportRun();
    ImportRun(ImportRun&&) noexcept;
    ImportRun& operator=(ImportRun&&) noexcept;

    // Reads what the history knows of its clips (use dates, pins); once, before the first step.
    std::expected<void, StoreError> prepare(ClipStore& store);
    // Writes clips until a batch has been committed; after the last clip, the pins. True while
    // work remains. `progress` runs after each clip; a TransferCancelled it throws rolls the open
    // batch back and deletes the clips the committed ones added before it goes on.
    std::expected<bool, StoreError> step(ClipStore& store, const Importer::Progress& progress);

    const ImportSummary& summary() const { return summary_; }
    // The clips the history held when prepared.
    std::size_t historySize() const { return historySize_; }
    // The clips the batches committed since the last call wrote (added, bumped, pinned), each
    // once, in the order first written.
    std::vector<std::int64_t> takeWritten();
    // The clips the committed batches added.
    const std::vector<std::int64_t>& added() const;

private:
    class Writes;
    struct Pin {
        std::int64_t id;
        double order;
        std::size_t position;
    };
    std::expected<void, StoreError> writeClip(ClipStore& store, std::size_t position);
    std::expected<void, StoreError> writePins(ClipStore& store);

    std::vector<ImportedClip> clips_;
    Importer::ClipWriter write_;
    std::vector<std::size_t> order_; // oldest capture first
    std::size_t next_ = 0;           // in order_
    bool pinsDone_ = false;
    std::unordered_map<std::int64_t, Date> knownUse_;
    std::unordered_set<std::int64_t> pinned_;
    std::vector<Pin> pins_;
    ImportSummary summary_;
    std::size_t historySize_ = 0;
    std::unique_ptr<Writes> writes_;
};

} // namespace orvel
