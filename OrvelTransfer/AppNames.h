#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel::DraftBuilder {

// Application names by identifier for one read of another manager's history: each identifier
// is looked up once, misses included. Not thread-safe; one per read.
class AppNames {
public:
    // The desktop's answer for an identifier (a .desktop file's name, for instance).
    using Lookup = std::function<std::optional<std::string>(std::string_view identifier)>;

    explicit AppNames(Lookup lookup) : lookup_(std::move(lookup)) {}

    // The installed applications' names from their desktop entries in these applications
    // folders (precedence order; the XDG data folders when none are given), in the locale of
    // the environment when `locale` is empty. The folders are read at the first lookup.
    static Lookup desktopEntries(std::vector<std::filesystem::path> directories = {}, std::string locale = {});

    // Nothing for an absent or empty identifier (and no lookup).
    std::optional<std::string> name(std::optional<std::string_view> identifier);

private:
    Lookup lookup_;
    std::unordered_map<std::string, std::optional<std::string>> cache_;
};

} // namespace orvel::DraftBuilder
