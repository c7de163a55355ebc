#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvel {

// Where an import reads from. Declaration order is the order of allImportSources.
enum class ImportSource { orvelArchive, maccy, paste };

std::string_view rawValue(ImportSource source);
// Exact, case-sensitive match.
std::optional<ImportSource> importSourceFromRaw(std::string_view raw);
std::string_view title(ImportSource source);
// The other manager's application identifier; none for our own archive.
std::optional<std::string_view> bundleIdentifier(ImportSource source);

extern const std::array<ImportSource, 3> allImportSources;

} // namespace orvel
