#pragma once

#include "OrvelCore/Base/Uuid.h"

#include <optional>
#include <string>

namespace orvel {

// A short message shown in the panel, with an optional action hint beside it. Every toast shown
// gets a new id, so the same text shown twice is still a new toast.
struct Toast {
    Uuid id;
    std::string message;
    std::optional<std::string> actionTitle; // e.g. "Undo Ctrl+Z"

    friend bool operator==(const Toast&, const Toast&) = default;
};

} // namespace orvel
