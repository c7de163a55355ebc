#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelStore/StoreError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Made-up history for development and measurement: a deterministic set of generated clips
// (same count, same texts, kinds, sources and relative times, so they can be removed again
// without any record) and a fixed showcase set. It writes through its own store on the folder
// it is given, classified like real copies but without the library's ingest steps. It never
// looks at the environment and prints nothing.
namespace orvel::Seeder {

// The reserved example domain of the generated links and e-mail addresses.
inline constexpr std::string_view exampleHost = "example.com";

struct SeederError {
    enum class Kind { negativeCount, outOfMemory, store };
    Kind kind = Kind::store;
    std::optional<StoreError> storeError; // with Kind::store

    // One line for the entry's "seed failed: ..." message.
    std::string description() const;
};

template <class T> using SeederResult = std::expected<T, SeederError>;

// Opens (and if needed creates) the store in `folder` and inserts `count` generated clips,
// newest first. The first failing insert ends the run; earlier clips stay. A negative
// count is refused before anything is opened.
SeederResult<void> seed(std::int64_t count, const std::filesystem::path& folder);

// Removes the clips of the first `count` generated drafts (matched by content hash and one of
// the seeding applications); returns how many were removed.
SeederResult<std::int64_t> unseed(std::int64_t count, const std::filesystem::path& folder);

// Inserts the fixed demo set, oldest first.
SeederResult<void> seedDemo(const std::filesystem::path& folder);

// The generated drafts of indices 0 ..< count, all dated from the one start time.
std::vector<ClipDraft> generatedDrafts(std::int64_t count, Date start);
// The text of generated clip `index`.
std::string generatedText(std::int64_t index);

// The demo set in its fixed order, every capture time `now`; the dashboard image is left out
// when it cannot be drawn.
std::vector<ClipDraft> demoDrafts(Date now);
// The 1440 x 900 dashboard screenshot as PNG, or nullopt when drawing fails (for example
// when no QGuiApplication exists to provide fonts).
std::optional<Bytes> demoDashboardPNG();

// Rich text of plain text in one font and colours, as an RTF document.
struct RichTextStyle {
    bool monospaced = false;
    double pointSize = 13;
    std::uint32_t foreground = 0x000000;            // 0xRRGGBB
    std::optional<std::uint32_t> background;         // 0xRRGGBB
};
std::string richText(std::string_view text, const RichTextStyle& style);

} // namespace orvel::Seeder
