#include "OrvelTransfer/StoreExportSource.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelStore/ClipStoreSnapshot.h"
#include "OrvelTransfer/DraftBuilder.h"

namespace orvel {
namespace {

// The whole text of a clip from a reader with previewText() and items(): the store itself or
// one of its snapshots.
template <class Reader>
StoreResult<std::optional<std::string>> wholeText(const Reader& reader, std::int64_t id) {
    auto preview = reader.previewText(id);
    if (!preview || !*preview)
        return preview;
    // A character takes a byte at least, so a preview of fewer bytes than the limit is shorter
    // without counting. Counting stops at the limit: only "shorter or not" matters.
    if ((*preview)->size() < StoreExportSource::previewLimit)
        return preview;
    std::size_t characters = 0;
    Text::forEachCharacter(**preview, [&](std::string_view) { return ++characters < StoreExportSource::previewLimit; });
    if (characters < StoreExportSource::previewLimit)
        return preview;
    auto items = reader.items(id);
    if (!items)
        return std::unexpected(items.error());
    if (auto text = DraftBuilder::plainText(*items))
        return text;
    return preview;
}

class SnapshotExportSource final : public ExportableClipStore {
public:
    explicit SnapshotExportSource(std::unique_ptr<ClipStoreSnapshot> snapshot) : snapshot_(std::move(snapshot)) {}

    StoreResult<std::vector<ClipHeader>> exportHeaders() const override { return snapshot_->allHeadersWithoutSearch(); }
    StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const override { return snapshot_->items(id); }
    StoreResult<std::optional<std::string>> exportText(std::int64_t id) const override {
        return wholeText(*snapshot_, id);
    }

private:
    std::unique_ptr<ClipStoreSnapshot> snapshot_;
};

} // namespace

StoreResult<std::vector<ClipHeader>> StoreExportSource::exportHeaders() const { return store_.allHeaders(); }

StoreResult<std::vector<ClipItem>> StoreExportSource::exportItems(std::int64_t id) const { return store_.items(id); }

StoreResult<std::optional<std::string>> StoreExportSource::exportText(std::int64_t id) const {
    return wholeText(store_, id);
}

StoreResult<std::unique_ptr<ExportableClipStore>> StoreExportSource::exportSnapshot() const {
    auto snapshot = store_.snapshot();
    if (!snapshot)
        return std::unexpected(snapshot.error());
    return std::make_unique<SnapshotExportSource>(std::move(*snapshot));
}

} // namespace orvel
