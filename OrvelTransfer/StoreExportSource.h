#pragma once

#include "OrvelStore/ClipStore.h"
#include "OrvelTransfer/ExportableClipStore.h"

namespace orvel {

// The clip store as an export reads it.
class StoreExportSource final : public ExportableClipStore {
public:
    // A preview this long (in characters) may have been cut; the full text comes from the items.
    static constexpr std::size_t previewLimit = 4096;

    explicit StoreExportSource(const ClipStore& store) : store_(store) {}

    // Live clips in history order; locked clips as the store lists them.
    StoreResult<std::vector<ClipHeader>> exportHeaders() const override;
    StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const override;
    // The stored preview when it is shorter than previewLimit characters, else the text read
    // from the clip's items (the preview when they hold none). Store failures are passed on.
    StoreResult<std::optional<std::string>> exportText(std::int64_t id) const override;
    // The same reads inside one read transaction of the store (ClipStore::snapshot).
    StoreResult<std::unique_ptr<ExportableClipStore>> exportSnapshot() const override;

private:
    const ClipStore& store_;
};

} // namespace orvel
