/*
 * Seals and opens archives under a key derived from a password, in memory, from file to file or
 * piece by piece. Each path keeps one order: the header is built or checked, deriveKey turns
 * password and salt into a Key, Gcm::start takes the header in as additional data, the bytes pass
 * through the cipher, and the tag is made or compared last. When opening, the plain bytes are
 * unverified until that comparison. The file forms add CreatedFile, which deletes the output
 * unless the last step is reached, and Meter, which spreads progress over derivation and bytes.
 */
#include "OrvelTransfer/ArchiveEnvelope.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/Text.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvel::ArchiveEnvelope {
namespace {

namespace fs = std::filesystem;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

using Header = std::array<std::uint8_t, headerLength>;
using Tag = std::array<std::uint8_t, tagLength>;

// Used both for input that is too short and for input that doesn't begin with the magic.
ImportError truncated() { return ImportError::corruptArchive(std::string(truncatedMessage)); }
ImportError unsupportedSettings() { return ImportError::corruptArchive(std::string(unsupportedSettingsMessage)); }

// Big-endian, as freshHeader writes it: the bytes 00 09 27 C0 give 9 * 65,536 + 39 * 256 + 192 =
// 600,000. The bytes are widened before the shift, since a top byte of 128 or more shifted by 24
// doesn't fit an int.
std::uint32_t readIterations(ByteView header) {
    const auto* p = header.data() + magic.size();
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The salt fills offsets 13 to 28 of the 41-byte header and the nonce offsets 29 to 40. Both
// results are views into the caller's header, which must outlive them.
ByteView saltOf(ByteView header) { return header.subspan(magic.size() + 4, saltLength); }
ByteView nonceOf(ByteView header) { return header.subspan(magic.size() + 4 + saltLength, nonceLength); }

std::expected<Header, ExportError> freshHeader(std::uint32_t iterations) {
    Header header{};
    std::memcpy(header.data(), magic.data(), magic.size());
    auto* p = header.data() + magic.size();
    p[0] = static_cast<std::uint8_t>(iterations >> 24);
    p[1] = static_cast<std::uint8_t>(iterations >> 16);
    p[2] = static_cast<std::uint8_t>(iterations >> 8);
    p[3] = static_cast<std::uint8_t>(iterations);
    // Salt and nonce lie side by side after the count, so one call fills all 28 bytes. Both must
    // be new for each seal: GCM breaks down when a nonce repeats under the same key, and a new
    // salt gives a new key even for the same password.
    if (RAND_bytes(p + 4, static_cast<int>(saltLength + nonceLength)) != 1)
        return std::unexpected(ExportError::archiveFailed("no secure random bytes"));
    return header;
}

// One AES-256-GCM pass with the header as additional data.
class Gcm {
public:
    // The context keeps its own form of the key, so the caller's Key may be wiped as soon as this
    // returns.
    static std::expected<Gcm, ExportError> start(bool encrypting, const Key& key, ByteView header) {
        Gcm gcm;
        gcm.encrypting_ = encrypting;
        gcm.context_.reset(EVP_CIPHER_CTX_new());
        EVP_CIPHER_CTX* c = gcm.context_.get();
        const auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
        const auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        int ignored = 0;
        // The order matters: the cipher is chosen first, then the nonce length, and only then are
        // key and nonce given, because the length must be known when the nonce is read. The update
        // without an output buffer takes the header in as additional data. It has to come before
        // the first data byte, and both directions must pass the same header or the tag won't
        // match.
        if (!c || init(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceLength), nullptr) != 1 ||
            init(c, nullptr, nullptr, key.bytes().data(), nonceOf(header).data()) != 1 ||
            update(c, nullptr, &ignored, header.data(), static_cast<int>(header.size())) != 1)
            return std::unexpected(ExportError::archiveFailed("the cipher could not be set up"));
        return gcm;
    }

    // Writes exactly in.size() bytes to out (GCM is a stream mode).
    bool update(ByteView in, std::uint8_t* out) {
        int written = 0;
        const auto update = encrypting_ ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        // A different count is a failure, because callers place the next chunk or the tag directly
        // after in.size() bytes.
        return update(context_.get(), out, &written, in.data(), static_cast<int>(in.size())) == 1 &&
               static_cast<std::size_t>(written) == in.size();
    }

    // Call once, after the last update. The tag exists only after the final call, which has no
    // bytes left to write in GCM, hence the null output.
    std::optional<Tag> finishSealing() {
        int written = 0;
        Tag tag{};
        if (EVP_EncryptFinal_ex(context_.get(), nullptr, &written) != 1 ||
            EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength), tag.data()) != 1)
            return std::nullopt;
        return tag;
    }

    // The expected tag must be set before the final call, which compares it with the one computed
    // over header and ciphertext. Until this returns true, whatever update wrote is unverified.
    // The control call takes a pointer to non-const data, hence the copy.
    bool finishOpening(const Tag& tag) {
        Tag copy = tag;
        int written = 0;
        return EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagLength), copy.data()) ==
                   1 &&
               EVP_DecryptFinal_ex(context_.get(), nullptr, &written) == 1;
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context_;
    bool encrypting_ = true;
};

struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

// The rounds of the derivation and the bytes of a file form as one share of the work, so that
// a sealed file's progress moves through both at about the pace of the clock.
class Meter {
public:
    // With 600,000 rounds the derivation weighs as much as 240,000,000 bytes, so for a file of
    // that size it makes up the first half of the progress. The floor of 1 keeps the division in
    // report defined when there is no work at all. Only a reference to the callback is kept, so
    // the callback must outlive the meter.
    Meter(const Progress& progress, std::uint32_t rounds, std::int64_t bytes)
        : progress_(progress), roundsWork_(rounds * bytesPerRound),
          total_(std::max(1.0, roundsWork_ + static_cast<double>(bytes))) {}

    Progress forRounds() const {
        if (!progress_)
            return {};
        // The callback points back at this meter and must not be called after the meter is gone.
        return [this](double share) { report(share * roundsWork_); };
    }
    // Takes the running total of bytes done, not the size of the latest chunk.
    void bytesDone(std::int64_t bytes) const { report(roundsWork_ + static_cast<double>(bytes)); }
    // The output is complete: the one report of 1.
    void finished() const {
        if (progress_)
            progress_(1);
    }

private:
    // The last chunk brings `done` up to the total while the tag and the close can still fail. The
    // cap holds that report below 1, which is left to finished().
    static constexpr double mostBeforeTheEnd = 0.999;
    void report(double done) const {
        if (progress_)
            progress_(std::min(mostBeforeTheEnd, done / total_));
    }

    const Progress& progress_;
    double roundsWork_;
    double total_;
};

// A chunk buffer that is wiped before it is freed: it held plain archive bytes.
struct SecureBuffer {
    Bytes bytes = Bytes(chunkSize);
    ~SecureBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};


FileError fileError(int error, const fs::path& path) { return FileError::fromErrno(error, path.string()); }

