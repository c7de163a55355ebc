#include "OrvelUI/Shared/ThumbnailCache.h"

#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelUI/Shared/HeifModuleEntries.h"
#include "OrvelUI/Shared/IconFile.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPalette>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

namespace orvel {
namespace {

// Shown for an installed application whose icon the theme lacks, and for a file whose type
// has no icon in the theme.
constexpr std::string_view applicationSymbol = "square.grid.2x2";
constexpr std::string_view fileSymbol = "doc";

QString qPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The size that fits `size` into `limit` pixels on its longer side, never larger than it is.
QSize fitted(QSize size, int limit) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= limit) {
        return size;
    }
    const double scale = double(limit) / longer;
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

struct HeifEntries {
    TavraHeifCheckEntry* check = nullptr;
    TavraHeifDecodeEntry* decode = nullptr;
};

// The HEIF module's entries, loaded on the first call; null (logged once) without the module.
const HeifEntries* heifEntries() {
    static const std::optional<HeifEntries> entries = []() -> std::optional<HeifEntries> {
        const auto module = LoadableModule::shared(heif_module::fileName);
        if (!module) {
            Logger("thumbnails").error("HEIC and HEIF thumbnails are off: {}", module.error());
            return std::nullopt;
        }
        HeifEntries found{(*module)->function<TavraHeifCheckEntry>(heif_module::checkEntry),
                          (*module)->function<TavraHeifDecodeEntry>(heif_module::decodeEntry)};
        if (found.check == nullptr || found.decode == nullptr) {
            Logger("thumbnails").error("HEIC and HEIF thumbnails are off: {} lacks its entries",
                                       (*module)->path().string());
            return std::nullopt;
        }
        return found;
    }();
    return entries ? &*entries : nullptr;
}

bool isHeif(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint8_t head[12] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        return false;
    }
    // A HEIF file opens with its file-type box; anything else never needs the module.
    if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) != "ftyp") {
        return false;
    }
    const HeifEntries* heif = heifEntries();
    return heif != nullptr && heif->check(head, sizeof head) != 0;
}

// libheif applies the file's rotation and mirroring while decoding; it has no scaled decode,
// so the primary image is decoded and scaled down at once.
std::optional<QImage> decodeHeif(const std::filesystem::path& file, int maxPixelSize) {
    const HeifEntries* heif = heifEntries();
    if (heif == nullptr) {
        return std::nullopt;
    }
    struct Decoded {
        int maxPixelSize;
        std::optional<QImage> image;
    } decoded{maxPixelSize, std::nullopt};
    const auto take = [](void* context, const std::uint8_t* pixels, int width, int height, int stride) {
        auto& into = *static_cast<Decoded*>(context);
        const QImage view(pixels, width, height, stride, QImage::Format_RGBA8888);
        const QSize size = fitted(view.size(), into.maxPixelSize);
        // scaled() and copy() both detach from libheif's buffer before it is released.
        into.image = size == view.size() ? view.copy() : view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    if (heif->decode(file.c_str(), take, &decoded) == 0) {
        return std::nullopt;
    }
    return decoded.image;
}

QPixmap iconPixmap(const QIcon& icon, int side) {
    return icon.pixmap(QSize(side, side));
}

// The theme's text colour of the appearance now: at a change of appearance the application
// palette may not have been replaced yet when a picture is drawn again.
QColor symbolInk() {
    return Theme::textPrimary.current();
}

} // namespace

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache* const instance = [] {
        auto* made = new ThumbnailCache(DesktopEntryIndex::standardDirectories());
        // The shared cache lives to the end of the process: its decodes must be over before the
        // application and the statics they use are torn down.
        qAddPostRoutine([] { shared().workers_->waitForDone(); });
        return made;
    }();
    return *instance;
}

