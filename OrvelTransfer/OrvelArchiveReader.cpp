// OrvelArchive::read: nothing in the file is trusted. A sealed file is opened into the scratch
// folder and kept only once its tag checks; an entry outside the package's layout fails the read,
// and of the others only the two lists and the assets they name are extracted, without
// following links; every package file is reached from the root one component at a time with
// O_NOFOLLOW, so no link and no name that merely starts like the root leads outside it; assets
// must match the digest in their names.
#include "OrvelTransfer/OrvelArchive.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/HugePages.h"
#include "OrvelCore/Base/StrictJSONEvents.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/DraftBuilder.h"
#include "OrvelTransfer/PermissionError.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <set>

namespace orvel::OrvelArchive {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view noManifestMessage = "The archive has no manifest.json.";
constexpr std::string_view damagedAssetMessage = "An asset is damaged (checksum mismatch).";
constexpr std::string_view invalidReferenceMessage = "Invalid asset reference.";
constexpr std::string_view screenshotKind = "screenshot";

Url urlOf(const fs::path& path) { return Url::fileUrl(path.string()); }

std::string lastComponent(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    return std::string(slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
}

ImportError missing(std::string_view relativePath) {
    return ImportError::corruptArchive(lastComponent(relativePath) + " is missing from the archive.");
}

bool existsAt(int folder, const char* name) {
    struct stat info {};
    return ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool hasManifest(const fs::path& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.isOpen() && existsAt(fd.get(), std::string(manifestFileName).c_str());
}

// What one read holds in memory: the records of "clips.json" and the assets loaded for them.
// Each record is charged as its events arrive (every string's bytes and a share for every
// value), which bounds the one JSON value being built as well as the record decoded from it.
class HeldBytes {
public:
    explicit HeldBytes(std::int64_t limit) : left_(limit) {}
    bool take(std::int64_t bytes) {
        left_ -= bytes;
        exceeded_ = exceeded_ || left_ < 0;
        return !exceeded_;
    }
    void giveBack(std::int64_t bytes) { left_ += bytes; }
    bool exceeded() const { return exceeded_; }

private:
    std::int64_t left_;
    bool exceeded_ = false;
};

// A value's share beside its string bytes: the part of a field or element it becomes (a
// representation, the largest element, is an object and three members: seven values).
constexpr std::int64_t bytesPerValue = 16;

// The read side of "clips.json": events outside the "clips" array are only counted; each
// element of it is built as one JSON value, decoded and dropped. Records past `keep` are checked
// and not kept.
class ClipsFileHandler final : public nlohmann::json_sax<Json> {
public:
    ClipsFileHandler() = default;
    ClipsFileHandler(HeldBytes* held, std::optional<std::size_t> keep) : held_(held), keep_(keep) {}

    bool null() override { return scalar([](auto& d) { return d.null(); }); }
    bool boolean(bool value) override { return scalar([&](auto& d) { return d.boolean(value); }); }
    bool number_integer(number_integer_t value) override {
        return scalar([&](auto& d) { return d.number_integer(value); });
    }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar([&](auto& d) { return d.number_unsigned(value); });
    }
    bool number_float(number_float_t value, const string_t& text) override {
        return scalar([&](auto& d) { return d.number_float(value, text); });
    }
    bool string(string_t& value) override {
        return charge(value.size()) && scalar([&](auto& d) { return d.string(value); });
    }
    bool binary(binary_t& value) override { return scalar([&](auto& d) { return d.binary(value); }); }

    bool start_object(std::size_t size) override {
        if (builder_)
            return charge(0) && (++inner_, builder_->start_object(size));
        if (depth_ == 0) {
            ++depth_;
            return true;
        }
        if (inClips())
            return startRecord() && (++inner_, builder_->start_object(size));
        if (depth_ == 1 && key_ == "clips")
            return fail(DecodingError::typeMismatch);
        return ++depth_, true;
    }
    bool end_object() override {
        if (builder_) {
            const bool ok = builder_->end_object();
            return ok && (--inner_ > 0 || finishRecord());
        }
        --depth_;
        if (depth_ == 1)
            key_.clear();
        return true;
    }
    bool start_array(std::size_t size) override {
        if (builder_)
            return charge(0) && (++inner_, builder_->start_array(size));
        if (depth_ == 0)
            return fail(DecodingError::typeMismatch);
        if (inClips())
            return startRecord() && (++inner_, builder_->start_array(size));
        if (depth_ == 1 && key_ == "clips") {
            if (sawClips_)
                return fail(DecodingError::dataCorrupted);
            sawClips_ = true;
            clipsOpen_ = true;
        }
        return ++depth_, true;
    }
    bool end_array() override {
        if (builder_) {
            const bool ok = builder_->end_array();
            return ok && (--inner_ > 0 || finishRecord());
        }
        --depth_;
        if (depth_ == 1) {
            clipsOpen_ = false;
            key_.clear();
        }
        return true;
    }
    bool key(string_t& value) override {
        if (builder_)
            return charge(value.size()) && builder_->key(value);
        if (depth_ == 1)
            key_ = value;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        if (!failure_)
            failure_ = DecodeFailure{DecodingError::dataCorrupted, "The data isn't valid JSON."};
        return false;
    }

    std::expected<ClipsFile, DecodeFailure> result(bool parsed) {
        if (failure_)
            return std::unexpected(*failure_);
        if (!parsed)
            return std::unexpected(DecodeFailure{DecodingError::dataCorrupted, "The data isn't valid JSON."});
        if (!sawClips_)
            return std::unexpected(DecodeFailure{DecodingError::keyNotFound, std::string(message(DecodingError::keyNotFound))});
        return std::move(file_);
    }

private:
    using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

    bool inClips() const { return clipsOpen_ && depth_ == 2; }

    // A value inside a record costs its bytes and a share; one that does not fit stops the read.
    bool charge(std::size_t stringBytes) {
        if (!held_ || !builder_)
            return true;
        const auto bytes = static_cast<std::int64_t>(stringBytes) + bytesPerValue;
        recordBytes_ += bytes;
        if (held_->take(bytes))
            return true;
        if (!failure_)
            failure_ = DecodeFailure{DecodingError::dataCorrupted, "The clips are larger than the archive allows."};
        return false;
    }

    template <class Event> bool scalar(Event event) {
        if (builder_)
            return charge(0) && event(*builder_);
        if (depth_ == 0)
            return fail(DecodingError::typeMismatch);
        if (inClips())
            return fail(DecodingError::typeMismatch); // a record that is not an object
        if (depth_ == 1 && key_ == "clips")
            return fail(DecodingError::typeMismatch);
        return true;
    }

    bool startRecord() {
        value_ = Json();
        builder_.emplace(value_, false);
        recordBytes_ = 0;
        return charge(sizeof(Clip));
    }

    bool finishRecord() {
        builder_.reset();
        auto clip = decodeClip(value_);
        value_ = Json();
        if (!clip) {
            failure_ = clip.error();
            return false;
        }
        if (keep_ && file_.clips.size() >= *keep_) {
            if (held_)
                held_->giveBack(recordBytes_);
            return true;
        }
        file_.clips.push_back(std::move(*clip));
        return true;
    }

    bool fail(DecodingError kind) {
        if (!failure_)
            failure_ = DecodeFailure{kind, std::string(message(kind))};
        return false;
    }

    HeldBytes* held_ = nullptr;
    std::optional<std::size_t> keep_;
    std::int64_t recordBytes_ = 0;
    int depth_ = 0;
    int inner_ = 0;
    bool sawClips_ = false;
    bool clipsOpen_ = false;
    std::string key_;
    Json value_;
    std::optional<Builder> builder_;
    ClipsFile file_;
    std::optional<DecodeFailure> failure_;
};

// ---- What of an archive is extracted ----

// Whether the components, below the package folder, are a place its layout has: the two lists,
// the asset folder, or a file directly in it.
bool inLayout(std::span<const std::string> parts) {
    if (parts.size() == 1)
        return parts[0] == manifestFileName || parts[0] == clipsFileName || parts[0] == assetFolderName;
    return parts.size() == 2 && parts[0] == assetFolderName;
}

bool isListFile(std::string_view name) { return name == manifestFileName || name == clipsFileName; }

// The first pass, while the package folder (the top or its one sub-folder) is not yet known:
// the manifests and the top folders are written, so packageRoot finds the package as in an
// unpacked folder, and each "clips.json" is read as it streams by. Anything no layout allows, at
// the top or one folder down, is passed over and noted: the archive is refused all the same, but
// only once the whole of it has shown whether it has a manifest at all.
EntryFilter listsOnly(bool& outsideLayout) {
    return [&outsideLayout](std::span<const std::string> parts, bool isFolder) {
        const auto choose = [&](std::string_view name, bool direct) {
            if (!direct || isFolder || !isListFile(name))
                return EntryChoice::skip;
            return name == clipsFileName ? EntryChoice::stream : EntryChoice::write;
        };
        if (parts.size() == 1 && isFolder)
            return EntryChoice::write;
        if (inLayout(parts))
            return choose(parts[0], parts.size() == 1);
        if (parts.size() >= 2 && inLayout(parts.subspan(1)))
            return choose(parts[1], parts.size() == 2);
        outsideLayout = true;
        return EntryChoice::skip;
    };
}

// The second pass: every entry lies in the package folder `prefix` (empty: the top) and in its
// layout, and only the asset files the clip list names are written.
EntryFilter namedAssets(std::vector<std::string> prefix, std::set<std::string, std::less<>> named) {
    return [prefix = std::move(prefix), named = std::move(named)](std::span<const std::string> parts, bool isFolder) {
        if (parts.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), parts.begin()))
            return EntryChoice::refuse;
        const auto inside = parts.subspan(prefix.size());
        if (inside.empty())
            return isFolder ? EntryChoice::skip : EntryChoice::refuse;
        if (!inLayout(inside))
            return EntryChoice::refuse;
        if (isFolder || inside.size() != 2 || !named.contains(inside[1]))
            return EntryChoice::skip;
        return EntryChoice::write;
    };
}

