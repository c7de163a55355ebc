#pragma once

#include "OrvelPlatform/Windows/ActiveWindow.h"

#include <optional>
#include <vector>

namespace orvel::test {

// A desktop whose frontmost application the test sets; activation makes the
// application frontmost (unless refuse is set) and is recorded.
class FakeActiveWindow final : public ActiveWindow {
public:
    std::optional<RunningApplication> frontmost;
    std::vector<RunningApplication> activations;
    bool refuse = false;

    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }

    bool activate(const RunningApplication& application) override {
        activations.push_back(application);
        if (refuse) {
            return false;
        }
        frontmost = application;
        return true;
    }
};

} // namespace orvel::test
