#pragma once

#include "OrvelCore/Base/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// One snippet as the panel lists it in the Snippets scope. An absent abbreviation differs from
// an empty one.
struct SnippetRow {
    Uuid id;
    std::string name;
    std::string body; // placeholders unexpanded
    std::optional<std::string> abbreviation;

    friend bool operator==(const SnippetRow&, const SnippetRow&) = default;
};

} // namespace orvel

template <> struct std::hash<orvel::SnippetRow> {
    std::size_t operator()(const orvel::SnippetRow& row) const {
        std::size_t value = std::hash<orvel::Uuid>{}(row.id);
        const auto mix = [&value](std::size_t next) { value = value * 1'000'003 ^ next; };
        mix(std::hash<std::string>{}(row.name));
        mix(std::hash<std::string>{}(row.body));
        mix(row.abbreviation ? std::hash<std::string>{}(*row.abbreviation) + 1 : 0);
        return value;
    }
};
