/*
 * Packs a folder into a zstd-compressed tar and unpacks such a tar again, both through libarchive
 * and relative to open folder descriptors. For writing, archiveDirectory opens both ends and
 * PackageWriter walks the tree, sending an entry's header and then its data. For reading,
 * extractArchive opens the archive and PackageExtractor pulls one entry at a time, checks its
 * path, type and limits, asks the filter, then writes it, passes it over or hands it to the
 * reader. Both classes borrow the libarchive handle and the root descriptor, which must outlive
 * the walk. After a failed walk the archive file is unlinked, or the target folder emptied.
 */
#include "OrvelTransfer/OrvelArchive.h"

#include "OrvelCore/Base/AtomicFile.h"

#include <archive.h>
#include <archive_entry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvel::OrvelArchive {
namespace {

namespace fs = std::filesystem;

// Freeing a write handle also closes it if it is still open, but the result is dropped here. A
// caller that needs to know whether the tail of the archive was written must call
// archive_write_close itself first.
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
// For entries made with archive_entry_new only. The entry that archive_read_next_header hands out
// belongs to the read handle and must stay a raw pointer.
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveWriteFree>;
using ReadArchive = std::unique_ptr<archive, ArchiveReadFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

std::string systemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// The text belongs to the handle, so it is copied into a string before the handle can be freed or
// used again. A null text means that libarchive recorded no error.
std::string archiveMessage(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

// ---- Writing ----

class PackageWriter {
public:
    // The handle is borrowed and must already be open for writing. One buffer serves the whole
    // tree, because only one file is copied at a time.
    explicit PackageWriter(archive* a) : a_(a), buffer_(blockSize) {}

    // Recurses depth first and writes a folder's header before its contents. The prefix is empty
    // for the root and ends in "/" below it, so "assets" holding "a.png" gives the entries
    // "assets" and "assets/a.png". The root itself gets no entry. One descriptor stays open per
    // level of depth.
    std::expected<void, ExportError> writeFolder(int folder, const std::string& prefix) {
        auto names = list(folder);
        if (!names)
            return std::unexpected(ExportError::archiveFailed(systemMessage(names.error()) + ": " + prefix));
        for (const auto& name : *names) {
            const std::string path = prefix + name;
            struct stat info {};
            // Links are examined, not followed, so a link ends in the failing branch below rather
            // than pulling in content from outside the folder.
            if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + path));
            if (S_ISDIR(info.st_mode)) {
                // O_NOFOLLOW and O_DIRECTORY repeat the check at the moment of opening: if the
                // name was replaced since fstatat, the open fails instead of leading elsewhere.
                FileDescriptor child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!child.isOpen())
                    return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + path));
                if (auto written = writeHeader(path, AE_IFDIR, 0700, 0); !written)
                    return written;
                if (auto written = writeFolder(child.get(), path + "/"); !written)
                    return written;
            } else if (S_ISREG(info.st_mode)) {
                if (auto written = writeFile(folder, name, path); !written)
                    return written;
            } else {
                return std::unexpected(ExportError::archiveFailed("not a folder or regular file: " + path));
            }
        }
        return {};
    }

