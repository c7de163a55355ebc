/*
 * Gives each caller a stream that has already failed, with the input check's error if there is
 * one, otherwise the unavailable reason.
 */
#include "OrvelAI/Providers/OnDeviceProvider.h"

#include "OrvelAI/Providers/StreamFrame.h"

namespace orvel {

AIEventStream OnDeviceProvider::stream(const AIRequest& request) {
    auto channel = AIEventChannel::make();
    const auto valid = StreamFrame::validateInput(request, id());
    channel.sink.fail(valid ? AIError::unavailable(std::string(unavailableReason)) : valid.error());
    return std::move(channel.stream);
}

} // namespace orvel
