#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Base/DateInterval.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvel {

class ClipHeader;

// What a line typed into a search field asks for: free-text terms, scored by the ranker, and
// filters, applied by passesFilters(). Every text is lowercased by the parser.
struct SearchQuery {
    std::vector<std::string> terms{};        // words and phrases in the order typed
    std::set<ClipKind> kinds{};              // any of these kinds
    std::vector<std::string> apps{};         // a word of the source app's name or id
    std::vector<std::string> sites{};        // a word of the source host (no leading "www.")
    std::optional<DateInterval> dateRange{}; // last use or creation inside
    bool pinnedOnly = false;
    bool lockedOnly = false;
    std::vector<std::string> collectionNames{}; // resolved into collectionIDs by the caller
    std::set<std::int64_t> collectionIDs{};     // in at least one of these

    bool hasText() const { return !terms.empty(); }
    bool hasFilters() const;
    bool isEmpty() const { return !hasText() && !hasFilters(); }

    // Whether the clip satisfies every filter; terms and collection names play no part.
    bool passesFilters(const ClipHeader& header) const;

    friend bool operator==(const SearchQuery& a, const SearchQuery& b);
};

} // namespace orvel
