#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/ClipItem.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Turns the two stored forms of the other manager's entries into pasteboard items: the archived
// items (inline or in a file of the external-data folder, deflated or plain JSON) and the reduced
// preview (a property list or JSON). Pure; whatever does not decode is absent.
namespace orvel::PasteReader {

// Decompressed values stop here: a few kilobytes of DEFLATE can expand to gigabytes.
inline constexpr std::size_t inflateLimit = std::size_t{256} << 20;
// External files larger than this are not read (they could only inflate to more, or be more).
inline constexpr std::size_t externalFileLimit = inflateLimit;

// One archived pasteboard item.
struct PasteboardItem {
    std::vector<std::string> types;
    std::map<std::string, Bytes> dataByType;
};

// The archived items with what the listing said beside the bytes: a secret marker is noted even
// where it carries no data.
struct RawItems {
    std::vector<ClipItem> items; // non-empty
    bool concealed = false;      // some item carries a concealed or private marker
};

// Raw DEFLATE (no zlib header); nullopt for empty input, a broken or unfinished stream, bytes
// after the stream's end, or more than `limit` bytes of output.
std::optional<Bytes> inflate(ByteView bytes, std::size_t limit = inflateLimit);

// The same, keeping zlib's state (some 40 KB) from one value to the next: a database of a hundred
// thousand rows then sets it up once. One per thread.
class Inflater {
public:
    Inflater();
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    std::optional<Bytes> operator()(ByteView bytes, std::size_t limit = inflateLimit);
    // The same output inside the inflater's own buffer, valid until its next call: a reader
    // that only parses the value saves an allocation and its page faults per row.
    std::optional<ByteView> view(ByteView bytes, std::size_t limit = inflateLimit);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// `inflater`: the one to reuse; none makes its own. `limit`: the most a deflated value may
// expand to.
std::optional<RawItems> decodeRawItems(ByteView value, const std::filesystem::path& externalDataDirectory,
                                       Inflater* inflater = nullptr, std::size_t limit = inflateLimit);
std::optional<std::vector<ClipItem>> items(ByteView rawItems, const std::filesystem::path& externalDataDirectory,
                                           std::size_t limit = inflateLimit);
std::optional<std::vector<ClipItem>> items(ByteView preview);

// Base64 that skips every character outside the alphabet (line breaks, spaces); nullopt when
// what is left is not whole Base64.
std::optional<Bytes> decodeBase64Leniently(std::string_view text);

} // namespace orvel::PasteReader
