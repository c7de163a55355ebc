#pragma once

#include <QObject>

#ifndef Q_MOC_RUN
#include "OrvelUI/Settings/SettingsSection.h"
#endif

#include <string>

namespace orvel {

// What the settings window shows: the selected section and the sidebar's search text. Each
// setter tells observers only of a real change. Main thread only; lives as long as the window.
class SettingsState final : public QObject {
    Q_OBJECT
public:
    explicit SettingsState(QObject* parent = nullptr) : QObject(parent) {}

    SettingsSection section() const { return section_; }
    const std::string& search() const { return search_; }

    void setSection(SettingsSection section);
    void setSearch(std::string search);

signals:
    void sectionChanged();
    void searchChanged();

private:
    SettingsSection section_ = SettingsSection::general;
    std::string search_;
};

} // namespace orvel
