#pragma once

#include "Tavra/EntryMode.h"

#include <string>

namespace orvel {

// Exit statuses of the modes.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitRefused = 2; // the scratch folder is not set

inline constexpr std::string_view seedRefusal =
    "refusing to seed real history: set ORVEL_DATA_DIR to a scratch folder";

// The one line a mode prints and the status it exits with.
struct ModeOutcome {
    std::string line;
    int status = exitSuccess;

    friend bool operator==(const ModeOutcome&, const ModeOutcome&) = default;
};

// Runs one of the one-shot modes (not the normal start) on AppPaths::dataDirectory(). The
// seeding modes refuse before reading or writing anything when there is no scratch folder.
// --seed-demo draws its screenshot only when a QGuiApplication exists.
ModeOutcome runOneShotMode(const EntryMode& mode);

} // namespace orvel
