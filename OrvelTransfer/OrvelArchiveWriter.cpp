// OrvelArchive::write: the package goes straight into the archive as it is made. Asset files
// enter the archive the moment their first representation is met, "clips.json" grows in the
// scratch folder one clip at a time (under a key that exists only in this process's memory), and
// the compressed stream, sealed on the way when there is a password, is written into the hidden
// file beside the destination: nothing is copied twice, no clip's bytes outlive their clip, and
// no readable copy of a sealed export's history ever reaches the disk. Reading the store, hashing assets and encoding records run on a thread
// of their own beside the compression, which takes most of the time; the archive's bytes are
// the same as when one thread does both.
#include "OrvelTransfer/OrvelArchive.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelTransfer/ArchiveEnvelope.h"
#include "OrvelTransfer/DestinationFile.h"
#include "OrvelTransfer/ScratchDirectory.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <variant>

namespace orvel::OrvelArchive {
namespace {

namespace fs = std::filesystem;

constexpr double clipsShare = 0.8;
constexpr double archivedProgress = 0.9;
constexpr std::size_t clipsFlushSize = std::size_t{1} << 20;
constexpr std::string_view clipsOpening = "{\n  \"clips\": [";
// Asset bytes read ahead of the compression at most: enough to keep both threads busy, small
// beside the memory an export may take.
constexpr std::size_t readAheadBytes = std::size_t{2} << 20;
constexpr std::size_t readAheadPieces = 4096;

ExportError archiveFailure(archive* a) {
    const char* text = archive_error_string(a);
    return ExportError::archiveFailed(text ? text : "unknown archive error");
}

// The container's entry form: type, path and contents; modes 0700/0600, owner 0, time 0.
class TarStream {
public:
    TarStream() : a_(archive_write_new()) {}
    ~TarStream() {
        if (a_)
            archive_write_free(a_);
    }
    TarStream(const TarStream&) = delete;
    TarStream& operator=(const TarStream&) = delete;

    // The compressed stream goes to `output`, which answers whether it kept the bytes.
    using Output = std::function<bool(ByteView bytes)>;

    std::expected<void, ExportError> open(Output output) {
        if (!a_)
            return std::unexpected(ExportError::archiveFailed("out of memory"));
        output_ = std::move(output);
        if (archive_write_set_format_pax_restricted(a_) != ARCHIVE_OK ||
            archive_write_add_filter_zstd(a_) != ARCHIVE_OK)
            return std::unexpected(archiveFailure(a_));
        // Large writes, and no padding after the last one.
        if (archive_write_set_bytes_per_block(a_, static_cast<int>(blockSize)) != ARCHIVE_OK ||
            archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK ||
            archive_write_open2(a_, this, nullptr, &TarStream::written, nullptr, nullptr) != ARCHIVE_OK)
            return std::unexpected(archiveFailure(a_));
        return {};
    }

    std::expected<void, ExportError> folder(const std::string& path) { return header(path, AE_IFDIR, 0700, 0); }

    std::expected<void, ExportError> file(const std::string& path, ByteView bytes) {
        if (auto written = header(path, AE_IFREG, 0600, static_cast<std::int64_t>(bytes.size())); !written)
            return written;
        return data(bytes);
    }

    // `size` bytes from the start of an open file, each read piece passed through `restore` first.
    std::expected<void, ExportError> file(const std::string& path, int fd, std::int64_t size, const fs::path& name,
                                          const std::function<bool(std::span<std::uint8_t>)>& restore) {
        if (auto written = header(path, AE_IFREG, 0600, size); !written)
            return written;
        Bytes buffer(blockSize);
        for (std::int64_t offset = 0; offset < size;) {
            const ssize_t got = ::pread(fd, buffer.data(), std::min<std::int64_t>(size - offset, buffer.size()), offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return std::unexpected(ExportError::archiveFailed(
                    (got < 0 ? std::error_code(errno, std::generic_category()).message() : "file shrank") + ": " +
                    name.string()));
            const std::span<std::uint8_t> piece(buffer.data(), static_cast<std::size_t>(got));
            if (!restore(piece))
                return std::unexpected(ExportError::archiveFailed("the staged clip list could not be read back"));
            if (auto written = data(piece); !written)
                return written;
            offset += got;
        }
        return {};
    }

    std::expected<void, ExportError> close() {
        if (archive_write_close(a_) != ARCHIVE_OK)
            return std::unexpected(archiveFailure(a_));
        return {};
    }

private:
    std::expected<void, ExportError> header(const std::string& path, unsigned type, int mode, std::int64_t size) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), path.c_str());
        archive_entry_set_filetype(entry.get(), type);
        archive_entry_set_perm(entry.get(), mode);
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        archive_entry_set_mtime(entry.get(), 0, 0);
        archive_entry_set_size(entry.get(), size);
        if (archive_write_header(a_, entry.get()) != ARCHIVE_OK)
            return std::unexpected(archiveFailure(a_));
        return {};
    }

