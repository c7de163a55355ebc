/*
 * Finds an icon's file from its name and reads it as an image no larger than a wanted side.
 * Places::current() collects Qt's theme names and search folders; find() expands the themes with
 * their parents, searches each theme, then turns to the plain pixmap folders. Within a theme,
 * folder names stand for sizes and rank() chooses among them. load() is separate and takes the
 * path find() gave, which for an absolute name has not been checked to exist.
 */
#include "OrvelUI/Shared/IconFile.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"

#include <QBuffer>
#include <QIcon>
#include <QImageReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

namespace orvel::IconFile {
namespace {

namespace fs = std::filesystem;

// Tried in this order within one folder, so a PNG wins over an SVG of the same name there.
constexpr std::string_view extensions[] = {".png", ".svg", ".xpm"};
// A theme that inherits in a circle, or very deep, ends the chain here.
constexpr std::size_t themeLimit = 16;
constexpr std::uint64_t indexByteLimit = 1 << 20;
// A marker rather than a size; rank() must test for it before comparing sizes, or it would count
// as a huge bitmap.
constexpr int scalable = std::numeric_limits<int>::max();

// The error-code overload does not throw: a file that cannot be examined counts as absent.
bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The themes a theme inherits, from its index.theme in any of the folders.
std::vector<std::string> inherited(const std::string& theme, const std::vector<fs::path>& folders) {
    // The first folder with a readable index decides, even when that index names no parents; later
    // folders are not merged in.
    for (const fs::path& folder : folders) {
        const auto index = OutsideFile::read(folder / theme / "index.theme", indexByteLimit);
        if (!index) {
            continue;
        }
        std::vector<std::string> parents;
        // The views point into `index`, which ends with this pass of the loop, so the names are
        // copied into strings.
        std::string_view rest = *index;
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            if (!line.starts_with("Inherits=")) {
                continue;
            }
            line.remove_prefix(std::string_view("Inherits=").size());
            // Splits at commas and trims spaces and a trailing carriage return: "Adwaita ,
            // hicolor\r" gives "Adwaita" and "hicolor".
            while (!line.empty()) {
                const auto comma = line.find(',');
                std::string_view name = line.substr(0, comma);
                while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
                    name.remove_suffix(1);
                while (!name.empty() && name.front() == ' ')
                    name.remove_prefix(1);
                // The name is later joined to a folder path, so one with a slash, "." or ".."
                // could lead outside the theme folders.
                if (!name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..")
                    parents.emplace_back(name);
                line = comma == std::string_view::npos ? std::string_view{} : line.substr(comma + 1);
            }
            return parents;
        }
        return parents;
    }
    return {};
}

// The size a theme folder's path names: "48x48/apps" and "apps/48" give 48, "scalable" any size;
// none for a folder that names no size.
std::optional<int> folderSize(const fs::path& relative) {
    for (const auto& part : relative) {
        const std::string text = part.string();
        if (text == "scalable") {
            return scalable;
        }
        int size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        // Digits must fill the part or be followed by "x": "48x48" stops at the "x" and gives 48,
        // "apps" has no number, and "16@2x" stops at "@" and is passed over. The end test comes
        // first, so `end` is read only inside the text.
        if (error == std::errc() && size > 0 && (end == text.data() + text.size() || *end == 'x')) {
            return size;
        }
    }
    return std::nullopt;
}

// Smaller is better: the exact size, then a drawing, then the nearest larger, then smaller ones.
long long rank(int size, int side) {
    if (size == side)
        return 0;
    if (size == scalable)
        return 1;
    if (size > side)
        return 2 + (size - side);
    // The large offset puts smaller icons behind larger ones of ordinary size. For a side of 48:
    // 48 ranks 0, scalable 1, 64 ranks 18, 256 ranks 210 and 32 ranks 1000016.
    return 1'000'000LL + (side - size);
}

std::optional<fs::path> inTheme(const std::string& name, const fs::path& themeFolder, int side) {
    std::optional<fs::path> best;
    long long bestRank = std::numeric_limits<long long>::max();
    // The error codes keep the directory walk from throwing; a theme folder that is missing or
    // unreadable gives no icon.
    std::error_code error;
    // Icons sit two folders down: "48x48/apps/name.png" or "apps/48/name.svg".
    for (fs::directory_iterator outer(themeFolder, error), end; !error && outer != end; outer.increment(error)) {
        std::error_code inner;
        if (!outer->is_directory(inner)) {
            continue;
        }
        for (fs::directory_iterator it(outer->path(), inner); !inner && it != end; it.increment(inner)) {
            std::error_code ignored;
            if (!it->is_directory(ignored)) {
                continue;
            }
            const fs::path relative = it->path().lexically_relative(themeFolder);
            const auto size = folderSize(relative);
            // Folders with "symbolic" anywhere in their path below the theme are left out,
            // whatever their size.
            if (!size || relative.string().find("symbolic") != std::string::npos) {
                continue;
            }
            const long long r = rank(*size, side);
            // Tested before any file is looked up, which saves disk checks for folders that cannot
            // win. On a tie the folder met first stays.
            if (r >= bestRank) {
                continue;
            }
            for (const std::string_view extension : extensions) {
                const fs::path candidate = it->path() / (name + std::string(extension));
                if (isFile(candidate)) {
                    best = candidate;
                    // The rank is lowered only once a file is found, so a well-fitting folder
                    // without this icon does not shut out others.
                    bestRank = r;
                    break;
                }
            }
        }
    }
    return best;
}

} // namespace

Places Places::current() {
    Places places;
    for (const QString& theme : {QIcon::themeName(), QIcon::fallbackThemeName()}) {
        if (!theme.isEmpty()) {
            places.themes.push_back(theme.toStdString());
        }
    }
    for (const QString& folder : QIcon::themeSearchPaths()) {
        if (folder.startsWith(QLatin1Char('/'))) { // not Qt's resources
            places.themeFolders.emplace_back(folder.toStdString());
        }
    }
    for (const QString& folder : QIcon::fallbackSearchPaths()) {
        if (folder.startsWith(QLatin1Char('/'))) {
            places.pixmapFolders.emplace_back(folder.toStdString());
        }
    }
    // Added last, so the folders Qt was given are searched before it.
    places.pixmapFolders.emplace_back("/usr/share/pixmaps");
    return places;
}

std::optional<fs::path> find(const std::string& name, const Places& places, int side) {
    if (name.empty()) {
        return std::nullopt;
    }
    const fs::path named(name);
    if (named.is_absolute()) {
        return named;
    }
    // Only a bare name may be joined to the search folders; a relative path could climb out of
    // them.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        return std::nullopt;
    }
    std::vector<std::string> themes;
    std::set<std::string> seen;
    std::vector<std::string> pending = places.themes;
    pending.emplace_back("hicolor");
    // Walks by index because the list grows during the loop, and an insertion would invalidate
    // iterators. A theme already seen is skipped, so a circle ends, and "hicolor" keeps an earlier
    // place if some theme inherits it.
    for (std::size_t i = 0; i < pending.size() && themes.size() < themeLimit; ++i) {
        if (!seen.insert(pending[i]).second) {
            continue;
        }
        themes.push_back(pending[i]);
        for (std::string& parent : inherited(pending[i], places.themeFolders)) {
            // Parents come before the fallbacks still waiting.
            pending.insert(pending.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(parent));
        }
    }
    // Theme order outweighs size: a 16 px icon in the first theme is taken over an exact match in
    // a later one. The same holds for the order of folders within a theme.
    for (const std::string& theme : themes) {
        for (const fs::path& folder : places.themeFolders) {
            if (auto found = inTheme(name, folder / theme, side)) {
                return found;
            }
        }
    }
    for (const fs::path& folder : places.pixmapFolders) {
        for (const std::string_view extension : extensions) {
            if (const fs::path candidate = folder / (name + std::string(extension)); isFile(candidate)) {
                return candidate;
            }
        }
        // For a name that already has its extension, such as "app.png", which the loop above would
        // have tried as "app.png.png".
        if (const fs::path candidate = folder / name; named.has_extension() && isFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<QImage> load(const fs::path& file, int side) {
    auto bytes = OutsideFile::read(file, byteLimit);
    if (!bytes) {
        // A missing file is an ordinary outcome and stays silent; other refusals are logged.
        if (bytes.error().reason != OutsideFile::Refusal::Reason::missing) {
            Logger("thumbnails").error("icon {} not read: {}", file.string(), bytes.error().describe());
        }
        return std::nullopt;
    }
    // The reader uses the buffer and the buffer uses these bytes, so both must outlive the read.
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const std::string extension = file.extension().string();
    QImageReader reader(&buffer, extension.size() > 1 ? QByteArray(extension.c_str() + 1) : QByteArray());
    // The contents choose the decoder, so a PNG named ".xpm" still loads.
    reader.setDecideFormatFromContent(true);
    const QSize stored = reader.size();
    // Only shrinks: 1024x512 with a side of 256 is read at 256x128, while a smaller picture keeps
    // its size. The lower bound of 1 keeps a very thin picture from rounding to nothing: 1000x1 at
    // a side of 100 becomes 100x1.
    if (stored.isValid() && !stored.isEmpty() && std::max(stored.width(), stored.height()) > side) {
        const double scale = double(side) / std::max(stored.width(), stored.height());
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                   std::max(1, int(std::lround(stored.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // Catches a picture whose size the reader could not tell beforehand, and which was therefore
    // decoded whole.
    if (std::max(image.width(), image.height()) > side) {
        image = image.scaled(QSize(side, side), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace orvel::IconFile
