#include "OrvelUI/Preview/HostedViewsModule.h"

#include "OrvelCore/Base/LoadableModule.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelUI/Preview/Hosted/HostedViews.h"

#include <optional>

namespace orvel {
namespace {

const Logger log("preview");

struct Loaded {
    std::string fileName = HostedViews::fileName;
    // Set once tried, whatever came of it: a missing module is reported once, not per preview.
    std::optional<const HostedViews*> views;
};

Loaded& loaded() {
    static Loaded state;
    return state;
}

const HostedViews* load(const std::string& fileName) {
    const auto module = LoadableModule::shared(fileName);
    if (!module) {
        log.error("web page, video and PDF previews are off: {}", module.error());
        return nullptr;
    }
    auto* entry = (*module)->function<HostedViews::Entry>(HostedViews::entryName);
    const HostedViews* views = entry != nullptr ? entry(HostedViews::version) : nullptr;
    if (views == nullptr) {
        log.error("web page, video and PDF previews are off: {} is not of this build of Tavra",
                  (*module)->path().string());
    }
    return views;
}

} // namespace

const HostedViews* HostedViewsModule::views() {
    Loaded& state = loaded();
    if (!state.views) {
        state.views = load(state.fileName);
    }
    return *state.views;
}

void HostedViewsModule::useFileForTesting(std::string fileName) {
    loaded() = Loaded{};
    if (!fileName.empty()) {
        loaded().fileName = std::move(fileName);
    }
}

} // namespace orvel
