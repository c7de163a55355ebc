/*
 * Builds the JSON, CSV and plain-text documents of an export and supplies the escaping, link and
 * fence helpers that Markdown bodies need. `text` fetches a clip's text from the store, and a
 * TextDocumentWriter then appends to a string it shares with its caller: begin, one clip call per
 * clip, end. `document` drives that sequence for clips already gathered, while `render` joins the
 * pieces that `write` hands over. JSON is produced by two routes, JSONWriter with printClip and
 * to_json with prettyJSON, so a change to keys or layout has to be made in both.
 */
#include "OrvelTransfer/TextExport.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelTransfer/DraftBuilder.h"
#include "OrvelTransfer/TextDocumentWriter.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <numeric>

namespace orvel::TextExport {
namespace {

using Json = nlohmann::json;

// The nine names stand in the order of the `fields` array in appendCsvRecord; a new column has to
// be added at the same place in both.
constexpr std::string_view csvHeader = "id,kind,title,text,app,url,created,lastUsed,pinned";
constexpr std::string_view csvRecordEnd = "\r\n";
// Compared with the first character of a field alone; the same characters further on are left as
// they are.
constexpr std::string_view csvFormulaStarts = "=+-@\t\r";
// Goes between two clips, not after the last: "a" and "b" become "a\n---\nb\n", the final line
// feed coming from PlainTextWriter::end.
constexpr std::string_view plainSeparator = "\n---\n";
constexpr std::string_view inlineSpecials = "\\`*_[]<>#";
// Shared by codeBlock, which writes no shorter fence, and unclosedFence, which takes no shorter
// run for an opening.
constexpr std::size_t minimumFence = 3;

std::string number(double value) {
    // JSON has no form for infinity or NaN, so both become null.
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    // Without a format argument to_chars gives the shortest digits that read back as the same
    // double, whatever the locale: 0.1 gives "0.1" and 2.0 gives "2". That takes at most 24
    // characters, so the buffer cannot run out and the error code is not looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Writes the document in one pass; strings go through one nlohmann serializer (escaping, and
// text that is not UTF-8 repaired), which appends to the output as it goes.
class PrettyPrinter {
public:
    // The serializer's adapter and out_ append to the same string, so direct appends and dumped
    // strings land in call order. Without the `replace` handler, dump would throw on bytes that
    // are not UTF-8.
    explicit PrettyPrinter(std::string& out)
        : out_(out), strings_(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                              Json::error_handler_t::replace) {}

    // The caller has already written whatever stands before the value on its line; `indent` is
    // where the closing bracket goes, and contents sit two further in. {"a":[1]} at 0 puts "a" at
    // column 2, the 1 at 4, the "]" at 2 and the "}" at 0. Keys come out sorted because
    // nlohmann::json keeps its objects in a std::map.
    void print(const Json& value, std::size_t indent) {
        switch (value.type()) {
        case Json::value_t::object: {
            if (value.empty()) {
                out_.append("{}");
                return;
            }
            out_.append("{\n");
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out_.append(",\n");
                first = false;
                out_.append(indent + 2, ' ');
                // The serializer takes JSON values, so the key is wrapped in one. The second
                // `false` turns off ASCII-only output: "é" stays as its UTF-8 bytes instead of
                // becoming an escape.
                strings_.dump(Json(it.key()), false, false, 0);
                out_.append(" : ");
                print(it.value(), indent + 2);
            }
            out_.append("\n").append(indent, ' ').append("}");
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                out_.append("[]");
                return;
            }
            out_.append("[\n");
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out_.append(",\n");
                first = false;
                out_.append(indent + 2, ' ');
                print(element, indent + 2);
            }
            out_.append("\n").append(indent, ' ').append("]");
            return;
        }
        case Json::value_t::string: strings_.dump(value, false, false, 0); return;
        case Json::value_t::boolean: out_.append(value.get<bool>() ? "true" : "false"); return;
        case Json::value_t::number_integer: out_.append(std::to_string(value.get<std::int64_t>())); return;
        // Kept apart from the signed case so that a number above the int64 maximum does not come
        // out negative.
        case Json::value_t::number_unsigned: out_.append(std::to_string(value.get<std::uint64_t>())); return;
        case Json::value_t::number_float: out_.append(number(value.get<double>())); return;
        default: out_.append("null"); return;
        }
    }

