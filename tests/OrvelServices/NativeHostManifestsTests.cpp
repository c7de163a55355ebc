// Browser host manifests in temporary config and home folders.
#include "BridgeTestSupport.h"

#include <fstream>
#include <sstream>

namespace orvel::test {
namespace {

namespace fs = std::filesystem;
using Browser = NativeHostManifests::Browser;
using Family = NativeHostManifests::Family;

constexpr std::string_view chromeManifest = R"({
  "name": "com.velmorecraft.tavra.nmhost",
  "description": "Tavra for Chrome native messaging host",
  "path": "/opt/tavra/tavra-nmhost",
  "type": "stdio",
  "allowed_origins": [
    "chrome-extension://mdaohcjnlbikfepgmdaohcjnlbikfepg/"
  ]
}
)";

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ManifestsTest : public BridgeTest {
protected:
    fs::path config(std::string_view folder) const { return root / "config" / folder; }
    fs::path manifestIn(std::string_view folder) const {
        return config(folder) / "NativeMessagingHosts" / "com.velmorecraft.tavra.nmhost.json";
    }
    fs::path legacyIn(std::string_view folder) const {
        return config(folder) / "NativeMessagingHosts" / "app.orvel.nmhost.json";
    }
    // A fresh bridge, as at the next launch, and its launch-time maintenance.
    void launch(NativeHostManifests::Settings settings) {
        bridge = std::make_unique<BrowserBridge>(*preferences, std::move(settings));
        bridge->installManifests();
    }
    void launch() { launch(settings()); }
    NativeHostManifests::Settings settings(std::string hostProgram = "/opt/tavra/tavra-nmhost",
                                           std::vector<std::string> extraOrigins = {},
                                           std::vector<std::string> firefoxIDs = {}) const {
        return {.configHome = root / "config",
                .home = root / "home",
                .hostProgram = std::move(hostProgram),
                .extraOrigins = std::move(extraOrigins),
                .firefoxExtensionIDs = std::move(firefoxIDs)};
    }
    std::vector<std::pair<std::string, bool>> listed() const {
        std::vector<std::pair<std::string, bool>> all;
        for (const Browser& browser : bridge->browsers()) {
            all.emplace_back(browser.name, browser.installed);
        }
        return all;
    }
};

using Listed = std::vector<std::pair<std::string, bool>>;

TEST_F(ManifestsTest, EveryKnownBrowserIsDetectedInTableOrder) {
    for (const auto folder : {"vivaldi", "microsoft-edge-beta", "microsoft-edge", "BraveSoftware/Brave-Browser-Beta",
                              "BraveSoftware/Brave-Browser", "chromium", "google-chrome-unstable",
                              "google-chrome-beta", "google-chrome", "google-chrome-canary", "opera"}) {
        fs::create_directories(config(folder));
    }
    fs::create_directories(root / "home" / ".mozilla");
    bridge = makeBridge();
    EXPECT_EQ(listed(), (Listed{{"Google Chrome", false}, {"Chrome Beta", false}, {"Chrome Dev", false},
                                {"Chromium", false}, {"Brave", false}, {"Brave Beta", false},
                                {"Microsoft Edge", false}, {"Edge Beta", false}, {"Vivaldi", false}}));
    EXPECT_EQ(bridge->browsers().front().directory, config("google-chrome"));
}

TEST_F(ManifestsTest, LaunchMaintenanceWritesOnlyWhereAManifestAlreadyLeads) {
    // No browser at all.
    launch();
    EXPECT_TRUE(bridge->browsers().empty());
    EXPECT_EQ(fs::directory_iterator(root / "config"), fs::directory_iterator());

    // A browser, but no manifest anywhere: the first one is not Tavra's to write at launch.
    fs::create_directories(config("google-chrome"));
    launch();
    EXPECT_EQ(listed(), (Listed{{"Google Chrome", false}}));
    EXPECT_FALSE(fs::exists(config("google-chrome") / "NativeMessagingHosts"));

    // A manifest under the old name: removed, and the current one written to every browser.
    fs::create_directories(config("chromium"));
    writeText(legacyIn("google-chrome"), "{}");
    launch();
    EXPECT_FALSE(fs::exists(legacyIn("google-chrome")));
    EXPECT_EQ(listed(), (Listed{{"Google Chrome", true}, {"Chromium", true}}));
    EXPECT_EQ(readText(manifestIn("google-chrome")), chromeManifest);
    EXPECT_EQ(readText(manifestIn("chromium")), chromeManifest);
}

