#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelStore/FileError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvel {

// Payloads too large for the database, as files named by the SHA-256 of their bytes:
// "3f/3f…(64 hex digits).png" under the root. Equal bytes share a file, a file is written once
// and never changed. A plain value; safe to use from any thread.
class AssetStore {
public:
    // The root folder; created with its parents (mode 0700) when missing.
    static std::expected<AssetStore, FileError> open(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // Stores the bytes and returns their asset name. Nothing is written when the file exists.
    // The file appears under its final name only complete (written to a temporary file in the
    // same folder, flushed to disk, then renamed), so a crash never leaves half a file there.
    std::expected<std::string, FileError> write(ByteView bytes, std::string_view fileExtension) const;

    // Where the asset of that name lives, without touching the disk. Names come from the
    // database, metadata and imports, so only a plain relative name inside the root is
    // accepted: nullopt for an absolute name or one with "..", "." or empty components.
    std::optional<std::filesystem::path> path(std::string_view name) const;
    std::optional<Url> url(std::string_view name) const;

    // The whole file, read straight into the result (no second copy of a large file).
    std::expected<Bytes, FileError> read(std::string_view name) const;

    // Deletes every regular file under the root whose name ("<folder>/<file>") is not kept and
    // returns the bytes counted for deletion. Leftovers of interrupted writes go with the rest.
    // Files modified at or after `spareModifiedSince` are spared, so a collection can leave alone
    // assets that operations running beside it have just written. Never fails: what cannot be
    // listed, measured or deleted is skipped.
    std::int64_t collectGarbage(const std::unordered_set<std::string>& keeping,
                                std::optional<std::filesystem::file_time_type> spareModifiedSince = {}) const;

    // The file extension for a representation of that pasteboard type ("bin" for unknown types).
    static std::string_view fileExtension(std::string_view pasteboardType);

    // The asset name of bytes with that lower-case hex digest.
    static std::string name(std::string_view hexDigest, std::string_view fileExtension);

private:
    explicit AssetStore(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path root_;
};

} // namespace orvel
