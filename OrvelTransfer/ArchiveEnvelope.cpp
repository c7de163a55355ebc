#include "OrvelTransfer/ArchiveEnvelope.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/Text.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

ImportError truncated() { return ImportError::corruptArchive(std::string(truncatedMessage)); }
ImportError unsupportedSettings() { return ImportError::corruptArchive(std::string(unsupportedSettingsMessage)); }

std::uint32_t readIterations(ByteView header) {
    const auto* p = header.data() + magic.size();
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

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
    if (RAND_bytes(p + 4, static_cast<int>(saltLength + nonceLength)) != 1)
        return std::unexpected(ExportError::archiveFailed("no secure random bytes"));
    return header;
}

// One AES-256-GCM pass with the header as additional data.
class Gcm {
public:
    static std::expected<Gcm, ExportError> start(bool encrypting, const Key& key, ByteView header) {
        Gcm gcm;
        gcm.encrypting_ = encrypting;
        gcm.context_.reset(EVP_CIPHER_CTX_new());
        EVP_CIPHER_CTX* c = gcm.context_.get();
        const auto init = encrypting ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
        const auto update = encrypting ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        int ignored = 0;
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
        return update(context_.get(), out, &written, in.data(), static_cast<int>(in.size())) == 1 &&
               static_cast<std::size_t>(written) == in.size();
    }

    std::optional<Tag> finishSealing() {
        int written = 0;
        Tag tag{};
        if (EVP_EncryptFinal_ex(context_.get(), nullptr, &written) != 1 ||
            EVP_CIPHER_CTX_ctrl(context_.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagLength), tag.data()) != 1)
            return std::nullopt;
        return tag;
    }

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
    if (!S_ISREG(info.st_mode))
        return std::unexpected(fileError(EINVAL, path));
    return std::pair{std::move(fd), static_cast<std::int64_t>(info.st_size)};
}

std::expected<FileDescriptor, FileError> createExclusive(const fs::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen())
        return std::unexpected(fileError(errno, path));
    return fd;
}

// Reads exactly out.size() bytes at the offset.
std::error_code readAt(int fd, std::span<std::uint8_t> out, std::int64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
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
Key::Key(Key&& other) noexcept : bytes_(other.bytes_) { OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size()); }
Key& Key::operator=(Key&& other) noexcept {
    bytes_ = other.bytes_;
    OPENSSL_cleanse(other.bytes_.data(), other.bytes_.size());
    return *this;
}

bool isSealed(ByteView prefix) { return prefix.size() >= magic.size() && asText(prefix.first(magic.size())) == magic; }

std::expected<Key, ExportError> deriveKey(std::string_view password, ByteView salt, std::uint32_t iterations) {
    std::string normalized = Text::nfc(password);
    Key key;
    const int ok = iterations <= static_cast<std::uint32_t>(INT32_MAX) &&
                   PKCS5_PBKDF2_HMAC(normalized.data(), static_cast<int>(normalized.size()), salt.data(),
                                     static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                     static_cast<int>(keyLength), key.mutableBytes().data());
    OPENSSL_cleanse(normalized.data(), normalized.size());
    if (ok != 1) {
        const unsigned long status = ERR_get_error();
        ERR_clear_error();
        return std::unexpected(
            ExportError::archiveFailed("key derivation failed (" + std::to_string(status ? status : 1) + ")"));
    }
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
    if (sealed.size() < headerLength + tagLength || !isSealed(sealed))
        return std::unexpected(truncated());
    const ByteView header = sealed.first(headerLength);
    const std::uint32_t iterations = readIterations(header);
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
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(ImportError::wrongPassword());
    }
    return plain;
}

std::expected<void, ExportError> sealFile(const fs::path& plainPath, const fs::path& sealedPath,
                                          std::string_view password, std::uint32_t iterations) {
    const auto failed = [](const FileError& error) { return std::unexpected(ExportError::archiveFailed(error.description())); };
    auto in = openRegular(plainPath);
    if (!in)
        return failed(in.error());
    auto header = freshHeader(iterations);
    if (!header)
        return std::unexpected(header.error());
    auto key = deriveKey(password, saltOf(*header), iterations);
    if (!key)
        return std::unexpected(key.error());
    auto gcm = Gcm::start(true, *key, *header);
    if (!gcm)
        return std::unexpected(gcm.error());

    auto out = createExclusive(sealedPath);
    if (!out)
        return failed(out.error());
    CreatedFile created(sealedPath);
    if (auto error = AtomicFile::writeAll(out->get(), *header))
        return failed(fileError(error.value(), sealedPath));
    SecureBuffer plain;
    Bytes cipher(chunkSize);
    for (std::int64_t offset = 0, size = in->second; offset < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, chunkSize));
        const std::span<std::uint8_t> chunk(plain.bytes.data(), length);
        if (auto error = readAt(in->first.get(), chunk, offset))
            return failed(fileError(error.value(), plainPath));
        if (!gcm->update(chunk, cipher.data()))
            return std::unexpected(ExportError::archiveFailed("encryption failed"));
        if (auto error = AtomicFile::writeAll(out->get(), ByteView(cipher.data(), length)))
            return failed(fileError(error.value(), sealedPath));
        offset += static_cast<std::int64_t>(length);
    }
    const auto tag = gcm->finishSealing();
    if (!tag)
        return std::unexpected(ExportError::archiveFailed("encryption failed"));
    if (auto error = AtomicFile::writeAll(out->get(), *tag))
        return failed(fileError(error.value(), sealedPath));
    if (::fsync(out->get()) != 0)
        return failed(fileError(errno, sealedPath));
    if (auto error = out->close())
        return failed(fileError(error.value(), sealedPath));
    created.keep();
    return {};
}

std::expected<void, TransferError> openFile(const fs::path& sealedPath, const fs::path& plainPath,
                                            std::string_view password) {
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
    auto key = deriveKey(password, saltOf(header), iterations);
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
    const std::int64_t end = size - static_cast<std::int64_t>(tagLength);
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
    }
    if (!gcm->finishOpening(tag))
        return std::unexpected(ImportError::wrongPassword());
    if (auto error = out->close())
        return std::unexpected(fileError(error.value(), plainPath));
    created.keep();
    return {};
}

} // namespace orvel::ArchiveEnvelope
