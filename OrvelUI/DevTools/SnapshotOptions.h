#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelPlatform/Appearance/Appearance.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// What `tavra --snapshot <path>` reads from the command line. Flags match whole arguments,
// exactly and wherever they stand; an option takes the argument right after its first
// occurrence, whatever that argument is.
struct SnapshotOptions {
    // The image of the panel as it opens; every other image is named after it.
    std::filesystem::path output;
    std::optional<std::string> query;
    // --light, then --dark on top: dark wins when both are given. None: the desktop's.
    std::optional<ColorScheme> scheme;
    // --scope followed by a kind's raw value; any other value is ignored.
    std::optional<ClipKind> scope;
    std::vector<std::string> arguments;

    // None when there is no `--snapshot` or nothing follows it: the application then simply runs.
    // A relative output path stays relative to the current folder.
    static std::optional<SnapshotOptions> parse(std::span<const std::string> arguments);

    bool has(std::string_view flag) const;
    // The argument after the first occurrence of `flag`.
    std::optional<std::string_view> valueAfter(std::string_view flag) const;

    // `<output without its last extension>.<name>.png`; a name that already ends in ".png"
    // gets no second one.
    std::filesystem::path fileFor(std::string_view name) const;
};

} // namespace orvel
