/*
 * Turns rows of the clip table into ClipHeader values, with a lower-case search key and a short
 * excerpt derived from each row. A query selects headerColumns, and mappedHeader reads the result
 * by the HeaderColumn positions, so the two lists must stay in step. The row's text is handled as
 * views and copied only where the header keeps it. The excerpt is first tried byte by byte for
 * ASCII text and otherwise read character by character, and both ways must give the same result. A
 * locked clip gets no excerpt, and only its app name goes into the key.
 */
#include "OrvelStore/ClipStore.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelStore/Database.h"
#include "OrvelStore/Statement.h"
#include "OrvelStore/StoreSQL.h"
#include "OrvelStore/Try.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace orvel {
namespace {

// Column positions of headerColumns.
enum HeaderColumn : int {
    // Counted from 0 in the order of the SELECT list. A column added in the middle of
    // headerColumns needs its entry at the same place here, or the fields after it read their
    // neighbour's value.
    idColumn,
    kindColumn,
    titleColumn,
    previewTextColumn,
    createdAtColumn,
    lastUsedAtColumn,
    copyCountColumn,
    pinnedColumn,
    pinnedOrderColumn,
    protectedColumn,
    sourceBundleIdColumn,
    sourceAppNameColumn,
    sourceUrlColumn,
    sourceTitleColumn,
    byteSizeColumn,
    metaColumn,
    previewAssetColumn,
    lockedColumn,
    expiresAtColumn,
    collectionIdsColumn,
};

// Characters of the preview text that the search key takes.
constexpr std::size_t searchKeyPreviewCharacters = 200;
// The excerpt reads this many characters of the preview and shows at most excerptCharacters.
constexpr std::size_t excerptWindowCharacters = 1200;
constexpr std::size_t excerptCharacters = 160;

// Text::forEachCharacter without its per-character cost over the ASCII stretch that most
// previews are: between two ASCII bytes every byte is a character, except CR LF.
template <class Visit> void forEachCharacterFast(std::string_view text, Visit&& visit) {
    // For "abcé" the ASCII stretch is 3 bytes and the step back makes it 2: a and b are visited as
    // bytes, and the full segmentation starts at c.
    std::size_t asciiEnd = 0;
    while (asciiEnd < text.size() && static_cast<unsigned char>(text[asciiEnd]) < 0x80) {
        ++asciiEnd;
    }
    if (asciiEnd < text.size()) {
        // The last ASCII byte may start a character that a combining mark continues; let the
        // full segmentation begin there, at a boundary (never between CR and LF).
        asciiEnd = asciiEnd > 0 ? asciiEnd - 1 : 0;
        // For "ab\r\né" the step back lands on the LF at 3, so it moves once more, to the CR at 2,
        // and the pair stays one character.
        if (asciiEnd > 0 && text[asciiEnd - 1] == '\r' && text[asciiEnd] == '\n') {
            --asciiEnd;
        }
    }
    std::size_t at = 0;
    while (at < asciiEnd) {
        // A CR LF pair never straddles asciiEnd, thanks to the step back above, so a step of 2
        // cannot run past it.
        const std::size_t length = text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        // A visitor that returns false ends the whole walk, including the part after the ASCII
        // stretch.
        if (!visit(text.substr(at, length))) {
            return;
        }
        at += length;
    }
    if (at < text.size()) {
        Text::forEachCharacter(text.substr(at), visit);
    }
}

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Line breaks only: unlike isAsciiSpace it leaves out the space and the tab, which do not end a
// line.
bool isAsciiBreak(char c) {
    return c >= 0x0A && c <= 0x0D;
}

// The excerpt read byte by byte when the preview's window is plain ASCII, where every byte is a
// character (CR LF counts as one, and is white space either way). False when the window holds
// anything else; the character-wise reading then decides.
bool asciiExcerpt(std::string_view text, std::optional<std::string>& excerpt) {
    // count is in characters and end in bytes: a full window with ten CR LF pairs ends at byte
    // 1210, not 1200.
    std::size_t end = 0;
    for (std::size_t count = 0; count < excerptWindowCharacters && end < text.size(); ++count) {
        if (static_cast<unsigned char>(text[end]) >= 0x80) {
            return false;
        }
        end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    }
    // A combining mark right after the window would belong to its last character.
    if (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
        return false;
    }
    const std::string_view window = text.substr(0, end);
    // Skips leading white space and then the first line with text, since the excerpt shows what
    // follows it. For "  Title\n body  text" the words gathered below are "body text". A
    // single-line text reaches the end here and has no excerpt.
    std::size_t at = 0;
    while (at < window.size() && isAsciiSpace(window[at])) {
        ++at;
    }
    while (at < window.size() && !isAsciiBreak(window[at])) {
        ++at;
    }
    std::string words;
    // Stops once more than 160 bytes are gathered, as the cut below drops the rest. Runs of white
    // space between words become one space.
    while (at < window.size() && words.size() <= excerptCharacters) {
        while (at < window.size() && isAsciiSpace(window[at])) {
            ++at;
        }
        const std::size_t start = at;
        while (at < window.size() && !isAsciiSpace(window[at])) {
            ++at;
        }
        // White space at the end of the window leaves an empty word, which must not add a trailing
        // space.
        if (at > start) {
            if (!words.empty()) {
                words += ' ';
            }
            words.append(window.substr(start, at - start));
        }
    }
    // An empty excerpt returned with true is a final answer, that there is nothing to show; only
    // false sends the caller on to the slower reading.
    if (words.empty()) {
        excerpt.reset();
    } else {
        words.resize(std::min(words.size(), excerptCharacters));
        excerpt = std::move(words);
    }
    return true;
}

// Text::lowercased without its copy when the text is ASCII.
std::string lowercased(std::string text) {
    if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return Text::lowercased(text);
    }
    return Ascii::lowercased(std::move(text));
}