    void string(std::string_view text) {
        // Printable ASCII without quote or backslash is written as it is by the serializer too;
        // only other text needs its escaping and repair.
        const bool plain = std::ranges::all_of(text, [](char c) {
            // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
            // negative. Bytes from 0x80 up fail the test and go to the serializer, which checks
            // them as UTF-8.
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            out_.push_back('"');
            out_.append(text);
            out_.push_back('"');
            return;
        }
        strings_.dump(Json(std::string(text)), false, false, 0);
    }

    // A member line of an object whose members sit at `indent`: ",\n" before all but the first.
    void member(std::string_view key, std::size_t indent, bool& first) {
        // The first member gets a line feed too, since the caller has just written the opening
        // brace. The flag belongs to the caller, one for each object, and must survive between the
        // calls for that object.
        out_.append(first ? "\n" : ",\n");
        first = false;
        out_.append(indent, ' ');
        string(key);
        out_.append(" : ");
    }

private:
    std::string& out_;
    nlohmann::detail::serializer<Json> strings_;
};

bool hasAnySource(const ClipSource& source);

// One clip of the JSON document, written straight from the header in sorted key order: the
// bytes prettyJSON gives for its JSONClip, without building the value or copying the text first.
void printClip(PrettyPrinter& p, std::string& out, const Clip& clip, std::size_t indent) {
    const ClipHeader& h = clip.header;
    const std::size_t inner = indent + 2;
    bool first = true;
    out.append("{");
    // Nothing sorts these members: they have to be written in alphabetical order to match the
    // std::map behind to_json. A new key goes in at its sorted place here and into JSONClip and
    // its to_json as well.
    p.member("copyCount", inner, first);
    out.append(std::to_string(h.copyCount));
    p.member("createdAt", inner, first);
    p.string(h.createdAt.iso8601(false));
    p.member("id", inner, first);
    out.append(std::to_string(h.id));
    p.member("kind", inner, first);
    p.string(rawValue(h.kind));
    p.member("lastUsedAt", inner, first);
    p.string(h.lastUsedAt.iso8601(false));
    // Metadata equal to a default value is left out altogether, by the same test as in the
    // JSONClip constructor.
    if (!(h.metadata == ClipMetadata())) {
        p.member("metadata", inner, first);
        p.print(Json(h.metadata), inner);
    }
    p.member("pinned", inner, first);
    out.append(h.isPinned ? "true" : "false");
    p.member("protected", inner, first);
    out.append(h.isProtected ? "true" : "false");
    if (hasAnySource(h.source)) {
        p.member("source", inner, first);
        // sourceOf is empty just when hasAnySource is false, so the optional holds a value here.
        p.print(Json(*JSONClip::sourceOf(h.source)), inner);
    }
    if (clip.text) {
        p.member("text", inner, first);
        p.string(*clip.text);
    }
    p.member("title", inner, first);
    p.string(h.title);
    out.append("\n").append(indent, ' ').append("}");
}

// printClip calls iso8601(false) itself for its two dates; both places have to use the same form
// or the two JSON routes would differ.
std::string wholeSeconds(Date date) { return date.iso8601(false); }

// Decides for both printClip and JSONClip::sourceOf whether the "source" key appears. A field that
// is set but empty counts as present.
bool hasAnySource(const ClipSource& source) {
    return source.appName || source.bundleID || source.url || source.pageTitle;
}

// Line breaks only (not spaces) from both ends.
std::string_view trimmedLineBreaks(std::string_view text) {
    // The result is a view into `text` and lives no longer than it. "\n a \n" gives " a ", and
    // text made up of line breaks gives an empty view.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = Text::decodeCodePoint(text, begin);
        if (!Text::isNewline(decoded.codePoint))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Going backwards, a code point has to be decoded from its first byte, so continuation
        // bytes (10xxxxxx) are stepped over: from the last byte of E2 80 A8 `start` moves back
        // two, to E2. The bound at `begin` keeps malformed text from running into the part already
        // trimmed.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto decoded = Text::decodeCodePoint(text, start);
        if (!Text::isNewline(decoded.codePoint))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Walks the text by characters; a line feed, a carriage return or the pair becomes one space.
std::string escaped(std::string_view text, std::string_view specials) {
    std::string out;
    out.reserve(text.size());
    Text::forEachCharacter(text, [&](std::string_view character) {
        if (character == "\n" || character == "\r" || character == "\r\n") {
            out.push_back(' ');
        } else {
            // The specials are single ASCII bytes, so a longer character can't be one of them and
            // skips the search. With "*" among the specials, "a*b\nc" becomes "a\*b c".
            if (character.size() == 1 && specials.find(character.front()) != std::string_view::npos)
                out.push_back('\\');
            out.append(character);
        }
        // True keeps the walk going, so the whole text is handled.
        return true;
    });
    return out;
}

// Verbatim, with a fence the text leaves open closed after it.
std::string verbatim(std::string_view text) {
    // An open fence would make Markdown read whatever follows this clip in the document as code.
    // "```\nx" therefore becomes "```\nx\n```".
    std::string out(text);
    if (auto fence = unclosedFence(text))
        out.append("\n").append(*fence);
    return out;
}

// Gives at least one line: empty text gives one empty line, and a break at the very end gives an
// empty last one, which is why markdownBody trims the ends first. The lines are views into `text`.
std::vector<std::string_view> splitAtLineBreaks(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = Text::decodeCodePoint(text, at);
        if (Text::isNewline(decoded.codePoint)) {
            lines.push_back(text.substr(start, at - start));
            start = at + decoded.length;
        }
        at += decoded.length;
    }
    lines.push_back(text.substr(start));
    return lines;
}

void appendCsvRecord(std::string& out, const Clip& clip);

// Streams the outer object with its keys in sorted order (clipCount, clips, exportedAt, format,
// version), laid out as prettyJSON lays out a JSONDocument. The `first_` flag runs from begin to
// end, so the commas between the outer members hold across the clips.
class JSONWriter final : public TextDocumentWriter {
public:
    JSONWriter(std::string& out, Date exportedAt) : TextDocumentWriter(out), printer_(out), exportedAt_(exportedAt) {}

