#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelStore/DatabasePool.h"
#include "OrvelStore/StoreError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// The history's reads inside one read transaction, for work that reads clip after clip (an
// export): every read sees the state of the moment the snapshot was taken, and the connection,
// its locks and the snapshot are taken once instead of per read. Writes go on beside it; the
// write-ahead log keeps the pages it may still read, so keep it no longer than the work.
// Answers as ClipStore's reads of the same names do. One thread at a time.
class ClipStoreSnapshot {
public:
    ClipStoreSnapshot(std::unique_ptr<DatabasePool::ReadSession> session, const AssetStore& assets)
        : session_(std::move(session)), assets_(assets) {}

    // allHeaders() without search keys and excerpts (ClipStore::makeHeaderWithoutSearch).
    StoreResult<std::vector<ClipHeader>> allHeadersWithoutSearch() const;
    StoreResult<std::vector<ClipItem>> items(std::int64_t id) const;
    StoreResult<std::optional<std::string>> previewText(std::int64_t id) const;

private:
    std::unique_ptr<DatabasePool::ReadSession> session_;
    const AssetStore& assets_;
};

} // namespace orvel
