#include "OrvelTransfer/PasteReader.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/Base64.h"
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

std::optional<std::vector<PasteboardItem>> decodeDocument(std::string_view text) {
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array())
        return std::nullopt;
    std::vector<PasteboardItem> items;
    items.reserve(document.size());
    for (const json& object : document) {
        if (!object.is_object())
            return std::nullopt;
        const auto types = object.find("types");
        const auto dataByType = object.find("dataByType");
        if (types == object.end() || dataByType == object.end() || !types->is_array() || !dataByType->is_object())
            return std::nullopt;
        PasteboardItem item;
        item.types.reserve(types->size());
        for (const json& type : *types) {
            if (!type.is_string())
                return std::nullopt;
            item.types.push_back(type.get<std::string>());
        }
        for (const auto& [type, value] : dataByType->items()) {
            if (!value.is_string())
                return std::nullopt;
            auto bytes = Base64::decode(value.get_ref<const std::string&>());
            if (!bytes)
                return std::nullopt;
            item.dataByType.emplace(type, std::move(*bytes));
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The listed types first, then the unlisted keys in ascending order (the map's order).
RawItems toClipItems(std::vector<PasteboardItem>& decoded) {
    RawItems out;
    for (PasteboardItem& item : decoded) {
        for (const std::string& type : item.types) {
            const auto found = item.dataByType.find(type);
            const ByteView data = found == item.dataByType.end() ? ByteView{} : ByteView(found->second);
            // A marker counts by its listing, also without bytes.
            out.concealed = out.concealed || ImportFilter::isSecretMarker(type, data);
        }
        const std::set<std::string_view> listed(item.types.begin(), item.types.end());
        ClipItem clipItem;
        auto take = [&](const std::string& type) {
            const auto found = item.dataByType.find(type);
            if (found == item.dataByType.end() || found->second.empty())
                return;
            clipItem.representations.push_back({type, found->second});
        };
        for (const std::string& type : item.types)
            take(type);
        for (auto& [type, data] : item.dataByType) {
            out.concealed = out.concealed || ImportFilter::isSecretMarker(type, data);
            if (!listed.contains(type))
                take(type);
        }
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
    json document = json::parse(asText(bytes), nullptr, false);
    if (!document.is_discarded())
        return document.is_object() ? std::optional<json>(std::move(document)) : std::nullopt;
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
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
    state_->ready = inflateInit2(&state_->stream, -15) == Z_OK;
}

Inflater::~Inflater() {
    if (state_->ready)
        inflateEnd(&state_->stream);
}

std::optional<Bytes> Inflater::operator()(ByteView bytes, std::size_t limit) {
    if (bytes.empty() || !state_->ready || inflateReset(&state_->stream) != Z_OK)
        return std::nullopt;
    z_stream& stream = state_->stream;

    Bytes out;
    // Text compresses a few times over; start there and double.
    out.resize(std::min(limit, std::max<std::size_t>(bytes.size() * 4, 1024)));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    std::size_t produced = 0;
    std::size_t remainingInput = bytes.size();
    for (;;) {
        const auto inputChunk = static_cast<uInt>(std::min<std::size_t>(remainingInput, 1u << 30));
        stream.avail_in = inputChunk;
        if (produced == out.size()) {
            if (out.size() >= limit)
                return std::nullopt; // more output than we allow
            out.resize(std::min(limit, out.size() * 2));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - produced, 1u << 30);
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int status = ::inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        remainingInput -= inputChunk - stream.avail_in;
        if (status == Z_STREAM_END) {
            out.resize(produced);
            return out;
        }
        if (status == Z_BUF_ERROR && stream.avail_out != 0 && remainingInput == 0)
            return std::nullopt; // the stream stops before its end
        if (status != Z_OK && status != Z_BUF_ERROR)
            return std::nullopt;
        if (remainingInput == 0 && stream.avail_out != 0)
            return std::nullopt;
    }
}

std::optional<Bytes> inflate(ByteView bytes, std::size_t limit) {
    if (bytes.empty())
        return std::nullopt;
    Inflater inflater;
    return inflater(bytes, limit);
}

std::optional<RawItems> decodeRawItems(ByteView value, const fs::path& externalDataDirectory, Inflater* inflater) {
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

    const auto inflated = inflater ? (*inflater)(payload) : inflate(payload);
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

std::optional<std::vector<ClipItem>> items(ByteView rawItems, const fs::path& externalDataDirectory) {
    auto decoded = decodeRawItems(rawItems, externalDataDirectory);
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
