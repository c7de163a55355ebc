#include "OrvelTransfer/Importer.h"

namespace orvel::Importer {

// The archive reader lives with the archive format; until it is linked in here, archives are
// refused with a clear message rather than read wrongly.
ArchiveReader archiveReader() {
    return [](const std::filesystem::path&, const std::optional<std::string>&,
              std::optional<int>) -> std::expected<std::vector<ImportedClip>, TransferError> {
        return std::unexpected(ImportError::corruptArchive("Tavra Archives can't be read by this build."));
    };
}

} // namespace orvel::Importer
