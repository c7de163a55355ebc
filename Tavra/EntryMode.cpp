/*
 * Picks the run mode by testing flags one after another, and separately gathers the options of a
 * normal start; both only read the argument list.
 */
#include "Tavra/EntryMode.h"

#include <algorithm>

namespace orvel {

EntryMode decideMode(const ArgumentList& arguments) {
    using Kind = EntryMode::Kind;
    // A missing or malformed number gives nothing and the search goes on: "--seed x --version"
    // ends at version. A negative count such as -5 is accepted and passed on.
    if (const auto count = arguments.countAfter("--seed")) {
        return {Kind::seed, *count};
    }
    // A second value can only exist if the first does, so one test covers both.
    if (arguments.valueAfter("--ai-try", 2)) {
        return {Kind::aiTry, 0};
    }
    if (arguments.contains("--keychain-selftest")) {
        return {Kind::keychainSelftest, 0};
    }
    if (arguments.contains("--pasteboard-access")) {
        return {Kind::pasteboardAccess, 0};
    }
    if (arguments.contains("--seed-demo")) {
        return {Kind::seedDemo, 0};
    }
    if (const auto count = arguments.countAfter("--unseed")) {
        return {Kind::unseed, *count};
    }
    if (arguments.contains("--stack-selftest")) {
        return {Kind::stackSelftest, 0};
    }
    // Further one-shot modes go here, in their place in the order above.
    if (arguments.contains("--install-browser-hosts")) {
        return {Kind::installBrowserHosts, 0};
    }
    if (arguments.contains("--version")) {
        return {Kind::version, 0};
    }
    return {Kind::normalStart, 0};
}

StartOptions startOptions(const ArgumentList& arguments) {
    StartOptions options;
    options.benchScroll = arguments.contains("--bench-scroll");
    options.benchOpen = arguments.countAfter("--bench-open");
    // Only the presence of a flag counts here, not its value.
    options.developerLaunch =
        std::ranges::any_of(developerFlags, [&](std::string_view flag) { return arguments.contains(flag); });
    return options;
}

} // namespace orvel
