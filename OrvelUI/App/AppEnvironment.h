#pragma once

#include "OrvelServices/App/ServicesEnvironment.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace orvel {

// What the application controller works with: the desktop its services use, and what the shell
// shows the user through. Made once by the process entry (desktop()) or by a test (fakes and a
// temporary folder). The controller owns it.
struct AppEnvironment : ServicesEnvironment {
    // Whether the status item is made (it is left out without a tray as well).
    bool statusItem = true;

    // A modal alert with its message and informative text; returns once it is dismissed.
    std::function<void(const QString& message, const QString& informative)> alert;
    // A short notice to the user (the toast).
    std::function<void(const QString& message)> notify;

    // The real desktop: the X11 clipboard, hot keys, key poster and active window, the Secret
    // Service keyring, the password check through PAM with Tavra's own prompt, the settings file,
    // the signed remote rules, the bridge and its question. Needs a QApplication on X11.
    static AppEnvironment desktop(std::vector<std::string> arguments);
};

} // namespace orvel
