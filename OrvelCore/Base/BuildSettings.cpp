/*
 * Gathers the values fixed at build time into one shared object. Most are copied from macros, the
 * build number comes from buildId, and the two lists are split from semicolon-separated text.
 */
#include "OrvelCore/Base/BuildSettings.h"

#include "OrvelCore/Base/BuildId.h"
#include "OrvelCore/Base/BuildSettingsValues.h"

#include <string_view>

namespace orvel {
namespace {

// A CMake list in its text form; empty entries are dropped.
std::vector<std::string> listEntries(std::string_view list) {
    std::vector<std::string> entries;
    while (!list.empty()) {
        // For "a;;b" the rounds see "a", an empty entry and "b", and the result holds "a" and "b".
        const auto end = list.find(';');
        const std::string_view entry = list.substr(0, end);
        if (!entry.empty()) {
            entries.emplace_back(entry);
        }
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return entries;
}

} // namespace

const BuildSettings& BuildSettings::current() {
    // Built on the first call and shared by later ones. The initializers must follow the order of
    // the struct's members.
    static const BuildSettings settings{
        .version = TAVRA_BUILD_VERSION,
        .buildNumber = buildId(),
        .supportEmail = TAVRA_BUILD_SUPPORT_EMAIL,
        .privacyURL = TAVRA_BUILD_PRIVACY_URL,
        .changelogURL = TAVRA_BUILD_CHANGELOG_URL,
        .storageName = TAVRA_BUILD_STORAGE_NAME,
        .rulesURL = TAVRA_BUILD_RULES_URL,
        .rulesPublicKey = TAVRA_BUILD_RULES_PUBLIC_KEY,
        .extensionOrigins = listEntries(TAVRA_BUILD_EXTENSION_ORIGINS),
        .firefoxExtensionIDs = listEntries(TAVRA_BUILD_FIREFOX_EXTENSION_IDS),
    };
    return settings;
}

} // namespace orvel