// The names in the asset folder of the assets that importing the first `limit` clips loads.
std::set<std::string, std::less<>> assetNames(const ClipsFile& clips, std::optional<std::size_t> limit) {
    std::set<std::string, std::less<>> names;
    const std::size_t wanted = limit ? std::min(*limit, clips.clips.size()) : clips.clips.size();
    for (std::size_t i = 0; i < wanted; ++i)
        for (const auto& item : clips.clips[i].items)
            for (const auto& representation : item.representations)
                if (!representation.data && representation.asset && isValidAssetReference(*representation.asset))
                    names.insert(representation.asset->substr(representation.asset->find('/') + 1));
    return names;
}

ImportError damagedArchive() { return ImportError::corruptArchive(std::string(damagedArchiveMessage)); }
ImportError unreadableList() { return ImportError::corruptArchive(std::string(clipsFileName) + " can't be read."); }

// The checks of "manifest.json" that come before the clip list is looked at.
std::expected<void, ImportError> checkManifest(const fs::path& root) {
    auto manifestBytes = packageFile(manifestFileName, root);
    if (!manifestBytes)
        return std::unexpected(manifestBytes.error());
    auto manifest = decodeManifest(asText(*manifestBytes));
    if (!manifest)
        return std::unexpected(ImportError::corruptArchive(std::string(manifestFileName) + " can't be read."));
    if (manifest->format != formatName)
        return std::unexpected(ImportError::unsupportedSchema("Not a Tavra archive (" + manifest->format + ")."));
    if (manifest->formatVersion > formatVersion)
        return std::unexpected(ImportError::unsupportedSchema(
            "This archive uses format version " + std::to_string(manifest->formatVersion) +
            "; this version of Tavra reads up to " + std::to_string(formatVersion) + ". Update Tavra to import it."));
    return {};
}

