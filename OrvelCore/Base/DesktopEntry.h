#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// The parts of an application's .desktop file that identify and name it.
struct DesktopEntry {
    // The desktop-file id without ".desktop": the path below the applications
    // folder with "/" turned into "-" ("kde4/okular.desktop" -> "kde4-okular").
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> startupWMClass;
    // Hidden=true: the user deleted the entry; it still hides entries of the same id
    // in folders of lower precedence.
    bool hidden = false;
    // NoDisplay=true: an application that menus do not list (a handler, a helper).
    bool noDisplay = false;
    // The program Exec starts: its first word, quotes removed ("/usr/bin/gedit", "firefox-esr").
    std::optional<std::string> program;

    bool operator==(const DesktopEntry&) const = default;

    // Reads the [Desktop Entry] group. `locale` is a POSIX locale name
    // ("de_DE.UTF-8@euro"); Name is taken in the best-matching language. None when
    // the text is not an application's entry (another Type, or no Name).
    static std::optional<DesktopEntry> parse(std::string_view text, std::string id, std::string_view locale);
};

} // namespace orvel
