#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelTransfer/ExportError.h"
#include "OrvelTransfer/TransferError.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

// The password seal of an archive: "ORVELENC1", the PBKDF2 iteration count (big-endian), a
// 16-byte salt and a 12-byte nonce form the header, which AES-256-GCM authenticates beside the
// ciphertext; the 16-byte tag ends the file. The key comes from PBKDF2-HMAC-SHA256 over the
// password in NFC. Any changed byte reads as a wrong password.
namespace orvel::ArchiveEnvelope {

inline constexpr std::string_view magic = "ORVELENC1";
inline constexpr std::size_t saltLength = 16;
inline constexpr std::size_t nonceLength = 12;
inline constexpr std::size_t tagLength = 16;
inline constexpr std::size_t keyLength = 32;
inline constexpr std::size_t headerLength = magic.size() + 4 + saltLength + nonceLength;
inline constexpr std::uint32_t defaultIterations = 600'000;
inline constexpr std::uint32_t minimumIterations = 310'000;
inline constexpr std::uint32_t maximumIterations = 10'000'000;
// The file forms read and write this much at a time, whatever the archive's size.
inline constexpr std::size_t chunkSize = 1 << 20;

inline constexpr std::string_view truncatedMessage = "The encrypted archive is truncated.";
inline constexpr std::string_view unsupportedSettingsMessage =
    "The archive's key-derivation settings aren't supported.";

// Told the share of a long step done, 0 to 1, on the working thread: the key's derivation, then
// the file's bytes. It may throw TransferCancelled to stop the step; the file forms then leave
// no output behind.
using Progress = std::function<void(double fraction)>;

// How many bytes the file forms decrypt in the time of one round of the key derivation (about
// 2 GB/s against 5 million rounds a second, measured by TransferBench), so that the progress of a
// sealed archive moves evenly through both steps.
inline constexpr double bytesPerRound = 400;
// Rounds derived between two progress reports: a few milliseconds.
inline constexpr std::uint32_t roundsPerReport = 8192;

// A derived key; its bytes are wiped when it goes.
class Key {
public:
    Key() = default;
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key(Key&& other) noexcept;
    Key& operator=(Key&& other) noexcept;

    const std::array<std::uint8_t, keyLength>& bytes() const { return bytes_; }
    std::array<std::uint8_t, keyLength>& mutableBytes() { return bytes_; }

private:
    std::array<std::uint8_t, keyLength> bytes_{};
};

// Whether the bytes begin with the magic (a sealed archive, as far as a reader can tell).
bool isSealed(ByteView prefix);
// Whether the file at the path is a regular file that begins with the magic: false for a folder,
// a missing or unreadable file (the read reports those), and anything not regular.
bool isSealedFile(const std::filesystem::path& path);

// PBKDF2-HMAC-SHA256, reporting every roundsPerReport rounds.
std::expected<Key, ExportError> deriveKey(std::string_view password, ByteView salt, std::uint32_t iterations,
                                          const Progress& progress = {});

// Header, ciphertext and tag, in memory.
std::expected<Bytes, ExportError> seal(ByteView plain, std::string_view password,
                                       std::uint32_t iterations = defaultIterations);
// The plain bytes; corruptArchive or wrongPassword (ImportError), or archiveFailed (ExportError)
// when the key cannot be derived. Nothing is returned before the tag has checked.
std::expected<Bytes, TransferError> open(ByteView sealed, std::string_view password);

// The same envelope from file to file in chunks, for archives larger than memory. The output is
// created (never replaced) with mode 0600 and removed again on any failure; in particular the
// plain file of openFile is deleted unless the tag checks. Progress runs through the key's
// derivation and the bytes, and reaches 1 only once the output is complete.
std::expected<void, ExportError> sealFile(const std::filesystem::path& plain, const std::filesystem::path& sealed,
                                          std::string_view password, std::uint32_t iterations = defaultIterations,
                                          const Progress& progress = {});
// Seals a stream as it is made, for a writer that never holds or stores the plain bytes: the
// header first, then each piece's ciphertext as it comes, then the tag. The bytes are exactly
// those seal() gives for the whole stream.
class StreamSealer {
public:
    // `progress` follows the key's derivation.
    static std::expected<StreamSealer, ExportError> begin(std::string_view password,
                                                          std::uint32_t iterations = defaultIterations,
                                                          const Progress& progress = {});
    StreamSealer(StreamSealer&&) noexcept;
    StreamSealer& operator=(StreamSealer&&) noexcept;
    ~StreamSealer();

    ByteView header() const;
    // The next plain bytes' ciphertext, as many bytes, into `out`.
    bool seal(ByteView plain, std::uint8_t* out);
    // The tag that ends the file.
    std::expected<std::array<std::uint8_t, tagLength>, ExportError> finish();

private:
    struct State;
    explicit StreamSealer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

std::expected<void, TransferError> openFile(const std::filesystem::path& sealed, const std::filesystem::path& plain,
                                            std::string_view password, const Progress& progress = {});

} // namespace orvel::ArchiveEnvelope
