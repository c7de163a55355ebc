/*
 * Shared fixtures for the enrichment tests: a temporary folder, a real store inside it, small PNG
 * images and a log of update callbacks. A test adds clips through the store fixture, hands the
 * store to the code under test, and reads results back from the store or the log. The folder must
 * outlive the store, and the log must outlive anything that still holds its handler. The log takes
 * a mutex because its handler may run on a worker's thread.
 */
#pragma once

#include "OrvelCore/Base/Sha256.h"
#include "OrvelCore/Detection/ClassifiedClip.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelStore/ClipCipher.h"
#include "OrvelStore/ClipStore.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::test {

class EnrichFolder {
public:
    EnrichFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavra-enrich-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so the string must be writable and
        // path_ can be set only after the call.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~EnrichFolder() {
        // With an error code, a failed removal is reported through it instead of thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

// Seals by flipping bits: enough for the store to lock a clip.
class FlipCipher final : public ClipCipher {
public:
    std::expected<Bytes, CipherError> seal(ByteView plain) const override { return flip(plain); }
    std::expected<Bytes, CipherError> open(ByteView sealed) const override { return flip(sealed); }

private:
    static Bytes flip(ByteView bytes) {
        Bytes out(bytes.begin(), bytes.end());
        for (auto& b : out) {
            // XOR with one constant undoes itself, so seal and open can share this: 0x41 becomes
            // 0xE4, and 0xE4 becomes 0x41 again.
            b ^= 0xA5;
        }
        return out;
    }
};

inline Bytes pngBytes(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

inline Bytes pngBytes(int width = 4, int height = 3) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels; filling it gives the encoder defined input.
    image.fill(Qt::red);
    return pngBytes(image);
}

// A real store in a temporary folder and a quick way to put clips of any kind into it.
class StoreFixture {
public:
    StoreFixture() {
        auto opened = ClipStore::open(folder / "data");
        if (!opened) {
            throw std::runtime_error(opened.error().description());
        }
        store = std::shared_ptr<ClipStore>(std::move(*opened));
    }

    ClipHeader add(ClipKind kind, std::string title, ClipMetadata metadata = {}, std::vector<ClipItem> items = {}) {
        ClipDraft draft;
        draft.items = items.empty() ? std::vector<ClipItem>{ClipItem{{{std::string(PasteboardTypes::string),
                                                                       Bytes(title.begin(), title.end())}}}}
                                    : std::move(items);
        // The serial goes up here, before the hash below uses it: the first clip is captured at
        // 1001 and hashed from "clip 1", so two clips with the same title still have different
        // hashes.
        draft.capturedAt = Date{1000.0 + ++serial_};
        ClassifiedClip classified;
        classified.kind = kind;
        classified.title = title;
        classified.searchBody = title;
        classified.metadata = std::move(metadata);
        classified.contentHash = Sha256::digest(asBytes("clip " + std::to_string(serial_)));
        auto inserted = store->insert(draft, classified);
        // ASSERT needs a void method, so a failed insert is only recorded and the caller gets an
        // empty header.
        EXPECT_TRUE(inserted) << inserted.error().description();
        return inserted ? inserted->header : ClipHeader{};
    }

    ClipHeader addImage(const Bytes& png, ClipMetadata metadata = {}, ClipKind kind = ClipKind::image) {
        return add(kind, "Image", std::move(metadata), {ClipItem{{{std::string(PasteboardTypes::png), png}}}});
    }

    ClipHeader header(std::int64_t id) const {
        auto read = store->header(id);
        EXPECT_TRUE(read && *read);
        return read && *read ? **read : ClipHeader{};
    }

    void lock(std::int64_t id) { ASSERT_TRUE(store->lock(id, cipher)); }
    void remove(std::int64_t id) {
        const std::int64_t ids[] = {id};
        ASSERT_TRUE(store->trash(ids, Date{2000}));
        ASSERT_TRUE(store->emptyTrash(Date{1e12}));
    }

    // Declared before the store, so it exists when the store opens and is removed only after the
    // store member is gone.
    EnrichFolder folder;
    std::shared_ptr<ClipStore> store;
    FlipCipher cipher;

private:
    int serial_ = 0;
};

// Headers the worker hands back, collected for assertions.
class UpdateLog {
public:
    std::function<void(const ClipHeader&)> handler() {
        return [this](const ClipHeader& header) {
            const std::lock_guard lock(mutex_);
            headers_.push_back(header);
            changed_.notify_all();
        };
    }
    std::vector<ClipHeader> headers() const {
        const std::lock_guard lock(mutex_);
        return headers_;
    }
    // Waits with a deadline for at least `count` headers.
    bool waitFor(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so headers that came earlier count; false
        // means the deadline passed with too few.
        return changed_.wait_for(lock, deadline, [&] { return headers_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ClipHeader> headers_;
};

} // namespace orvel::test