    void begin(std::size_t count) override {
        count_ = count;
        out_.append("{");
        printer_.member("clipCount", 2, first_);
        out_.append(std::to_string(count));
        printer_.member("clips", 2, first_);
        // An empty array is closed at once and end() then adds no bracket, so `count` has to agree
        // with the number of clips that follow.
        out_.append(count == 0 ? "[]" : "[");
    }
    void clip(const Clip& clip) override {
        // The comma belongs to the start of a clip, not its end, so a clip's bytes depend on its
        // position alone. Elements sit at column 4, inside "clips" at column 2.
        out_.append(written_++ == 0 ? "\n" : ",\n").append(4, ' ');
        printClip(printer_, out_, clip, 4);
    }
    // A position above 0 makes the next clip start with ",\n". Nothing else is restored: `count_`
    // and `first_` are set by begin, so end has to be called on the writer that ran begin.
    void resume(std::size_t position, const ClipHeader*) override { written_ = position; }
    void end() override {
        if (count_ > 0)
            out_.append("\n  ]");
        printer_.member("exportedAt", 2, first_);
        printer_.string(wholeSeconds(exportedAt_));
        printer_.member("format", 2, first_);
        printer_.string(jsonFormatName);
        printer_.member("version", 2, first_);
        out_.append(std::to_string(jsonVersion));
        out_.append("\n}");
    }

private:
    PrettyPrinter printer_;
    Date exportedAt_;
    std::size_t count_ = 0;
    std::size_t written_ = 0;
    bool first_ = true;
};

// A record carries its own line end and depends on no neighbour, so resume has nothing to set. The
// header comes from begin, which gives a document without clips its header line too.
class CSVWriter final : public TextDocumentWriter {
public:
    using TextDocumentWriter::TextDocumentWriter;
    void begin(std::size_t) override { out_.append(csvHeader).append(csvRecordEnd); }
    void clip(const Clip& clip) override {
        appendCsvRecord(out_, clip);
        out_.append(csvRecordEnd);
    }
    void end() override {}
    void resume(std::size_t, const ClipHeader*) override {}
};

class PlainTextWriter final : public TextDocumentWriter {
public:
    using TextDocumentWriter::TextDocumentWriter;
    void begin(std::size_t count) override { count_ = count; }
    void clip(const Clip& clip) override {
        // The separator goes before a clip unless it is at position 0; resume sets that position
        // for a writer that starts further on.
        if (written_++ > 0)
            out_.append(plainSeparator);
        // A clip without text, such as a locked one, is represented by its title. Text that is
        // present but empty stays empty.
        out_.append(clip.text ? *clip.text : clip.header.title);
    }
    void end() override {
        // Ends the last clip's line; without clips the document stays empty. The count comes from
        // begin, so the same writer has to run both.
        if (count_ > 0)
            out_.push_back('\n');
    }
    void resume(std::size_t position, const ClipHeader*) override { written_ = position; }

private:
    std::size_t count_ = 0;
    std::size_t written_ = 0;
};

// The whole document from clips already gathered, in the writer's order.
std::string document(TextDocumentWriter& writer, std::string& out, std::span<const Clip> clips,
                     const std::vector<std::size_t>* order = nullptr) {
    // With `order`, the i-th clip written is clips[order[i]], so it must hold one valid position
    // per clip; without it the clips go out as given.
    writer.begin(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i)
        writer.clip(clips[order ? (*order)[i] : i]);
    writer.end();
    // `out` is a reference, so a plain return would copy the whole document. The caller's string
    // must not be read afterwards.
    return std::move(out);
}

} // namespace

