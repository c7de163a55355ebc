#pragma once

#include "OrvelCore/Model/ClipKind.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace orvel {

// The scope of the panel's list: the chip picked in the scope bar. Equal when the case and, for
// a kind or a collection, the payload are equal. A collection's title needs the library, so the
// panel model gives it (PanelViewModel::title).
class PanelFilter {
public:
    // Declaration order: the hash starts from the case's position.
    enum class Case { all, kind, collection, snippets };

    static PanelFilter all() { return PanelFilter(Case::all); }
    static PanelFilter kind(ClipKind kind) {
        PanelFilter filter(Case::kind);
        filter.kind_ = kind;
        return filter;
    }
    // The store's row id of a collection.
    static PanelFilter collection(std::int64_t id) {
        PanelFilter filter(Case::collection);
        filter.collectionID_ = id;
        return filter;
    }
    static PanelFilter snippets() { return PanelFilter(Case::snippets); }

    Case filterCase() const { return case_; }
    // The payload of a kind scope; nothing for the other cases.
    std::optional<ClipKind> clipKind() const {
        return case_ == Case::kind ? std::optional(kind_) : std::nullopt;
    }
    // The payload of a collection scope; nothing for the other cases.
    std::optional<std::int64_t> collectionID() const {
        return case_ == Case::collection ? std::optional(collectionID_) : std::nullopt;
    }

    // The icon name shown on the scope's chip.
    std::string_view symbol() const;

    friend bool operator==(const PanelFilter& a, const PanelFilter& b);

private:
    explicit PanelFilter(Case filterCase) : case_(filterCase) {}

    Case case_;
    ClipKind kind_ = ClipKind::text; // read only in the kind case
    std::int64_t collectionID_ = 0;  // read only in the collection case
};

} // namespace orvel

template <> struct std::hash<orvel::PanelFilter> {
    std::size_t operator()(const orvel::PanelFilter& filter) const;
};
