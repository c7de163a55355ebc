#pragma once

#include <string>
#include <vector>

namespace orvel {

// Fixed values chosen when Tavra is built. Parts that tests need to point elsewhere
// take these values as arguments instead of reading them here.
struct BuildSettings {
    std::string version;      // empty in a build without a version: shown as "dev"
    std::string buildNumber;  // the build id (buildId()); empty when unknown
    std::string supportEmail; // the recipient of feedback mail
    std::string privacyURL;   // the maker's privacy page
    std::string changelogURL; // the maker's change log
    std::string storageName;  // folder name of the data and cache folders
    std::string rulesURL;        // the signed remote rules file; empty: no remote rules
    std::string rulesPublicKey;  // its Ed25519 public key, standard Base64; empty: no remote rules
    std::vector<std::string> extensionOrigins;     // extra origins of the native-messaging host
    std::vector<std::string> firefoxExtensionIDs;  // add-on ids; empty: no Firefox manifest

    static const BuildSettings& current();
};

} // namespace orvel