ThumbnailCache::ThumbnailCache(std::vector<std::filesystem::path> applications, QObject* parent)
    : QObject(parent),
      applications_(std::make_unique<DesktopEntryIndex>(std::move(applications))),
      workers_(std::make_unique<QThreadPool>()) {
    connect(&Appearance::current(), &Appearance::changed, this, &ThumbnailCache::dropTinted);
    // Decoding is background work: it must not compete with the interface for the processor.
    workers_->setThreadPriority(QThread::LowPriority);
    workers_->setMaxThreadCount(std::max(1, std::min(4, QThread::idealThreadCount() - 1)));
}

ThumbnailCache::~ThumbnailCache() {
    workers_->waitForDone();
}

QString ThumbnailCache::thumbnailKey(const std::filesystem::path& file, int pixelSize) {
    return qPath(file) + QLatin1Char('#') + QString::number(pixelSize);
}

QString ThumbnailCache::fileIconKey(const std::filesystem::path& path) {
    return QStringLiteral("icon:") + qPath(path);
}

QString ThumbnailCache::appIconKey(std::string_view bundleID) {
    return QStringLiteral("app:") + QString::fromUtf8(bundleID.data(), qsizetype(bundleID.size()));
}

std::optional<QPixmap> ThumbnailCache::cached(const QString& key) {
    const auto found = index_.constFind(key);
    if (found == index_.constEnd()) {
        return std::nullopt;
    }
    entries_.splice(entries_.begin(), entries_, *found);
    return entries_.front().image;
}

std::int64_t ThumbnailCache::cost(const QString& key) const {
    const auto found = index_.constFind(key);
    return found == index_.constEnd() ? 0 : (*found)->cost;
}

void ThumbnailCache::remove(const QString& key) {
    if (const auto found = index_.constFind(key); found != index_.constEnd()) {
        totalCost_ -= (*found)->cost;
        entries_.erase(*found);
        index_.remove(key);
    }
}

void ThumbnailCache::dropTinted() {
    QStringList tinted;
    for (const Entry& entry : entries_) {
        if (entry.tinted) {
            tinted << entry.key;
        }
    }
    for (const QString& key : tinted) {
        remove(key);
    }
    if (!tinted.isEmpty()) {
        emit tintedDropped();
    }
}

void ThumbnailCache::store(const QString& key, QPixmap image, std::int64_t cost, bool tinted) {
    remove(key);
    entries_.push_front(Entry{key, std::move(image), cost, tinted});
    index_.insert(key, entries_.begin());
    totalCost_ += cost;
    while (!entries_.empty() && (entries_.size() > countLimit || totalCost_ > totalCostLimit)) {
        totalCost_ -= entries_.back().cost;
        index_.remove(entries_.back().key);
        entries_.pop_back();
    }
}

QPixmap ThumbnailCache::applicationPlaceholder() const {
    return Symbols::pixmap(applicationSymbol, QSize(appIconPixels, appIconPixels), symbolInk());
}

std::optional<QPixmap> ThumbnailCache::appIcon(std::string_view bundleID, std::function<void()> arrived) {
    const QString key = appIconKey(bundleID);
    if (auto hit = cached(key)) {
        return hit;
    }
    if (auto waiting = appIconsInFlight_.find(key); waiting != appIconsInFlight_.end()) {
        if (arrived) {
            waiting->push_back(std::move(arrived));
        }
        return applicationPlaceholder();
    }
    const std::optional<DesktopEntry> entry = applications_->match(bundleID, bundleID);
    if (!entry) {
        return std::nullopt;
    }
    if (!entry->icon || entry->icon->empty()) {
        QPixmap picture = applicationPlaceholder();
        store(key, picture, appIconCost, true);
        return picture;
    }
    // An icon file can be anything the entry names, a FIFO included: it is never opened here.
    auto& waiting = appIconsInFlight_[key];
    if (arrived) {
        waiting.push_back(std::move(arrived));
    }
    workers_->start([reply = MainThreadReply(this), key, name = *entry->icon, places = IconFile::Places::current()] {
        const auto file = IconFile::find(name, places, appIconPixels);
        reply.post([key, image = file ? IconFile::load(*file, appIconPixels) : std::nullopt](ThumbnailCache& cache) mutable {
            cache.deliverAppIcon(key, std::move(image));
        });
    });
    return applicationPlaceholder();
}

