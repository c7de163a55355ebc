#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipItem.h"
#include "OrvelStore/StoreError.h"

#include <cstdint>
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
};

} // namespace orvel
