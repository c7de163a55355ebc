/*
 * Translates between X11 clipboard targets and pasteboard type identifiers through fixed tables,
 * and splits and joins the text of URI lists. Each direction has its own table, because several
 * targets can read as one identifier and one identifier can be written as several targets. A name
 * that is neither excluded nor listed passes through unchanged, so an unlisted format keeps its
 * name both ways. The functions share no changing state and can be called in any order.
 */
#include "OrvelPlatform/Clipboard/X11PasteboardTypes.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Model/PasteboardTypes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvel::X11PasteboardTypes {

namespace {

namespace Ids = PasteboardTypes;

// Targets that describe the selection rather than hold content. DELETE and the
// INSERT_* targets would also make the owner change its selection when read.
constexpr std::array<std::string_view, 8> bookkeepingTargets = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "application/x-qt-image",
    "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY",
};

// Read direction, keyed by the lower-cased target without blanks.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> identifierByTarget = {{
    {"text/plain;charset=utf-8", Ids::string},
    {"utf8_string", Ids::string},
    {"text/plain", Ids::string},
    {"text/html", Ids::html},
    {"text/rtf", Ids::rtf},
    {"application/rtf", Ids::rtf},
    {"image/png", Ids::png},
    {"image/tiff", Ids::tiff},
    {"image/jpeg", Ids::jpeg},
    {"image/heic", Ids::heic},
    {"image/gif", "com.compuserve.gif"},
    {"image/webp", "org.webmproject.webp"},
    {uriListTarget, Ids::fileURL},
}};

// Write direction. Qt offers UTF8_STRING, STRING and TEXT beside "text/plain" by itself.
struct Targets {
    std::string_view identifier;
    // In order of writing; an unfilled second slot is an empty view, which targetsForIdentifier
    // skips.
    std::array<std::string_view, 2> targets;
};
// Two identifiers lead to "image/webp", but reading that target gives only "org.webmproject.webp",
// so "public.webp" does not survive a round trip.
constexpr std::array<Targets, 10> targetsByIdentifier = {{
    {Ids::string, {"text/plain", "text/plain;charset=utf-8"}},
    {Ids::html, {"text/html", {}}},
    {Ids::rtf, {"text/rtf", {}}},
    {Ids::png, {"image/png", {}}},
    {Ids::tiff, {"image/tiff", {}}},
    {Ids::jpeg, {"image/jpeg", {}}},
    {Ids::heic, {"image/heic", {}}},
    {"com.compuserve.gif", {"image/gif", {}}},
    {"public.webp", {"image/webp", {}}},
    {"org.webmproject.webp", {"image/webp", {}}},
}};

std::string normalised(std::string_view target) {
    std::string result;
    result.reserve(target.size());
    for (char c : target) {
        if (c == ' ' || c == '\t') {
            continue;
        }
        result.push_back(Ascii::lower(c));
    }
    return result;
}

// The prefix must be lower-case and free of blanks, since only the text is normalised. A blank
// inside the compared part shortens it, so "fi le:" does not match "file:".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && normalised(text.substr(0, prefix.size())) == prefix;
}

} // namespace

std::optional<std::string> identifierForTarget(std::string_view target) {
    if (std::ranges::find(bookkeepingTargets, target) != bookkeepingTargets.end()) {
        return std::nullopt;
    }
    // "text/plain; charset=UTF-8" becomes "text/plain;charset=utf-8" here and so finds its table
    // entry.
    const std::string key = normalised(target);
    for (const auto& [mapped, identifier] : identifierByTarget) {
        if (key == mapped) {
            return std::string(identifier);
        }
    }
    // Gives back the original spelling, not the key: X11 target names are case-sensitive, and a
    // lowered one would name a different target.
    return std::string(target);
}

std::vector<std::string> targetsForIdentifier(std::string_view identifier) {
    if (identifier == Ids::fileURL || identifier == Ids::url) {
        return {};
    }
    for (const auto& entry : targetsByIdentifier) {
        if (entry.identifier == identifier) {
            std::vector<std::string> result;
            for (std::string_view target : entry.targets) {
                if (!target.empty()) {
                    result.emplace_back(target);
                }
            }
            return result;
        }
    }
    return {std::string(identifier)};
}

std::vector<std::string> parseUriList(std::string_view text) {
    std::vector<std::string> uris;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a line feed the line was the whole rest, so emptying the text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Trimming comes before the test for blank and comment lines, so a lone "\r", a closing
        // NUL or an indented "#" line yields no URI.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' ||
                                 line.back() == '\0')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        uris.emplace_back(line);
    }
    return uris;
}

std::string uriList(std::span<const std::string> uris) {
    std::string text;
    for (const std::string& uri : uris) {
        // Copied verbatim, without escaping: a URI must not contain a line feed, or parseUriList
        // would split it in two.
        text += uri;
        text += "\r\n";
    }
    return text;
}

std::string_view identifierForUri(std::string_view uri) {
    return startsWithIgnoringCase(uri, "file:") ? Ids::fileURL : Ids::url;
}

} // namespace orvel::X11PasteboardTypes
