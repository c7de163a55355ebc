#pragma once

#include <optional>
#include <string>

namespace orvel {

// The AI result card over the panel's list, while an action runs and after it finished. No
// equality: every assignment and every in-place change tells the views.
struct AIResultState {
    std::string title;
    std::string providerName;
    bool leavesDevice = false; // the input was sent to the provider
    std::string text;          // received so far
    bool isRunning = false;    // still streaming
    std::optional<std::string> error;
    std::optional<std::string> usage; // shown when the run finished

    // Only a run that finished without an error can be pasted, copied or saved: a failed or
    // cancelled one holds a partial text.
    bool canKeep() const { return !isRunning && !error && !text.empty(); }
};

} // namespace orvel
