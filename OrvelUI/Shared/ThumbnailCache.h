#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QThreadPool;

namespace orvel {

class DesktopEntryIndex;

// The small pictures of every list: application icons, image thumbnails and file icons, made
// once and kept in one memory cache for the whole process. Thumbnails are decoded off the main
// thread straight at the size asked for; requests for a picture that is being decoded wait for
// that one decode. Main thread only, except downsample().
class ThumbnailCache final : public QObject {
    Q_OBJECT
public:
    // Least recently used entries go first once either limit is passed.
    static constexpr std::size_t countLimit = 400;
    static constexpr std::int64_t totalCostLimit = 24 * 1024 * 1024;
    // Costs estimate the decoded bytes: icons are kept at these sides, four bytes a pixel.
    static constexpr int appIconPixels = 32;
    static constexpr int fileIconPixels = 64;
    static constexpr std::int64_t appIconCost = 4096;
    static constexpr std::int64_t fileIconCost = 16384;

    using ThumbnailDone = std::function<void(std::optional<QPixmap>)>;
    using IconDone = std::function<void(QPixmap)>;

    // The process's cache, made on first use.
    static ThumbnailCache& shared();

    // A cache of its own (tests); `applications` are the desktop-entry folders for app icons.
    explicit ThumbnailCache(std::vector<std::filesystem::path> applications = {}, QObject* parent = nullptr);
    ~ThumbnailCache() override;

    // The icon of the application with that desktop-file id (the clip source's identifier):
    // from its desktop entry through the icon theme, or the bundled application symbol when the
    // theme has none. None for an application that is not installed; that is not remembered.
    // The icon file is read off the main thread: until it is, the answer is the bundled symbol
    // and `arrived` runs on the main thread once the icon is in the cache.
    std::optional<QPixmap> appIcon(std::string_view bundleID, std::function<void()> arrived = {});
    bool isLoadingAppIcon(std::string_view bundleID) const { return appIconsInFlight_.contains(appIconKey(bundleID)); }

    // A hit runs `done` before returning; otherwise the file is decoded off the main thread and
    // `done` runs later on the main thread, after every earlier request for the same picture.
    // None when the file is missing or not an image; a failure is not cached.
    void thumbnail(const std::filesystem::path& file, int pixelSize, ThumbnailDone done);
    // The file's icon from the MIME database and the icon theme (a generic one for a missing
    // file), `fileIconPixels` square. A hit runs `done` before returning.
    void fileIcon(const std::filesystem::path& path, IconDone done);

    // What the cache holds under a key, counting as a use; none on a miss.
    std::optional<QPixmap> cached(const QString& key);
    static QString thumbnailKey(const std::filesystem::path& file, int pixelSize);
    static QString fileIconKey(const std::filesystem::path& path);
    static QString appIconKey(std::string_view bundleID);

    // Forgets the pictures drawn from a bundled symbol in the text colour (an application or a
    // file the icon theme has no icon for), so they are drawn again in the new colour. Runs at
    // every change of appearance; `tintedDropped` tells the views holding such a picture.
    void dropTinted();

    // The image decoded at most `maxPixelSize` on its longer side, upright by its EXIF
    // orientation, never the full image scaled afterwards (JPEG decodes at a reduced scale).
    // HEIC and HEIF through libheif. Never enlarges. Any thread; touches no shared state.
    static std::optional<QImage> downsample(const std::filesystem::path& file, int maxPixelSize);

    // For tests and measurements.
    std::size_t count() const { return entries_.size(); }
    std::int64_t totalCost() const { return totalCost_; }
    std::int64_t cost(const QString& key) const;
    int decodesStarted() const { return decodesStarted_; }
    bool isDecoding(const QString& key) const { return inFlight_.contains(key); }

signals:
    void tintedDropped();

private:
    struct Entry {
        QString key;
        QPixmap image;
        std::int64_t cost = 0;
        bool tinted = false; // drawn in the appearance's text colour
    };
    void store(const QString& key, QPixmap image, std::int64_t cost, bool tinted = false);
    void remove(const QString& key);
    void deliver(const QString& key, std::optional<QImage> image);
    void deliverIcon(const QString& key, const QString& iconName, const QString& genericName);
    void deliverAppIcon(const QString& key, std::optional<QImage> image);
    QPixmap applicationPlaceholder() const;

    std::list<Entry> entries_; // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
    std::int64_t totalCost_ = 0;
    QHash<QString, std::vector<ThumbnailDone>> inFlight_;
    QHash<QString, std::vector<IconDone>> iconsInFlight_;
    QHash<QString, std::vector<std::function<void()>>> appIconsInFlight_;
    int decodesStarted_ = 0;
    std::unique_ptr<DesktopEntryIndex> applications_;
    std::unique_ptr<QThreadPool> workers_; // last member: its destructor waits for running decodes
};

} // namespace orvel