// Keeps NULL apart from an empty string. The result is a view and not a copy, so text that has to
// outlive the row goes through copied.
std::optional<std::string_view> optionalText(const Statement& row, int column) {
    if (row.isNull(column)) {
        return std::nullopt;
    }
    return row.text(column);
}

// "3,7" -> [3, 7]; empty pieces and pieces that are no decimal number are dropped.
std::vector<std::int64_t> collectionIds(std::optional<std::string_view> text) {
    std::vector<std::int64_t> ids;
    if (!text) {
        return ids;
    }
    std::size_t start = 0;
    // The <= lets the last piece be read and also ends the loop: for "3,7" start goes 0, 2, 4, and
    // 4 is past the size of 3.
    while (start <= text->size()) {
        const std::size_t comma = std::min(text->find(',', start), text->size());
        std::string_view piece = text->substr(start, comma - start);
        start = comma + 1;
        // from_chars accepts a minus sign but no plus, so a leading plus is taken off first: "+5"
        // reads as 5, while a lone "+" stays and is dropped.
        if (piece.size() > 1 && piece.front() == '+') {
            piece.remove_prefix(1);
        }
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
        // The end test drops a piece such as "3x", which from_chars would read as 3; a number too
        // large for 64 bits is dropped through the error.
        if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::optional<std::string> copied(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

} // namespace

// The subquery refers to clip.id, so the query must select from clip under that name, without an
// alias. For a clip in no collection group_concat gives NULL, which collectionIds turns into an
// empty list.
const std::string_view ClipStore::headerColumns =
    "id, kind, title, preview_text, created_at, last_used_at, copy_count, pinned, pinned_order, protected, "
    "source_bundle_id,\nsource_app_name, source_url, source_title, byte_size, meta, preview_asset, locked, "
    "expires_at,\n(SELECT group_concat(collection_id) FROM clip_collection WHERE clip_id = clip.id) AS "
    "collection_ids";

// Joins the parts with spaces and lower-cases the result once at the end: title "Plan", preview
// "Buy Milk" and app "Notes" give "plan buy milk notes". Text looked up in the key has to be
// lower-cased too.
std::string ClipStore::searchKey(const SearchKeyParts& parts) {
    std::string joined;
    bool first = true;
    // The flag, not an empty joined, decides on the separator, so an empty title still counts as a
    // part: followed by "Notes" it gives " notes".
    auto add = [&](std::string_view part) {
        if (!first) {
            joined += ' ';
        }
        joined.append(part);
        first = false;
    };
    if (parts.isLocked) {
        // A locked clip shows nothing of its content, so nothing of it is searchable either.
        if (parts.sourceAppName) {
            add(*parts.sourceAppName);
        }
        return lowercased(std::move(joined));
    }
    add(parts.title);
    if (parts.previewText) {
        add(StoreSQL::prefixCharacters(*parts.previewText, searchKeyPreviewCharacters));
    }
    if (parts.metadata && parts.metadata->fileNames) {
        std::string names;
        for (const std::string& name : *parts.metadata->fileNames) {
            // Comparing addresses finds the first element even when two names are equal; it relies
            // on the loop taking each name by reference.
            if (&name != &parts.metadata->fileNames->front()) {
                names += ' ';
            }
            names += name;
        }
        add(names);
    }
    if (parts.metadata && parts.metadata->linkTitle) {
        add(*parts.metadata->linkTitle);
    }
    if (parts.sourceAppName) {
        add(*parts.sourceAppName);
    }
    if (parts.sourceTitle) {
        add(*parts.sourceTitle);
    }
    if (parts.sourceURL) {
        // Only the host becomes searchable, not the path or the query of the page address.
        if (const auto host = parts.sourceURL->host()) {
            add(*host);
        }
    }
    return lowercased(std::move(joined));
}

// Gives the text after the first non-blank line, with white space collapsed, and nothing for a
// clip that is locked, is neither text nor code, or has no preview.
std::optional<std::string> ClipStore::excerpt(ClipKind kind, bool isLocked,
                                              std::optional<std::string_view> previewText) {
    if (isLocked || (kind != ClipKind::text && kind != ClipKind::code) || !previewText) {
        return std::nullopt;
    }
    if (std::optional<std::string> ascii; asciiExcerpt(*previewText, ascii)) {
        return ascii;
    }
    // The same reading as asciiExcerpt, as a state machine over characters: skip leading white
    // space, skip the first line, then collect words. A change to one of them has to be made in
    // the other.
    enum class Phase { leadingSpace, firstLine, rest } phase = Phase::leadingSpace;
    std::string words;
    std::size_t wordCharacters = 0;
    std::size_t seen = 0;
    bool pendingSpace = false;
    forEachCharacterFast(*previewText, [&](std::string_view character) {
        // Tested before counting, so exactly 1200 characters are looked at. Skipped characters
        // count too, so a first line that fills the window leaves no excerpt.
        if (seen == excerptWindowCharacters) {
            return false;
        }
        ++seen;
        // A character of several code points is classed by its first one, so CR LF counts as a
        // newline through its CR.
        const char32_t first = character.size() == 1 ? static_cast<unsigned char>(character[0])
                                                     : Text::decodeCodePoint(character, 0).codePoint;
        switch (phase) {
        case Phase::leadingSpace:
            if (Text::isWhitespaceOrNewline(first)) {
                return true;
            }
            phase = Phase::firstLine;
            [[fallthrough]];
        case Phase::firstLine:
            if (Text::isNewline(first)) {
                phase = Phase::rest;
            }
            return true;
        case Phase::rest:
            if (Text::isWhitespaceOrNewline(first)) {
                // The space is only noted here and written when another word follows, so the
                // excerpt neither starts nor ends its gathered words with one.
                pendingSpace = !words.empty();
                return true;
            }
            if (pendingSpace) {
                words += ' ';
                ++wordCharacters;
                pendingSpace = false;
            }
            words.append(character);
            ++wordCharacters;
            // Once past the limit, later text can no longer change what is shown.
            return wordCharacters <= excerptCharacters;
        }
        return false;
    });
    if (words.empty()) {
        return std::nullopt;
    }
    // Up to 161 characters were gathered; the cut to 160 goes by characters, since cutting by
    // bytes could split one.
    return std::string(Text::prefixCharacters(words, excerptCharacters));
}

ClipHeader ClipStore::makeHeader(const Statement& row) { return mappedHeader(row, true); }

// Leaves the search key empty and the excerpt unset, for callers that need neither.
ClipHeader ClipStore::makeHeaderWithoutSearch(const Statement& row) { return mappedHeader(row, false); }

// The row must come from a query that selects headerColumns first and in order, as every field is
// read by its position.
ClipHeader ClipStore::mappedHeader(const Statement& row, bool withSearch) {
    const bool isLocked = row.flag(lockedColumn);
    // A kind this code does not recognise is shown as text, so the row still yields a header.
    const ClipKind kind = clipKindFromRaw(row.text(kindColumn)).value_or(ClipKind::text);
    const auto previewText = optionalText(row, previewTextColumn);
    const auto appName = optionalText(row, sourceAppNameColumn);
    const auto pageTitle = optionalText(row, sourceTitleColumn);
    const auto urlText = optionalText(row, sourceUrlColumn);

    ClipSource source;
    source.bundleID = copied(optionalText(row, sourceBundleIdColumn));
    source.appName = copied(appName);
    // An address that does not parse is dropped, and the search key then has no host either.
    source.url = urlText ? Url::parse(*urlText) : std::nullopt;
    source.pageTitle = copied(pageTitle);

    ClipMetadata metadata = StoreSQL::decodeMetadata(optionalText(row, metaColumn));
    const std::string_view title = row.text(titleColumn);
    // The search key lower-cases the whole preview and the excerpt walks it by characters: most
    // of a header's cost, and needed only by the history list.
    const std::string key = !withSearch ? std::string() : searchKey({
        .title = title,
        .previewText = previewText,
        .metadata = &metadata,
        .sourceAppName = appName,
        .sourceTitle = pageTitle,
        .sourceURL = source.url ? &*source.url : nullptr,
        .isLocked = isLocked,
    });

    // key already owns its text here, so source and metadata, which searchKey read through
    // pointers, can be moved into the header. Moving them any earlier would leave the key without
    // their parts.
    ClipHeader header(row.int64(idColumn), kind, std::string(title), key, std::move(source),
                      row.date(createdAtColumn), row.date(lastUsedAtColumn), row.int64(copyCountColumn),
                      row.flag(pinnedColumn), row.optionalReal(pinnedOrderColumn), row.flag(protectedColumn),
                      row.int64(byteSizeColumn), std::move(metadata), row.optionalText(previewAssetColumn),
                      isLocked, row.optionalDate(expiresAtColumn),
                      collectionIds(optionalText(row, collectionIdsColumn)));
    // The preview text itself is not passed to the header; the excerpt is the part of it meant for
    // display.
    if (withSearch) {
        header.excerpt = excerpt(kind, isLocked, previewText);
    }
    return header;
}

// A missing id is a success with an empty optional, not an error. There is no test of deleted_at,
// so a clip in the trash is found as well. The database comes from the caller, which lets this run
// inside a read or write already under way.
StoreResult<std::optional<ClipHeader>> ClipStore::fetchHeader(Database& db, std::int64_t id) {
    static const std::string sql =
        std::string("SELECT ") + std::string(headerColumns) + " FROM clip WHERE id = ?";
    ORVEL_TRY_ASSIGN(auto statement, db.cached(sql));
    ORVEL_TRY_ASSIGN(const bool found, statement->bind(1, id).step());
    if (!found) {
        return std::optional<ClipHeader>();
    }
    return makeHeader(*statement);
}

} // namespace orvel