private:
    // Sorted, so equal packages give equal archives.
    static std::expected<std::vector<std::string>, int> list(int folder) {
        // closedir closes the descriptor that was given to fdopendir. A duplicate is given away so
        // that the caller's folder stays open for the fstatat and openat calls that follow.
        const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return std::unexpected(errno);
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            const int error = errno;
            ::close(copy);
            return std::unexpected(error);
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // is cleared before the loop and saved before closedir can change it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        const int error = errno;
        ::closedir(dir);
        if (error != 0)
            return std::unexpected(error);
        std::ranges::sort(names);
        return names;
    }

    // Owner, time and mode are fixed values rather than the file's own, so they cannot make
    // archives of equal content differ. The size must be final here, since tar puts it ahead of
    // the data. A mere warning from libarchive also counts as failure.
    std::expected<void, ExportError> writeHeader(const std::string& path, unsigned type, int mode, std::int64_t size) {
        Entry entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), mode);
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        archive_entry_set_mtime(entry.get(), 0, 0);
        archive_entry_set_size(entry.get(), size);
        if (archive_write_header(a_, entry.get()) != ARCHIVE_OK)
            return std::unexpected(ExportError::archiveFailed(archiveMessage(a_)));
        return {};
    }

    std::expected<void, ExportError> writeFile(int folder, const std::string& name, const std::string& path) {
        // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since it was
        // listed; the fstat on the open descriptor then rejects anything but a regular file.
        FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.isOpen())
            return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + path));
        struct stat info {};
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::unexpected(ExportError::archiveFailed("not a regular file: " + path));
        if (auto written = writeHeader(path, AE_IFREG, 0600, info.st_size); !written)
            return written;
        // Exactly the size put in the header is copied. A file that grows meanwhile is cut at that
        // size: with 100 bytes declared and 150 present, 100 are written. One that shrinks fails,
        // as its entry would be incomplete.
        std::int64_t left = info.st_size;
        while (left > 0) {
            const ssize_t got = ::read(file.get(), buffer_.data(), std::min<std::int64_t>(left, buffer_.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + path));
            if (got == 0)
                return std::unexpected(ExportError::archiveFailed("file shrank while it was archived: " + path));
            // The return value is the number of bytes taken, so a short count is treated as an
            // error just like a negative one.
            if (archive_write_data(a_, buffer_.data(), static_cast<std::size_t>(got)) != got)
                return std::unexpected(ExportError::archiveFailed(archiveMessage(a_)));
            left -= got;
        }
        return {};
    }

    archive* a_;
    Bytes buffer_;
};

// ---- Extracting ----

ExtractError systemFailure(int error, std::string_view what) {
    return {std::error_code(error, std::generic_category()), systemMessage(error) + ": " + std::string(what)};
}

// libarchive uses codes that are not positive, such as -1, where no system error applies. Those
// become EILSEQ, so the caller gets a real errno value that means a bad archive.
ExtractError archiveFailure(archive* a) {
    const int error = archive_errno(a);
    return {std::error_code(error > 0 ? error : EILSEQ, std::generic_category()), archiveMessage(a)};
}

ExtractError refused(std::string message) {
    return {std::make_error_code(std::errc::illegal_byte_sequence), std::move(message)};
}

// Derives the cap on written bytes when the caller sets none. With 10 GiB free it is 9 GiB, with
// 100 GiB free it is 64 GiB, and with less than 1 GiB free it is 0. If the volume cannot be
// queried the cap is also 0, which lets through only empty files.
std::int64_t defaultByteCap(int folder) {
    struct statvfs volume {};
    if (::fstatvfs(folder, &volume) != 0)
        return 0;
    // The product is limited to 2^62 while still unsigned, so the conversion to a signed number
    // cannot turn negative. f_bavail counts the blocks open to ordinary users, without those
    // reserved for root.
    const auto free = static_cast<std::int64_t>(std::min<unsigned long long>(
        static_cast<unsigned long long>(volume.f_bavail) * volume.f_frsize, std::uint64_t{1} << 62));
    return std::clamp<std::int64_t>(free - ExtractLimits::reservedFreeBytes, 0, ExtractLimits::defaultMaximumBytes);
}

