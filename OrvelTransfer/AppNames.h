#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvel::DraftBuilder {

// Application names by identifier for one read of another manager's history: each identifier
// is looked up once, misses included. Not thread-safe; one per read.
class AppNames {
public:
    // The desktop's answer for an identifier (a .desktop file's name, for instance).
    using Lookup = std::function<std::optional<std::string>(std::string_view identifier)>;

    explicit AppNames(Lookup lookup) : lookup_(std::move(lookup)) {}

    // Nothing for an absent or empty identifier (and no lookup).
    std::optional<std::string> name(std::optional<std::string_view> identifier);

private:
    Lookup lookup_;
    std::unordered_map<std::string, std::optional<std::string>> cache_;
};

} // namespace orvel::DraftBuilder
