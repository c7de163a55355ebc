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

// The read side of "clips.json": events outside the "clips" array are only counted; each
// element of it is built as one JSON value, decoded and dropped.
class ClipsFileHandler final : public nlohmann::json_sax<Json> {
public:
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
    bool string(string_t& value) override { return scalar([&](auto& d) { return d.string(value); }); }
    bool binary(binary_t& value) override { return scalar([&](auto& d) { return d.binary(value); }); }

    bool start_object(std::size_t size) override {
        if (builder_)
            return ++inner_, builder_->start_object(size);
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
            return ++inner_, builder_->start_array(size);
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
            return builder_->key(value);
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

    template <class Event> bool scalar(Event event) {
        if (builder_)
            return event(*builder_);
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
        return true;
    }

    bool finishRecord() {
        builder_.reset();
        auto clip = decodeClip(value_);
        value_ = Json();
        if (!clip) {
            failure_ = clip.error();
            return false;
        }
        file_.clips.push_back(std::move(*clip));
        return true;
    }

    bool fail(DecodingError kind) {
        if (!failure_)
            failure_ = DecodeFailure{kind, std::string(message(kind))};
        return false;
    }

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
// only the two lists and the top folders are written, so packageRoot finds the package as in an
// unpacked folder. Anything no layout allows, at the top or one folder down, is refused.
EntryChoice listsOnly(std::span<const std::string> parts, bool isFolder) {
    if (parts.size() == 1 && isFolder)
        return EntryChoice::write;
    if (inLayout(parts))
        return parts.size() == 1 && !isFolder && isListFile(parts[0]) ? EntryChoice::write : EntryChoice::skip;
    if (parts.size() >= 2 && inLayout(parts.subspan(1)))
        return parts.size() == 2 && !isFolder && isListFile(parts[1]) ? EntryChoice::write : EntryChoice::skip;
    return EntryChoice::refuse;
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

// An archive file read into the empty `package` folder. The lists are read first; of the rest only
// the assets they name are written, each no larger than its entry declares, so an archive can
// make the reader write no more than what it imports.
std::expected<std::vector<ImportedClip>, TransferError> readArchiveFile(const fs::path& archivePath,
                                                                        const fs::path& package,
                                                                        std::optional<std::size_t> limit) {
    if (auto extracted = extractArchive(archivePath, package, {}, listsOnly); !extracted)
        return std::unexpected(damagedArchive());
    auto root = packageRoot(package);
    if (!root)
        return std::unexpected(root.error());
    auto clips = readClipList(*root);
    if (!clips)
        return std::unexpected(clips.error());
    std::vector<std::string> prefix;
    if (*root != package)
        prefix.push_back(root->filename().string());
    if (auto extracted = extractArchive(archivePath, package, {}, namedAssets(std::move(prefix), assetNames(*clips, limit)));
        !extracted)
        return std::unexpected(damagedArchive());
    auto imported = importClips(std::move(*clips), *root, limit);
    if (!imported)
        return std::unexpected(imported.error());
    return std::move(*imported);
}

} // namespace

std::expected<ClipsFile, DecodeFailure> decodeClipsFileStream(std::string_view json) {
    ClipsFileHandler handler;
    const bool parsed = StrictJSON::parseEvents(json, handler);
    return handler.result(parsed);
}

std::expected<Bytes, ImportError> packageFile(std::string_view relativePath, const fs::path& root) {
    const Url url = urlOf(root / std::string(relativePath));
    const auto denied = [&](int error) -> std::unexpected<ImportError> {
        if (isPermissionError(std::error_code(error, std::generic_category())))
            return std::unexpected(ImportError::permissionDenied(url));
        return std::unexpected(missing(relativePath));
    };
    FileDescriptor folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return denied(errno);
    // Walk the components: each folder opened inside the one before it, never through a link.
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
            struct stat info {};
            if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
                return std::unexpected(missing(relativePath));
            // Read through a small buffer and appended: a buffer of the file's size made up front
            // would be zero-filled first, one more pass over every asset's memory.
            thread_local Bytes chunk(std::size_t{256} << 10);
            const auto size = static_cast<std::size_t>(info.st_size);
            Bytes bytes;
            bytes.reserve(size);
            while (bytes.size() < size) {
                const ssize_t got = ::read(file.get(), chunk.data(), std::min(chunk.size(), size - bytes.size()));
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
        FileDescriptor next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isOpen())
            return denied(errno);
        folder = std::move(next);
        start = slash + 1;
    }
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
    // packageFile fails only with ImportError, which is passed on as it is.
    const auto readJson = [&](std::string_view name) { return packageFile(name, root); };
    auto manifestBytes = readJson(manifestFileName);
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

    auto clipsBytes = readJson(clipsFileName);
    if (!clipsBytes)
        return std::unexpected(clipsBytes.error());
    auto clips = decodeClipsFileStream(asText(*clipsBytes));
    Bytes().swap(*clipsBytes);
    if (!clips)
        return std::unexpected(ImportError::corruptArchive(std::string(clipsFileName) + " can't be read."));
    return std::move(*clips);
}

std::expected<std::vector<ImportedClip>, ImportError> importClips(ClipsFile clips, const fs::path& root,
                                                                  std::optional<std::size_t> limit) {
    std::vector<ImportedClip> out;
    const std::size_t wanted = limit ? std::min(*limit, clips.clips.size()) : clips.clips.size();
    out.reserve(wanted);
    HugePages::adviseCapacity(out);
    for (std::size_t i = 0; i < wanted; ++i) {
        auto imported = importedClip(std::move(clips.clips[i]), root);
        if (!imported)
            return std::unexpected(imported.error());
        out.push_back(std::move(*imported));
    }
    return out;
}

std::expected<std::vector<ImportedClip>, ImportError> readPackage(const fs::path& root, std::optional<std::size_t> limit) {
    auto clips = readClipList(root);
    if (!clips)
        return std::unexpected(clips.error());
    return importClips(std::move(*clips), root, limit);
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
