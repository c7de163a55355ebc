#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Model/ClipMetadata.h"
#include "OrvelCore/Model/ClipSource.h"
#include "OrvelCore/Model/DecodingError.h"
#include "OrvelTransfer/ExportError.h"
#include "OrvelTransfer/ExportFailure.h"
#include "OrvelTransfer/ExportProgress.h"
#include "OrvelTransfer/ExportableClipStore.h"
#include "OrvelTransfer/ImportError.h"
#include "OrvelTransfer/ImportedClip.h"
#include "OrvelTransfer/TransferError.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The full-fidelity export: a zstd-compressed tar of a package folder holding "manifest.json",
// "clips.json" and an "assets" folder of content-addressed files for large representations.
namespace orvel::OrvelArchive {

inline constexpr std::int64_t inlineLimit = 65536;    // larger representations become asset files
inline constexpr std::size_t blockSize = 1048576;     // the streaming unit of the container
inline constexpr std::string_view formatName = "orvel-archive";
inline constexpr std::int64_t formatVersion = 1;
inline constexpr std::string_view manifestFileName = "manifest.json";
inline constexpr std::string_view clipsFileName = "clips.json";
inline constexpr std::string_view assetFolderName = "assets";

struct Manifest {
    std::string format{formatName};
    std::int64_t formatVersion = OrvelArchive::formatVersion;
    Date exportedAt;
    std::string appVersion;
    std::int64_t clipCount = 0;
    std::optional<std::int64_t> assetCount; // the writer always writes it

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Representation {
    std::string type;
    std::int64_t size = 0;              // informative; ignored on import
    std::optional<Bytes> data;          // up to inlineLimit bytes
    std::optional<std::string> asset;   // "assets/<digest>.<extension>" above it

    friend bool operator==(const Representation&, const Representation&) = default;
};

struct Item {
    std::vector<Representation> representations;

    friend bool operator==(const Item&, const Item&) = default;
};

struct Clip {
    std::int64_t id = 0;
    std::string kind; // ClipKind's raw value; any text is accepted on reading
    std::string title;
    Date createdAt;
    Date lastUsedAt;
    std::int64_t copyCount = 0;
    bool pinned = false;
    std::optional<double> pinnedOrder;
    bool isProtected = false; // the JSON key is "protected"
    std::int64_t byteSize = 0;
    ClipSource source;
    ClipMetadata metadata;
    std::vector<Item> items;

    friend bool operator==(const Clip&, const Clip&) = default;
};

struct ClipsFile {
    std::vector<Clip> clips;

    friend bool operator==(const ClipsFile&, const ClipsFile&) = default;
};

// Why a JSON file of the package could not be read.
struct DecodeFailure {
    DecodingError kind = DecodingError::dataCorrupted;
    std::string description; // "Invalid date", or the kind's message

    friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// Dates as "2025-03-04T05:06:07.123Z" (UTC, milliseconds).
std::string encodeDate(Date date);
// That form, or an internet date-time without fraction; "Invalid date" otherwise.
std::expected<Date, DecodeFailure> decodeDate(const nlohmann::json& value);

// Pretty-printed, keys sorted, "/" written as it is. Text that is not UTF-8 is repaired.
std::string encode(const Manifest& manifest);
std::string encode(const ClipsFile& clips);
std::expected<Manifest, DecodeFailure> decodeManifest(std::string_view json);
std::expected<ClipsFile, DecodeFailure> decodeClipsFile(std::string_view json);

void to_json(nlohmann::json& json, const Manifest& manifest);
void to_json(nlohmann::json& json, const Representation& representation);
void to_json(nlohmann::json& json, const Item& item);
void to_json(nlohmann::json& json, const Clip& clip);
void to_json(nlohmann::json& json, const ClipsFile& clips);

// 64 lower-case hexadecimal digits.
std::string hexDigest(const Sha256::Digest& digest);
// The asset file extension for a representation type; "bin" for types without one.
std::string_view assetExtension(std::string_view type);
// "assets/" + digest + "." + extension.
std::string assetReference(const Sha256::Digest& digest, std::string_view type);
// Whether a reference read from an archive has the shape the writer gives: "assets/", 64
// hexadecimal digits of either case, "." and 1 to 12 Unicode letters or numbers.
bool isValidAssetReference(std::string_view reference);

// ---- The container ----

// Writes the folder's folders and regular files as a zstd-compressed tar (pax) to `archive`,
// created with mode 0600. Entries carry their type, relative path and contents only: modes
// 0700/0600, owner 0, no names, time 0. Anything else in the folder (a link, a device) fails it.
std::expected<void, ExportError> archiveDirectory(const std::filesystem::path& folder,
                                                  const std::filesystem::path& archive);

// Bounds on what one extraction may write.
struct ExtractLimits {
    // Bytes of file content; none: the free space of the target's volume less
    // reservedFreeBytes, at most defaultMaximumBytes.
    std::optional<std::int64_t> maximumBytes;
    std::int64_t maximumEntries = 1'000'000;
    // Bytes of the unpacked tar stream as a whole, written, streamed or skipped; none: no bound
    // beyond the others. An entry that would pass it fails the extraction before it is read.
    std::optional<std::int64_t> maximumUnpackedBytes = std::nullopt;