    std::expected<void, ExportError> data(ByteView bytes) {
        if (!bytes.empty() && archive_write_data(a_, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size()))
            return std::unexpected(archiveFailure(a_));
        return {};
    }

    static la_ssize_t written(archive* a, void* self, const void* buffer, std::size_t length) {
        if (static_cast<TarStream*>(self)->output_(ByteView(static_cast<const std::uint8_t*>(buffer), length)))
            return static_cast<la_ssize_t>(length);
        archive_set_error(a, EIO, "the archive could not be written");
        return -1;
    }

    archive* a_;
    Output output_;
};

// AES-256-CTR under a key drawn for one export and never stored: what it encrypts on disk is
// noise to anyone once the process is gone, a kill included. One stream writes, a second one
// with the same key reads the bytes back in the same order.
class EphemeralCipher {
public:
    EphemeralCipher() {
        ready_ = RAND_bytes(key_.data(), static_cast<int>(key_.size())) == 1 &&
                 RAND_bytes(iv_.data(), static_cast<int>(iv_.size())) == 1;
    }
    ~EphemeralCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }
    EphemeralCipher(const EphemeralCipher&) = delete;
    EphemeralCipher& operator=(const EphemeralCipher&) = delete;

    class Stream {
    public:
        explicit Stream(const EphemeralCipher& cipher) : context_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free) {
            ok_ = cipher.ready_ && context_ &&
                  EVP_EncryptInit_ex(context_.get(), EVP_aes_256_ctr(), nullptr, cipher.key_.data(),
                                     cipher.iv_.data()) == 1;
        }
        // In place; CTR turns plain bytes to cipher and back alike.
        bool apply(std::span<std::uint8_t> bytes) {
            int written = 0;
            return ok_ && (bytes.empty() || (EVP_EncryptUpdate(context_.get(), bytes.data(), &written, bytes.data(),
                                                               static_cast<int>(bytes.size())) == 1 &&
                                             static_cast<std::size_t>(written) == bytes.size()));
        }

    private:
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context_;
        bool ok_ = false;
    };

private:
    std::array<std::uint8_t, 32> key_{};
    std::array<std::uint8_t, 16> iv_{};
    bool ready_ = false;
};

// "clips.json" written record by record: the same bytes OrvelArchive::encode(ClipsFile) gives,
// staged on disk only under the export's ephemeral key.
class ClipsFileWriter {
public:
    ClipsFileWriter(fs::path path, const EphemeralCipher& cipher) : path_(std::move(path)), hide_(cipher) {}

    std::expected<void, FileError> open() {
        fd_ = FileDescriptor(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd_.isOpen())
            return std::unexpected(FileError::fromErrno(errno, path_.string()));
        buffer_.reserve(clipsFlushSize * 2);
        buffer_ = clipsOpening;
        return {};
    }

    std::expected<void, FileError> append(const Clip& clip) {
        buffer_.append(count_++ == 0 ? "\n" : ",\n");
        buffer_.append(encodeClipForList(clip));
        return buffer_.size() >= clipsFlushSize ? flush() : std::expected<void, FileError>{};
    }

    // The closing bytes; returns the file's size.
    std::expected<std::int64_t, FileError> finish() {
        buffer_.append(count_ == 0 ? "]\n}" : "\n  ]\n}");
        if (auto flushed = flush(); !flushed)
            return std::unexpected(flushed.error());
        return size_;
    }

    int fd() const { return fd_.get(); }
    const fs::path& path() const { return path_; }

private:
    std::expected<void, FileError> flush() {
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size());
        if (!hide_.apply(bytes))
            return std::unexpected(FileError::fromErrno(EIO, path_.string()));
        if (auto error = AtomicFile::writeAll(fd_.get(), bytes))
            return std::unexpected(FileError{error, path_.string()});
        size_ += static_cast<std::int64_t>(buffer_.size());
        buffer_.clear();
        return {};
    }

    fs::path path_;
    EphemeralCipher::Stream hide_;
    FileDescriptor fd_;
    std::string buffer_;
    std::size_t count_ = 0;
    std::int64_t size_ = 0;
};

// The pieces the reading thread hands to the writing one, in order: asset files to archive and
// clips finished (for progress, reported on the writing thread). The reader waits while the
// read-ahead is full; stop() lets it go once the writer has given up.
class PieceQueue {
public:
    struct Asset {
        std::string reference;
        Bytes bytes;
    };
    struct ClipDone {
        std::size_t count = 0;
    };
    using Piece = std::variant<Asset, ClipDone>;

