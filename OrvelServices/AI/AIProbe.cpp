/*
 * Turns an action name into a request, pulls the provider's events until the stream ends, and
 * writes text, errors and a closing timing line to the given output. The name is checked first,
 * then availability, then the stream runs; each early exit writes its own message and returns a
 * nonzero code.
 */
#include "OrvelServices/AI/AIProbe.h"

#include "OrvelAI/Providers/OnDeviceProvider.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

namespace orvel::AIProbe {

std::int32_t run(std::string_view action, std::string_view input, std::ostream& out) {
    OnDeviceProvider provider;
    return run(action, input, provider, out);
}

std::int32_t run(std::string_view actionName, std::string_view input, AIProvider& provider, std::ostream& out) {
    const auto action = aiActionFromRaw(actionName);
    if (!action) {
        std::string names;
        // The separator goes in front of each name but the first, so no comma trails the list.
        for (const AIAction known : allAIActions) {
            names += (names.empty() ? "" : ", ") + std::string(rawValue(known));
        }
        out << "unknown action " << actionName << "; try: " << names << '\n' << std::flush;
        return unknownAction;
    }
    const AIAvailability availability = provider.availability();
    if (!availability.isAvailable) {
        out << "on-device AI unavailable: " << availability.reason << '\n' << std::flush;
        return failure;
    }
    const auto start = std::chrono::steady_clock::now();
    AIEventStream stream =
        provider.stream(AIRequest{*action, std::string(input), std::nullopt, std::nullopt, AIModelTier::fast});
    // An error ends the run as a failure, though text already printed stays; an empty optional is
    // the normal end.
    for (;;) {
        auto next = stream.next();
        if (!next) {
            out << "failed: " << next.error().errorDescription() << '\n' << std::flush;
            return failure;
        }
        if (!*next) {
            break;
        }
        // The raw answer, piece by piece as it arrives.
        if ((*next)->kind == AIStreamEvent::Kind::delta) {
            out << (*next)->text << std::flush;
        }
    }
    // The time includes the wait for the first piece.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    out << fmt::format("\n[{} \u00B7 on-device \u00B7 {:.1f} s]", title(*action), elapsed.count()) << '\n'
        << std::flush;
    return success;
}

} // namespace orvel::AIProbe