std::expected<ImportedClip, ImportError> importedClip(Clip clip, const fs::path& root, HeldBytes* held);

std::expected<std::vector<ImportedClip>, ImportError> importClips(ClipsFile clips, const fs::path& root,
                                                                  std::optional<std::size_t> limit, HeldBytes* held) {
    std::vector<ImportedClip> out;
    const std::size_t wanted = limit ? std::min(*limit, clips.clips.size()) : clips.clips.size();
    out.reserve(wanted);
    HugePages::adviseCapacity(out);
    for (std::size_t i = 0; i < wanted; ++i) {
        auto imported = importedClip(std::move(clips.clips[i]), root, held);
        if (!imported)
            return std::unexpected(imported.error());
        out.push_back(std::move(*imported));
    }
    return out;
}

// An archive file read into the empty `package` folder. The clip lists are read as they stream
// by and only the manifests are written; then of the rest only the assets the package's list
// names are written, each no larger than its entry declares. What is unpacked and what is held
// are both bounded by the archive's size (ReadBudget), so an archive can make the reader write
// and keep no more than what is plausible for it.
std::expected<std::vector<ImportedClip>, TransferError> readArchiveFile(const fs::path& archivePath,
                                                                        const fs::path& package,
                                                                        std::optional<std::size_t> limit) {
    struct stat info {};
    if (::stat(archivePath.c_str(), &info) != 0)
        return std::unexpected(damagedArchive());
    const std::int64_t budget = ReadBudget::forArchiveSize(info.st_size);
    ExtractLimits limits;
    limits.maximumBytes = budget;
    limits.maximumUnpackedBytes = budget;
    HeldBytes held(budget);

    std::map<std::string, std::expected<ClipsFile, DecodeFailure>, std::less<>> lists; // by package folder
    const EntryReader readList = [&](std::span<const std::string> parts,
                                     const std::function<std::size_t(std::span<char>)>& read) {
        std::string folder = parts.size() == 2 ? parts[0] : std::string();
        if (lists.contains(folder))
            return false; // a repeated file
        ClipsFileHandler handler(&held, limit);
        const bool parsed = StrictJSON::parseEvents(read, handler);
        if (held.exceeded())
            return false;
        lists.emplace(std::move(folder), handler.result(parsed));
        return true;
    };
    bool outsideLayout = false;
    if (auto extracted = extractArchive(archivePath, package, limits, listsOnly(outsideLayout), readList); !extracted)
        return std::unexpected(damagedArchive());
    auto root = packageRoot(package);
    if (!root)
        return std::unexpected(root.error());
    if (outsideLayout)
        return std::unexpected(damagedArchive());
    if (auto checked = checkManifest(*root); !checked)
        return std::unexpected(checked.error());
    const std::string folder = *root == package ? std::string() : root->filename().string();
    auto found = lists.find(folder);
    if (found == lists.end())
        return std::unexpected(missing(clipsFileName));
    if (!found->second)
        return std::unexpected(unreadableList());
    ClipsFile clips = std::move(*found->second);
    lists.clear();

    std::vector<std::string> prefix;
    if (!folder.empty())
        prefix.push_back(folder);
    if (auto extracted =
            extractArchive(archivePath, package, limits, namedAssets(std::move(prefix), assetNames(clips, limit)));
        !extracted)
        return std::unexpected(damagedArchive());
    auto imported = importClips(std::move(clips), *root, limit, &held);
    if (!imported)
        return std::unexpected(held.exceeded() ? damagedArchive() : imported.error());
    return std::move(*imported);
}

