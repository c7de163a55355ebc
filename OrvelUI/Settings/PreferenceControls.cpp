/*
 * Binds controls to the settings in both directions and rebuilds parts of a pane when a setting
 * changes. The reading path is shared: followSettings runs a refresh once, then again whenever
 * Preferences::changed names a watched setting. A preference switch adds the writing path by
 * calling the setter on a flip. RebuildingColumn uses the reading path to replace its whole
 * content, while boundSwitch follows no setting and reads its getter again after each flip.
 */
#include "OrvelUI/Settings/PreferenceControls.h"

#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

void followSettings(QObject& owner, Preferences& preferences, std::initializer_list<Preferences::Setting> settings,
                    std::function<void()> refresh) {
    refresh();
    // The owner is the context object of the connection, so Qt drops the connection when the owner
    // is destroyed and refresh cannot reach a dead control.
    QObject::connect(&preferences, &Preferences::changed, &owner,
                     [watched = std::vector<Preferences::Setting>(settings), refresh](Preferences::Setting changed) {
                         if (std::find(watched.begin(), watched.end(), changed) != watched.end()) {
                             refresh();
                         }
                     });
}

ToggleSwitch* preferenceSwitch(Preferences& preferences, Preferences::Setting setting,
                               bool (Preferences::*get)() const, void (Preferences::*set)(bool)) {
    auto* control = new ToggleSwitch;
    followSettings(*control, preferences, {setting}, [control, &preferences, get] {
        control->showState((preferences.*get)());
    });
    QObject::connect(control, &QAbstractButton::toggled, control,
                     [&preferences, set](bool on) { (preferences.*set)(on); });
    return control;
}

ToggleSwitch* boundSwitch(std::function<bool()> get, std::function<void(bool)> set) {
    auto* control = new ToggleSwitch;
    control->showState(get ? get() : false);
    QObject::connect(control, &QAbstractButton::toggled, control, [control, get, set](bool on) {
        if (set) {
            set(on);
        }
        control->showState(get ? get() : false);
    });
    return control;
}

RebuildingColumn::RebuildingColumn(Preferences& preferences, std::initializer_list<Preferences::Setting> settings,
                                   Build build, int spacing, QWidget* parent)
    : QWidget(parent), build_(std::move(build)), spacing_(spacing) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    followSettings(*this, preferences, settings, [this] { rebuild(); });
}

void RebuildingColumn::rebuild() {
    if (content_ != nullptr) {
        // The old content lives on until the event loop deletes it, so it is hidden and taken out
        // of the layout now; otherwise it would overlap the new content.
        content_->hide();
        layout()->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing_);
    build_(*column, *content_);
    layout()->addWidget(content_);
    // Nothing to show takes no room (nor the spacing before it).
    setVisible(column->count() > 0);
}

} // namespace orvel
