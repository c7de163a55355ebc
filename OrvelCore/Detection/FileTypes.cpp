/*
 * Maps file-name extensions to type identifiers and answers whether one identifier descends from
 * another. Two constant tables carry the knowledge: one links an identifier to its single parent,
 * the other links a lower-case extension to an identifier. A lookup lower-cases the extension,
 * scans the second table, then walks the first one upward to confirm that the result reaches
 * public.data. The returned views point into string literals, so they stay valid for the whole run
 * of the program. Nothing here is written after compile time, so calls need no order and no
 * locking.
 */
#include "OrvelCore/Detection/FileTypes.h"

#include "OrvelCore/Base/Ascii.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace orvel::FileTypes {
namespace {

// One link of the conformance tree. A row has room for a single parent, so a type that could sit
// under two branches follows just the one written here.
struct TypeEntry {
    std::string_view identifier;
    // The empty parent is what ends the upward walk in conforms; a parent that has no row of its
    // own ends it as well.
    std::string_view parent; // "" for the root
};

// Each type with the one parent that leads it to public.data.
constexpr TypeEntry types[] = {
    {"public.data", ""},
    {"public.image", "public.data"},
    {"public.audiovisual-content", "public.data"},
    {"public.movie", "public.audiovisual-content"},
    {"public.video", "public.movie"},
    {"public.audio", "public.audiovisual-content"},
    {"public.text", "public.data"},
    {"public.plain-text", "public.text"},
    {"public.source-code", "public.plain-text"},
    {"public.archive", "public.data"},
    {"public.composite-content", "public.data"},

    {"public.png", "public.image"},
    {"public.jpeg", "public.image"},
    {"public.tiff", "public.image"},
    {"com.compuserve.gif", "public.image"},
    {"public.heic", "public.image"},
    {"public.heif", "public.image"},
    {"org.webmproject.webp", "public.image"},
    {"public.avif", "public.image"},
    {"com.microsoft.bmp", "public.image"},
    {"com.microsoft.ico", "public.image"},
    {"public.svg-image", "public.image"},

    {"public.mpeg-4", "public.movie"},
    {"com.apple.quicktime-movie", "public.movie"},
    {"public.avi", "public.movie"},
    {"public.mpeg", "public.movie"},
    {"public.3gpp", "public.movie"},
    {"org.matroska.mkv", "public.movie"},
    {"org.webmproject.webm", "public.movie"},
    {"com.apple.m4v-video", "public.video"},
    {"public.mpeg-2-video", "public.video"},

    {"public.mp3", "public.audio"},
    {"public.mpeg-4-audio", "public.audio"},
    {"com.microsoft.waveform-audio", "public.audio"},
    {"public.aiff-audio", "public.audio"},
    {"org.xiph.flac", "public.audio"},

    {"public.html", "public.text"},
    {"public.rtf", "public.text"},
    {"public.json", "public.text"},
    {"public.xml", "public.text"},
    {"public.yaml", "public.text"},
    {"public.comma-separated-values-text", "public.text"},
    {"net.daringfireball.markdown", "public.plain-text"},
    {"public.shell-script", "public.source-code"},
    {"public.python-script", "public.source-code"},
    {"public.c-source", "public.source-code"},
    {"public.c-header", "public.source-code"},
    {"public.c-plus-plus-source", "public.source-code"},
    {"com.netscape.javascript-source", "public.source-code"},
    {"public.swift-source", "public.source-code"},

    {"com.adobe.pdf", "public.composite-content"},
    {"org.openxmlformats.wordprocessingml.document", "public.composite-content"},
    {"org.openxmlformats.spreadsheetml.sheet", "public.composite-content"},
    {"org.openxmlformats.presentationml.presentation", "public.composite-content"},
    {"org.oasis-open.opendocument.text", "public.composite-content"},
    {"org.oasis-open.opendocument.spreadsheet", "public.composite-content"},
    {"com.microsoft.word.doc", "public.data"},
    {"com.microsoft.excel.xls", "public.data"},

    {"public.zip-archive", "public.archive"},
    {"org.gnu.gnu-zip-archive", "public.archive"},
    {"public.tar-archive", "public.archive"},
    {"org.7-zip.7-zip-archive", "public.archive"},
    {"org.tukaani.xz-archive", "public.archive"},
    {"public.bzip2-archive", "public.archive"},
};

// Several extensions may share a type, as jpg and jpeg do, but an extension should appear once,
// because the search returns the first match.
struct ExtensionEntry {
    std::string_view extension; // lower case
    std::string_view type;
};

// When adding a row, write the extension in lower case, since the search key is lower-cased and
// compared exactly. Its type also needs a row in the table above, otherwise typeForExtension
// returns nullopt for it.
constexpr ExtensionEntry extensions[] = {
    {"png", "public.png"},
    {"jpg", "public.jpeg"},
    {"jpeg", "public.jpeg"},
    {"tif", "public.tiff"},
    {"tiff", "public.tiff"},
    {"gif", "com.compuserve.gif"},
    {"heic", "public.heic"},
    {"heif", "public.heif"},
    {"webp", "org.webmproject.webp"},
    {"avif", "public.avif"},
    {"bmp", "com.microsoft.bmp"},
    {"ico", "com.microsoft.ico"},
    {"svg", "public.svg-image"},

    {"mp4", "public.mpeg-4"},
    {"mov", "com.apple.quicktime-movie"},
    {"qt", "com.apple.quicktime-movie"},
    {"avi", "public.avi"},
    {"mpg", "public.mpeg"},
    {"mpeg", "public.mpeg"},
    {"3gp", "public.3gpp"},
    {"mkv", "org.matroska.mkv"},
    {"webm", "org.webmproject.webm"},
    {"m4v", "com.apple.m4v-video"},
    {"m2v", "public.mpeg-2-video"},

    {"mp3", "public.mp3"},
    {"m4a", "public.mpeg-4-audio"},
    {"wav", "com.microsoft.waveform-audio"},
    {"aif", "public.aiff-audio"},
    {"aiff", "public.aiff-audio"},
    {"flac", "org.xiph.flac"},

    {"txt", "public.plain-text"},
    {"text", "public.plain-text"},
    {"html", "public.html"},
    {"htm", "public.html"},
    {"rtf", "public.rtf"},
    {"json", "public.json"},
    {"xml", "public.xml"},
    {"yaml", "public.yaml"},
    {"yml", "public.yaml"},
    {"csv", "public.comma-separated-values-text"},
    {"md", "net.daringfireball.markdown"},
    {"markdown", "net.daringfireball.markdown"},
    {"sh", "public.shell-script"},
    {"py", "public.python-script"},
    {"c", "public.c-source"},
    {"h", "public.c-header"},
    {"cpp", "public.c-plus-plus-source"},
    {"cc", "public.c-plus-plus-source"},
    {"cxx", "public.c-plus-plus-source"},
    {"js", "com.netscape.javascript-source"},
    {"swift", "public.swift-source"},

    {"pdf", "com.adobe.pdf"},
    {"docx", "org.openxmlformats.wordprocessingml.document"},
    {"xlsx", "org.openxmlformats.spreadsheetml.sheet"},
    {"pptx", "org.openxmlformats.presentationml.presentation"},
    {"odt", "org.oasis-open.opendocument.text"},
    {"ods", "org.oasis-open.opendocument.spreadsheet"},
    {"doc", "com.microsoft.word.doc"},
    {"xls", "com.microsoft.excel.xls"},

    {"zip", "public.zip-archive"},
    {"gz", "org.gnu.gnu-zip-archive"},
    {"tgz", "org.gnu.gnu-zip-archive"},
    {"tar", "public.tar-archive"},
    {"7z", "org.7-zip.7-zip-archive"},
    {"xz", "org.tukaani.xz-archive"},
    {"bz2", "public.bzip2-archive"},
};

// Anything longer than the longest extension in the table is unknown without lower-casing it.
constexpr std::size_t longestExtension = [] {
    // Worked out at compile time from the table, so a longer new extension raises the bound by
    // itself. With the present rows it is 8, from "markdown".
    std::size_t longest = 0;
    for (const auto& entry : extensions) {
        longest = std::max(longest, entry.extension.size());
    }
    return longest;
}();

// A linear scan with exact, case-sensitive comparison. The pointer refers to the static table, so
// callers may keep it; nullptr means the identifier has no row.
const TypeEntry* find(std::string_view identifier) {
    const auto found = std::ranges::find(types, identifier, &TypeEntry::identifier);
    return found == std::end(types) ? nullptr : &*found;
}

} // namespace

