/*
 * Picks the access state to report: an override parsed from the environment at construction wins,
 * otherwise the system function is called.
 */
#include "OrvelCapture/PasteboardAccessProvider.h"

#include <cstdlib>

namespace orvel {

PasteboardAccessProvider::PasteboardAccessProvider(std::function<PasteboardAccess()> system)
    : system_(std::move(system)) {
    if (const char* value = std::getenv(overrideVariable)) {
        override_ = pasteboardAccessFromRaw(value);
    }
}

PasteboardAccess PasteboardAccessProvider::operator()() const {
    return override_ ? *override_ : system_();
}

} // namespace orvel
