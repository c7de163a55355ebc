#include "OrvelTransfer/AppNames.h"

namespace orvel::DraftBuilder {

std::optional<std::string> AppNames::name(std::optional<std::string_view> identifier) {
    if (!identifier || identifier->empty())
        return std::nullopt;
    const std::string key(*identifier);
    if (const auto found = cache_.find(key); found != cache_.end())
        return found->second;
    auto looked = lookup_ ? lookup_(key) : std::nullopt;
    cache_.emplace(key, looked);
    return looked;
}

} // namespace orvel::DraftBuilder