// A regular file inside the package, opened from the root one component at a time without
// following any link.
std::expected<FileDescriptor, ImportError> openPackageFile(std::string_view relativePath, const fs::path& root,
                                                           struct stat& info) {
    const Url url = urlOf(root / std::string(relativePath));
    const auto denied = [&](int error) -> std::unexpected<ImportError> {
        if (isPermissionError(std::error_code(error, std::generic_category())))
            return std::unexpected(ImportError::permissionDenied(url));
        return std::unexpected(missing(relativePath));
    };
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return denied(errno);
    std::size_t start = 0;
    for (;;) {
        const auto slash = relativePath.find('/', start);
        const std::string part(relativePath.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (part.empty() || part == "." || part == "..")
            return std::unexpected(missing(relativePath));
        if (slash == std::string_view::npos) {
            FileDescriptor file(::openat(folder.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!file.isOpen())
                return denied(errno);
            if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
                return std::unexpected(missing(relativePath));
            return file;
        }
        FileDescriptor next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen())
            return denied(errno);
        folder = std::move(next);
        start = slash + 1;
    }
}

// The bytes of the asset folder's regular files, for the budget of an unpacked package.
std::int64_t assetFolderBytes(const fs::path& root) {
    std::int64_t total = 0;
    FileDescriptor folder(::open((root / std::string(assetFolderName)).c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.isOpen())
        return 0;
    if (DIR* dir = ::fdopendir(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0))) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                total += info.st_size;
        }
        ::closedir(dir);
    }
    return total;
}

// The checked manifest's clip list of an unpacked package, read from its file a chunk at a time.
std::expected<ClipsFile, ImportError> readClipList(const fs::path& root, HeldBytes& held,
                                                   std::optional<std::size_t> keep) {
    if (auto checked = checkManifest(root); !checked)
        return std::unexpected(checked.error());
    struct stat info {};
    auto file = openPackageFile(clipsFileName, root, info);
    if (!file)
        return std::unexpected(file.error());
    const Url url = urlOf(root / std::string(clipsFileName));
    std::optional<ImportError> failure;
    const StrictJSON::ChunkSource read = [&](std::span<char> out) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(file->get(), out.data(), out.size());
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno == EINTR)
                continue;
            failure = isPermissionError(std::error_code(errno, std::generic_category()))
                          ? ImportError::permissionDenied(url)
                          : unreadableList();
            return 0;
        }
    };
    ClipsFileHandler handler(&held, keep);
    const bool parsed = StrictJSON::parseEvents(read, handler);
    if (failure)
        return std::unexpected(*failure);
    auto clips = handler.result(parsed);
    if (!clips)
        return std::unexpected(held.exceeded() ? damagedArchive() : unreadableList());
    return std::move(*clips);
}

