/*
 * Maps each import source to its raw name, title and application identifier through one constant
 * table, and finds a source again from its raw name. The table is indexed by the enumeration's
 * numeric value, so its rows must stay in the enumerators' declaration order.
 */
#include "OrvelTransfer/ImportSource.h"

namespace orvel {
namespace {

struct SourceInfo {
    std::string_view raw;
    std::string_view title;
    std::string_view bundleIdentifier; // empty: none
};

// Indexed by the enumeration's value.
constexpr SourceInfo sources[] = {
    {"orvelArchive", "Tavra Archive", ""},
    {"maccy", "Maccy", "org.p0deje.Maccy"},
    {"paste", "Paste", "com.wiheads.paste"},
};

// The value must be a declared enumerator, 0 to 2, because it indexes the table directly.
const SourceInfo& info(ImportSource source) { return sources[static_cast<std::size_t>(source)]; }

} // namespace

const std::array<ImportSource, 3> allImportSources = {ImportSource::orvelArchive, ImportSource::maccy,
                                                      ImportSource::paste};

std::string_view rawValue(ImportSource source) { return info(source).raw; }
std::string_view title(ImportSource source) { return info(source).title; }

std::optional<std::string_view> bundleIdentifier(ImportSource source) {
    const auto identifier = info(source).bundleIdentifier;
    if (identifier.empty())
        return std::nullopt;
    return identifier;
}

std::optional<ImportSource> importSourceFromRaw(std::string_view raw) {
    for (ImportSource source : allImportSources)
        if (rawValue(source) == raw)
            return source;
    return std::nullopt;
}

} // namespace orvel
