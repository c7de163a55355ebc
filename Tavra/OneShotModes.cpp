#include "Tavra/OneShotModes.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelUI/DevTools/Seeder.h"
#include "OrvelServices/Access/PasteboardAccessProbe.h"
#include "Tavra/AIProbeModes.h"

#include <fmt/format.h>

namespace orvel {

ModeOutcome runOneShotMode(const EntryMode& mode) {
    using Kind = EntryMode::Kind;
    const bool scratch = AppPaths::scratchDataDirectory().has_value();
    switch (mode.kind) {
    case Kind::seed: {
        if (!scratch) {
            return {std::string(seedRefusal), exitRefused};
        }
        const auto folder = AppPaths::dataDirectory();
        if (auto seeded = Seeder::seed(mode.count, folder); !seeded) {
            return {"seed failed: " + seeded.error().description(), exitFailure};
        }
        return {fmt::format("seeded {} clips into {}", mode.count, folder.string()), exitSuccess};
    }
    case Kind::keychainSelftest: return keychainSelftestOutcome();
    case Kind::pasteboardAccess: return {PasteboardAccessProbe::report(), exitSuccess};
    case Kind::seedDemo: {
        if (!scratch) {
            return {std::string(seedRefusal), exitRefused};
        }
        const auto folder = AppPaths::dataDirectory();
        if (auto seeded = Seeder::seedDemo(folder); !seeded) {
            return {"seed failed: " + seeded.error().description(), exitFailure};
        }
        return {"seeded demo clips into " + folder.string(), exitSuccess};
    }
    case Kind::unseed: {
        // No scratch test: removing the generated clips from the real history is its purpose.
        const auto folder = AppPaths::dataDirectory();
        auto removed = Seeder::unseed(mode.count, folder);
        if (!removed) {
            return {"unseed failed: " + removed.error().description(), exitFailure};
        }
        return {fmt::format("removed {} seeded clips from {}", *removed, folder.string()), exitSuccess};
    }
    case Kind::version: return {"Tavra " + AppPaths::appVersion(), exitSuccess};
    case Kind::aiTry:
    case Kind::stackSelftest:
    case Kind::installBrowserHosts:
    case Kind::normalStart: break;
    }
    return {"", exitFailure};
}

} // namespace orvel
