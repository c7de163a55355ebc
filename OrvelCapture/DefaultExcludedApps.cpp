#include "OrvelCapture/DefaultExcludedApps.h"

namespace orvel {

const std::set<std::string>& defaultExcludedBundleIDs() {
    static const std::set<std::string> identifiers{
        "com.1password.1password",
        "com.agilebits.onepassword7",
        "com.agilebits.onepassword-osx",
        "com.bitwarden.desktop",
        "org.keepassxc.keepassxc",
        "com.apple.Passwords",
        "com.apple.keychainaccess",
        "com.dashlane.dashlanephonefinal",
        "com.lastpass.LastPass",
        "in.sinew.Enpass-Desktop",
        "me.proton.pass.electron",
        "com.markmcguill.strongbox.mac",
        "com.kee.Kee",
    };
    return identifiers;
}

} // namespace orvel