// A regular file opened for reading; a FIFO or device fails at once instead of blocking.
std::expected<std::pair<FileDescriptor, std::int64_t>, FileError> openRegular(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isOpen())
        return std::unexpected(fileError(errno, path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return std::unexpected(fileError(errno, path));
    // The non-blocking open returns at once for a FIFO without a writer; this check then turns it
    // away as EINVAL, as it does folders and devices.
    if (!S_ISREG(info.st_mode))
        return std::unexpected(fileError(EINVAL, path));
    // The size is a snapshot that callers compute their ranges from: bytes appended later are left
    // out, and a file that shrinks makes readAt fail.
    return std::pair{std::move(fd), static_cast<std::int64_t>(info.st_size)};
}

std::expected<FileDescriptor, FileError> createExclusive(const fs::path& path) {
    // O_EXCL makes an existing name fail, even when it is a symbolic link. Success therefore means
    // the file is this call's own, which is what entitles CreatedFile to delete it.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return std::unexpected(fileError(errno, path));
    return fd;
}

// Reads exactly out.size() bytes at the offset.
std::error_code readAt(int fd, std::span<std::uint8_t> out, std::int64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        // pread leaves the descriptor's position alone, so header, tag and chunks can be read in
        // any order. A short read goes on where it stopped: after 600 of 1000 bytes, the next call
        // asks for 400 at offset + 600.
        const ssize_t got = ::pread(fd, out.data() + done, out.size() - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {errno, std::generic_category()};
        if (got == 0)
            return std::make_error_code(std::errc::io_error); // the file shrank
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// Removes a file this module created unless it is released.
class CreatedFile {
public:
    // Construct this only after createExclusive has succeeded; any earlier, a failure would delete
    // a file that was there before.
    explicit CreatedFile(fs::path path) : path_(std::move(path)) {}
    ~CreatedFile() {
        if (!kept_)
            ::unlink(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

} // namespace

Key::~Key() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
// Moving an array only copies it, so the source is wiped explicitly and just one object holds the
// key afterwards.
Key::Key(Key&& other) noexcept : bytes_(other.bytes_) { OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size()); }
Key& Key::operator=(Key&& other) noexcept {
    bytes_ = other.bytes_;
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
    return *this;
}

bool isSealed(ByteView prefix) { return prefix.size() >= magic.size() && asText(prefix.first(magic.size())) == magic; }

bool isSealedFile(const fs::path& path) {
    auto file = openRegular(path);
    if (!file)
        return false;
    std::array<std::uint8_t, magic.size()> prefix{};
    // readAt returns an empty error code on success, so the negation means the prefix was read in
    // full.
    return file->second >= static_cast<std::int64_t>(prefix.size()) && !readAt(file->first.get(), prefix, 0) &&
           isSealed(prefix);
}

// PBKDF2-HMAC-SHA256 written out (RFC 8018, one block: the key is as long as the digest), so
// that it can report between rounds; the library's one call cannot be watched or stopped.
std::expected<Key, ExportError> deriveKey(std::string_view password, ByteView salt, std::uint32_t iterations,
                                          const Progress& progress) {
    static_assert(keyLength == 32, "one SHA-256 block");
    const auto failed = [] {
        // Takes the oldest error from OpenSSL's queue and drops the rest, so that a later failure
        // on this thread doesn't report them. With nothing queued the message shows 1 instead of
        // 0.
        const unsigned long status = ERR_get_error();
        ERR_clear_error();
        return std::unexpected(
            ExportError::archiveFailed("key derivation failed (" + std::to_string(status ? status : 1) + ")"));
    };
    if (iterations == 0)
        return failed();
    // Normalizing makes the key independent of how the password was typed: "é" as one code point
    // and as "e" with a combining accent give the same bytes.
    std::string normalized = Text::nfc(password);
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
    const std::unique_ptr<EVP_MAC_CTX, MacContextFree> context(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr);
    char digest[] = OSSL_DIGEST_NAME_SHA2_256;
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    // An empty password is a key of no bytes; a null key would mean "keep the last one".
    static const unsigned char none = 0;
    const auto* keyBytes =
        normalized.empty() ? &none : reinterpret_cast<const unsigned char*>(normalized.data());
    const bool started = context && EVP_MAC_init(context.get(), keyBytes, normalized.size(), parameters) == 1;
    // The context holds its own copy of the password by now. Wiping comes before the check so that
    // the failing path is covered too.
    OPENSSL_cleanse(normalized.data(), normalized.size());
    if (!started)
        return failed();

    Key key;
    // Each round's bytes lead to the key: wiped however the loop ends, a cancel included.
    struct Round {
        std::array<std::uint8_t, keyLength> bytes{};
        ~Round() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } round;
    // PBKDF2 numbers its blocks from 1, in four big-endian bytes. The first round is the MAC of
    // the salt followed by this number.
    const std::array<std::uint8_t, 4> blockIndex{0, 0, 0, 1};
    std::size_t length = 0;
    if (EVP_MAC_update(context.get(), salt.data(), salt.size()) != 1 ||
        EVP_MAC_update(context.get(), blockIndex.data(), blockIndex.size()) != 1 ||
        EVP_MAC_final(context.get(), round.bytes.data(), &length, round.bytes.size()) != 1 || length != keyLength)
        return failed();
    auto& out = key.mutableBytes();
    out = round.bytes;
    // `done` counts finished rounds, and the first was made above, so a count of 1 skips the loop.
    // Each round is the MAC of the one before it, and the key is the XOR of them all; the rounds
    // therefore can't be reordered or run side by side.
    for (std::uint32_t done = 1; done < iterations; ++done) {
        // A null key restarts the MAC with the key it already holds.
        if (EVP_MAC_init(context.get(), nullptr, 0, nullptr) != 1 ||
            EVP_MAC_update(context.get(), round.bytes.data(), round.bytes.size()) != 1 ||
            EVP_MAC_final(context.get(), round.bytes.data(), &length, round.bytes.size()) != 1)
            return failed();
        for (std::size_t i = 0; i < keyLength; ++i)
            out[i] ^= round.bytes[i];
        // With 600,000 iterations this reports at 8192, 16,384 and so on up to 598,016, 73 times
        // in all, before the closing 1. The callback may throw here; the destructors of `key` and
        // `round` then wipe their bytes.
        if (progress && done % roundsPerReport == 0)
            progress(static_cast<double>(done) / iterations);
    }
    if (progress)
        progress(1);
    return key;
}

std::expected<Bytes, ExportError> seal(ByteView plain, std::string_view password, std::uint32_t iterations) {
    auto header = freshHeader(iterations);
    if (!header)
        return std::unexpected(header.error());
    auto key = deriveKey(password, saltOf(*header), iterations);
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(true, *key, *header);
    if (!gcm)
        return std::unexpected(gcm.error());
    // The output is 57 bytes longer than the input: 41 of header in front and 16 of tag behind.
    Bytes out(headerLength + plain.size() + tagLength);
    std::memcpy(out.data(), header->data(), headerLength);
    if (!gcm->update(plain, out.data() + headerLength))
        return std::unexpected(ExportError::archiveFailed("encryption failed"));
    const auto tag = gcm->finishSealing();
    if (!tag)
        return std::unexpected(ExportError::archiveFailed("encryption failed"));
    std::memcpy(out.data() + headerLength + plain.size(), tag->data(), tagLength);
    return out;
}

std::expected<Bytes, TransferError> open(ByteView sealed, std::string_view password) {
    // The smallest sealed archive is 57 bytes, one with no plain bytes in it. Refusing anything
    // shorter also keeps the size subtractions below from wrapping around.
    if (sealed.size() < headerLength + tagLength || !isSealed(sealed))
        return std::unexpected(truncated());
    const ByteView header = sealed.first(headerLength);
    const std::uint32_t iterations = readIterations(header);
    // The count comes from the input and isn't authenticated until the tag is compared, so its
    // range is checked before the derivation spends that many rounds on it.
    if (iterations < minimumIterations || iterations > maximumIterations)
        return std::unexpected(unsupportedSettings());
    auto key = deriveKey(password, saltOf(header), iterations);
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(false, *key, header);
    if (!gcm)
        return std::unexpected(ImportError::wrongPassword());
    const ByteView ciphertext = sealed.subspan(headerLength, sealed.size() - headerLength - tagLength);
    Tag tag{};
    std::memcpy(tag.data(), sealed.data() + sealed.size() - tagLength, tagLength);
    Bytes plain(ciphertext.size());
    if (!gcm->update(ciphertext, plain.data()) || !gcm->finishOpening(tag)) {
        // The bytes are already decrypted when the tag turns out wrong, so they are wiped before
        // the buffer is freed.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(ImportError::wrongPassword());
    }
    return plain;
}

std::expected<void, ExportError> sealFile(const fs::path& plainPath, const fs::path& sealedPath,
                                          std::string_view password, std::uint32_t iterations,
                                          const Progress& progress) {
    const auto failed = [](const FileError& error) { return std::unexpected(ExportError::archiveFailed(error.description())); };
    auto in = openRegular(plainPath);
    if (!in)
        return failed(in.error());
    auto header = freshHeader(iterations);
    if (!header)
        return std::unexpected(header.error());
    const Meter meter(progress, iterations, in->second);
    auto key = deriveKey(password, saltOf(*header), iterations, meter.forRounds());
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(true, *key, *header);
    if (!gcm)
        return std::unexpected(gcm.error());

    // The output is created only once key and cipher are ready, so a failure or a cancel during
    // the long derivation has no file to remove.
    auto out = createExclusive(sealedPath);
    if (!out)
        return failed(out.error());
    // From here on, every early return and a throw from the progress callback remove the output.
    CreatedFile created(sealedPath);
    if (auto error = AtomicFile::writeAll(out->get(), *header))
        return failed(fileError(error.value(), sealedPath));
    SecureBuffer plain;
    Bytes cipher(chunkSize);
    for (std::int64_t offset = 0, size = in->second; offset < size;) {
        // A file of 2,500,000 bytes goes through as two chunks of 1,048,576 and one of 402,848.
        // The cipher's state carries over from chunk to chunk, so the chunk size leaves no trace
        // in the ciphertext and open() can read the result as well.
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, chunkSize));
        const std::span<std::uint8_t> chunk(plain.bytes.data(), length);
        if (auto error = readAt(in->first.get(), chunk, offset))
            return failed(fileError(error.value(), plainPath));
        if (!gcm->update(chunk, cipher.data()))
            return std::unexpected(ExportError::archiveFailed("encryption failed"));
        if (auto error = AtomicFile::writeAll(out->get(), ByteView(cipher.data(), length)))
            return failed(fileError(error.value(), sealedPath));
        offset += static_cast<std::int64_t>(length);
        meter.bytesDone(offset);
    }
    const auto tag = gcm->finishSealing();
    if (!tag)
        return std::unexpected(ExportError::archiveFailed("encryption failed"));
    if (auto error = AtomicFile::writeAll(out->get(), *tag))
        return failed(fileError(error.value(), sealedPath));
    // A write error may surface only at the sync or the close, so both come before keep(); if
    // either fails, the file is still removed.
    if (::fsync(out->get()) != 0)
        return failed(fileError(errno, sealedPath));
    if (auto error = out->close())
        return failed(fileError(error.value(), sealedPath));
    created.keep();
    meter.finished();
    return {};
}

// Lives behind a pointer, which keeps the OpenSSL types out of the header. A moved-from sealer has
// no state left: it can be assigned to or destroyed, but not used.
struct StreamSealer::State {
    Header header{};
    Gcm gcm;
};

StreamSealer::StreamSealer(std::unique_ptr<State> state) : state_(std::move(state)) {}
StreamSealer::StreamSealer(StreamSealer&&) noexcept = default;
StreamSealer& StreamSealer::operator=(StreamSealer&&) noexcept = default;
StreamSealer::~StreamSealer() = default;

std::expected<StreamSealer, ExportError> StreamSealer::begin(std::string_view password, std::uint32_t iterations,
                                                            const Progress& progress) {
    auto header = freshHeader(iterations);
    if (!header)
        return std::unexpected(header.error());
    // The slow part of sealing a stream happens here, before any plain bytes are needed. The Key
    // itself is wiped on return, and the cipher context carries on alone.
    auto key = deriveKey(password, saltOf(*header), iterations, progress);
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(true, *key, *header);
    if (!gcm)
        return std::unexpected(gcm.error());
    return StreamSealer(std::unique_ptr<State>(new State{*header, std::move(*gcm)}));
}

// A view into the sealer's state, valid only while that state lives.
ByteView StreamSealer::header() const { return ByteView(state_->header.data(), state_->header.size()); }

// Pieces can be of different sizes but must come in stream order, since the cipher carries on from
// the previous one. `out` needs room for plain.size() bytes. An empty piece succeeds without
// touching the cipher or `out`.
bool StreamSealer::seal(ByteView plain, std::uint8_t* out) { return plain.empty() || state_->gcm.update(plain, out); }

// Call once, after the last piece; the tag covers the header and all the pieces before it.
std::expected<std::array<std::uint8_t, tagLength>, ExportError> StreamSealer::finish() {
    const auto tag = state_->gcm.finishSealing();
    if (!tag)
        return std::unexpected(ExportError::archiveFailed("encryption failed"));
    return *tag;
}

std::expected<void, TransferError> openFile(const fs::path& sealedPath, const fs::path& plainPath,
                                            std::string_view password, const Progress& progress) {
    auto in = openRegular(sealedPath);
    if (!in)
        return std::unexpected(in.error());
    const auto& [fd, size] = *in;
    if (size < static_cast<std::int64_t>(headerLength + tagLength))
        return std::unexpected(truncated());
    Header header{};
    if (auto error = readAt(fd.get(), header, 0))
        return std::unexpected(fileError(error.value(), sealedPath));
    if (!isSealed(header))
        return std::unexpected(truncated());
    const std::uint32_t iterations = readIterations(header);
    if (iterations < minimumIterations || iterations > maximumIterations)
        return std::unexpected(unsupportedSettings());
    Tag tag{};
    if (auto error = readAt(fd.get(), tag, size - static_cast<std::int64_t>(tagLength)))
        return std::unexpected(fileError(error.value(), sealedPath));
    // The ciphertext lies between the header and the tag: in a file of 1000 bytes it runs from
    // offset 41 up to 984, which makes 943 bytes.
    const std::int64_t end = size - static_cast<std::int64_t>(tagLength);
    const Meter meter(progress, iterations, end - static_cast<std::int64_t>(headerLength));
    auto key = deriveKey(password, saltOf(header), iterations, meter.forRounds());
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(false, *key, header);
    if (!gcm)
        return std::unexpected(ImportError::wrongPassword());

    auto out = createExclusive(plainPath);
    if (!out)
        return std::unexpected(out.error());
    CreatedFile created(plainPath);
    Bytes cipher(chunkSize);
    SecureBuffer plain;
    // In a 57-byte file `offset` and `end` are both 41, so the loop is skipped and the tag check
    // alone decides whether an empty plain file is kept.
    for (std::int64_t offset = headerLength; offset < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end - offset, chunkSize));
        const std::span<std::uint8_t> chunk(cipher.data(), length);
        if (auto error = readAt(fd.get(), chunk, offset))
            return std::unexpected(fileError(error.value(), sealedPath));
        if (!gcm->update(chunk, plain.bytes.data()))
            return std::unexpected(ImportError::wrongPassword());
        if (auto error = AtomicFile::writeAll(out->get(), ByteView(plain.bytes.data(), length)))
            return std::unexpected(fileError(error.value(), plainPath));
        offset += static_cast<std::int64_t>(length);
        // The meter was given the ciphertext's length alone, so the header's bytes are taken off
        // the offset.
        meter.bytesDone(offset - static_cast<std::int64_t>(headerLength));
    }
    // The tag covers the whole stream, so everything written above is unverified until this point.
    // keep() must stay below both this check and the close.
    if (!gcm->finishOpening(tag))
        return std::unexpected(ImportError::wrongPassword());
    if (auto error = out->close())
        return std::unexpected(fileError(error.value(), plainPath));
    created.keep();
    meter.finished();
    return {};
}

} // namespace orvel::ArchiveEnvelope
