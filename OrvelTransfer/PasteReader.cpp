#include "OrvelTransfer/PasteReader.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/StrictJSONEvents.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelTransfer/DraftBuilder.h"
#include "OrvelTransfer/ImportFilter.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>

namespace orvel::PasteReader {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint8_t inlineMarker = 1;
constexpr std::uint8_t externalMarker = 2;

// Reads a file of the external-data folder whole, when it is a regular file within the limit.
// The open does not block, so a FIFO planted there cannot hang the import.
std::optional<Bytes> readExternalFile(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.isOpen())
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > externalFileLimit)
        return std::nullopt;
    Bytes bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break; // shrank while we read: take what is there
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

// The archived listing read by events: each item's "types" and "dataByType" are taken as they
// come, Base64 decoded straight from the parser's buffer, with no document built in between.
// What it accepts matches the whole-document reading: a top-level array of objects, each with a
// "types" array of strings and a "dataByType" object of strict Base64 strings, other keys of any
// value ignored, and a key given twice counting by its last value.
class ListingHandler final : public nlohmann::json_sax<json> {
public:
    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
    bool string(string_t& value) override { return scalar(&value); }
    bool binary(binary_t&) override { return scalar(nullptr); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& value) override {
        if (skip_ > 0)
            return true;
        if (depth_ == 2)
            slot_ = value == "types" ? Slot::types : value == "dataByType" ? Slot::data : Slot::other;
        else if (depth_ == 3)
            dataKey_ = value;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    std::optional<std::vector<PasteboardItem>> result(bool parsed) {
        if (!parsed || !complete_)
            return std::nullopt;
        return std::move(items_);
    }

private:
    enum class Slot { other, types, data };
    enum class Field { absent, valid, invalid };

    bool scalar(const std::string* text) {
        if (skip_ > 0)
            return true;
        switch (depth_) {
        case 2: // the value of an item's key
            if (slot_ == Slot::types)
                types_ = Field::invalid;
            else if (slot_ == Slot::data)
                data_ = Field::invalid;
            return true;
        case 3:
            if (slot_ == Slot::types) {
                if (text)
                    item_.types.push_back(*text);
                else
                    types_ = Field::invalid;
            } else {
                setData(text ? Base64::decode(*text) : std::nullopt);
            }
            return true;
        default:
            return false; // the document or an item is not of the right kind
        }
    }

    bool open(bool object) {
        if (skip_ > 0)
            return ++skip_, true;
        switch (depth_) {
        case 0:
            if (object)
                return false;
            depth_ = 1;
            return true;
        case 1:
            if (!object)
                return false;
            item_ = {};
            types_ = data_ = Field::absent;
            badKeys_.clear();
            depth_ = 2;
            return true;
        case 2:
            if (slot_ == Slot::types && !object) {
                item_.types.clear();
                types_ = Field::valid;
                return ++depth_, true;
            }
            if (slot_ == Slot::data && object) {
                item_.dataByType.clear();
                badKeys_.clear();
                data_ = Field::valid;
                return ++depth_, true;
            }
            if (slot_ == Slot::types)
                types_ = Field::invalid;
            else if (slot_ == Slot::data)
                data_ = Field::invalid;
            return ++skip_, true;
        default: // a container inside "types" or as a value of "dataByType"
            if (slot_ == Slot::types)
                types_ = Field::invalid;
            else
                setData(std::nullopt);
            return ++skip_, true;
        }
    }

    bool close() {
        if (skip_ > 0)
            return --skip_, true;
        switch (depth_) {
        case 3:
            depth_ = 2;
            return true;
        case 2:
            depth_ = 1;
            if (types_ != Field::valid || data_ != Field::valid || !badKeys_.empty())
                return false;
            items_.push_back(std::move(item_));
            return true;
        default:
            depth_ = 0;
            complete_ = true;
            return true;
        }
    }

    void setData(std::optional<Bytes> bytes) {
        if (bytes) {
            item_.dataByType.insert_or_assign(dataKey_, std::move(*bytes));
            if (!badKeys_.empty())
                badKeys_.erase(dataKey_);
        } else {
            item_.dataByType.erase(dataKey_);
            badKeys_.insert(dataKey_);
        }
    }

    int depth_ = 0; // 1 in the list, 2 in an item, 3 in its "types" or "dataByType"
    int skip_ = 0;  // nesting inside a value that is passed over
    Slot slot_ = Slot::other;
    Field types_ = Field::absent;
    Field data_ = Field::absent;
    bool complete_ = false;
    std::string dataKey_;
    std::set<std::string> badKeys_; // "dataByType" keys whose last value is not Base64 text
    PasteboardItem item_;
    std::vector<PasteboardItem> items_;
};

// A quick reading of the plain listings nearly every row holds: strings of printable ASCII
// without escapes, arrays and objects, fed to the handler as the full parser would feed it.
// Anything else (numbers, literals, escapes, other characters, deep nesting, a syntax error)
// answers `unsure`, and the row is read again by the full parser from the start.
class PlainListingScanner {
public:
    enum class Outcome { accepted, rejected, unsure };

