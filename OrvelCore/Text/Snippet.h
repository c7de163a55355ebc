#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/DecodingError.h"
#include "OrvelCore/Base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// A named piece of text the user pastes from the panel; its body may hold placeholders.
struct Snippet {
    Uuid id;
    std::string name;
    std::string body;
    std::optional<std::string> abbreviation; // pasted when the search text equals it and Return is pressed
    Date createdAt;
    Date updatedAt;

    Snippet() = default;
    // Without updatedAt, a new snippet was last changed when it was created.
    Snippet(Uuid id, std::string name, std::string body, std::optional<std::string> abbreviation,
            Date createdAt, std::optional<Date> updatedAt = std::nullopt);

    // All six fields; texts under canonical equivalence.
    friend bool operator==(const Snippet& a, const Snippet& b);
};

// JSON form: "id" (upper-case canonical UUID when written, either case read), "name", "body",
// "createdAt" and "updatedAt" (seconds since 2001) always written and required; "abbreviation"
// written only when present, and optional (missing or null) when read.
void to_json(nlohmann::json& json, const Snippet& snippet);
std::expected<Snippet, DecodingError> decodeSnippet(const nlohmann::json& json);
void from_json(const nlohmann::json& json, Snippet& snippet); // throws DecodingFailure

} // namespace orvel

template <> struct std::hash<orvel::Snippet> { std::size_t operator()(const orvel::Snippet& snippet) const; };
