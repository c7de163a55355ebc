/*
 * Builds a repeatable clip history and writes it to, or takes it out of, the clip store in a given
 * folder. Seeding and unseeding share one start: check the count, open the store, build the drafts
 * from their indices. Seeding then classifies and inserts them; unseeding classifies them again
 * and deletes by the resulting hashes and the source applications. So a change to the word list, a
 * text format or the application table stops unseeding from finding clips written before it.
 */
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelUI/DevTools/SeederSupport.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipStore.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <new>
#include <set>
#include <utility>

namespace orvel::Seeder {
namespace {

struct SourceApp {
    std::string_view bundleID;
    std::string_view name;
};

// generatedDrafts picks an entry with a literal i % 8, so the length and that 8 must change
// together. Text kinds repeat every 10 indices, so a pairing of kind and application comes back
// after 40.
constexpr std::array<SourceApp, 8> sourceApps = {{
    {"com.apple.Safari", "Safari"},
    {"com.google.Chrome", "Google Chrome"},
    {"com.apple.Notes", "Notes"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"com.microsoft.VSCode", "Code"},
    {"com.apple.finder", "Finder"},
    {"com.apple.Terminal", "Terminal"},
    {"com.figma.Desktop", "Figma"},
}};

constexpr std::array<std::string_view, 20> words = {
    "invoice", "meeting", "tavra",  "grove",   "draft",    "roadmap", "deploy", "review", "design", "budget",
    "release", "customer", "quarterly", "update", "notes", "sprint",  "launch", "pricing", "bug",    "fix",
};

// Seconds between two neighbouring generated clips.
constexpr double generatedSpacing = 97;
// Knuth's multiplicative hash constant: spreads the colour clips over the colour space.
constexpr std::uint64_t colourMultiplier = 2654435761u;
// 2^24, one value per RGB colour. The multiplier is odd, so two different indices less than
// 16777216 apart never share a colour.
constexpr std::uint64_t colourSpace = 16777216;

// Wraps round the list: word(23) is entry 3, "grove". The index must not be negative, since a
// negative remainder would turn into a huge position.
std::string_view word(std::int64_t index) {
    return words[static_cast<std::size_t>(index % static_cast<std::int64_t>(words.size()))];
}

std::string meetingNote(std::int64_t i) {
    std::string text = fmt::format("Meeting notes: {} sync\nDecided to ship the {} update on Friday.\n", word(i),
                                   word(i + 3));
    for (std::int64_t line = 0; line < 12; ++line) {
        if (line > 0) {
            text += '\n';
        }
        text += fmt::format("- follow up on {} with the team", word(i + line));
    }
    // Without its number a note would come back every 20 clips, and the store would fold the
    // repeats into one clip: the run would hold fewer clips than it reports.
    text += fmt::format(" ({})", i);
    return text;
}

// Gives 8 to 47 words. The step of 7 shares no factor with the 20 words, so all of them come up
// before one repeats: index 7 gives 15 words, starting review, notes, meeting.
std::string wordSalad(std::int64_t i) {
    const std::int64_t count = 8 + i % 40;
    std::string text;
    for (std::int64_t j = 0; j < count; ++j) {
        if (j > 0) {
            text += ' ';
        }
        text += word(i + 7 * j);
    }
    // The words alone repeat every 40 indices; the number keeps the texts apart.
    text += fmt::format(" ({})", i);
    return text;
}

Bytes utf8Bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

} // namespace

ClipItem textItem(std::string_view text, std::optional<std::string> rtf) {
    ClipItem item;
    item.representations.push_back({std::string(PasteboardTypes::string), utf8Bytes(text)});
    if (rtf) {
        item.representations.push_back({std::string(PasteboardTypes::rtf), utf8Bytes(*rtf)});
    }
    return item;
}

ClipSource sourceOf(std::string_view bundleID, std::string_view name) {
    ClipSource source;
    source.bundleID = std::string(bundleID);
    source.appName = std::string(name);
    return source;
}

SeederError storeFailure(StoreError error) {
    return SeederError{SeederError::Kind::store, std::move(error)};
}

// Classifies and inserts each draft in order; the first failure ends the run.
SeederResult<void> insertAll(ClipStore& store, const std::vector<ClipDraft>& drafts) {
    for (const ClipDraft& draft : drafts) {
        if (auto inserted = store.insert(draft, Classifier::classify(draft)); !inserted) {
            return std::unexpected(storeFailure(std::move(inserted.error())));
        }
    }
    return {};
}

SeederResult<std::unique_ptr<ClipStore>> openStore(const std::filesystem::path& folder) {
    auto store = ClipStore::open(folder);
    if (!store) {
        return std::unexpected(storeFailure(std::move(store.error())));
    }
    return std::move(*store);
}

namespace {

// A count beyond what a vector can hold makes reserve throw length_error before a draft exists; a
// smaller one that exhausts memory throws bad_alloc. Both become the same error value.
SeederResult<std::vector<ClipDraft>> generateChecked(std::int64_t count, Date start) {
    try {
        return generatedDrafts(count, start);
    } catch (const std::bad_alloc&) {
        return std::unexpected(SeederError{SeederError::Kind::outOfMemory, std::nullopt});
    } catch (const std::length_error&) {
        return std::unexpected(SeederError{SeederError::Kind::outOfMemory, std::nullopt});
    }
}

// Works on one UTF-16 unit. Backslash and braces are RTF syntax and need escaping; the newline
// after \par and the space after \tab end the control word and do not show up as text.
void appendRichTextCharacter(std::string& out, char16_t unit) {
    switch (unit) {
    case u'\\': out += "\\\\"; return;
    case u'{': out += "\\{"; return;
    case u'}': out += "\\}"; return;
    case u'\n': out += "\\par\n"; return;
    case u'\t': out += "\\tab "; return;
    default: break;
    }
    if (unit >= 0x20 && unit < 0x7F) {
        out += static_cast<char>(unit);
    } else {
        // RTF keeps non-ASCII as signed 16-bit UTF-16 units, each with a "?" for old readers.
        out += fmt::format("\\u{}?", static_cast<std::int16_t>(unit));
    }
}

// 0x9CDBFC gives \red156\green219\blue252; where the semicolon closes the colour table entry.
std::string rtfColour(std::uint32_t rgb) {
    return fmt::format("\\red{}\\green{}\\blue{};", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

std::string SeederError::description() const {
    switch (kind) {
    case Kind::negativeCount: return "the count of clips must be zero or more";
    case Kind::outOfMemory: return "not enough memory to generate that many clips";
    case Kind::store: return storeError ? storeError->description() : "the clip store failed";
    }
    return "the clip store failed";
}

std::string generatedText(std::int64_t i) {
    const std::string_view w = word(i);
    switch (i % 10) {
    case 0: return fmt::format("https://{}/{}/{}", exampleHost, w, i);
    case 1: return fmt::format("person{}@{}", i, exampleHost);
    // Index 2 gives #6EF362, the low 24 bits of 0x13C6EF362. This is the one kind without its
    // index in the text; the odd multiplier keeps the colours apart instead.
    case 2:
        // Unsigned wrap-around keeps the low 24 bits exact for any index.
        return fmt::format("#{:06X}", (static_cast<std::uint64_t>(i) * colourMultiplier) % colourSpace);
    case 3: return fmt::format("git commit -m \"{}: change {}\"", w, i);
    case 4: return fmt::format("func item{}() -> Int {{\n    let value = {}\n    return value * 2\n}}", i, i);
    case 5: return meetingNote(i);
    default: return wordSalad(i);
    }
}

std::vector<ClipDraft> generatedDrafts(std::int64_t count, Date start) {
    std::vector<ClipDraft> drafts;
    // A negative count cast straight to size_t would ask for an enormous block; here it reserves
    // nothing and yields an empty list.
    drafts.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    for (std::int64_t i = 0; i < count; ++i) {
        const SourceApp& app = sourceApps[static_cast<std::size_t>(i % 8)];
        std::string text = generatedText(i);
        std::optional<std::string> rtf;
        if (i % 10 == 6) {
            rtf = richText(text, RichTextStyle{});
        }
        ClipDraft draft;
        draft.items.push_back(textItem(text, std::move(rtf)));
        draft.source = sourceOf(app.bundleID, app.name);
        // Index 0 is the newest; index 100 lies 9700 seconds before the start. Unseeding starts
        // from a later time, so these dates cannot serve to match clips.
        draft.capturedAt = start.addingSeconds(-generatedSpacing * static_cast<double>(i));
        // Moved only here, because the RTF and the item above still read the text.
        draft.plainText = std::move(text);
        drafts.push_back(std::move(draft));
    }
    return drafts;
}

namespace {

// A run over the generated clips: the store on the folder and the drafts of the count.
struct Run {
    std::unique_ptr<ClipStore> store;
    std::vector<ClipDraft> drafts;
};

SeederResult<Run> startRun(std::int64_t count, const std::filesystem::path& folder) {
    // Refused before the folder is touched.
    if (count < 0) {
        return std::unexpected(SeederError{SeederError::Kind::negativeCount, std::nullopt});
    }
    auto store = openStore(folder);
    if (!store) {
        return std::unexpected(std::move(store.error()));
    }
    auto drafts = generateChecked(count, Date::now());
    if (!drafts) {
        return std::unexpected(std::move(drafts.error()));
    }
    return Run{std::move(*store), std::move(*drafts)};
}

} // namespace

SeederResult<void> seed(std::int64_t count, const std::filesystem::path& folder) {
    auto run = startRun(count, folder);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    return insertAll(*run->store, run->drafts);
}

SeederResult<std::int64_t> unseed(std::int64_t count, const std::filesystem::path& folder) {
    auto run = startRun(count, folder);
    if (!run) {
        return std::unexpected(std::move(run.error()));
    }
    std::set<Sha256::Digest> hashes;
    std::set<std::string> bundleIDs;
    for (const ClipDraft& draft : run->drafts) {
        // Must be the same classification that insertAll uses, or the hashes would not match the
        // stored ones.
        hashes.insert(Classifier::classify(draft).contentHash);
        bundleIDs.insert(*draft.source.bundleID);
    }
    auto removed = run->store->removeClips(hashes, bundleIDs);
    if (!removed) {
        return std::unexpected(storeFailure(std::move(removed.error())));
    }
    return *removed;
}

std::string richText(std::string_view text, const RichTextStyle& style) {
    // "Sans" and "Monospace" are the fontconfig names of the desktop's system fonts.
    std::string out = style.monospaced ? "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern Monospace;}}"
                                       : "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Sans;}}";
    // The leading semicolon leaves entry 0 as the reader's default colour, so the foreground is
    // colour 1 and the background, if given, colour 2.
    out += "{\\colortbl;" + rtfColour(style.foreground);
    if (style.background) {
        out += rtfColour(*style.background);
    }
    out += "}\n";
    // RTF counts font size in half points: 13 becomes \fs26, and 12.5 becomes \fs25.
    out += fmt::format("\\f0\\fs{}\\cf1", static_cast<int>(std::lround(style.pointSize * 2)));
    if (style.background) {
        out += "\\cb2\\chcbpat2";
    }
    // Ends the last control word. Without it a text starting with 2 would turn \cf1 into \cf12.
    out += ' ';
    for (char16_t unit : Text::toUtf16(text)) {
        appendRichTextCharacter(out, unit);
    }
    out += "}";
    return out;
}

} // namespace orvel::Seeder
