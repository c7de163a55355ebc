/*
 * Asks whichever error the variant holds for its sentence, picking the call at compile time
 * because ExportError's method has another name.
 */
#include "OrvelTransfer/ExportFailure.h"

namespace orvel {

std::string description(const ExportFailure& failure) {
    return std::visit(
        [](const auto& cause) -> std::string {
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, ExportError>)
                return cause.errorDescription();
            else
                return cause.description();
        },
        failure);
}

} // namespace orvel