void ThumbnailCache::deliverAppIcon(const QString& key, std::optional<QImage> image) {
    const bool tinted = !image || image->isNull();
    store(key, tinted ? applicationPlaceholder() : QPixmap::fromImage(*image), appIconCost, tinted);
    const std::vector<std::function<void()>> waiting = appIconsInFlight_.take(key);
    for (const auto& arrived : waiting) {
        arrived();
    }
}

void ThumbnailCache::thumbnail(const std::filesystem::path& file, int pixelSize, ThumbnailDone done) {
    const QString key = thumbnailKey(file, pixelSize);
    if (auto hit = cached(key)) {
        done(std::move(hit));
        return;
    }
    if (auto waiting = inFlight_.find(key); waiting != inFlight_.end()) {
        waiting->push_back(std::move(done));
        return;
    }
    inFlight_[key].push_back(std::move(done));
    ++decodesStarted_;
    workers_->start([reply = MainThreadReply(this), key, file, pixelSize] {
        reply.post([key, image = downsample(file, pixelSize)](ThumbnailCache& cache) mutable {
            cache.deliver(key, std::move(image));
        });
    });
}

void ThumbnailCache::deliver(const QString& key, std::optional<QImage> image) {
    std::optional<QPixmap> picture;
    if (image && !image->isNull()) {
        picture = QPixmap::fromImage(*image);
        store(key, *picture, std::int64_t(image->width()) * image->height() * 4);
    }
    // Taken out first: a callback may ask for the same picture again.
    const std::vector<ThumbnailDone> waiting = inFlight_.take(key);
    for (const ThumbnailDone& done : waiting) {
        done(picture);
    }
}

void ThumbnailCache::fileIcon(const std::filesystem::path& path, IconDone done) {
    const QString key = fileIconKey(path);
    if (auto hit = cached(key)) {
        done(std::move(*hit));
        return;
    }
    if (auto waiting = iconsInFlight_.find(key); waiting != iconsInFlight_.end()) {
        waiting->push_back(std::move(done));
        return;
    }
    iconsInFlight_[key].push_back(std::move(done));
    // The MIME database may read the file's first bytes; the icon theme is asked on the main thread.
    workers_->start([reply = MainThreadReply(this), key, path] {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(qPath(path));
        reply.post([key, name = type.iconName(), generic = type.genericIconName()](ThumbnailCache& cache) {
            cache.deliverIcon(key, name, generic);
        });
    });
}

void ThumbnailCache::deliverIcon(const QString& key, const QString& iconName, const QString& genericName) {
    QIcon icon = QIcon::fromTheme(iconName);
    if (icon.isNull()) {
        icon = QIcon::fromTheme(genericName);
    }
    QPixmap picture = icon.isNull() ? QPixmap() : iconPixmap(icon, fileIconPixels);
    const bool tinted = picture.isNull();
    if (tinted) {
        picture = Symbols::pixmap(fileSymbol, QSize(fileIconPixels, fileIconPixels), symbolInk());
    }
    store(key, picture, fileIconCost, tinted);
    const std::vector<IconDone> waiting = iconsInFlight_.take(key);
    for (const IconDone& done : waiting) {
        done(picture);
    }
}

std::optional<QImage> ThumbnailCache::downsample(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) {
        return std::nullopt;
    }
    // A FIFO or a device under a picture's name would hold the worker, and the quit that waits
    // for it, in open().
    if (!OutsideFile::open(file, std::numeric_limits<std::uint64_t>::max())) {
        return std::nullopt;
    }
    if (isHeif(file)) {
        return decodeHeif(file, maxPixelSize);
    }
    QImageReader reader(qPath(file));
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        // The scaled size is of the stored image, before the orientation turns it; the longer side
        // is the same either way.
        const QSize size = fitted(stored, maxPixelSize);
        if (size != stored) {
            reader.setScaledSize(size);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // A format that does not tell its size before decoding is scaled afterwards.
    const QSize size = fitted(image.size(), maxPixelSize);
    if (size != image.size()) {
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace orvel