// The path's components without "." and empty ones; nullopt when it is absolute or has "..".
std::optional<std::vector<std::string>> components(std::string_view path) {
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" lets a trailing slash produce one last empty part, which is dropped.
    // "./assets//a.png" gives {"assets", "a.png"}, "assets/" gives {"assets"}, and "." gives an
    // empty list, which extract handles on its own.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto part = path.substr(start, end - start);
        // Only a whole component equal to ".." is rejected, wherever it stands; a name such as
        // "a..b" passes. Even "a/../b", which would stay inside, is refused rather than resolved.
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Runs one extraction and is used once, since its counters only go down. The filter and reader are
// held by reference, so they must live until run returns.
class PackageExtractor {
public:
    PackageExtractor(archive* a, int root, std::int64_t byteCap, std::int64_t entryCap,
                     std::optional<std::int64_t> unpackedCap, const EntryFilter& filter, const EntryReader& reader)
        : a_(a), root_(root), filter_(filter), reader_(reader), bytesLeft_(byteCap), entriesLeft_(entryCap),
          unpackedCap_(unpackedCap), buffer_(blockSize) {}

    std::expected<void, ExtractError> run() {
        for (;;) {
            archive_entry* entry = nullptr;
            // This call also passes over whatever the previous entry left unread, which is why
            // skipped and partly streamed entries need no draining. The entry, with its path text,
            // is valid only until the next call.
            const int status = archive_read_next_header(a_, &entry);
            // The filter check is repeated at the end of the archive, so that one without a single
            // entry must be zstd-compressed too.
            if (status == ARCHIVE_EOF)
                return checkFilters();
            if (status != ARCHIVE_OK)
                return std::unexpected(archiveFailure(a_));
            if (auto checked = checkFilters(); !checked)
                return checked;
            // Counts every entry, including skipped ones and the package folder's own. With a
            // limit of 2, the third entry brings the counter to -1 and fails.
            if (--entriesLeft_ < 0)
                return std::unexpected(refused("the archive has too many entries"));
            // The tar stream declares each entry's size before its data: what has been unpacked
            // so far and what this entry adds are known before a byte of it is inflated.
            if (unpackedCap_ && archive_entry_size_is_set(entry) &&
                archive_filter_bytes(a_, 0) + std::max<std::int64_t>(archive_entry_size(entry), 0) > *unpackedCap_)
                return std::unexpected(tooLarge());
            if (auto done = extract(entry); !done)
                return done;
        }
    }

private:
    // Only what the writer makes: zstd over tar. Without a filter libarchive would also read a
    // bare tar; gzip, xz and the others are not registered at all.
    std::expected<void, ExtractError> checkFilters() const {
        // libarchive counts its own pass-through stage for the raw input as a filter, so one zstd
        // layer makes 2. A bare tar gives 1 and zstd inside zstd gives 3; both are refused. Index
        // 0 is the filter nearest to the tar reader.
        if (archive_filter_count(a_) != 2 || archive_filter_code(a_, 0) != ARCHIVE_FILTER_ZSTD)
            return std::unexpected(refused("the archive is not zstd-compressed"));
        return {};
    }

    std::expected<void, ExtractError> extract(archive_entry* entry) {
        const char* rawPath = archive_entry_pathname(entry);
        if (!rawPath)
            return std::unexpected(refused("an entry has no readable path"));
        const std::string_view path = rawPath;
        // This has to be tested apart from the type below, because a tar hard link can be reported
        // as a regular file.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return std::unexpected(refused("links are not accepted: " + std::string(path)));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR)
            return std::unexpected(refused("only folders and regular files are accepted: " + std::string(path)));
        auto parts = components(path);
        if (!parts)
            return std::unexpected(refused("an entry's path leaves the package: " + std::string(path)));
        if (parts->empty()) {
            if (type == AE_IFDIR)
                return {}; // the package folder itself, "." or "./"
            return std::unexpected(refused("a file entry without a name"));
        }
        // A skipped entry's data is passed over by the next header read, never written.
        switch (filter_ ? filter_(*parts, type == AE_IFDIR) : EntryChoice::write) {
        case EntryChoice::write:
            break;
        case EntryChoice::skip:
            return {};
        case EntryChoice::refuse:
            return std::unexpected(refused("an entry outside the package's layout: " + std::string(path)));
        case EntryChoice::stream:
            if (type != AE_IFREG)
                return std::unexpected(refused("a folder where a file belongs: " + std::string(path)));
            return stream(*parts, entry, path);
        }

        auto parent = openParent(*parts, path);
        if (!parent)
            return std::unexpected(parent.error());
        // An unopened descriptor is openParent's answer for an entry directly in the root, which
        // saves duplicating the root descriptor.
        const int folder = parent->isOpen() ? parent->get() : root_;
        const std::string& name = parts->back();
        if (type == AE_IFDIR)
            return makeFolder(folder, name, path);
        return writeFile(folder, name, entry, path);
    }

    // Every component but the last, each opened (or made) inside the one before it; a link or a
    // file on the way fails. An unopened descriptor stands for the root itself.
    std::expected<FileDescriptor, ExtractError> openParent(const std::vector<std::string>& parts,
                                                           std::string_view path) {
        FileDescriptor current;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            // The depth is compared first so that std::equal never runs past the cached parts.
            // After "assets/a.png", the entry "assets/b.png" has the same depth 1 and the same
            // parent, so it reuses the descriptor. If duplicating it fails, the ordinary walk
            // below still does the work.
            if (i == 0 && parts.size() - 1 == cachedParentDepth_ && cachedParent_.isOpen() &&
                std::equal(parts.begin(), parts.end() - 1, cachedParentParts_.begin())) {
                // The folder of the previous entry, already made and opened by this extraction:
                // a package holds thousands of files in one folder.
                FileDescriptor copy(::fcntl(cachedParent_.get(), F_DUPFD_CLOEXEC, 0));
                if (copy.isOpen())
                    return copy;
            }
            const int at = current.isOpen() ? current.get() : root_;
            // Making the folder first lets an archive omit entries for its parents; a folder that
            // already exists is accepted. The open that follows refuses links, so a swapped name
            // cannot move the walk outside the root.
            if (auto made = makeFolder(at, parts[i], path); !made)
                return std::unexpected(made.error());
            FileDescriptor next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.isOpen())
                return std::unexpected(systemFailure(errno, path));
            current = std::move(next);
        }
        if (current.isOpen()) {
            // The cache keeps its own duplicate because current goes to the caller. If duplication
            // fails, the cached descriptor is not open and openParent ignores it next time.
            cachedParent_ = FileDescriptor(::fcntl(current.get(), F_DUPFD_CLOEXEC, 0));
            cachedParentParts_.assign(parts.begin(), parts.end() - 1);
            cachedParentDepth_ = cachedParentParts_.size();
        }
        return current;
    }

    // Trying mkdirat first avoids a gap between checking and making. An existing real folder
    // counts as success, so repeated folder entries are harmless; a file or link of that name is
    // reported as ENOTDIR instead of a puzzling "file exists".
    static std::expected<void, ExtractError> makeFolder(int at, const std::string& name, std::string_view path) {
        if (::mkdirat(at, name.c_str(), 0700) == 0)
            return {};
        const int error = errno;
        struct stat info {};
        if (error == EEXIST && ::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            return {};
        return std::unexpected(systemFailure(error == EEXIST ? ENOTDIR : error, path));
    }

    std::expected<void, ExtractError> writeFile(int at, const std::string& name, archive_entry* entry,
                                                std::string_view path) {
        // What the entry declares bounds what is written; more data than that is a broken entry.
        if (!archive_entry_size_is_set(entry))
            return std::unexpected(refused("a file entry without a size: " + std::string(path)));
        std::int64_t declaredLeft = archive_entry_size(entry);
        // Checked before the file is created: with 100 bytes left, an entry declaring 150 fails
        // without anything being inflated for it.
        if (declaredLeft > bytesLeft_)
            return std::unexpected(tooLarge());
        // O_EXCL makes a second entry with the same path fail rather than overwrite the first, and
        // it also refuses a link already standing at that name.
        FileDescriptor file(
            ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen())
            return std::unexpected(systemFailure(errno, path));
        for (;;) {
            const la_ssize_t got = archive_read_data(a_, buffer_.data(), buffer_.size());
            if (got < 0)
                return std::unexpected(archiveFailure(a_));
            if (got == 0)
                break;
            // Both counters are lowered before the block is written, so bytes beyond the declared
            // size or the total cap never reach the file.
            declaredLeft -= got;
            if (declaredLeft < 0)
                return std::unexpected(refused("an entry holds more than its declared size: " + std::string(path)));
            bytesLeft_ -= got;
            if (bytesLeft_ < 0)
                return std::unexpected(tooLarge());
            if (auto error = AtomicFile::writeAll(file.get(), ByteView(buffer_.data(), static_cast<std::size_t>(got))))
                return std::unexpected(systemFailure(error.value(), path));
        }
        // Closed explicitly because some file systems report a failed write only at this point.
        if (auto error = file.close())
            return std::unexpected(systemFailure(error.value(), path));
        return {};
    }

    // The entry's bytes go to the reader, no more than it declares; nothing is written.
    std::expected<void, ExtractError> stream(const std::vector<std::string>& parts, archive_entry* entry,
                                             std::string_view path) {
        if (!archive_entry_size_is_set(entry))
            return std::unexpected(refused("a file entry without a size: " + std::string(path)));
        std::int64_t declaredLeft = archive_entry_size(entry);
        std::optional<ExtractError> failure;
        // The reader gets 0 both at the end of the data and after a failure, and keeps getting 0
        // after a failure. It cannot tell the two apart, so the cause is kept in failure and
        // examined once the reader has returned.
        const auto read = [&](std::span<char> out) -> std::size_t {
            if (failure || out.empty())
                return 0;
            const la_ssize_t got = archive_read_data(a_, out.data(), out.size());
            if (got < 0) {
                failure = archiveFailure(a_);
                return 0;
            }
            declaredLeft -= got;
            if (declaredLeft < 0) {
                failure = refused("an entry holds more than its declared size: " + std::string(path));
                return 0;
            }
            return static_cast<std::size_t>(got);
        };
        const bool accepted = reader_ && reader_(parts, read);
        // A recorded failure outranks the reader's answer: a reader that took the early 0 for a
        // normal end may well have accepted cut-off data. Without one, a false answer or an absent
        // reader gives the general refusal.
        if (failure)
            return std::unexpected(*failure);
        if (!accepted)
            return std::unexpected(refused("an entry could not be read: " + std::string(path)));
        return {};
    }

    static ExtractError tooLarge() {
        return {std::make_error_code(std::errc::file_too_large), "the archive unpacks to more than may be written"};
    }

    archive* a_;
    int root_;
    const EntryFilter& filter_;
    const EntryReader& reader_;
    // The parent folder of the latest entry below the root that needed a full walk, with its
    // components and depth. The three are set together and are meaningful only while the
    // descriptor is open.
    FileDescriptor cachedParent_;
    std::vector<std::string> cachedParentParts_;
    std::size_t cachedParentDepth_ = 0;
    // What may still be written to files, across all entries. Streamed entries do not draw on it;
    // they are held to their declared size and to unpackedCap_.
    std::int64_t bytesLeft_;
    std::int64_t entriesLeft_;
    // Compared with the unpacked stream position plus the next entry's declared size. With a cap
    // of 1000, an entry of 500 bytes met at position 600 is refused, even if the filter would have
    // skipped it.
    std::optional<std::int64_t> unpackedCap_;
    Bytes buffer_;
};

