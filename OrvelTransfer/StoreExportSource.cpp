#include "OrvelTransfer/StoreExportSource.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelTransfer/DraftBuilder.h"

namespace orvel {

StoreResult<std::vector<ClipHeader>> StoreExportSource::exportHeaders() const { return store_.allHeaders(); }

StoreResult<std::vector<ClipItem>> StoreExportSource::exportItems(std::int64_t id) const { return store_.items(id); }

StoreResult<std::optional<std::string>> StoreExportSource::exportText(std::int64_t id) const {
    auto preview = store_.previewText(id);
    if (!preview || !*preview)
        return preview;
    // Counting stops at the limit: only "shorter or not" matters.
    std::size_t characters = 0;
    Text::forEachCharacter(**preview, [&](std::string_view) { return ++characters < previewLimit; });
    if (characters < previewLimit)
        return preview;
    auto items = store_.items(id);
    if (!items)
        return std::unexpected(items.error());
    if (auto text = DraftBuilder::plainText(*items))
        return text;
    return preview;
}

} // namespace orvel
