/*
 * Supplies the default archive reader, which forwards to OrvelArchive::read after making the
 * signed limit unsigned. An absent limit stays absent; -5 becomes 0, where a plain cast would give
 * a huge count.
 */
#include "OrvelTransfer/Importer.h"

#include "OrvelTransfer/OrvelArchive.h"

#include <algorithm>

namespace orvel::Importer {

ArchiveReader archiveReader() {
    return [](const std::filesystem::path& location, const std::optional<std::string>& password,
              std::optional<int> limit,
              const Progress& progress) -> std::expected<std::vector<ImportedClip>, TransferError> {
        // A negative limit wants nothing.
        const std::optional<std::size_t> most =
            limit ? std::optional<std::size_t>(static_cast<std::size_t>(std::max(*limit, 0))) : std::nullopt;
        return OrvelArchive::read(location, password, most, progress);
    };
}

} // namespace orvel::Importer
