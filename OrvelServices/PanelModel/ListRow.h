#pragma once

#include "OrvelCore/Model/ClipHeader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace orvel {

// One row of the panel's clip list: a section heading or a clip. Rows are told apart by id():
// "c" and the clip id for a clip, "h", the section's position, "-" and its title for a heading,
// so two sections of the same title stay distinct.
class ListRow {
public:
    struct Header {
        std::string title;
        std::int64_t index = 0; // the section's position among the list's sections, from 0
    };

    static ListRow header(std::string title, std::int64_t index) {
        return ListRow(std::in_place_type<Header>, Header{std::move(title), index});
    }
    static ListRow clip(ClipHeader clip) { return ListRow(std::in_place_type<ClipHeader>, std::move(clip)); }

    bool isHeader() const { return std::holds_alternative<Header>(value_); }
    // Nothing for a clip row.
    const Header* sectionHeader() const { return std::get_if<Header>(&value_); }
    // Nothing for a heading row.
    const ClipHeader* clipHeader() const { return std::get_if<ClipHeader>(&value_); }

    std::string id() const;

    // Same kind of row and equal content; what a refresh compares before it tells anyone.
    bool sameContent(const ListRow& other) const;

private:
    template <class Row> ListRow(std::in_place_type_t<Row> row, Row value) : value_(row, std::move(value)) {}
    std::variant<Header, ClipHeader> value_;
};

} // namespace orvel
