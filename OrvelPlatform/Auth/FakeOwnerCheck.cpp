/*
 * Replays queued results under one mutex, which also guards the recorded reasons, so a test can
 * script and inspect it while another thread is calling authenticate().
 */
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"

namespace orvel {

void FakeOwnerCheck::enqueue(Result result) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(result));
}

std::vector<std::string> FakeOwnerCheck::reasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
}

std::size_t FakeOwnerCheck::callCount() const {
    std::lock_guard lock(mutex_);
    return reasons_.size();
}

OwnerCheck::Result FakeOwnerCheck::authenticate(std::string_view reason) {
    std::lock_guard lock(mutex_);
    reasons_.emplace_back(reason);
    if (scripted_.empty()) {
        // Returned as a copy, so it can answer any number of further calls.
        return fallback_;
    }
    Result next = std::move(scripted_.front());
    scripted_.pop_front();
    return next;
}

} // namespace orvel
