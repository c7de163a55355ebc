#pragma once

#include "OrvelStore/ClipCipher.h"
#include "OrvelStore/FileError.h"
#include "OrvelTransfer/ExportableClipStore.h"
#include "TransferTestSupport.h"

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvel::test {

// An export source held in memory; reading one clip's items or text can be made to fail.
class FakeExportStore final : public ExportableClipStore {
public:
    std::vector<ClipHeader> headers;
    std::map<std::int64_t, std::vector<ClipItem>> items;
    std::map<std::int64_t, std::optional<std::string>> texts;
    std::optional<std::int64_t> failingItems;
    std::optional<std::int64_t> failingText;
    mutable std::vector<std::int64_t> itemReads;
    mutable std::vector<std::int64_t> textReads;

    StoreResult<std::vector<ClipHeader>> exportHeaders() const override { return headers; }
    StoreResult<std::vector<ClipItem>> exportItems(std::int64_t id) const override {
        itemReads.push_back(id);
        if (failingItems == id)
            return std::unexpected(FileError::fromErrno(EIO, "asset of clip " + std::to_string(id)));
        const auto found = items.find(id);
        return found == items.end() ? std::vector<ClipItem>{} : found->second;
    }
    StoreResult<std::optional<std::string>> exportText(std::int64_t id) const override {
        textReads.push_back(id);
        if (failingText == id)
            return std::unexpected(FileError::fromErrno(EIO, "text of clip " + std::to_string(id)));
        const auto found = texts.find(id);
        return found == texts.end() ? std::nullopt : found->second;
    }
};

// XOR under a marker, so a test can tell sealed bytes from plain ones.
class MarkerCipher final : public ClipCipher {
public:
    std::expected<Bytes, CipherError> seal(ByteView plain) const override {
        Bytes sealed{'S', 'E', 'A', 'L'};
        for (const auto byte : plain)
            sealed.push_back(static_cast<std::uint8_t>(byte ^ 0x5A));
        return sealed;
    }
    std::expected<Bytes, CipherError> open(ByteView sealed) const override {
        if (sealed.size() < 4)
            return std::unexpected(CipherError::authenticationFailure);
        Bytes plain;
        for (const auto byte : sealed.subspan(4))
            plain.push_back(static_cast<std::uint8_t>(byte ^ 0x5A));
        return plain;
    }
};

inline ClipItem item(std::initializer_list<std::pair<std::string, Bytes>> representations) {
    ClipItem out;
    for (const auto& [type, data] : representations)
        out.representations.push_back({type, data});
    return out;
}

inline Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Files may grow to `bytes` while this lives; a write beyond fails with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// Points TMPDIR at a private folder while it lives, so a test can see every scratch folder.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder() {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~PrivateTemporaryFolder() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    const std::filesystem::path& path() const { return folder_.path(); }
    // Scratch and snapshot folders left in it (test folders made while it lives are not counted).
    std::set<std::string> leftovers() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (const auto name = entry.path().filename().string(); name.starts_with("orvel-"))
                names.insert(name);
        return names;
    }

private:
    TempFolder folder_;
    std::optional<std::string> old_;
};

// Names in a folder, hidden ones included.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace orvel::test