JSONClip::JSONClip(const Clip& clip)
    : id(clip.header.id), kind(rawValue(clip.header.kind)), title(clip.header.title), text(clip.text),
      createdAt(clip.header.createdAt), lastUsedAt(clip.header.lastUsedAt), copyCount(clip.header.copyCount),
      pinned(clip.header.isPinned), isProtected(clip.header.isProtected) {
    // Source and metadata stay unset when they hold nothing, and to_json then leaves their keys
    // out rather than writing null or an empty object.
    source = sourceOf(clip.header.source);
    if (!(clip.header.metadata == ClipMetadata()))
        metadata = clip.header.metadata;
}

std::optional<JSONSource> JSONClip::sourceOf(const ClipSource& from) {
    if (!hasAnySource(from))
        return std::nullopt;
    JSONSource s;
    s.app = from.appName;
    s.bundleID = from.bundleID;
    if (from.url)
        s.url = from.url->absoluteString();
    if (from.pageTitle)
        s.pageTitle = *from.pageTitle;
    return s;
}

// nlohmann finds the to_json overloads through the namespace of their argument, so they have to
// stay in the one that declares the types.
void to_json(nlohmann::json& json, const JSONSource& source) {
    json = Json::object();
    if (source.app)
        json["app"] = *source.app;
    if (source.bundleID)
        json["bundleID"] = *source.bundleID;
    if (source.url)
        json["url"] = *source.url;
    if (source.pageTitle)
        json["pageTitle"] = *source.pageTitle;
}

// The order of assignment has no effect, as the object sorts its keys. The optional members are
// left out under the same conditions as in printClip.
void to_json(nlohmann::json& json, const JSONClip& clip) {
    json = Json::object();
    json["id"] = clip.id;
    json["kind"] = clip.kind;
    json["title"] = clip.title;
    if (clip.text)
        json["text"] = *clip.text;
    json["createdAt"] = wholeSeconds(clip.createdAt);
    json["lastUsedAt"] = wholeSeconds(clip.lastUsedAt);
    json["copyCount"] = clip.copyCount;
    json["pinned"] = clip.pinned;
    json["protected"] = clip.isProtected;
    if (clip.source)
        json["source"] = *clip.source;
    if (clip.metadata)
        json["metadata"] = *clip.metadata;
}

void to_json(nlohmann::json& json, const JSONDocument& document) {
    json = Json::object();
    json["format"] = document.format;
    json["version"] = document.version;
    json["exportedAt"] = wholeSeconds(document.exportedAt);
    // Taken from the field, not counted from `clips`; whoever fills the document keeps the two in
    // step.
    json["clipCount"] = document.clipCount;
    // Set before the loop so that a document without clips has [] here and not a missing key.
    json["clips"] = Json::array();
    for (const auto& clip : document.clips)
        json["clips"].push_back(clip);
}

