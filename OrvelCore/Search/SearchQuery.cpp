/*
 * Decides whether a clip header satisfies a query's filters, and compares whole queries.
 * hasFilters() lets the ranker skip the per-header test when nothing is set; passesFilters() then
 * combines the filters, with app and site words tested by helpers that lowercase only the clip's
 * side. The words must therefore arrive lowercased, or they miss.
 */
#include "OrvelCore/Search/SearchQuery.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ModelValues.h"
#include "OrvelCore/Base/Text.h"

#include <algorithm>

namespace orvel {
namespace {

// The text lowercased. ASCII text comes back as it is, or folded into `scratch` when it has
// capitals, so the filter test over a whole history allocates only for non-ASCII names.
std::string_view lowered(std::string_view text, std::string& scratch) {
    bool ascii = true;
    bool capitals = false;
    for (const char c : text) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass as below 0x80.
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        capitals = capitals || Ascii::isUpper(c);
    }
    if (!ascii) {
        scratch = Text::lowercased(text);
        return scratch;
    }
    if (!capitals)
        return text;
    scratch.assign(text);
    std::ranges::transform(scratch, scratch.begin(), Ascii::lower);
    return scratch;
}

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// Whether "." followed by the word occurs in the text.
bool containsAfterDot(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word, 1); at != std::string_view::npos; at = text.find(word, at + 1))
        if (text[at - 1] == '.')
            return true;
    return false;
}

bool passesApps(const std::vector<std::string>& apps, const ClipSource& source) {
    // Two buffers, because both views are in use at once; thread_local keeps their room from one
    // header to the next.
    thread_local std::string nameScratch, idScratch;
    const std::string_view name =
        lowered(source.appName ? std::string_view(*source.appName) : std::string_view(), nameScratch);
    const std::string_view id =
        lowered(source.bundleID ? std::string_view(*source.bundleID) : std::string_view(), idScratch);
    return std::ranges::any_of(
        apps, [&](const std::string& word) { return contains(name, word) || contains(id, word); });
}

bool passesSites(const std::vector<std::string>& sites, const ClipHeader& header) {
    thread_local std::string titleScratch;
    // Url::host() is already lowercased, with percent escapes as written.
    const std::string host =
        header.source.url ? header.source.url->host().value_or(std::string()) : std::string();
    const std::string_view title =
        header.kind == ClipKind::link ? lowered(header.title, titleScratch) : std::string_view();
    // A host matches anywhere, a title only at its start or after a dot: "hub" finds the host
    // "github.com" but not that title.
    return std::ranges::any_of(sites, [&](const std::string& site) {
        return contains(host, site) || title.starts_with(site) || containsAfterDot(title, site);
    });
}

} // namespace

bool SearchQuery::hasFilters() const {
    return !kinds.empty() || !apps.empty() || !sites.empty() || dateRange || pinnedOnly || lockedOnly ||
           !collectionNames.empty() || !collectionIDs.empty();
}

bool SearchQuery::passesFilters(const ClipHeader& header) const {
    if (!kinds.empty() && !kinds.contains(header.kind))
        return false;
    if (pinnedOnly && !header.isPinned)
        return false;
    if (lockedOnly && !header.isLocked)
        return false;
    // A header in no collection fails here, since none_of over an empty range is true.
    if (!collectionIDs.empty() && std::ranges::none_of(header.collectionIDs, [&](std::int64_t id) {
            return collectionIDs.contains(id);
        }))
        return false;
    if (dateRange && !dateRange->contains(header.lastUsedAt) && !dateRange->contains(header.createdAt))
        return false;
    // The text tests come last, so the cheaper ones reject first.
    if (!apps.empty() && !passesApps(apps, header.source))
        return false;
    if (!sites.empty() && !passesSites(sites, header))
        return false;
    return true;
}

// SearchRanker's narrows() relies on this to detect changed filters, so a new filter field must be
// compared here too.
bool operator==(const SearchQuery& a, const SearchQuery& b) {
    using ModelValues::same;
    return same(a.terms, b.terms) && a.kinds == b.kinds && same(a.apps, b.apps) && same(a.sites, b.sites) &&
           a.dateRange == b.dateRange && a.pinnedOnly == b.pinnedOnly && a.lockedOnly == b.lockedOnly &&
           same(a.collectionNames, b.collectionNames) && a.collectionIDs == b.collectionIDs;
}

} // namespace orvel
