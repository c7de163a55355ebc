#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelStore/StoreError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// What an export reads of the history; the exporter sees nothing else of the store.
class ExportableClipStore {
public:
    virtual ~ExportableClipStore() = default;

    // The clips an export may contain, in export order.
    virtual StoreResult<std::vector<ClipHeader>> exportHeaders() const = 0;
    // The clip's items with every representation's bytes.
    virtual StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const = 0;
    // The clip's whole plain text; none when it has none.
    virtual StoreResult<std::optional<std::string>> exportText(std::int64_t id) const = 0;
    // The same reads from one unchanging view of the history, kept for the length of one export
    // so that reading clip after clip pays for its locks once; none when this store has no such
    // view (the export then reads through this one).
    virtual StoreResult<std::unique_ptr<ExportableClipStore>> exportSnapshot() const { return nullptr; }
};

} // namespace orvel
