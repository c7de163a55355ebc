/*
 * Turns a list of plain entry descriptions into an archive on disk, and reads an archive's headers
 * back as plain values. Small factory functions build the descriptions, one for each kind of
 * entry, and the writer streams them into a single file in list order. Neither direction checks or
 * repairs paths, links or duplicates, so a test decides exactly what a reader will meet. Failure
 * to open a file, in either direction, is thrown as std::runtime_error.
 */
#pragma once

// Archives of any shape, written with libarchive the way a hostile or broken producer would.

#include <archive.h>
#include <archive_entry.h>

#include <sys/sysmacros.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel::test {

// The content of a regular file is `data`, then `zeroBytes` copies of `filler`, then `tail`. Other
// types and hard links carry no content, whatever these fields hold.
struct RawEntry {
    std::string path;
    unsigned type = AE_IFREG;
    std::string data;
    std::string link;          // symlink target or hard-link target
    bool hardLink = false;
    std::int64_t zeroBytes = 0; // appended filler (for compression bombs)
    char filler = '\0';
    std::string tail = {};      // written after the filler
};

// These factories stop at `zeroBytes`; `filler` and `tail` then take their default member
// initializers, so the field order of RawEntry matters here.
inline RawEntry file(std::string path, std::string data) { return {std::move(path), AE_IFREG, std::move(data), {}, false, 0}; }
inline RawEntry folder(std::string path) { return {std::move(path), AE_IFDIR, {}, {}, false, 0}; }
inline RawEntry special(std::string path, unsigned type) { return {std::move(path), type, {}, {}, false, 0}; }
inline RawEntry symlink(std::string path, std::string target) { return {std::move(path), AE_IFLNK, {}, std::move(target), false, 0}; }
inline RawEntry hardLink(std::string path, std::string target) { return {std::move(path), AE_IFREG, {}, std::move(target), true, 0}; }
inline RawEntry zeros(std::string path, std::int64_t count) { return {std::move(path), AE_IFREG, {}, {}, false, count}; }
// `head`, `count` copies of `filler`, then `tail`.
inline RawEntry padded(std::string path, std::string head, std::int64_t count, char filler, std::string tail) {
    return {std::move(path), AE_IFREG, std::move(head), {}, false, count, filler, std::move(tail)};
}

enum class RawFilter { zstd, gzip, none };
enum class RawFormat { pax, zip };

// Format and filter are independent. The default filter also applies to zip, giving a zip stream
// wrapped in zstd, so a plain .zip needs RawFilter::none.
inline void writeRawArchive(const std::filesystem::path& file, const std::vector<RawEntry>& entries,
                            RawFilter filter = RawFilter::zstd, RawFormat format = RawFormat::pax) {
    archive* a = archive_write_new();
    if (format == RawFormat::zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (filter == RawFilter::zstd)
        archive_write_add_filter_zstd(a);
    else if (filter == RawFilter::gzip)
        archive_write_add_filter_gzip(a);
    if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.link.c_str());
        // A hard link keeps the regular file type; only the link target set here tells it apart.
        if (e.hardLink)
            archive_entry_set_hardlink(entry, e.link.c_str());
        if (e.type == AE_IFCHR)
            archive_entry_set_rdev(entry, makedev(1, 5));
        const bool hasData = e.type == AE_IFREG && !e.hardLink;
        // The header goes out before the content, so the full size is added up first: data "ab", 3
        // filler bytes and tail "c" declare 6.
        archive_entry_set_size(
            entry, hasData ? static_cast<la_int64_t>(e.data.size() + e.tail.size()) + e.zeroBytes : 0);
        // Only ARCHIVE_OK passes, so a mere warning from libarchive also throws.
        if (archive_write_header(a, entry) != ARCHIVE_OK)
            throw std::runtime_error(std::string("header: ") + archive_error_string(a));
        if (hasData) {
            archive_write_data(a, e.data.data(), e.data.size());
            // One 1 MiB block is written repeatedly, so a huge entry needs little memory. For 2.5
            // MiB the loop writes 1, 1 and 0.5 MiB; `left` ends below zero, which is why it is
            // signed.
            const std::string filler(1 << 20, e.filler);
            for (std::int64_t left = e.zeroBytes; left > 0; left -= static_cast<std::int64_t>(filler.size()))
                archive_write_data(a, filler.data(), std::min<std::int64_t>(left, filler.size()));
            archive_write_data(a, e.tail.data(), e.tail.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
}

struct ListedEntry {
    std::string path;
    unsigned type;
    unsigned perm;
    std::int64_t uid, gid, mtime;
    bool hasNames; // a user or group name
};

// libarchive may give a null pointer for a name that is not set; null and empty both count as no
// text.
inline bool hasText(const char* text) { return text && *text; }

// Every entry's header fields, read back with everything libarchive knows enabled.
inline std::vector<ListedEntry> listArchive(const std::filesystem::path& file, int* filterCode = nullptr) {
    archive* a = archive_read_new();
    archive_read_support_filter_all(a);
    archive_read_support_format_all(a);
    if (archive_read_open_filename(a, file.c_str(), 65536) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    std::vector<ListedEntry> out;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        // The path is copied into a std::string because the reader reuses `entry` for the next
        // header.
        out.push_back({archive_entry_pathname(entry), archive_entry_filetype(entry), archive_entry_perm(entry),
                       archive_entry_uid(entry), archive_entry_gid(entry), archive_entry_mtime(entry),
                       hasText(archive_entry_uname(entry)) || hasText(archive_entry_gname(entry))});
    }
    // Must be read before the handle is freed. Index 0 is the filter writeRawArchive added, if it
    // added one.
    if (filterCode)
        *filterCode = archive_filter_code(a, 0);
    archive_read_free(a);
    return out;
}

} // namespace orvel::test
