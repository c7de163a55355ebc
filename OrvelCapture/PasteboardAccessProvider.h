#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <functional>
#include <optional>

namespace orvel {

// The access state the pasteboard monitor works with. ORVEL_PASTEBOARD_ACCESS is read once,
// when the provider is made at launch: when it holds one of the five raw values exactly,
// that state stands in for the system's; any other value is no override. Without an
// override each call asks the system afresh.
class PasteboardAccessProvider {
public:
    static constexpr const char* overrideVariable = "ORVEL_PASTEBOARD_ACCESS";

    explicit PasteboardAccessProvider(std::function<PasteboardAccess()> system = systemPasteboardAccess);

    PasteboardAccess operator()() const;
    const std::optional<PasteboardAccess>& override() const { return override_; }

private:
    std::function<PasteboardAccess()> system_;
    std::optional<PasteboardAccess> override_;
};

} // namespace orvel