    // False once the writer has stopped: the reader should end.
    bool push(Piece piece) {
        const std::size_t size = bytesOf(piece);
        std::unique_lock lock(mutex_);
        // A piece larger than the whole read-ahead still goes when nothing else waits.
        roomMade_.wait(lock, [&] {
            return stopped_ || pieces_.empty() ||
                   (queuedBytes_ + size <= readAheadBytes && pieces_.size() < readAheadPieces);
        });
        if (stopped_)
            return false;
        queuedBytes_ += size;
        pieces_.push_back(std::move(piece));
        lock.unlock();
        pieceAdded_.notify_one();
        return true;
    }

    // The next piece; none once the reader has finished and every piece was taken.
    std::optional<Piece> pop() {
        std::unique_lock lock(mutex_);
        pieceAdded_.wait(lock, [&] { return finished_ || !pieces_.empty(); });
        if (pieces_.empty())
            return std::nullopt;
        Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
        queuedBytes_ -= bytesOf(piece);
        lock.unlock();
        roomMade_.notify_one();
        return piece;
    }

    // The reader's last word.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        pieceAdded_.notify_one();
    }

    // The writer gives up: waiting pieces are dropped and the reader is let go.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            pieces_.clear();
            queuedBytes_ = 0;
        }
        roomMade_.notify_one();
    }

private:
    static std::size_t bytesOf(const Piece& piece) {
        const auto* asset = std::get_if<Asset>(&piece);
        return asset ? asset->bytes.size() : 0;
    }

    std::mutex mutex_;
    std::condition_variable pieceAdded_;
    std::condition_variable roomMade_;
    std::deque<Piece> pieces_;
    std::size_t queuedBytes_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
};

// The reading thread: joined (after letting it go) on every way out of the writer.
class ReaderThread {
public:
    ReaderThread(PieceQueue& queue, std::function<void()> body) : queue_(queue), thread_(std::move(body)) {}
    ~ReaderThread() { join(); }
    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    void join() {
        if (!thread_.joinable())
            return;
        queue_.stop();
        thread_.join();
    }

private:
    PieceQueue& queue_;
    std::thread thread_;
};

Clip record(const ClipHeader& header) {
    Clip clip;
    clip.id = header.id;
    clip.kind = std::string(rawValue(header.kind));
    clip.title = header.title;
    clip.createdAt = header.createdAt;
    clip.lastUsedAt = header.lastUsedAt;
    clip.copyCount = header.copyCount;
    clip.pinned = header.isPinned;
    clip.pinnedOrder = header.pinnedOrder;
    clip.isProtected = header.isProtected;
    clip.byteSize = header.byteSize;
    clip.source = header.source;
    clip.metadata = header.metadata;
    return clip;
}

} // namespace

std::string encodeClipForList(const Clip& clip) {
    // Inside {"clips": [...]} a record sits two levels deep; JSON strings hold no raw line
    // feeds, so indenting every line is exact.
    const std::string alone = nlohmann::json(clip).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(alone.size() + alone.size() / 8 + 4);
    out.append("    ");
    for (const char c : alone) {
        out.push_back(c);
        if (c == '\n')
            out.append("    ");
    }
    return out;
}