// What reading an unpacked package may hold: as for an archive of its list's size, and its
// assets' own bytes besides.
std::int64_t folderBudget(const fs::path& root) {
    struct stat info {};
    const auto list = openPackageFile(clipsFileName, root, info);
    return ReadBudget::forArchiveSize(list ? info.st_size : 0) + assetFolderBytes(root);
}

} // namespace

std::expected<ClipsFile, DecodeFailure> decodeClipsFileStream(std::string_view json) {
    ClipsFileHandler handler;
    const bool parsed = StrictJSON::parseEvents(json, handler);
    return handler.result(parsed);
}

std::expected<Bytes, ImportError> packageFile(std::string_view relativePath, const fs::path& root) {
    const Url url = urlOf(root / std::string(relativePath));
    struct stat info {};
    auto file = openPackageFile(relativePath, root, info);
    if (!file)
        return std::unexpected(file.error());
    // Read through a small buffer and appended: a buffer of the file's size made up front
    // would be zero-filled first, one more pass over every asset's memory.
    thread_local Bytes chunk(std::size_t{256} << 10);
    const auto size = static_cast<std::size_t>(info.st_size);
    Bytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const ssize_t got = ::read(file->get(), chunk.data(), std::min(chunk.size(), size - bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && isPermissionError(std::error_code(errno, std::generic_category())))
            return std::unexpected(ImportError::permissionDenied(url));
        if (got <= 0)
            return std::unexpected(ImportError::corruptArchive(lastComponent(relativePath) + " can't be read."));
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return bytes;
}

std::expected<Bytes, ImportError> loadAsset(std::string_view reference, const fs::path& root) {
    if (!isValidAssetReference(reference))
        return std::unexpected(ImportError::corruptArchive(std::string(invalidReferenceMessage)));
    auto bytes = packageFile(reference, root);
    if (!bytes)
        return bytes;
    const auto name = reference.substr(reference.find('/') + 1);
    const auto digest = name.substr(0, name.find('.'));
    if (Sha256::hexDigest(*bytes) != Text::lowercased(digest))
        return std::unexpected(ImportError::corruptArchive(std::string(damagedAssetMessage)));
    return bytes;
}

std::expected<ImportedClip, ImportError> importedClip(Clip clip, const fs::path& root) {
    return importedClip(std::move(clip), root, nullptr);
}

namespace {

std::expected<ImportedClip, ImportError> importedClip(Clip clip, const fs::path& root, HeldBytes* held) {
    ImportedClip imported;
    ClipDraft& draft = imported.draft;
    for (auto& item : clip.items) {
        ClipItem out;
        for (auto& representation : item.representations) {
            if (representation.data) {
                out.representations.push_back({std::move(representation.type), std::move(*representation.data)});
            } else if (representation.asset) {
                auto bytes = loadAsset(*representation.asset, root);
                if (!bytes)
                    return std::unexpected(bytes.error());
                // Each load is held on its own, however many clips name the same asset.
                if (held && !held->take(static_cast<std::int64_t>(bytes->size())))
                    return std::unexpected(damagedArchive());
                out.representations.push_back({std::move(representation.type), std::move(*bytes)});
            }
        }
        if (!out.representations.empty())
            draft.items.push_back(std::move(out));
    }
    draft.source = std::move(clip.source);
    draft.capturedAt = clip.createdAt;
    draft.plainText = DraftBuilder::plainText(draft.items);
    draft.fileURLs = DraftBuilder::fileURLs(draft.items);
    draft.isScreenshot = clip.kind == screenshotKind;
    draft.hints.pixelWidth = clip.metadata.pixelWidth;
    draft.hints.pixelHeight = clip.metadata.pixelHeight;
    draft.hints.durationSeconds = clip.metadata.durationSeconds;
    draft.hints.pageCount = clip.metadata.pageCount;
    if (!draft.hints.pixelWidth || !draft.hints.pixelHeight) {
        if (const auto image = DraftBuilder::firstImageData(draft.items))
            if (const auto size = DraftBuilder::pixelSize(*image)) {
                draft.hints.pixelWidth = size->width;
                draft.hints.pixelHeight = size->height;
            }
    }
    imported.isPinned = clip.pinned;
    imported.lastUsedAt = clip.lastUsedAt;
    imported.isProtected = clip.isProtected;
    imported.pinnedOrder = clip.pinnedOrder;
    return imported;
}

} // namespace

std::expected<fs::path, ImportError> packageRoot(const fs::path& folder) {
    if (hasManifest(folder))
        return folder;
    std::vector<fs::path> folders;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                folders.push_back(folder / entry->d_name);
        }
        ::closedir(dir);
    }
    if (folders.size() == 1 && hasManifest(folders.front()))
        return folders.front();
    return std::unexpected(ImportError::corruptArchive(std::string(noManifestMessage)));
}

