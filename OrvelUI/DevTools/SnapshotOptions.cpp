/*
 * Turns the command line of a snapshot run into options and derives the names of the further
 * images from the output path.
 */
#include "OrvelUI/DevTools/SnapshotOptions.h"

#include <algorithm>
#include <iterator>

namespace orvel {

std::optional<SnapshotOptions> SnapshotOptions::parse(std::span<const std::string> arguments) {
    SnapshotOptions options;
    // Copied first, because has and valueAfter search this list. The views valueAfter returns
    // point into it, so kept values are copied into objects of their own.
    options.arguments.assign(arguments.begin(), arguments.end());
    const auto output = options.valueAfter("--snapshot");
    if (!output) {
        return std::nullopt;
    }
    options.output = std::filesystem::path(std::string(*output));
    if (const auto query = options.valueAfter("--query")) {
        options.query = std::string(*query);
    }
    if (options.has("--light")) {
        options.scheme = ColorScheme::light;
    }
    if (options.has("--dark")) {
        options.scheme = ColorScheme::dark;
    }
    if (const auto scope = options.valueAfter("--scope")) {
        options.scope = clipKindFromRaw(*scope);
    }
    return options;
}

bool SnapshotOptions::has(std::string_view flag) const {
    return std::ranges::find(arguments, flag) != arguments.end();
}

std::optional<std::string_view> SnapshotOptions::valueAfter(std::string_view flag) const {
    const auto found = std::ranges::find(arguments, flag);
    // A flag in last place has no value and counts as missing.
    if (found == arguments.end() || std::next(found) == arguments.end()) {
        return std::nullopt;
    }
    return *std::next(found);
}

std::filesystem::path SnapshotOptions::fileFor(std::string_view name) const {
    // Works on a copy; shots/panel.png with the name search gives shots/panel.search.png in the
    // same folder.
    std::filesystem::path file = output;
    // The base loses only its last extension: a.b.png gives a.b.
    file.replace_extension();
    std::string leaf = file.filename().string() + "." + std::string(name);
    if (!name.ends_with(".png")) {
        leaf += ".png";
    }
    return file.replace_filename(leaf);
}

} // namespace orvel
