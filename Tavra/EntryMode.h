#pragma once

#include "Tavra/ArgumentList.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvel {

// What this run of `tavra` does, decided from the arguments alone before any application
// object exists: the one-shot modes run without a display.
struct EntryMode {
    enum class Kind {
        seed,             // --seed N
        aiTry,            // --ai-try ACTION INPUT
        keychainSelftest, // --keychain-selftest
        pasteboardAccess, // --pasteboard-access
        seedDemo,         // --seed-demo
        unseed,           // --unseed N
        stackSelftest,    // --stack-selftest
        installBrowserHosts, // --install-browser-hosts
        version,          // --version
        normalStart,
    };
    Kind kind = Kind::normalStart;
    std::int64_t count = 0; // for seed and unseed

    friend bool operator==(const EntryMode&, const EntryMode&) = default;
};

// The modes in their fixed order; the first whose flag (with valid values) is present wins.
// A flag with missing or invalid values is ignored and the search goes on (--ai-try needs
// two values after it).
EntryMode decideMode(const ArgumentList& arguments);

// What the normal start reads from the arguments.
struct StartOptions {
    bool benchScroll = false;
    std::optional<std::int64_t> benchOpen;
    // Any developer flag: the tools they start must not meet a first-run window.
    bool developerLaunch = false;
};
StartOptions startOptions(const ArgumentList& arguments);

// The developer flags of the normal start.
inline constexpr std::string_view developerFlags[] = {
    "--bench-open", "--bench-scroll", "--snapshot",        "--query",     "--light",
    "--dark",       "--pulse-frames", "--pulse-demo",      "--notch-calibrate", "--show-panel",
};

} // namespace orvel