std::string prettyJSON(const nlohmann::json& value) {
    std::string out;
    PrettyPrinter(out).print(value, 0);
    return out;
}

StoreResult<std::optional<std::string>> text(const ClipHeader& header, const ExportableClipStore& store) {
    if (header.isLocked)
        return std::nullopt;
    if (header.metadata.fileNames) {
        auto items = store.exportItems(header.id);
        if (!items)
            return std::unexpected(items.error());
        const auto urls = DraftBuilder::fileURLs(*items);
        // Items without a file URL are no failure: the clip falls through to the store's text
        // below.
        if (!urls.empty()) {
            std::string paths;
            for (const auto& url : urls) {
                // One path a line, the form markdownBody splits again for its list of files.
                if (!paths.empty())
                    paths.push_back('\n');
                paths.append(url.filePath());
            }
            return paths;
        }
    }
    return store.exportText(header.id);
}

// The writer keeps a reference to `out`, which has to outlive it. The result is null for the
// archive, so a caller that may pass that format has to check.
std::unique_ptr<TextDocumentWriter> makeWriter(ExportFormat format, std::string& out, Date exportedAt,
                                               const Calendar& calendar) {
    switch (format) {
    case ExportFormat::json: return std::make_unique<JSONWriter>(out, exportedAt);
    case ExportFormat::csv: return std::make_unique<CSVWriter>(out);
    case ExportFormat::markdown: return makeMarkdownWriter(out, exportedAt, calendar);
    case ExportFormat::plainText: return std::make_unique<PlainTextWriter>(out);
    case ExportFormat::orvelArchive: break;
    }
    return nullptr; // the exporter hands the archive to OrvelArchive::write
}

std::vector<std::size_t> newestFirst(std::size_t count, const std::function<Date(std::size_t)>& lastUsedAt) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // The sort asks for a date many times over, so the callback should be cheap and must give the
    // same answer for a position throughout. Dates 5, 9, 5 give the order 1, 0, 2: the stable sort
    // keeps 0 ahead of 2.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return lastUsedAt(a) > lastUsedAt(b); });
    return order;
}

