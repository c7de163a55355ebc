#pragma once

#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Shared/PopupPicker.h"
#include "OrvelUI/Shared/ToggleSwitch.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace orvel {

// Controls that write straight into the settings, so the running application reacts at once,
// and that follow a setting changed elsewhere (another window, the tray, a test).

// Runs `refresh` now and after every change of one of the settings, for as long as `owner` lives.
void followSettings(QObject& owner, Preferences& preferences, std::initializer_list<Preferences::Setting> settings,
                    std::function<void()> refresh);

// A switch bound to one Boolean setting.
ToggleSwitch* preferenceSwitch(Preferences& preferences, Preferences::Setting setting,
                               bool (Preferences::*get)() const, void (Preferences::*set)(bool));

// A switch bound to anything: `get` is read now and when `refresh()` asks; a flip calls `set`,
// then shows `get` again (a change the system refused springs back).
ToggleSwitch* boundSwitch(std::function<bool()> get, std::function<void(bool)> set);

template <class T>
struct Choice {
    QString label;
    T value;
};

// A pop-up of choices bound to one setting: the choice equal to `get()` is shown (none when no
// choice matches), and choosing one calls `set` with its value.
template <class T>
PopupPicker* preferencePicker(Preferences& preferences, Preferences::Setting setting, std::vector<Choice<T>> choices,
                              std::function<T()> get, std::function<void(T)> set, int width) {
    auto* picker = new PopupPicker(width);
    for (const Choice<T>& choice : choices) {
        picker->addItem(choice.label);
    }
    picker->fitChoices();
    const auto shown = [choices, get] {
        const T current = get();
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choices[i].value == current) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    followSettings(*picker, preferences, {setting}, [picker, shown] { picker->showIndex(shown()); });
    QObject::connect(picker, &QComboBox::currentIndexChanged, picker,
                     [choices = std::move(choices), set = std::move(set)](int index) {
                         if (index >= 0 && static_cast<std::size_t>(index) < choices.size()) {
                             set(choices[static_cast<std::size_t>(index)].value);
                         }
                     });
    return picker;
}

// A column whose content is built anew from the settings after each change of one of them
// (lists, rows that come and go). The old content is removed once control returns to the
// event loop, so a button inside may change the setting that rebuilds it.
class RebuildingColumn final : public QWidget {
    Q_OBJECT
public:
    using Build = std::function<void(QVBoxLayout& column, QWidget& parent)>;

    RebuildingColumn(Preferences& preferences, std::initializer_list<Preferences::Setting> settings, Build build,
                     int spacing, QWidget* parent = nullptr);
    // Builds the content again now.
    void rebuild();

private:
    Build build_;
    QWidget* content_ = nullptr;
    int spacing_;
};

} // namespace orvel
