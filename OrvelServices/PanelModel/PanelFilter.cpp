/*
 * Picks a scope's icon and defines its equality and hash. The two must agree: both read a payload
 * only in the case that uses it.
 */
#include "OrvelServices/PanelModel/PanelFilter.h"

#include "OrvelServices/PanelModel/KindSymbol.h"

namespace orvel {

std::string_view PanelFilter::symbol() const {
    switch (case_) {
    case Case::all: return "square.grid.2x2";
    case Case::collection: return "folder";
    case Case::snippets: return "text.quote";
    // A kind's icon comes from the table that rows and tiles share.
    case Case::kind: break;
    }
    return kindSymbol(kind_);
}

bool operator==(const PanelFilter& a, const PanelFilter& b) {
    if (a.case_ != b.case_) {
        return false;
    }
    switch (a.case_) {
    case PanelFilter::Case::kind: return a.kind_ == b.kind_;
    case PanelFilter::Case::collection: return a.collectionID_ == b.collectionID_;
    case PanelFilter::Case::all:
    case PanelFilter::Case::snippets: return true;
    }
    return true;
}

} // namespace orvel

std::size_t std::hash<orvel::PanelFilter>::operator()(const orvel::PanelFilter& filter) const {
    // The kind case is at position 1, so a kind hashes to 31 plus its number; a collection, at 2,
    // to 62 plus its id's hash.
    std::size_t value = static_cast<std::size_t>(filter.filterCase());
    if (const auto kind = filter.clipKind()) {
        value = value * 31 + static_cast<std::size_t>(*kind);
    } else if (const auto id = filter.collectionID()) {
        value = value * 31 + std::hash<std::int64_t>{}(*id);
    }
    return value;
}