    static constexpr std::int64_t reservedFreeBytes = std::int64_t{1} << 30;
    static constexpr std::int64_t defaultMaximumBytes = std::int64_t{64} << 30;
};

struct ExtractError {
    std::error_code code; // the system's error where one applies, else EILSEQ for a bad archive
    std::string message;

    std::string description() const { return message; }
    friend bool operator==(const ExtractError&, const ExtractError&) = default;
};

// What an extraction does with one entry, chosen by its path's components (without "." and
// empty ones) and whether it is a folder. A refused entry fails the whole extraction.
// A streamed file is handed to the extraction's reader instead of being written.
enum class EntryChoice { write, skip, refuse, stream };
using EntryFilter = std::function<EntryChoice(std::span<const std::string> components, bool isFolder)>;
// Reads a streamed entry: `read` fills a span with its next bytes and answers how many, 0 at its
// end. False fails the extraction.
using EntryReader = std::function<bool(std::span<const std::string> components,
                                       const std::function<std::size_t(std::span<char>)>& read)>;

// Recreates the archive's entries inside `folder`, an existing folder (empty, or holding only
// what an earlier extraction of the same archive made). Only a zstd-compressed tar is read, and
// only folders and regular files are accepted; every component is made inside the folder
// without following links, and a repeated file fails. A file is written only up to the size its
// entry declares. `filter` picks the entries; none writes them all. On any failure everything
// in the folder is removed again.
std::expected<void, ExtractError> extractArchive(const std::filesystem::path& archive,
                                                 const std::filesystem::path& folder,
                                                 const ExtractLimits& limits = {}, const EntryFilter& filter = {},
                                                 const EntryReader& reader = {});

// ---- Writing an export ----

// Writes the clips as an archive at `destination`, sealed when a password is given (the
// exporter never passes an empty one). The package is streamed, sealed on the way when there is a
// password, into a hidden file beside the destination, which replaces the destination only once
// complete (mode 0600). A locked clip is recorded with its header fields and no items: its sealed
// bytes are never read. Progress: with a password, reports of 0 while the key is derived; then
// (i + 1) / n x 0.8 after each clip, then 0.9.
std::expected<void, ExportFailure> write(std::span<const ClipHeader> headers, const ExportableClipStore& store,
                                         const std::filesystem::path& destination,
                                         const std::optional<std::string>& password,
                                         const ExportProgress& progress = {});

// One clip's record as "clips.json" holds it, indented for its place in the "clips" array.
std::string encodeClipForList(const Clip& clip);

// ---- Reading an archive ----

// The clips of an archive file or of an unpacked package folder, in "clips.json" order, at most
// `limit` of them. An absent or empty password is the same. Fails with ImportError, with
// archiveFailed (ExportError) when a sealed file's key cannot be derived, or with a FileError
// when the scratch folder cannot be made. `progress` follows a sealed file's decryption (see
// ArchiveEnvelope::openFile) and may stop it by throwing TransferCancelled.
std::expected<std::vector<ImportedClip>, TransferError> read(const std::filesystem::path& url,
                                                             const std::optional<std::string>& password = std::nullopt,
                                                             std::optional<std::size_t> limit = std::nullopt,
                                                             const std::function<void(double)>& progress = {});

inline constexpr std::string_view damagedArchiveMessage = "This file isn't a Tavra archive, or it is damaged.";

// What one read of an archive may unpack (the tar stream, skipped entries included) and, apart,
// hold in memory (the clip records and every asset load): what is plausible for an archive of
// its size, and never less than the floor, which holds a history of 300,000 text clips (zstd packs
// their JSON a hundred to one, and images not at all). An archive that claims more is refused as
// damaged before the excess is inflated or kept.
struct ReadBudget {
    static constexpr std::int64_t floorBytes = std::int64_t{512} << 20;
    static constexpr std::int64_t bytesPerArchiveByte = 64;
    static std::int64_t forArchiveSize(std::int64_t archiveBytes);
};

// The folder that holds "manifest.json": the folder itself or its single sub-folder.
std::expected<std::filesystem::path, ImportError> packageRoot(const std::filesystem::path& folder);
std::expected<std::vector<ImportedClip>, ImportError> readPackage(const std::filesystem::path& root,
                                                                  std::optional<std::size_t> limit);
// The checked manifest's clip list, as the first steps of readPackage read it.
std::expected<ClipsFile, ImportError> readClipList(const std::filesystem::path& root);
// The clips of the list, at most `limit` of them, their assets loaded from the package.
std::expected<std::vector<ImportedClip>, ImportError> importClips(ClipsFile clips, const std::filesystem::path& root,
                                                                  std::optional<std::size_t> limit);
// The bytes of a regular file inside the package, reached from the root one component at a
// time without following any link.
std::expected<Bytes, ImportError> packageFile(std::string_view relativePath, const std::filesystem::path& root);
// An asset's bytes, once its reference has the writer's shape and its bytes match the digest.
std::expected<Bytes, ImportError> loadAsset(std::string_view reference, const std::filesystem::path& root);
std::expected<ImportedClip, ImportError> importedClip(Clip clip, const std::filesystem::path& root);

// One record of "clips.json".
std::expected<Clip, DecodeFailure> decodeClip(const nlohmann::json& json);
// "clips.json" read as a stream of events: only one clip's JSON value exists at a time.
std::expected<ClipsFile, DecodeFailure> decodeClipsFileStream(std::string_view json);

} // namespace orvel::OrvelArchive
