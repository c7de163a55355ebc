#pragma once

#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelUI/App/AppEnvironment.h"

#include <QTemporaryDir>

#include <filesystem>
#include <memory>

namespace orvel::bench {

// What a driver launches the application on: the real desktop over the history in `folder`,
// settings in the scratch folder `config`, no bridge and no tray icon.
inline AppEnvironment driverEnvironment(const std::filesystem::path& folder, const QTemporaryDir& config) {
    AppEnvironment environment = AppEnvironment::desktop({"tavra"});
    environment.dataDirectory = folder;
    environment.defaults = std::make_unique<UserDefaults>("com.velmorecraft.tavra", config.path().toStdString());
    environment.makeBridge = {};
    environment.statusItem = false;
    return environment;
}

} // namespace orvel::bench
