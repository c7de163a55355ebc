/*
 * Runs the AI and keychain probes to their end for the command line and turns their results into
 * exit statuses.
 */
#include "Tavra/AIProbeModes.h"

#include "OrvelServices/AI/AIProbe.h"
#include "OrvelServices/AI/KeychainProbe.h"

#include <iostream>
#include <thread>

namespace orvel {

int runAITryMode(const ArgumentList& arguments) {
    const std::string action(arguments.valueAfter("--ai-try").value_or(""));
    const std::string input(arguments.valueAfter("--ai-try", 2).value_or(""));
    // Written by the probe's thread; join() guarantees the write is finished before the value is
    // returned.
    int status = exitFailure;
    std::thread probe([&] { status = AIProbe::run(action, input, std::cout); });
    probe.join();
    return status;
}

ModeOutcome keychainSelftestOutcome() {
    std::string report = KeychainProbe::run();
    const int status = report == KeychainProbe::okReport ? exitSuccess : exitFailure;
    return {std::move(report), status};
}

} // namespace orvel