std::expected<void, ExportFailure> write(std::span<const ClipHeader> headers, const ExportableClipStore& store,
                                         const fs::path& destination, const std::optional<std::string>& password,
                                         const ExportProgress& progress) {
    auto made = makeScratchDirectory();
    if (!made)
        return std::unexpected(made.error());
    const ScratchFolder scratch(*made);

    // With a password the key is derived first, so that the header leads the file and every
    // compressed piece is sealed on its way to it.
    std::optional<ArchiveEnvelope::StreamSealer> sealer;
    if (password) {
        // The derivation has no share of the bar, but a cancel may stop it.
        ArchiveEnvelope::Progress deriving;
        if (progress)
            deriving = [&progress](double) { progress(0); };
        auto begun = ArchiveEnvelope::StreamSealer::begin(*password, ArchiveEnvelope::defaultIterations, deriving);
        if (!begun)
            return std::unexpected(begun.error());
        sealer.emplace(std::move(*begun));
    }
    auto created = DestinationFile::create(destination);
    if (!created)
        return std::unexpected(created.error());
    DestinationFile result(std::move(*created));
    if (sealer) {
        if (auto appended = result.append(sealer->header()); !appended)
            return std::unexpected(appended.error());
    }

    // A failed write keeps its own error (the disk's, with the file's name) for the caller.
    std::optional<FileError> failedWrite;
    Bytes sealed;
    TarStream tar;
    auto opened = tar.open([&](ByteView bytes) {
        ByteView out = bytes;
        if (sealer) {
            sealed.resize(bytes.size());
            if (!sealer->seal(bytes, sealed.data()))
                return false;
            out = ByteView(sealed.data(), sealed.size());
        }
        auto appended = result.append(out);
        if (!appended)
            failedWrite = appended.error();
        return appended.has_value();
    });
    // The tar stream's failures, with the disk's own error where a write is what failed.
    const auto tarFailure = [&](const ExportError& error) -> std::unexpected<ExportFailure> {
        if (failedWrite)
            return std::unexpected(ExportFailure(*failedWrite));
        return std::unexpected(ExportFailure(error));
    };
    if (!opened)
        return tarFailure(opened.error());
    if (auto written = tar.folder(std::string(assetFolderName)); !written)
        return tarFailure(written.error());

    const EphemeralCipher staging;
    ClipsFileWriter clips(scratch.path() / clipsFileName, staging);
    if (auto opened = clips.open(); !opened)
        return std::unexpected(opened.error());

    // The reading thread: each clip's items, their assets' digests, its record in "clips.json".
    // Only it touches the store, `clips` and `assets` until it has been joined.
    std::unordered_set<std::string> assets;
    PieceQueue queue;
    std::optional<ExportFailure> readFailure;
    std::exception_ptr readException;
    std::int64_t clipsSize = 0;
    const auto readClips = [&]() -> std::expected<std::int64_t, ExportFailure> {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const ClipHeader& header = headers[i];
            Clip clip = record(header);
            // A locked clip's items are ciphertext under its own key; they would import as text or
            // images of noise. Its record keeps the header fields, and its sealed bytes stay unread.
            if (!header.isLocked) {
                auto items = store.exportItems(header.id);
                if (!items)
                    return std::unexpected(items.error());
                clip.items.reserve(items->size());
                for (auto& item : *items) {
                    Item& archived = clip.items.emplace_back();
                    archived.representations.reserve(item.representations.size());
                    for (auto& representation : item.representations) {
                        Representation& out = archived.representations.emplace_back();
                        out.type = representation.type;
                        out.size = static_cast<std::int64_t>(representation.data.size());
                        if (out.size > inlineLimit) {
                            std::string reference =
                                assetReference(Sha256::digest(representation.data), representation.type);
                            if (assets.insert(reference).second &&
                                !queue.push(PieceQueue::Asset{reference, std::move(representation.data)}))
                                return 0;
                            out.asset = std::move(reference);
                        } else {
                            out.data = std::move(representation.data);
                        }
                    }
                }
            }
            if (auto appended = clips.append(clip); !appended)
                return std::unexpected(appended.error());
            if (!queue.push(PieceQueue::ClipDone{i + 1}))
                return 0;
        }
        auto finished = clips.finish();
        if (!finished)
            return std::unexpected(finished.error());
        return *finished;
    };
    ReaderThread reader(queue, [&] {
        try {
            if (auto size = readClips())
                clipsSize = *size;
            else
                readFailure = std::move(size).error();
        } catch (...) {
            readException = std::current_exception();
        }
        queue.finish();
    });

    const double divisor = headers.empty() ? 1.0 : static_cast<double>(headers.size());
    while (auto piece = queue.pop()) {
        if (auto* asset = std::get_if<PieceQueue::Asset>(&*piece)) {
            if (auto written = tar.file(asset->reference, asset->bytes); !written)
                return tarFailure(written.error());
        } else if (progress) {
            const auto count = std::get<PieceQueue::ClipDone>(*piece).count;
            progress(static_cast<double>(count) / divisor * clipsShare);
        }
    }
    reader.join();
    if (readException)
        std::rethrow_exception(readException);
    if (readFailure)
        return std::unexpected(std::move(*readFailure));

    EphemeralCipher::Stream reveal(staging);
    if (auto written = tar.file(std::string(clipsFileName), clips.fd(), clipsSize, clips.path(),
                                [&reveal](std::span<std::uint8_t> piece) { return reveal.apply(piece); });
        !written)
        return tarFailure(written.error());

    Manifest manifest;
    manifest.exportedAt = Date::now();
    manifest.appVersion = AppPaths::appVersion();
    manifest.clipCount = static_cast<std::int64_t>(headers.size());
    manifest.assetCount = static_cast<std::int64_t>(assets.size());
    if (auto written = tar.file(std::string(manifestFileName), asBytes(encode(manifest))); !written)
        return tarFailure(written.error());
    if (auto closed = tar.close(); !closed)
        return tarFailure(closed.error());
    if (sealer) {
        const auto tag = sealer->finish();
        if (!tag)
            return std::unexpected(tag.error());
        if (auto appended = result.append(ByteView(tag->data(), tag->size())); !appended)
            return std::unexpected(appended.error());
    }
    if (progress)
        progress(archivedProgress);
    if (auto committed = result.commit(); !committed)
        return std::unexpected(committed.error());
    return {};
}

} // namespace orvel::OrvelArchive
