/*
 * Holds the password managers excluded from capture by default and answers two questions from that
 * table. defaultExcludedBundleIDs() collects the identifiers into a set, while
 * defaultExcludedAppName() searches the table itself for a product name. The legacy identifiers
 * are a separate fixed set that does not follow changes to the table.
 */
#include "OrvelCapture/DefaultExcludedApps.h"

#include "OrvelCore/Base/Ascii.h"

#include <array>
#include <utility>

namespace orvel {
namespace {

// Identifier and product name. Window classes are written in lower case: identifiers are
// compared ignoring ASCII case, as desktop ids and window classes are in practice.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> passwordManagers{{
    {"org.keepassxc.KeePassXC", "KeePassXC"},
    {"keepassxc", "KeePassXC"},
    {"keepass2", "KeePass"},
    {"keepassx", "KeePassX"},
    {"keeweb", "KeeWeb"},
    {"bitwarden", "Bitwarden"},
    {"com.bitwarden.desktop", "Bitwarden"},
    {"1password", "1Password"},
    {"proton-pass", "Proton Pass"},
    {"proton pass", "Proton Pass"},
    {"me.proton.Pass", "Proton Pass"},
    {"enpass", "Enpass"},
    {"nordpass", "NordPass"},
    {"buttercup", "Buttercup"},
    {"qtpass", "QtPass"},
    {"pwsafe", "Password Safe"},
    {"org.gnome.World.Secrets", "Secrets"},
    {"org.gnome.PasswordSafe", "Secrets"},
    {"gnome-passwordsafe", "Secrets"},
    {"org.gnome.seahorse.Application", "Passwords and Keys"},
    {"seahorse", "Passwords and Keys"},
    {"org.kde.kwalletmanager5", "KWalletManager"},
    {"kwalletmanager5", "KWalletManager"},
    {"org.kde.kwalletmanager", "KWalletManager"},
    {"kwalletmanager", "KWalletManager"},
    {"org.kde.keysmith", "Keysmith"},
    {"com.belmoussaoui.Authenticator", "Authenticator"},
}};

} // namespace

const std::set<std::string>& defaultExcludedBundleIDs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language runs this initialisation once even if threads race.
    static const std::set<std::string> identifiers = [] {
        std::set<std::string> all;
        for (const auto& [identifier, name] : passwordManagers) {
            // The table's spelling is kept and set lookup is case-sensitive, so a search for
            // KEEPASSXC finds nothing here.
            all.emplace(identifier);
        }
        return all;
    }();
    return identifiers;
}

const std::set<std::string>& legacyExcludedBundleIDs() {
    // A stored list is recognised by being equal to this set, so adding or removing one identifier
    // would stop the match.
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

std::optional<std::string_view> defaultExcludedAppName(std::string_view identifier) {
    // Scans the table because the set has neither the names nor caseless lookup; the first match
    // wins, and KEEPASSXC matches the second row.
    for (const auto& [listed, name] : passwordManagers) {
        if (Ascii::equalsCaseless(listed, identifier)) {
            return name;
        }
    }
    return std::nullopt;
}

} // namespace orvel
