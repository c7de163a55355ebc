/*
 * Tests the reading of desktop entry files and the index that finds the entry belonging to a
 * window. Parsing is checked on text alone. The index tests write small files into a temporary
 * user and system folder, build an index over both, and ask it to match a window's instance and
 * class. Folder order matters throughout, since the user folder comes first and its entries win
 * over system ones with the same id.
 */
#include "OrvelCore/Base/DesktopEntry.h"
#include "OrvelCore/Base/DesktopEntryIndex.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace orvel {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, ReadsTheMainGroupWithTheBestLocalizedName) {
    // Holds what a parser could trip over: a comment, a carriage return after the group header,
    // spaces around an equals sign, and a later group whose Name and Icon must not replace those
    // of the main group.
    constexpr std::string_view text = "# a comment\n"
                                      "[Desktop Entry]\r\n"
                                      "Type = Application\n"
                                      "Name=Text Editor\n"
                                      "Name[de]=Texteditor\n"
                                      "Name[de_AT]=Texteditor (AT)\n"
                                      "Name[sr@latin]=Uređivač\n"
                                      "Icon=org.gnome.TextEditor\n"
                                      "StartupWMClass=gnome-text-editor\n"
                                      "\n"
                                      "[Desktop Action new-window]\n"
                                      "Name=New Window\n"
                                      "Icon=other\n";
    struct Case {
        std::string_view locale;
        std::string_view name;
    };
    // The encoding is dropped and the most exact name wins: de_AT finds its own, while de_DE has
    // none and falls back to de. A modifier must match too, so sr_RS without @latin gets the plain
    // name.
    constexpr Case cases[] = {
        {"", "Text Editor"},
        {"C", "Text Editor"},
        {"C.UTF-8", "Text Editor"},
        {"de_DE.UTF-8", "Texteditor"},
        {"de_AT.UTF-8", "Texteditor (AT)"},
        {"de", "Texteditor"},
        {"sr_RS.UTF-8@latin", "Uređivač"},
        {"sr_RS", "Text Editor"},
        {"fr_FR.UTF-8", "Text Editor"},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(text, "org.gnome.TextEditor", c.locale);
        ASSERT_TRUE(entry) << c.locale;
        EXPECT_EQ(entry->name, c.name) << c.locale;
    }
    const auto entry = DesktopEntry::parse(text, "org.gnome.TextEditor", "");
    EXPECT_EQ(entry->id, "org.gnome.TextEditor");
    EXPECT_EQ(entry->icon, "org.gnome.TextEditor");
    EXPECT_EQ(entry->startupWMClass, "gnome-text-editor");
    EXPECT_FALSE(entry->hidden);
}

TEST(DesktopEntry, OnlyApplicationsWithANameAreEntries) {
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nName=Home page\nURL=https://example.org\n",
                                     "x", ""));
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nName=No type\n", "x", ""));
    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=\n", "x", ""));
    EXPECT_FALSE(DesktopEntry::parse("[Other Group]\nType=Application\nName=Elsewhere\n", "x", ""));
    EXPECT_FALSE(DesktopEntry::parse("", "x", ""));
    EXPECT_FALSE(DesktopEntry::parse("\xff\xfe binary \0 junk", "x", ""));

    // The file text holds \s, which stands for a space, and a doubled backslash, which stands for
    // one.
    const auto escaped =
        DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Two\\sWords\\\\\n", "x", "");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->name, "Two Words\\");
    // A hidden entry still parses instead of being refused, because the index needs it to mask an
    // entry with the same id in a later folder.
    const auto hidden =
        DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n", "x", "");
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->hidden);
}

