#pragma once

#include "OrvelServices/Preferences/Preferences.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orvel {

class SecondaryButton;

// Edits a set of applications: one line per application, by name, with its icon (blank when
// it is not installed), its name (else the identifier), its identifiers (the desktop id and
// window class that name one application share its line) and a button that removes them; below them "Add App…", which adds what the picker
// gives. Every change is written at once; the owner builds the editor anew from the new set.
class AppListEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 18;
    static constexpr const char* addTitle = QT_TRANSLATE_NOOP("OrvelUI", "Add App\u2026");

    using Identifiers = std::set<std::string>;
    using DisplayName = std::function<std::string(const std::string& identifier)>;
    // The applications the user picked, none when cancelled.
    using Choose = std::function<std::vector<std::string>(QWidget* parent)>;

    AppListEditor(const QString& title, const Identifiers& identifiers, std::function<void(Identifiers)> write,
                  const DisplayName& displayName, Choose choose, QWidget* parent = nullptr);

    SecondaryButton& addButton() const { return *add_; }

private:
    SecondaryButton* add_;
};

struct SettingsContext;

// The editor of one set-of-applications setting, built anew after each change of it.
QWidget* appListSetting(SettingsContext& context, Preferences::Setting setting, const QString& title,
                        const Preferences::IdentifierSet& (Preferences::*get)() const,
                        void (Preferences::*set)(Preferences::IdentifierSet));

// The installed application's name from its desktop entry, else the name of a password manager
// of the default list, else the identifier itself.
std::string installedAppName(const std::string& identifier);

} // namespace orvel