    PlainListingScanner(std::string_view text, ListingHandler& handler) : text_(text), handler_(handler) {}

    Outcome run() {
        skipSpace();
        const Outcome outcome = value(0);
        if (outcome != Outcome::accepted)
            return outcome;
        skipSpace();
        return at_ == text_.size() ? Outcome::accepted : Outcome::unsure;
    }

private:
    static constexpr int deepest = 32;

    static Outcome of(bool handled) { return handled ? Outcome::accepted : Outcome::rejected; }

    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }

    bool next(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c)
            return ++at_, true;
        return false;
    }

    bool readString() {
        if (at_ >= text_.size() || text_[at_] != '"')
            return false;
        const std::size_t start = ++at_;
        for (; at_ < text_.size(); ++at_) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                token_.assign(text_.data() + start, at_ - start);
                ++at_;
                return true;
            }
            if (c < 0x20 || c > 0x7E || c == '\\')
                return false;
        }
        return false;
    }

    Outcome value(int depth) {
        if (at_ >= text_.size())
            return Outcome::unsure;
        const char c = text_[at_];
        if (c == '"')
            return readString() ? of(handler_.string(token_)) : Outcome::unsure;
        if ((c != '[' && c != '{') || depth >= deepest)
            return Outcome::unsure;
        ++at_;
        const bool object = c == '{';
        const char close = object ? '}' : ']';
        if (!(object ? handler_.start_object(std::size_t(-1)) : handler_.start_array(std::size_t(-1))))
            return Outcome::rejected;
        if (!next(close)) {
            do {
                if (object) {
                    skipSpace();
                    if (!readString())
                        return Outcome::unsure;
                    if (!handler_.key(token_))
                        return Outcome::rejected;
                    if (!next(':'))
                        return Outcome::unsure;
                    skipSpace();
                }
                if (const Outcome inner = value(depth + 1); inner != Outcome::accepted)
                    return inner;
            } while (next(','));
            if (!next(close))
                return Outcome::unsure;
        }
        return of(object ? handler_.end_object() : handler_.end_array());
    }

    std::string_view text_;
    ListingHandler& handler_;
    std::size_t at_ = 0;
    std::string token_;
};

std::optional<std::vector<PasteboardItem>> decodeDocument(std::string_view text) {
    {
        ListingHandler handler;
        switch (PlainListingScanner(text, handler).run()) {
        case PlainListingScanner::Outcome::accepted:
            return handler.result(true);
        case PlainListingScanner::Outcome::rejected:
            return std::nullopt;
        case PlainListingScanner::Outcome::unsure:
            break;
        }
    }
    ListingHandler handler;
    const bool parsed = StrictJSON::parseEvents(text, handler);
    return handler.result(parsed);
}

// The listed types first, then the unlisted keys in ascending order (the map's order). The
// bytes are moved out; a type listed twice keeps a copy for its earlier place.
RawItems toClipItems(std::vector<PasteboardItem>& decoded) {
    RawItems out;
    for (PasteboardItem& item : decoded) {
        // A marker counts by its listing, also without bytes; checked before any bytes move.
        for (const std::string& type : item.types) {
            const auto found = item.dataByType.find(type);
            const ByteView data = found == item.dataByType.end() ? ByteView{} : ByteView(found->second);
            out.concealed = out.concealed || ImportFilter::isSecretMarker(type, data);
        }
        for (const auto& [type, data] : item.dataByType)
            out.concealed = out.concealed || ImportFilter::isSecretMarker(type, data);

        const auto listed = [&](std::string_view type, std::size_t from) {
            return std::find(item.types.begin() + static_cast<std::ptrdiff_t>(from), item.types.end(), type) !=
                   item.types.end();
        };
        ClipItem clipItem;
        clipItem.representations.reserve(item.dataByType.size());
        for (std::size_t i = 0; i < item.types.size(); ++i) {
            const std::string& type = item.types[i];
            const auto found = item.dataByType.find(type);
            if (found == item.dataByType.end() || found->second.empty())
                continue;
            if (listed(type, i + 1))
                clipItem.representations.push_back({type, found->second});
            else
                clipItem.representations.push_back({type, std::move(found->second)});
        }
        for (auto& [type, data] : item.dataByType)
            if (!data.empty() && !listed(type, 0))
                clipItem.representations.push_back({type, std::move(data)});
        if (!clipItem.representations.empty())
            out.items.push_back(std::move(clipItem));
    }
    return out;
}

// ---- Previews ----

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