std::expected<ClipsFile, ImportError> readClipList(const fs::path& root) {
    HeldBytes held(folderBudget(root));
    return readClipList(root, held, std::nullopt);
}

std::expected<std::vector<ImportedClip>, ImportError> importClips(ClipsFile clips, const fs::path& root,
                                                                  std::optional<std::size_t> limit) {
    return importClips(std::move(clips), root, limit, nullptr);
}

std::expected<std::vector<ImportedClip>, ImportError> readPackage(const fs::path& root, std::optional<std::size_t> limit) {
    HeldBytes held(folderBudget(root));
    auto clips = readClipList(root, held, limit);
    if (!clips)
        return std::unexpected(clips.error());
    auto imported = importClips(std::move(*clips), root, limit, &held);
    if (!imported)
        return std::unexpected(held.exceeded() ? damagedArchive() : imported.error());
    return imported;
}

std::int64_t ReadBudget::forArchiveSize(std::int64_t archiveBytes) {
    const std::int64_t size = std::max<std::int64_t>(archiveBytes, 0);
    if (size > (std::numeric_limits<std::int64_t>::max() - floorBytes) / bytesPerArchiveByte)
        return std::numeric_limits<std::int64_t>::max();
    return std::max(floorBytes, size * bytesPerArchiveByte);
}

std::expected<std::vector<ImportedClip>, TransferError> read(const fs::path& url,
                                                             const std::optional<std::string>& password,
                                                             std::optional<std::size_t> limit,
                                                             const std::function<void(double)>& progress) {
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0) {
        if (isPermissionError(std::error_code(errno, std::generic_category())))
            return std::unexpected(ImportError::permissionDenied(urlOf(url)));
        return std::unexpected(ImportError::fileNotFound(urlOf(url)));
    }
    const bool isFolder = S_ISDIR(info.st_mode);

    auto made = makeScratchDirectory();
    if (!made)
        return std::unexpected(made.error());
    const ScratchFolder scratch(*made);

    fs::path search = url;
    if (!isFolder) {
        std::array<std::uint8_t, ArchiveEnvelope::magic.size()> prefix{};
        std::size_t got = 0;
        {
            FileDescriptor file(::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!file.isOpen()) {
                if (isPermissionError(std::error_code(errno, std::generic_category())))
                    return std::unexpected(ImportError::permissionDenied(urlOf(url)));
                return std::unexpected(ImportError::fileNotFound(urlOf(url)));
            }
            while (got < prefix.size()) {
                const ssize_t n = ::read(file.get(), prefix.data() + got, prefix.size() - got);
                if (n < 0 && (errno == EINTR))
                    continue;
                if (n < 0 && errno != EAGAIN) {
                    if (isPermissionError(std::error_code(errno, std::generic_category())))
                        return std::unexpected(ImportError::permissionDenied(urlOf(url)));
                    return std::unexpected(ImportError::fileNotFound(urlOf(url)));
                }
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
        }
        fs::path archivePath = url;
        if (ArchiveEnvelope::isSealed(ByteView(prefix.data(), got))) {
            if (!password || password->empty())
                return std::unexpected(ImportError::passwordRequired());
            archivePath = scratch.path() / "archive.aar";
            // The streaming form: the plain file exists only once the tag has checked.
            if (auto opened = ArchiveEnvelope::openFile(url, archivePath, *password, progress); !opened)
                return std::unexpected(opened.error());
        }
        auto package = makePrivateFolder(scratch.path(), "package");
        if (!package)
            return std::unexpected(package.error());
        return readArchiveFile(archivePath, *package, limit);
    }

    auto root = packageRoot(search);
    if (!root)
        return std::unexpected(root.error());
    auto clips = readPackage(*root, limit);
    if (!clips)
        return std::unexpected(clips.error());
    return std::move(*clips);
}

} // namespace orvel::OrvelArchive
