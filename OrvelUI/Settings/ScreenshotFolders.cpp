/*
 * Turns folder paths into the words and short forms that the settings window shows. Each watched
 * folder is compared with the Desktop and the home folder after its path is normalised, and the
 * resulting names are joined into one phrase. Shortening a path is separate and works on the text
 * alone. Nothing here reads the disk, so symbolic links are not resolved.
 */
#include "OrvelUI/Settings/ScreenshotFolders.h"

#include "OrvelUI/Shared/Tr.h"

namespace orvel::ScreenshotFolders {
namespace {

bool same(const std::filesystem::path& a, const std::filesystem::path& b) {
    // An unknown Desktop or home folder arrives as an empty path and must match nothing, not even
    // an empty folder.
    if (b.empty()) {
        return false;
    }
    // "/home/ann/" and "/home/ann" are one folder.
    const auto plain = [](const std::filesystem::path& path) {
        std::string text = path.lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        return text;
    };
    return plain(a) == plain(b);
}

QString nameOf(const std::filesystem::path& folder, const std::filesystem::path& desktop,
               const std::filesystem::path& home) {
    const std::filesystem::path plain = folder.lexically_normal();
    if (same(plain, desktop)) {
        return ui::Tr::tr("your Desktop");
    }
    if (same(plain, home)) {
        return ui::Tr::tr("your home folder");
    }
    // A path ending in a slash has an empty filename, so "/data/Shots/" takes "Shots" from its
    // parent path. For "/" both are empty and the whole path is shown.
    std::filesystem::path last = plain.filename();
    if (last.empty()) {
        last = plain.parent_path().filename();
    }
    return QString::fromStdString(last.empty() ? plain.string() : last.string());
}

QString names(const std::vector<std::filesystem::path>& locations, const std::filesystem::path& desktop,
              const std::filesystem::path& home) {
    if (locations.empty()) {
        return ui::Tr::tr("your screenshot folder");
    }
    QString out = nameOf(locations.front(), desktop, home);
    // Three names A, B and C grow from "A" to "A, B" and then "A, B and C".
    for (std::size_t i = 1; i < locations.size(); ++i) {
        const QString name = nameOf(locations[i], desktop, home);
        out = i + 1 == locations.size() ? ui::Tr::tr("%1 and %2").arg(out, name)
                                        : ui::Tr::tr("%1, %2").arg(out, name);
    }
    return out;
}

} // namespace

std::string displayName(const std::vector<std::filesystem::path>& locations,
                        const std::filesystem::path& desktop, const std::filesystem::path& home) {
    return names(locations, desktop, home).toStdString();
}

std::string abbreviated(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
    // A home of "/" would match every absolute path, so it is never shortened.
    if (home.empty() || home == "/" || !path.starts_with(home)) {
        return std::string(path);
    }
    const std::string_view rest = path.substr(home.size());
    if (rest.empty() || rest.front() == '/') {
        return "~" + std::string(rest);
    }
    return std::string(path); // /home/ann2 is not inside /home/ann
}

} // namespace orvel::ScreenshotFolders