// A property-list value as JSON: strings, numbers, booleans, and arrays of them at the top.
// Deeper containers and data become null; the preview reads nothing deeper. Strings are taken
// with their length: one holding a zero byte must not reach the library's C-string accessors.
json fromPlist(plist_t node, bool top) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return text ? json(std::string(text, static_cast<std::size_t>(length))) : json();
    }
    case PLIST_UINT: {
        std::uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return json(number);
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return json(number);
    }
    case PLIST_BOOLEAN: {
        std::uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return json(flag != 0);
    }
    case PLIST_ARRAY: {
        if (!top)
            return json();
        json array = json::array();
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i)
            array.push_back(fromPlist(plist_array_get_item(node, i), false));
        return array;
    }
    default:
        return json();
    }
}

// The keys a preview may use; the dictionary is looked up, not walked.
constexpr std::array<const char*, 6> previewKeys = {"type", "text", "url", "colorCode", "filePaths", "imageData"};

std::optional<json> parsePlist(ByteView bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    PlistPointer owner(root);
    if (plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    json object = json::object();
    for (const char* key : previewKeys)
        if (plist_t value = plist_dict_get_item(root, key))
            object[key] = fromPlist(value, true);
    return object;
}

std::optional<json> parsePreview(ByteView bytes) {
    constexpr std::string_view binaryMagic = "bplist00";
    if (asText(bytes).starts_with(binaryMagic))
        return parsePlist(bytes);
    if (auto document = StrictJSON::parse(asText(bytes)))
        return document->is_object() ? std::move(document) : std::nullopt;
    return parsePlist(bytes);
}

std::vector<ClipItem> oneItem(std::string_view type, ByteView data) {
    return {ClipItem{{ClipRepresentation{std::string(type), Bytes(data.begin(), data.end())}}}};
}

std::optional<std::string> nonEmptyString(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// The low 24 bits of a whole number, as two's complement for negative ones.
std::optional<std::uint32_t> colorBits(const json& value) {
    if (value.is_number_unsigned())
        return static_cast<std::uint32_t>(value.get<std::uint64_t>() & 0xFFFFFF);
    if (value.is_number_integer())
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.get<std::int64_t>()) & 0xFFFFFF);
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)) & 0xFFFFFF);
    }
    return std::nullopt;
}

std::optional<std::vector<ClipItem>> previewItems(const json& preview) {
    const auto typeField = preview.find("type");
    const std::string_view type =
        typeField != preview.end() && typeField->is_string() ? std::string_view(typeField->get_ref<const std::string&>())
                                                             : std::string_view();
    if (type == "text") {
        const auto text = nonEmptyString(preview, "text");
        if (!text)
            return std::nullopt;
        return oneItem(PasteboardTypes::string, asBytes(*text));
    }
    if (type == "link") {
        const auto url = nonEmptyString(preview, "url");
        if (!url)
            return std::nullopt;
        const Bytes bytes(asBytes(*url).begin(), asBytes(*url).end());
        return std::vector<ClipItem>{
            ClipItem{{ClipRepresentation{std::string(PasteboardTypes::string), bytes},
                      ClipRepresentation{std::string(PasteboardTypes::url), bytes}}}};
    }
    if (type == "color") {
        const auto found = preview.find("colorCode");
        if (found == preview.end())
            return std::nullopt;
        const auto bits = colorBits(*found);
        if (!bits)
            return std::nullopt;
        return oneItem(PasteboardTypes::string, asBytes(fmt::format("#{:06X}", *bits)));
    }
    if (type == "files") {
        const auto found = preview.find("filePaths");
        if (found == preview.end() || !found->is_array() || found->empty())
            return std::nullopt;
        std::vector<ClipItem> out;
        for (const json& path : *found) {
            if (!path.is_string())
                return std::nullopt;
            const std::string& text = path.get_ref<const std::string&>();
            // A relative path has no folder to be resolved against here.
            if (!text.starts_with('/'))
                continue;
            const Url url = Url::fileUrl(text);
            for (ClipItem& item : oneItem(PasteboardTypes::fileURL, asBytes(url.absoluteString())))
                out.push_back(std::move(item));
        }
        if (out.empty())
            return std::nullopt;
        return out;
    }
    const auto found = preview.find("imageData");
    if (found == preview.end() || !found->is_string())
        return std::nullopt;
    const auto bytes = decodeBase64Leniently(found->get_ref<const std::string&>());
    if (!bytes)
        return std::nullopt;
    const auto imageType = DraftBuilder::imageType(*bytes);
    if (!imageType)
        return std::nullopt;
    return oneItem(*imageType, *bytes);
}

} // namespace

struct Inflater::State {
    z_stream stream{};
    bool ready = false;
    Bytes buffer; // kept from one value to the next; only its first `produced` bytes mean anything
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
    state_->ready = inflateInit2(&state_->stream, -15) == Z_OK;
}

