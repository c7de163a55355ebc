#include "OrvelUI/Settings/ScreenshotFolders.h"

namespace orvel::ScreenshotFolders {
namespace {

bool same(const std::filesystem::path& a, const std::filesystem::path& b) {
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

std::string nameOf(const std::filesystem::path& folder, const std::filesystem::path& desktop,
                   const std::filesystem::path& home) {
    const std::filesystem::path plain = folder.lexically_normal();
    if (same(plain, desktop)) {
        return "your Desktop";
    }
    if (same(plain, home)) {
        return "your home folder";
    }
    std::filesystem::path last = plain.filename();
    if (last.empty()) {
        last = plain.parent_path().filename();
    }
    return last.empty() ? plain.string() : last.string();
}

} // namespace

std::string displayName(const std::vector<std::filesystem::path>& locations, const std::filesystem::path& desktop,
                        const std::filesystem::path& home) {
    if (locations.empty()) {
        return "your screenshot folder";
    }
    std::string out;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (i > 0) {
            out += i + 1 == locations.size() ? " and " : ", ";
        }
        out += nameOf(locations[i], desktop, home);
    }
    return out;
}

std::string abbreviated(std::string_view path, std::string_view home) {
    while (home.size() > 1 && home.back() == '/') {
        home.remove_suffix(1);
    }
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
