/*
 * Answers name queries from a cache in front of a replaceable lookup, and builds one such lookup
 * over the desktop's entry files. A miss is stored as an empty optional, so it too is answered
 * from the cache.
 */
#include "OrvelTransfer/AppNames.h"

#include "OrvelCore/Base/DesktopEntryIndex.h"

#include <memory>

namespace orvel::DraftBuilder {

std::optional<std::string> AppNames::name(std::optional<std::string_view> identifier) {
    if (!identifier || identifier->empty())
        return std::nullopt;
    const std::string key(*identifier);
    if (const auto found = cache_.find(key); found != cache_.end())
        return found->second;
    // Without a lookup, each new identifier counts as a miss.
    auto looked = lookup_ ? lookup_(key) : std::nullopt;
    cache_.emplace(key, looked);
    return looked;
}

AppNames::Lookup AppNames::desktopEntries(std::vector<std::filesystem::path> directories, std::string locale) {
    if (directories.empty())
        directories = DesktopEntryIndex::standardDirectories();
    auto index = std::make_shared<DesktopEntryIndex>(std::move(directories), std::move(locale));
    // Copying a std::function copies its callable; the shared pointer makes all copies use one
    // index.
    return [index](std::string_view identifier) -> std::optional<std::string> {
        auto entry = index->find(identifier);
        if (!entry)
            return std::nullopt;
        // Names taken from an application bundle's folder carry its ".app"; none of it is kept.
        std::string name = std::move(entry->name);
        for (std::size_t at = 0; (at = name.find(".app", at)) != std::string::npos;)
            name.erase(at, 4);
        if (name.empty())
            return std::nullopt;
        return name;
    };
}

} // namespace orvel::DraftBuilder
