/*
 * Holds the selected section and the search text, storing each new value before signalling so that
 * slots read the new one.
 */
#include "OrvelUI/Settings/SettingsState.h"

namespace orvel {

void SettingsState::setSection(SettingsSection section) {
    if (section == section_) {
        return;
    }
    section_ = section;
    emit sectionChanged();
}

void SettingsState::setSearch(std::string search) {
    if (search == search_) {
        return;
    }
    search_ = std::move(search);
    emit searchChanged();
}

} // namespace orvel
