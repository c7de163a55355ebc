#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvel {

// The native-messaging host manifests through which browsers find tavra-nmhost: the browsers
// Tavra knows, which of them exist for this user, whether each holds the manifest Tavra would
// write, and the writing. Needs no display; all of it runs on the caller's thread.
class NativeHostManifests {
public:
    static constexpr std::string_view hostName = "com.velmorecraft.tavra.nmhost";
    static constexpr std::string_view hostDescription = "Tavra for Chrome native messaging host";
    static constexpr std::string_view legacyFileName = "app.orvel.nmhost.json";
    static constexpr std::string_view builtInOrigin = "chrome-extension://mdaohcjnlbikfepgmdaohcjnlbikfepg/";
    static constexpr std::string_view hostProgramName = "tavra-nmhost";

    // Chromium-family browsers keep manifests in "NativeMessagingHosts" below their folder in the
    // config home and list extensions by origin; Firefox keeps them in "native-messaging-hosts"
    // below ~/.mozilla and lists add-on ids.
    enum class Family { chromium, firefox };

    struct Row {
        std::string_view name;
        Family family;
        std::string_view folder;  // below the config home; for Firefox below the home folder
    };

    struct Browser {
        std::string name;
        Family family = Family::chromium;
        std::filesystem::path directory;
        bool installed = false;  // the manifest file equals the one Tavra would write

        friend bool operator==(const Browser&, const Browser&) = default;
    };

    struct Settings {
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME, by default ~/.config
        std::filesystem::path home;
        std::filesystem::path hostProgram;
        std::vector<std::string> extraOrigins;
        std::vector<std::string> firefoxExtensionIDs;  // empty: Firefox is not offered

        // This user's folders, tavra-nmhost beside the running program and the build's lists.
        static Settings current();
    };

    explicit NativeHostManifests(Settings settings) : settings_(std::move(settings)) {}

    const Settings& settings() const { return settings_; }
    // The known browsers in order; Firefox last, and only when there are add-on ids.
    std::vector<Row> rows() const;
    // The built-in origin, then the build's extra ones in their order.
    std::vector<std::string> allowedOrigins() const;
    // The bytes of the manifest for a family; nothing when it cannot be encoded.
    std::optional<std::string> manifest(Family family) const;

    std::filesystem::path directory(const Row& row) const;
    static std::filesystem::path hostsFolder(Family family, const std::filesystem::path& directory);
    static std::filesystem::path manifestPath(const Browser& browser);

    // The browser of a row, or nothing when its folder does not exist.
    std::optional<Browser> detectBrowser(const Row& row) const;
    // Every row's browser that exists, in row order.
    std::vector<Browser> detectBrowsers() const;
    // Whether the current manifest file exists for a row (whatever it holds).
    bool manifestExists(const Row& row) const;
    // Removes the manifests left under the old file name from every row's folder; true when
    // at least one was removed.
    bool removeLegacyManifests() const;
    // Writes the manifest into one browser's folder, creating the hosts folder.
    std::error_code write(const Browser& browser) const;

private:
    Settings settings_;
};

// `tavra --install-browser-hosts`: writes the manifest of every browser found, prints
// "<name>: <manifest path>" for each to `out`, and problems to `errors`. 0 unless a
// manifest could not be written.
int installBrowserHosts(std::ostream& out, std::ostream& errors);

} // namespace orvel
