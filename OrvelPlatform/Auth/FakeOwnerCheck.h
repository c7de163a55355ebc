#pragma once

#include "OrvelPlatform/Auth/OwnerCheck.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orvel {

// Answers with scripted results, in order, then with the fallback; remembers each reason.
class FakeOwnerCheck final : public OwnerCheck {
public:
    explicit FakeOwnerCheck(Result fallback = {Outcome::success, {}}) : fallback_(std::move(fallback)) {}

    void enqueue(Result result);
    std::vector<std::string> reasons() const;
    std::size_t callCount() const;

    Result authenticate(std::string_view reason) override;

private:
    mutable std::mutex mutex_;
    Result fallback_;
    std::deque<Result> scripted_;
    std::vector<std::string> reasons_;
};

} // namespace orvel