StoreResult<std::string> render(ExportFormat format, std::span<const ClipHeader> headers,
                                const ExportableClipStore& store, Date now, const Calendar& calendar,
                                const ExportProgress& progress) {
    std::string out;
    // The pieces may arrive on another thread, but one at a time and all before `write` returns,
    // so `out` needs no lock. This sink accepts every piece, which leaves a store error as the one
    // outcome to check.
    auto written = write(format, headers, store, now, calendar, progress, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    if (!written)
        return std::unexpected(written.error());
    return out;
}

std::string json(std::span<const Clip> clips, Date exportedAt) {
    std::string out;
    JSONWriter writer(out, exportedAt);
    return document(writer, out, clips);
}

namespace {

// csvField appended to `out` without a copy of the field. Each special character is looked for
// on its own (memchr): a set search calls memchr once per byte of the field.
void appendCsvField(std::string& out, std::string_view field) {
    // The apostrophe goes inside the quotes when there are any: =1+1 becomes '=1+1, and =A,B
    // becomes "'=A,B". A formula start alone does not call for quotes, though a carriage return
    // does so by the test below.
    const bool formula = !field.empty() && csvFormulaStarts.find(field.front()) != std::string_view::npos;
    const std::size_t quote = field.find('"');
    if (quote == std::string_view::npos && field.find(',') == std::string_view::npos &&
        field.find('\n') == std::string_view::npos && field.find('\r') == std::string_view::npos) {
        if (formula)
            out.push_back('\'');
        out.append(field);
        return;
    }
    out.push_back('"');
    if (formula)
        out.push_back('\'');
    std::size_t start = 0;
    // Copies up to and including a quote, then adds its double: say "hi" becomes "say ""hi""". The
    // first position is reused from the search above; when a comma or line break alone called for
    // quoting, the loop is skipped and the whole field is appended after it.
    for (std::size_t at = quote; at != std::string_view::npos; at = field.find('"', start)) {
        out.append(field.substr(start, at + 1 - start)).push_back('"');
        start = at + 1;
    }
    out.append(field.substr(start)).push_back('"');
}

} // namespace

std::string csvField(std::string_view field) {
    std::string out;
    appendCsvField(out, field);
    return out;
}

namespace {

void appendCsvRecord(std::string& out, const Clip& clip) {
    const ClipHeader& h = clip.header;
    // The app's name if there is one, else its bundle ID, else an empty column; JSON keeps the two
    // apart.
    const std::string_view app = h.source.appName ? std::string_view(*h.source.appName)
                                 : h.source.bundleID ? std::string_view(*h.source.bundleID)
                                                     : std::string_view();
    // A link clip gives its own address first; the address of its source fills the column when
    // there is no such link.
    std::string url;
    if (const auto link = linkURL(clip))
        url = link->absoluteString();
    else if (h.source.url)
        url = h.source.url->absoluteString();
    // The array below holds views, so these strings need names that last until the loop is done;
    // temporaries would be gone before it starts.
    const std::string id = std::to_string(h.id);
    const std::string created = wholeSeconds(h.createdAt);
    const std::string lastUsed = wholeSeconds(h.lastUsedAt);
    const std::string_view fields[] = {id,  rawValue(h.kind), h.title, clip.text ? std::string_view(*clip.text) : "",
                                       app, url,              created, lastUsed,
                                       h.isPinned ? "true" : "false"};
    bool first = true;
    for (const auto field : fields) {
        if (!first)
            out.push_back(',');
        first = false;
        appendCsvField(out, field);
    }
}

} // namespace

std::string csv(std::span<const Clip> clips) {
    std::string out;
    CSVWriter writer(out);
    return document(writer, out, clips);
}

std::string plainText(std::span<const Clip> clips) {
    std::string out;
    PlainTextWriter writer(out);
    return document(writer, out, clips);
}

std::string markdown(std::span<const Clip> clips, Date exportedAt, const Calendar& calendar) {
    std::string out;
    const auto writer = makeMarkdownWriter(out, exportedAt, calendar);
    // The positions refer to `clips` as passed in, which itself is not reordered; `document` looks
    // the clips up through them.
    const auto order = newestFirst(clips.size(), [&](std::size_t i) { return clips[i].header.lastUsedAt; });
    return document(*writer, out, clips, &order);
}

std::optional<Url> linkURL(const Clip& clip) {
    if (clip.header.kind != ClipKind::link)
        return std::nullopt;
    // Both branches are existing strings, so the reference binds without a copy. The title serves
    // only when there is no text at all, not when the text is empty.
    const std::string& source = clip.text ? *clip.text : clip.header.title;
    return TextDetector::link(Text::trimmed(source));
}

std::string escapeInline(std::string_view text) { return escaped(text, inlineSpecials); }

std::string escapeLinkText(std::string_view text) { return escaped(text, "[]\\"); }

std::string linkDestination(std::string_view url) {
    // A space or an unbalanced parenthesis would end a bare Markdown destination early; angle
    // brackets prevent that, so a(b) becomes <a(b)>.
    if (url.find_first_of(" ()") == std::string_view::npos)
        return std::string(url);
    return "<" + std::string(url) + ">";
}

std::string codeBlock(std::string_view code, std::optional<std::string_view> language) {
    std::size_t longest = 0;
    // Finds the longest run of backticks anywhere in the code. The fence is one longer, so no line
    // of the code can close it: runs of up to 2 keep the fence at 3, a run of 3 makes it 4.
    for (std::size_t run = 0; const char c : code) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(std::max(minimumFence, longest + 1), '`');
    std::string out = fence;
    out.append(language.value_or("")).append("\n").append(code).append("\n").append(fence);
    return out;
}

std::optional<std::string> unclosedFence(std::string_view text) {
    // Zero means outside a fence; otherwise the character that opened the current one, with
    // `fenceLength` its run.
    char fenceChar = 0;
    std::size_t fenceLength = 0;
    std::size_t start = 0;
    // The next line feed and carriage return, each looked for again only once passed.
    std::size_t lineFeed = text.find('\n');
    std::size_t carriageReturn = text.find('\r');
    while (start <= text.size()) {
        if (lineFeed < start)
            lineFeed = text.find('\n', start);
        if (carriageReturn < start)
            carriageReturn = text.find('\r', start);
        // npos is the largest value, so min picks whichever break exists, and the end of the text
        // when neither does.
        auto end = std::min(lineFeed, carriageReturn);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Steps over "\r\n" as one break. After the last line `start` becomes size + 1, which ends
        // the loop.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

        // Markdown allows a fence up to three spaces of indentation; with four, or with a tab, the
        // line is not a fence. Counting stops at 4, which is enough to tell.
        std::size_t indent = 0;
        while (indent < line.size() && indent < 4 && line[indent] == ' ')
            ++indent;
        if (indent > 3 || (indent < line.size() && line[indent] == '\t'))
            continue;
        line.remove_prefix(indent);
        if (line.empty() || (line.front() != '`' && line.front() != '~'))
            continue;
        const char c = line.front();
        // A line made up of that character alone gives npos, which min turns into the line's
        // length.
        const std::size_t run = std::min(line.find_first_not_of(c), line.size());
        const std::string_view rest = line.substr(run);
        if (fenceChar == 0) {
            // A backtick later on the line means inline code, as in "```a```", and opens nothing.
            // Tildes have no such restriction.
            if (run >= minimumFence && (c == '~' || rest.find('`') == std::string_view::npos)) {
                fenceChar = c;
                fenceLength = run;
            }
        } else if (c == fenceChar && run >= fenceLength &&
                   rest.find_first_not_of(" \t") == std::string_view::npos) {
            // Closing takes the opening character, a run at least as long and nothing but blanks
            // after it. "````\na\n```" thus stays open, and the result is "````".
            fenceChar = 0;
        }
    }
    if (fenceChar == 0)
        return std::nullopt;
    return std::string(fenceLength, fenceChar);
}

std::string markdownBody(const Clip& clip) {
    const ClipHeader& h = clip.header;
    std::optional<std::string_view> t;
    // Text that holds nothing but line breaks leaves `t` set and empty, so the title does not step
    // in for it.
    if (clip.text)
        t = trimmedLineBreaks(*clip.text);
    const std::string_view textOrTitle = t ? *t : std::string_view(h.title);
    switch (h.kind) {
    case ClipKind::link:
        // A link clip in which no link is found is written like plain text.
        if (const auto url = linkURL(clip))
            return "[" + escapeLinkText(h.title) + "](" + linkDestination(url->absoluteString()) + ")";
        return verbatim(textOrTitle);
    case ClipKind::email:
        // The title serves as both label and address; it is escaped in the label alone, since
        // backslashes would alter the address.
        return "[" + escapeLinkText(h.title) + "](mailto:" + h.title + ")";
    case ClipKind::color:
        return "`" + (h.metadata.colorHex ? *h.metadata.colorHex : h.title) + "`";
    case ClipKind::code:
        return codeBlock(textOrTitle, h.metadata.codeLanguage
                                          ? std::optional<std::string_view>(*h.metadata.codeLanguage)
                                          : std::nullopt);
    case ClipKind::file: {
        std::vector<std::string> lines;
        // Lines of the text come first, then the file names in the metadata, then the title, so a
        // locked clip still lists something.
        if (t) {
            for (const auto line : splitAtLineBreaks(*t))
                lines.emplace_back(line);
        } else if (h.metadata.fileNames) {
            lines = *h.metadata.fileNames;
        } else {
            lines.push_back(h.title);
        }
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                out.push_back('\n');
            // File names often hold Markdown marks: a_b.txt becomes "- a\_b.txt".
            out.append("- ").append(escapeInline(lines[i]));
        }
        return out;
    }
    case ClipKind::image:
    case ClipKind::screenshot:
    case ClipKind::video: {
        std::string out = "_" + escapeInline(h.title) + "_";
        if (h.source.url) {
            const Url& url = *h.source.url;
            // The label is the page title, else the host, else the whole address, so it still has
            // something to show when the page has no title.
            std::string linkText = h.source.pageTitle ? *h.source.pageTitle : url.host().value_or(url.absoluteString());
            out.append(" from [")
                .append(escapeLinkText(linkText))
                .append("](")
                .append(linkDestination(url.absoluteString()))
                .append(")");
        }
        return out;
    }
    case ClipKind::text:
        // Plain text leaves the switch for the verbatim return below, which also closes a fence
        // left open.
        break;
    }
    return verbatim(textOrTitle);
}

} // namespace orvel::TextExport
