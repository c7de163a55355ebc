#pragma once

#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelPaste/PasteScheduler.h"
#include "OrvelPlatform/Auth/FakeOwnerCheck.h"
#include "OrvelPlatform/Clipboard/MemoryPasteboard.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/App/ServicesEnvironment.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelServices/Secrets/RemoteConfig.h"
#include "support/FakeActiveWindow.h"
#include "support/FakeGlobalHotKeys.h"
#include "support/RecordingKeyPoster.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test {

// What a test sees of the services' desktop: the fakes stay owned by the services.
struct ServicesProbe {
    MemoryPasteboard* pasteboard = nullptr;
    FakeGlobalHotKeys* hotKeys = nullptr;
};

// A desktop of fakes over a data folder and a settings folder of the test's own: the clipboard in
// memory, hot keys the test presses, no enrichment, no bridge, remote rules never fetched.
inline ServicesEnvironment fakeServicesDesktop(const std::filesystem::path& dataFolder,
                                               const std::filesystem::path& configFolder, ServicesProbe& probe,
                                               std::vector<std::string> arguments = {"tavra"}) {
    ServicesEnvironment environment;
    environment.dataDirectory = dataFolder;
    environment.cacheDirectory = configFolder / "cache";
    environment.arguments = std::move(arguments);
    environment.defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", configFolder);
    auto pasteboard = std::make_unique<MemoryPasteboard>(MemoryPasteboard::ChangeEvents::announced);
    probe.pasteboard = pasteboard.get();
    environment.pasteboard = std::move(pasteboard);
    auto hotKeys = std::make_unique<FakeGlobalHotKeys>();
    probe.hotKeys = hotKeys.get();
    environment.hotKeys = std::move(hotKeys);
    environment.keyPoster = std::make_unique<RecordingKeyPoster>();
    environment.activeWindow = std::make_unique<FakeActiveWindow>();
    environment.keychain = std::make_unique<MemoryKeychain>();
    environment.ownerCheck = std::make_shared<FakeOwnerCheck>();
    environment.scheduler = &PasteScheduler::qtTimers();
    // No address: the rules are never fetched.
    environment.remoteConfig = std::make_unique<RemoteConfig>("", "", dataFolder);
    environment.enrich = false;
    return environment;
}

// Settings written into the settings folder before a launch, as an earlier run left them.
inline void writeSettings(const std::filesystem::path& configFolder, const std::function<void(Preferences&)>& change) {
    UserDefaults defaults("com.velmorecraft.tavra", configFolder);
    Preferences preferences(defaults);
    change(preferences);
}

// Plain text as another application copies it.
inline void copyText(Pasteboard& pasteboard, const std::string& text) {
    pasteboard.write({{{"public.utf8-plain-text", Bytes(text.begin(), text.end())}}});
}

} // namespace orvel::test
