#pragma once

#include "OrvelCore/Text/SnippetContext.h"
#include "OrvelCore/Text/SnippetExpansion.h"
#include "OrvelCore/Base/Uuid.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Placeholders in snippet bodies: {date}, {date:yyyy-MM-dd}, {time}, {datetime}, {iso8601},
// {weekday}, {year}, {month}, {day}, {clipboard}, {uuid}, {cursor}; {{ and }} are literal
// braces. Anything that does not read as a placeholder stays as written.
namespace orvel::SnippetExpander {

// Longest text between two braces that can still be a placeholder, in characters.
inline constexpr std::size_t maximumInnerLength = 100;

// Where random UUIDs come from; tests hand in a fixed sequence.
using UuidSource = std::function<Uuid()>;

struct Placeholder {
    std::string name;                  // trimmed of spaces and tabs, lower-cased
    std::optional<std::string> format; // what followed the first colon, as written
    std::string raw;                   // everything between the braces, as written

    friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

struct Literal {
    std::string text;

    friend bool operator==(const Literal&, const Literal&) = default;
};

// A body is a run of pieces; two literals are never adjacent.
using Piece = std::variant<Literal, Placeholder>;

struct SupportedToken {
    std::string_view token;
    std::string_view description;
};

// The variables the snippet editor lists, in its order.
extern const std::array<SupportedToken, 13> supported;

// The expanded body and the caret's UTF-16 offset. Never fails. Every {uuid} takes a fresh
// value from `uuids` (random ones when it is empty).
SnippetExpansion expand(std::string_view body, const SnippetContext& context, const UuidSource& uuids = {});

// The raw text of each distinct placeholder, in order of first appearance.
std::vector<std::string> placeholders(std::string_view body);

// The pieces of a body; an empty body has none.
std::vector<Piece> parse(std::string_view body);

// The placeholder an inner text (between braces) names, or nullopt when it names none.
std::optional<Placeholder> placeholder(std::string_view inner);

enum class DateStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// Computes placeholder values for one expansion: the context's calendar system, shown in
// its time zone and locale.
class Formatter {
public:
    explicit Formatter(const SnippetContext& context, UuidSource uuids = {});
    ~Formatter();
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    std::string value(const Placeholder& placeholder, const std::optional<std::string>& clipboard) const;

    // `now` in the locale's date and time styles, joined as the locale says.
    std::string formatted(DateStyle dateStyle, DateStyle timeStyle) const;
    // `now` through a Unicode date pattern (UTS #35); nullopt when the formatter refuses it.
    std::optional<std::string> formatted(std::string_view pattern) const;

private:
    struct Calendar;

    SnippetContext context_;
    UuidSource uuids_;
    std::unique_ptr<Calendar> calendar_;
};

} // namespace orvel::SnippetExpander
