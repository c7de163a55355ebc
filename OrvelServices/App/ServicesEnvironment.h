#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelEnrich/Enricher.h"
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvel {

class ActiveWindow;
class BrowserBridge;
class GlobalHotKeys;
class Keychain;
class KeyPoster;
class MCPPrompt;
class OwnerCheck;
class Pasteboard;
class PasteScheduler;
class Preferences;
class RemoteConfig;
class SessionEvents;
class UserDefaults;

// Everything of the desktop the application's services work with, made once by the process
// entry or by a test (fakes and a temporary folder). The services own it.
struct ServicesEnvironment {
    std::filesystem::path dataDirectory;
    // The cache folder; its "Preview" folder is removed at launch.
    std::filesystem::path cacheDirectory;
    // The process arguments, index 0 the program.
    std::vector<std::string> arguments;

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<GlobalHotKeys> hotKeys;
    std::unique_ptr<KeyPoster> keyPoster;
    std::unique_ptr<ActiveWindow> activeWindow;
    std::unique_ptr<Keychain> keychain;
    std::shared_ptr<OwnerCheck> ownerCheck;
    PasteScheduler* scheduler = nullptr; // lives for the process
    // Sleep, wake and screen lock; none in tests.
    std::unique_ptr<SessionEvents> sessionEvents;
    std::unique_ptr<RemoteConfig> remoteConfig;
    // Makes the bridge at launch; empty: no bridge (tests).
    std::function<std::unique_ptr<BrowserBridge>(Preferences&)> makeBridge;
    // The question before an AI tool reads the history; the bridge's MCP requests need it.
    std::unique_ptr<MCPPrompt> mcpPrompt;
    // Whether the enrichment worker runs, and what it asks of the machine.
    bool enrich = true;
    Enricher::Environment enricherEnvironment;

    // Periods of the two repeating timers.
    std::chrono::milliseconds maintenanceInterval{10'800'000};
    std::chrono::milliseconds expiryInterval{60'000};

    ServicesEnvironment();
    ~ServicesEnvironment();
    ServicesEnvironment(ServicesEnvironment&&) noexcept;
    ServicesEnvironment& operator=(ServicesEnvironment&&) noexcept;
};

} // namespace orvel
