#pragma once

#include "OrvelStore/StoreTestSupport.h"
#include "OrvelUI/App/AppController.h"
#include "support/FakeServicesDesktop.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::test {

// What a test sees of a controller's desktop: the fakes stay owned by the controller.
struct AppProbe : ServicesProbe {
    std::vector<QString> alerts;
    std::vector<QString> notices;
};

// A desktop of fakes over a data folder and a settings folder of the test's own, with no tray.
inline AppEnvironment fakeDesktop(const std::filesystem::path& dataFolder, const std::filesystem::path& configFolder,
                                  AppProbe& probe, std::vector<std::string> arguments = {"tavra"}) {
    AppEnvironment environment;
    static_cast<ServicesEnvironment&>(environment) =
        fakeServicesDesktop(dataFolder, configFolder, probe, std::move(arguments));
    environment.statusItem = false;
    environment.alert = [&probe](const QString& message, const QString& informative) {
        probe.alerts.push_back(message + QStringLiteral(" | ") + informative);
    };
    environment.notify = [&probe](const QString& message) { probe.notices.push_back(message); };
    return environment;
}

} // namespace orvel::test