class DesktopEntryIndexTest : public testing::Test {
protected:
    void SetUp() override {
        // The random number and process id keep test processes running side by side out of each
        // other's folders. root_ must be set before user() and system(), which build on it.
        root_ = fs::temp_directory_path() / ("tavra-desktop-" + std::to_string(std::random_device{}()) + "-" +
                                             std::to_string(::getpid()));
        fs::create_directories(user());
        fs::create_directories(system());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path user() const { return root_ / "user/applications"; }
    fs::path system() const { return root_ / "system/applications"; }

    // Makes missing parent folders, so a path such as kde4/okular.desktop works. extra is appended
    // as it stands and so needs its own line ends. The stream is a temporary, closed when the
    // statement ends, so an index read afterwards sees the whole file.
    static void write(const fs::path& file, std::string_view name, std::string_view extra = {}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\n" << extra;
    }

    DesktopEntryIndex index() const { return DesktopEntryIndex({user(), system()}, "C"); }

    fs::path root_;
};

TEST_F(DesktopEntryIndexTest, MatchesStartupWMClassBeforeTheFileName) {
    write(system() / "firefox-esr.desktop", "Firefox ESR", "StartupWMClass=Firefox-esr\nIcon=firefox-esr\n");
    write(system() / "Navigator.desktop", "Not Firefox");
    write(system() / "org.gnome.Nautilus.desktop", "Files", "StartupWMClass=org.gnome.Nautilus\n");
    write(system() / "xterm.desktop", "XTerm");
    write(system() / "kde4/okular.desktop", "Okular");
    auto entries = index();

    struct Case {
        std::string_view instance;
        std::string_view windowClass;
        std::optional<std::string_view> id;
    };
    // The first case could also match Navigator.desktop by file name, and StartupWMClass has to
    // win over it. For a file in a subfolder the id joins the folder and file name with a dash.
    // Empty names must match nothing, even though some entries have no StartupWMClass.
    constexpr Case cases[] = {
        {"Navigator", "Firefox-esr", "firefox-esr"}, // StartupWMClass against the class
        {"org.gnome.Nautilus", "Org.gnome.Nautilus", "org.gnome.Nautilus"}, // ... against the instance
        {"xterm", "XTerm", "xterm"},                                        // file name, ignoring case
        {"kde4-okular", "Kde4-okular", "kde4-okular"},                      // a file in a subfolder
        {"unknown", "Unknown", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto entry = entries.match(c.instance, c.windowClass);
        EXPECT_EQ(entry ? std::optional<std::string_view>(entry->id) : std::nullopt, c.id) << c.windowClass;
    }
    EXPECT_EQ(entries.match("Navigator", "Firefox-esr")->icon, "firefox-esr");
}

TEST_F(DesktopEntryIndexTest, UserFolderHidesAndOverridesSystemEntries) {
    write(system() / "editor.desktop", "System Editor");
    write(user() / "editor.desktop", "My Editor");
    write(system() / "removed.desktop", "Removed App");
    // Same file name, hence the same id: the hidden user entry removes the system one instead of
    // letting the search go on to it.
    write(user() / "removed.desktop", "Removed App", "Hidden=true\n");
    auto entries = index();

    EXPECT_EQ(entries.match("editor", "Editor")->name, "My Editor");
    EXPECT_FALSE(entries.match("removed", "Removed"));
}

TEST_F(DesktopEntryIndexTest, ReadsAgainWhenAFolderChanges) {
    // One index object serves the whole test, so the added and then removed file must be noticed
    // by match itself, including after an earlier miss.
    auto entries = index();
    EXPECT_FALSE(entries.match("newapp", "Newapp"));
    write(user() / "newapp.desktop", "New App");
    ASSERT_TRUE(entries.match("newapp", "Newapp"));
    EXPECT_EQ(entries.match("newapp", "Newapp")->name, "New App");
    fs::remove(user() / "newapp.desktop");
    EXPECT_FALSE(entries.match("newapp", "Newapp"));
}

TEST_F(DesktopEntryIndexTest, MissingFoldersAreNoError) {
    DesktopEntryIndex entries({root_ / "absent/applications", system()}, "C");
    // Written after the index is built, so the folder has to be read later than the constructor,
    // and the absent folder before it must not stop the search.
    write(system() / "app.desktop", "App");
    EXPECT_EQ(entries.match("app", "App")->name, "App");
}

TEST(DesktopEntryIndex, StandardFoldersFollowTheXdgVariables) {
    {
        test::ScopedEnv home("XDG_DATA_HOME", "/home/u/.data");
        // The relative folder is skipped and the repeated /opt/share counts once, at its first
        // place.
        test::ScopedEnv dirs("XDG_DATA_DIRS", "/opt/share:relative/ignored:/usr/share:/opt/share");
        EXPECT_EQ(DesktopEntryIndex::standardDirectories(),
                  (std::vector<fs::path>{"/home/u/.data/applications", "/opt/share/applications",
                                         "/usr/share/applications"}));
    }
    {
        test::ScopedEnv home("XDG_DATA_HOME", std::nullopt);
        test::ScopedEnv user("HOME", "/home/v");
        // An empty variable counts as unset, which brings in /usr/local/share and /usr/share;
        // without XDG_DATA_HOME the user folder is found under HOME.
        test::ScopedEnv dirs("XDG_DATA_DIRS", "");
        EXPECT_EQ(DesktopEntryIndex::standardDirectories(),
                  (std::vector<fs::path>{"/home/v/.local/share/applications", "/usr/local/share/applications",
                                         "/usr/share/applications"}));
    }
}

} // namespace
} // namespace orvel
