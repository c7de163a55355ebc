/*
 * Turns the command line into one mode and hands control to that mode's runner, whose return value
 * becomes the exit status of the process. Modes without a case of their own go through
 * runOneShotMode, and finish prints their single line.
 */
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/CrashDumps.h"
#include "OrvelServices/Bridge/NativeHostManifests.h"
#include "Tavra/AIProbeModes.h"
#include "Tavra/ArgumentList.h"
#include "Tavra/EntryMode.h"
#include "Tavra/NormalStart.h"
#include "Tavra/OneShotModes.h"
#include "Tavra/PanelDevModes.h"
#include "Tavra/StackSelftestMode.h"

#include <QGuiApplication>

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <optional>

using namespace orvel;

namespace {

// Runs a one-shot mode, prints its line and gives its exit status.
int finish(const ModeOutcome& outcome) {
    fmt::print("{}\n", outcome.line);
    std::fflush(stdout);
    return outcome.status;
}

} // namespace

int main(int argc, char** argv) {
    CrashDumps::forbid();
    const ArgumentList arguments(argc, argv);
    const EntryMode mode = decideMode(arguments);
    switch (mode.kind) {
    case EntryMode::Kind::seedDemo: {
        // The demo screenshot needs fonts, not a display; a refusal needs neither.
        std::optional<QGuiApplication> fonts;
        // The optional outlives the return expression below, so the application exists while the
        // mode runs. QT_QPA_PLATFORM must be set before emplace, because the constructor reads it.
        if (AppPaths::scratchDataDirectory()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            fonts.emplace(argc, argv);
        }
        return finish(runOneShotMode(mode));
    }
    case EntryMode::Kind::aiTry: return runAITryMode(arguments);
    case EntryMode::Kind::installBrowserHosts: return installBrowserHosts(std::cout, std::cerr);
    case EntryMode::Kind::stackSelftest: return runStackSelftestMode(argc, argv);
    case EntryMode::Kind::normalStart:
        // Panel developer modes also arrive as normalStart, so they have to be picked out before
        // the ordinary start.
        if (isPanelDevMode(arguments)) {
            return runPanelDevMode(argc, argv, arguments);
        }
        return runNormalStart(argc, argv, arguments);
    default: return finish(runOneShotMode(mode));
    }
}
