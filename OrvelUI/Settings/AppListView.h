#pragma once

#include <QWidget>

#include <functional>
#include <set>
#include <string>

namespace orvel {

// A set of applications as the settings show it: one line per identifier, in ascending order,
// with the application's icon (none when it is not installed), its name (else the identifier)
// and the identifier. Read-only: the editor that adds and removes applications goes below it.
class AppListView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSide = 18;
    static constexpr const char* emptyText = "None";

    using DisplayName = std::function<std::string(const std::string& identifier)>;

    AppListView(const std::set<std::string>& identifiers, const DisplayName& displayName, QWidget* parent = nullptr);
};

// The installed application's name from its desktop entry, else the identifier itself.
std::string installedAppName(const std::string& identifier);

} // namespace orvel
