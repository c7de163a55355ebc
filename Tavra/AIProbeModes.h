#pragma once

#include "Tavra/ArgumentList.h"
#include "Tavra/OneShotModes.h"

#include <string>

namespace orvel {

// --ai-try <action> <input>: the two arguments after the flag's first occurrence. The probe
// runs on a thread of its own while the main thread waits for it, so it never needs the main
// thread or a display. Gives the probe's status.
int runAITryMode(const ArgumentList& arguments);

// --keychain-selftest: the probe's report line; the status is a success only when the round
// trip succeeded, so scripts can rely on it.
ModeOutcome keychainSelftestOutcome();

} // namespace orvel