// Everything inside the folder; it held only what the extraction made (no links followed).
void removeContents(const fs::path& folder) {
    // Errors are swallowed because the extraction's own failure is the one to report, so the
    // cleanup is best effort. A link found here is removed itself, not what it points to.
    std::error_code ignored;
    for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end; it.increment(ignored))
        fs::remove_all(it->path(), ignored);
}

} // namespace

std::expected<void, ExportError> archiveDirectory(const std::filesystem::path& folder,
                                                  const std::filesystem::path& archivePath) {
    // The source is opened before the target, so a missing source folder leaves an existing file
    // at archivePath untouched. Opening the target truncates it.
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + folder.string()));
    FileDescriptor out(::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out.isOpen())
        return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + archivePath.string()));

    // The steps run in a lambda so that every failure among them meets the single unlink below.
    // The archive handle is freed on leaving it, before the unlink.
    auto written = [&]() -> std::expected<void, ExportError> {
        // The mode given to open applies only to a newly created file and is narrowed by the
        // umask; this sets 0600 on an existing file as well.
        if (::fchmod(out.get(), 0600) != 0)
            return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + archivePath.string()));
        WriteArchive a(archive_write_new());
        if (!a || archive_write_set_format_pax_restricted(a.get()) != ARCHIVE_OK ||
            archive_write_add_filter_zstd(a.get()) != ARCHIVE_OK ||
            archive_write_open_fd(a.get(), out.get()) != ARCHIVE_OK)
            return std::unexpected(ExportError::archiveFailed(a ? archiveMessage(a.get()) : "out of memory"));
        if (auto body = PackageWriter(a.get()).writeFolder(root.get(), ""); !body)
            return body;
        // Flushes the last zstd data and the tar end marker. It must succeed before the sync, and
        // before the descriptor is closed underneath the handle.
        if (archive_write_close(a.get()) != ARCHIVE_OK)
            return std::unexpected(ExportError::archiveFailed(archiveMessage(a.get())));
        // EINVAL means that the target does not support syncing, which is not a failed write, so
        // it is tolerated.
        if (::fsync(out.get()) != 0 && errno != EINVAL)
            return std::unexpected(ExportError::archiveFailed(systemMessage(errno) + ": " + archivePath.string()));
        if (auto error = out.close())
            return std::unexpected(ExportError::archiveFailed(error.message() + ": " + archivePath.string()));
        return {};
    }();
    if (!written)
        ::unlink(archivePath.c_str());
    return written;
}