Inflater::~Inflater() {
    if (state_->ready)
        inflateEnd(&state_->stream);
}

std::optional<ByteView> Inflater::view(ByteView bytes, std::size_t limit) {
    if (bytes.empty() || !state_->ready || inflateReset(&state_->stream) != Z_OK)
        return std::nullopt;
    z_stream& stream = state_->stream;
    Bytes& out = state_->buffer;

    // Text compresses a few times over; start there and double. The room used never passes
    // `limit`, whatever an earlier value left the buffer at.
    std::size_t room = std::min(limit, std::max<std::size_t>(bytes.size() * 4, 1024));
    if (out.size() < room)
        out.resize(room);
    stream.next_in = const_cast<Bytef*>(bytes.data());
    std::size_t produced = 0;
    std::size_t remainingInput = bytes.size();
    for (;;) {
        const auto inputChunk = static_cast<uInt>(std::min<std::size_t>(remainingInput, 1u << 30));
        stream.avail_in = inputChunk;
        if (produced == room) {
            if (room >= limit)
                return std::nullopt; // more output than we allow
            room = std::min(limit, room * 2);
            if (out.size() < room)
                out.resize(room);
        }
        const std::size_t chunk = std::min<std::size_t>(room - produced, 1u << 30);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(chunk);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        produced += chunk - stream.avail_out;
        remainingInput -= inputChunk - stream.avail_in;
        if (status == Z_STREAM_END) {
            // Only a stream that is the whole value: a few bytes of plain JSON ("[", newline,
            // space) can form a complete stream of their own, and the rest is then no stream.
            if (remainingInput != 0)
                return std::nullopt;
            return ByteView(out.data(), produced);
        }
        if (status == Z_BUF_ERROR && stream.avail_out != 0 && remainingInput == 0)
            return std::nullopt; // the stream stops before its end
        if (status != Z_OK && status != Z_BUF_ERROR)
            return std::nullopt;
        if (remainingInput == 0 && stream.avail_out != 0)
            return std::nullopt;
    }
}

std::optional<Bytes> Inflater::operator()(ByteView bytes, std::size_t limit) {
    const auto inflated = view(bytes, limit);
    if (!inflated)
        return std::nullopt;
    return Bytes(inflated->begin(), inflated->end());
}

std::optional<Bytes> inflate(ByteView bytes, std::size_t limit) {
    if (bytes.empty())
        return std::nullopt;
    Inflater inflater;
    return inflater(bytes, limit);
}

std::optional<RawItems> decodeRawItems(ByteView value, const fs::path& externalDataDirectory, Inflater* inflater,
                                       std::size_t limit) {
    if (value.empty())
        return std::nullopt;
    std::optional<Bytes> external;
    ByteView payload;
    if (value[0] == externalMarker) {
        std::string name;
        for (const std::uint8_t byte : value.subspan(1))
            if (byte != 0)
                name.push_back(static_cast<char>(byte));
        // Only a UUID names a file: nothing else reaches the path.
        if (!Uuid::fromString(name))
            return std::nullopt;
        external = readExternalFile(externalDataDirectory / name);
        if (!external)
            return std::nullopt;
        payload = *external;
    } else if (value[0] == inlineMarker) {
        payload = value.subspan(1);
    } else {
        return std::nullopt;
    }

    std::optional<Inflater> own;
    if (!inflater)
        inflater = &own.emplace();
    const auto inflated = inflater->view(payload, limit);
    std::string_view text;
    if (inflated)
        text = asText(*inflated);
    else if (!payload.empty() && payload[0] == '[')
        text = asText(payload);
    else
        return std::nullopt;

    auto decoded = decodeDocument(text);
    if (!decoded)
        return std::nullopt;
    RawItems out = toClipItems(*decoded);
    if (out.items.empty() && !out.concealed)
        return std::nullopt;
    return out;
}

std::optional<std::vector<ClipItem>> items(ByteView rawItems, const fs::path& externalDataDirectory,
                                           std::size_t limit) {
    auto decoded = decodeRawItems(rawItems, externalDataDirectory, nullptr, limit);
    if (!decoded || decoded->items.empty())
        return std::nullopt;
    return std::move(decoded->items);
}

std::optional<std::vector<ClipItem>> items(ByteView preview) {
    if (preview.empty())
        return std::nullopt;
    const auto parsed = parsePreview(preview);
    if (!parsed)
        return std::nullopt;
    return previewItems(*parsed);
}

std::optional<Bytes> decodeBase64Leniently(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
            c == '=')
            kept.push_back(c);
    }
    // Padding may have been left off.
    while (kept.size() % 4 != 0 && kept.find('=') == std::string::npos)
        kept.push_back('=');
    return Base64::decode(kept);
}

} // namespace orvel::PasteReader
