/*
 * Turns whichever error a TransferError holds into its text by visiting the variant.
 */
#include "OrvelTransfer/TransferError.h"

namespace orvel {

std::string description(const TransferError& error) {
    return std::visit(
        [](const auto& cause) -> std::string {
            // Chosen at compile time: FileError names its text differently. A new alternative
            // needs errorDescription() or a branch here.
            if constexpr (std::is_same_v<std::decay_t<decltype(cause)>, FileError>)
                return cause.description();
            else
                return cause.errorDescription();
        },
        error);
}

} // namespace orvel