std::expected<void, ExtractError> extractArchive(const std::filesystem::path& archivePath,
                                                 const std::filesystem::path& folder, const ExtractLimits& limits,
                                                 const EntryFilter& filter, const EntryReader& reader) {
    // A FIFO or device in place of the archive must fail at once, not hang or read forever.
    FileDescriptor in(::open(archivePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        return std::unexpected(systemFailure(errno, archivePath.string()));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return std::unexpected(systemFailure(errno, archivePath.string()));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(refused("not a regular file: " + archivePath.string()));
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen())
        return std::unexpected(systemFailure(errno, folder.string()));

    ReadArchive a(archive_read_new());
    // Registered one by one: the "_all" variants open zip, rar, 7z and more, and start external
    // decompressors. ARCHIVE_WARN here would mean the zstd filter is an external program.
    if (!a || archive_read_support_filter_zstd(a.get()) != ARCHIVE_OK ||
        archive_read_support_format_tar(a.get()) != ARCHIVE_OK)
        return std::unexpected(refused("zstd-compressed tar archives cannot be read on this system"));
    if (archive_read_open_fd(a.get(), in.get(), blockSize) != ARCHIVE_OK) {
        // The failure is built while the handle is alive, because its text is stored there.
        auto failure = archiveFailure(a.get());
        return std::unexpected(failure);
    }

    const std::int64_t byteCap = limits.maximumBytes ? *limits.maximumBytes : defaultByteCap(root.get());
    auto extracted = PackageExtractor(a.get(), root.get(), byteCap, limits.maximumEntries,
                                      limits.maximumUnpackedBytes, filter, reader)
                         .run();
    // Empties the whole folder, including what an earlier extraction put there, so a caller must
    // not keep anything else in it.
    if (!extracted)
        removeContents(folder);
    return extracted;
}

} // namespace orvel::OrvelArchive
