/*
 * Maps each clip kind to its JSON text, display title and search words through one table, and maps
 * JSON text back to a kind. The accessors index the table directly, while the reverse lookup scans
 * allClipKinds and compares raw values.
 */
#include "OrvelCore/Model/ClipKind.h"

#include "OrvelCore/Model/JsonDecoding.h"

namespace orvel {
namespace {

// The views and spans point at literals and constants with static lifetime, so what the accessors
// return stays valid for the whole program.
struct KindInfo {
    std::string_view raw;
    std::string_view title;
    std::span<const std::string_view> aliases;
};

// No word appears under two kinds, so a word names at most one kind; keep it so when adding words.
constexpr std::string_view textAliases[] = {"text", "texts", "txt"};
constexpr std::string_view linkAliases[] = {"link", "links", "url", "urls"};
constexpr std::string_view emailAliases[] = {"email", "emails", "mail"};
constexpr std::string_view colorAliases[] = {"color", "colors", "colour", "colours"};
constexpr std::string_view codeAliases[] = {"code", "snippet"};
constexpr std::string_view imageAliases[] = {"image", "images", "img", "picture", "photo"};
constexpr std::string_view screenshotAliases[] = {"screenshot", "screenshots", "shot"};
constexpr std::string_view videoAliases[] = {"video", "videos", "movie"};
constexpr std::string_view fileAliases[] = {"file", "files", "doc"};

// Indexed by the enumeration's value.
constexpr KindInfo kinds[] = {
    {"text", "Text", textAliases},
    {"link", "Links", linkAliases},
    {"email", "Emails", emailAliases},
    {"color", "Colors", colorAliases},
    {"code", "Code", codeAliases},
    {"image", "Images", imageAliases},
    {"screenshot", "Screenshots", screenshotAliases},
    {"video", "Videos", videoAliases},
    {"file", "Files", fileAliases},
};

// The index is not checked: kind must be a declared enumerator, and the rows must stay in
// declaration order.
const KindInfo& info(ClipKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

} // namespace

// A new kind must be added here too, or clipKindFromRaw cannot find it. An initializer shorter
// than the array still compiles and fills the rest with ClipKind::text, the zero value.
const std::array<ClipKind, 9> allClipKinds = {
    ClipKind::text, ClipKind::link,       ClipKind::email, ClipKind::color, ClipKind::code,
    ClipKind::image, ClipKind::screenshot, ClipKind::video, ClipKind::file,
};

const std::array<ClipKind, 9> chipOrder = {
    ClipKind::text,  ClipKind::link, ClipKind::code,  ClipKind::image, ClipKind::screenshot,
    ClipKind::video, ClipKind::file, ClipKind::email, ClipKind::color,
};

std::string_view rawValue(ClipKind kind) { return info(kind).raw; }
std::string_view title(ClipKind kind) { return info(kind).title; }
std::span<const std::string_view> searchAliases(ClipKind kind) { return info(kind).aliases; }

// For example, "url" gives nullopt although it is an alias of link; only "link" matches.
std::optional<ClipKind> clipKindFromRaw(std::string_view raw) {
    for (ClipKind kind : allClipKinds)
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& json, ClipKind kind) { json = rawValue(kind); }

std::expected<ClipKind, DecodingError> decodeClipKind(const nlohmann::json& json) {
    auto raw = JsonDecoding::readString(json);
    if (!raw)
        return std::unexpected(raw.error());
    if (auto kind = clipKindFromRaw(*raw))
        return *kind;
    // A string that names no kind, such as "Links", ends here; a value that is not a string has
    // already failed with typeMismatch.
    return std::unexpected(DecodingError::dataCorrupted);
}

void from_json(const nlohmann::json& json, ClipKind& kind) { JsonDecoding::assignOrThrow(decodeClipKind(json), kind); }

} // namespace orvel
