#pragma once

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelStore/StoreError.h"
#include "OrvelTransfer/ExportFormat.h"
#include "OrvelTransfer/ExportProgress.h"
#include "OrvelTransfer/ExportableClipStore.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The four text documents of an export: JSON, CSV, Markdown and plain text. They carry each
// clip's text and descriptive fields; pasteboard data goes only into the archive.
namespace orvel::TextExport {

inline constexpr std::string_view jsonFormatName = "orvel-json";
inline constexpr std::int64_t jsonVersion = 1;
inline constexpr double gatheringShare = 0.95;

struct Clip {
    ClipHeader header;
    std::optional<std::string> text;
};

struct JSONSource {
    std::optional<std::string> app;
    std::optional<std::string> bundleID;
    std::optional<std::string> url;
    std::optional<std::string> pageTitle;
};

struct JSONClip {
    std::int64_t id = 0;
    std::string kind;
    std::string title;
    std::optional<std::string> text;
    Date createdAt;
    Date lastUsedAt;
    std::int64_t copyCount = 0;
    bool pinned = false;
    bool isProtected = false; // "protected"
    std::optional<JSONSource> source;
    std::optional<ClipMetadata> metadata;

    explicit JSONClip(const Clip& clip);
    // None when the clip has no source field at all.
    static std::optional<JSONSource> sourceOf(const ClipSource& source);
};

struct JSONDocument {
    std::string format{jsonFormatName};
    std::int64_t version = jsonVersion;
    Date exportedAt;
    std::int64_t clipCount = 0;
    std::vector<JSONClip> clips;
};

void to_json(nlohmann::json& json, const JSONSource& source);
void to_json(nlohmann::json& json, const JSONClip& clip);
void to_json(nlohmann::json& json, const JSONDocument& document);

// The document for the format (never the archive), as UTF-8 bytes. Each clip's text is
// gathered first, with progress (i + 1) / n x 0.95; a store failure stops it.
StoreResult<std::string> render(ExportFormat format, std::span<const ClipHeader> headers,
                                const ExportableClipStore& store, Date now, const Calendar& calendar,
                                const ExportProgress& progress = {});

// Takes the document piece by piece; false when a piece could not be kept, which stops the writing.
using Sink = std::function<bool(std::string_view piece)>;

// The same document as `render`, handed to `sink` in pieces of a quarter mebibyte or more while
// the texts are gathered: only a few runs of clips are in hand and the document is never whole
// in memory. Markdown's order (last use, newest first) is settled from the headers before any
// text is read. The store and `progress` are used on the calling thread only; a document of more
// than one run is formatted on other threads and `sink` may then be called on one of its own
// (never two calls at once, every call over when this returns). False when the sink refused a
// piece.
StoreResult<bool> write(ExportFormat format, std::span<const ClipHeader> headers, const ExportableClipStore& store,
                        Date now, const Calendar& calendar, const ExportProgress& progress, const Sink& sink);

// The paths of the file URLs in the items of a clip that lists file names, else the store's
// text. None for a locked clip, whose items and text are never read.
StoreResult<std::optional<std::string>> text(const ClipHeader& header, const ExportableClipStore& store);

std::string json(std::span<const Clip> clips, Date exportedAt);
std::string csv(std::span<const Clip> clips);
std::string markdown(std::span<const Clip> clips, Date exportedAt, const Calendar& calendar);
std::string plainText(std::span<const Clip> clips);

// Pretty JSON the way the document is written: two-space indentation, "key" : value, keys
// sorted, "/" unescaped, text that is not UTF-8 repaired.
std::string prettyJSON(const nlohmann::json& value);

// The web link of a link clip (its text, else its title); none for other kinds.
std::optional<Url> linkURL(const Clip& clip);
// RFC 4180 quoting, after an apostrophe before a leading "=", "+", "-", "@", tab or carriage
// return so that a spreadsheet shows the field instead of running it as a formula.
std::string csvField(std::string_view field);
std::string markdownBody(const Clip& clip);
// Backslash before \ ` * _ [ ] < > #; a line feed, a carriage return, or both together become
// one space, so a value stays on its heading or italic line.
std::string escapeInline(std::string_view text);
// Backslash before [ ] \; line breaks become one space as in escapeInline.
std::string escapeLinkText(std::string_view text);
std::string linkDestination(std::string_view url);
std::string codeBlock(std::string_view code, std::optional<std::string_view> language);
// The line that closes a fenced code block the text opens and leaves open, or none.
std::optional<std::string> unclosedFence(std::string_view text);

} // namespace orvel::TextExport