TEST_F(ManifestsTest, AManifestThatDiffersInAnyWayIsRewrittenEverywhere) {
    fs::create_directories(config("google-chrome"));
    fs::create_directories(config("vivaldi"));
    struct Case {
        std::string_view name;
        std::string chrome;  // the Chrome folder's manifest before launch; Vivaldi has none
    };
    const Case cases[] = {
        {"current in one, missing in the other", std::string(chromeManifest)},
        {"an older place of the program", R"({"name":"com.velmorecraft.tavra.nmhost","path":"/old/tavra-nmhost",)"
                                          R"("type":"stdio","allowed_origins":[]})"},
        {"same path, other origins",
         R"({"name":"com.velmorecraft.tavra.nmhost","path":"/opt/tavra/tavra-nmhost","type":"stdio",)"
         R"("allowed_origins":["chrome-extension://old/"]})"},
        {"not JSON", "{\"path\": \"/opt/tavra/tavra-nmhost\""},
        {"not an object", "[]"},
    };
    for (const Case& c : cases) {
        fs::remove_all(config("vivaldi") / "NativeMessagingHosts");
        writeText(manifestIn("google-chrome"), c.chrome);
        bridge = makeBridge();
        EXPECT_EQ(listed(), (Listed{{"Google Chrome", c.chrome == chromeManifest}, {"Vivaldi", false}})) << c.name;
        bridge->installManifests();
        EXPECT_EQ(listed(), (Listed{{"Google Chrome", true}, {"Vivaldi", true}})) << c.name;
        EXPECT_EQ(readText(manifestIn("google-chrome")), chromeManifest) << c.name;
        EXPECT_EQ(readText(manifestIn("vivaldi")), chromeManifest) << c.name;
    }

    // All current: nothing is touched.
    const auto written = fs::last_write_time(manifestIn("vivaldi"));
    fs::last_write_time(manifestIn("vivaldi"), written - std::chrono::hours(1));
    launch();
    EXPECT_EQ(fs::last_write_time(manifestIn("vivaldi")), written - std::chrono::hours(1));
}

TEST_F(ManifestsTest, OriginsAreTheBuiltInOneThenTheBuildsInOrder) {
    fs::create_directories(config("chromium"));
    writeText(legacyIn("chromium"), "{}");
    launch(settings("/usr/lib/tavra/tavra-nmhost", {"chrome-extension://second/", "chrome-extension://third/"}));
    const auto manifest = nlohmann::json::parse(readText(manifestIn("chromium")));
    EXPECT_EQ(manifest["allowed_origins"],
              (nlohmann::json{"chrome-extension://mdaohcjnlbikfepgmdaohcjnlbikfepg/", "chrome-extension://second/",
                              "chrome-extension://third/"}));
    // Slashes are written as they are.
    const std::string text = readText(manifestIn("chromium"));
    EXPECT_NE(text.find(R"("path": "/usr/lib/tavra/tavra-nmhost")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("chrome-extension://second/")"), std::string::npos) << text;
    EXPECT_EQ(text.find("\\/"), std::string::npos) << text;
    EXPECT_EQ(fs::status(manifestIn("chromium")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ManifestsTest, FirefoxGetsItsOwnFormOnlyWithAddOnIDs) {
    fs::create_directories(root / "home" / ".mozilla");
    fs::create_directories(config("chromium"));
    writeText(manifestIn("chromium"), "old");
    const fs::path firefoxManifest =
        root / "home" / ".mozilla" / "native-messaging-hosts" / "com.velmorecraft.tavra.nmhost.json";

    launch(settings("/opt/tavra/tavra-nmhost", {}, {}));
    EXPECT_EQ(listed(), (Listed{{"Chromium", true}}));
    EXPECT_FALSE(fs::exists(firefoxManifest));

    launch(settings("/opt/tavra/tavra-nmhost", {}, {"tavra@velmorecraft.com", "other@example.com"}));
    EXPECT_EQ(listed(), (Listed{{"Chromium", true}, {"Firefox", true}}));
    EXPECT_EQ(readText(firefoxManifest), R"({
  "name": "com.velmorecraft.tavra.nmhost",
  "description": "Tavra for Chrome native messaging host",
  "path": "/opt/tavra/tavra-nmhost",
  "type": "stdio",
  "allowed_extensions": [
    "tavra@velmorecraft.com",
    "other@example.com"
  ]
}
)");
}

TEST_F(ManifestsTest, AFolderThatCannotTakeTheManifestStaysNotInstalled) {
    fs::create_directories(config("chromium"));
    fs::create_directories(config("vivaldi"));
    writeText(config("vivaldi") / "NativeMessagingHosts", "a file where the folder belongs");
    writeText(legacyIn("chromium"), "{}");
    launch();
    EXPECT_EQ(listed(), (Listed{{"Chromium", true}, {"Vivaldi", false}}));
}

// ---- tavra --install-browser-hosts ----

TEST_F(ManifestsTest, InstallBrowserHostsWritesEveryDetectedBrowserAndSaysWhere) {
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(installBrowserHosts(out, errors), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(errors.str().find("No supported browser found"), std::string::npos);

    fs::create_directories(config("chromium"));
    fs::create_directories(config("BraveSoftware/Brave-Browser"));
    writeText(legacyIn("chromium"), "{}");
    out.str("");
    errors.str("");
    EXPECT_EQ(installBrowserHosts(out, errors), 0);
    EXPECT_EQ(out.str(), "Chromium: " + manifestIn("chromium").string() + "\nBrave: " +
                             manifestIn("BraveSoftware/Brave-Browser").string() + "\n");
    EXPECT_EQ(errors.str(), "");
    EXPECT_FALSE(fs::exists(legacyIn("chromium")));
    const auto manifest = nlohmann::json::parse(readText(manifestIn("BraveSoftware/Brave-Browser")));
    EXPECT_EQ(fs::path(manifest["path"].get<std::string>()),
              fs::read_symlink("/proc/self/exe").parent_path() / "tavra-nmhost");

    // A folder that cannot take it is reported, and the run fails.
    fs::create_directories(config("vivaldi"));
    writeText(config("vivaldi") / "NativeMessagingHosts", "a file");
    out.str("");
    errors.str("");
    EXPECT_EQ(installBrowserHosts(out, errors), 1);
    EXPECT_NE(errors.str().find("Vivaldi: could not write"), std::string::npos) << errors.str();
    EXPECT_NE(out.str().find("Chromium: "), std::string::npos);
}

} // namespace
} // namespace orvel::test