// For "JPG" the key becomes "jpg", the row gives "public.jpeg", and the walk public.jpeg,
// public.image, public.data confirms it.
std::optional<std::string_view> typeForExtension(std::string_view extension) {
    // The length is counted in bytes. This test comes before the copy below, so an overlong
    // extension costs no allocation.
    if (extension.empty() || extension.size() > longestExtension) {
        return std::nullopt;
    }
    // The lower-cased copy needs a name of its own: the search key is a view into it and must
    // outlive the search.
    const std::string lower = Ascii::lowercased(std::string(extension));
    const auto found = std::ranges::find(extensions, std::string_view(lower), &ExtensionEntry::extension);
    // The conformance test also covers a row whose type is missing from the type table, because
    // the walk then finds no starting entry.
    if (found == std::end(extensions) || !conforms(found->type, data)) {
        return std::nullopt;
    }
    // This view comes from the table and not from the local copy, which is destroyed on return.
    return found->type;
}

// Climbs from the type towards the root, comparing at every level. "com.apple.m4v-video" against
// "public.movie" fails on itself, fails on "public.video", then matches on the third entry. The
// relation runs one way: "public.movie" does not conform to "public.video".
bool conforms(std::string_view type, std::string_view other) {
    // The chain is short; the bound only guards against a cycle slipping into the table.
    const TypeEntry* entry = find(type);
    // A chain without a cycle visits a row at most once, so the number of rows is enough steps for
    // any valid chain. An unknown starting type gives a null entry and skips the loop.
    for (std::size_t step = 0; entry && step < std::size(types); ++step) {
        // Compared before climbing, so a known type conforms to itself.
        if (entry->identifier == other) {
            return true;
        }
        entry = entry->parent.empty() ? nullptr : find(entry->parent);
    }
    return false;
}

} // namespace orvel::FileTypes
