#pragma once

#include "OrvelAI/Vocabulary/AIProvider.h"

#include <cstdint>
#include <ostream>
#include <string_view>

// Runs one AI action through the on-device model from a terminal and prints the answer as
// it streams, with its timing. Blocks the calling thread; needs no display.
namespace orvel::AIProbe {

inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t failure = 1;
inline constexpr std::int32_t unknownAction = 2;

// With the on-device provider.
std::int32_t run(std::string_view action, std::string_view input, std::ostream& out);
// With any provider (the probe's own steps, for tests).
std::int32_t run(std::string_view action, std::string_view input, AIProvider& provider, std::ostream& out);

} // namespace orvel::AIProbe
