#pragma once

#include "OrvelCore/Model/ClipKind.h"
#include "OrvelCore/Settings/LockRule.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

class PopupPicker;
class PrimaryButton;
class SecondaryButton;

// The one-line form under the lock rules: a kind ("Anything" or one kind), an application
// ("from any app…" or one picked), and "Add Rule", enabled once either is chosen. Adding hands
// a new rule (fresh id, no stored name) to `add` and clears the form.
class LockRuleAdder final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kindWidth = 140;
    static constexpr const char* anything = QT_TRANSLATE_NOOP("OrvelUI", "Anything");
    static constexpr const char* anyApp = QT_TRANSLATE_NOOP("OrvelUI", "from any app\u2026");
    static constexpr const char* addTitle = QT_TRANSLATE_NOOP("OrvelUI", "Add Rule");

    struct Hooks {
        std::function<void(LockRule)> add;
        // The one application picked, none when cancelled.
        std::function<std::optional<std::string>(QWidget* parent)> chooseApplication;
        std::function<std::string(const std::string& identifier)> appName;
    };

    explicit LockRuleAdder(Hooks hooks, QWidget* parent = nullptr);

    const std::optional<ClipKind>& kind() const { return kind_; }
    const std::optional<std::string>& bundleID() const { return bundleID_; }
    void setKind(std::optional<ClipKind> kind);
    void chooseApplication();
    void addRule();

    PopupPicker& kindPicker() const { return *kindPicker_; }
    SecondaryButton& appButton() const { return *appButton_; }
    PrimaryButton& addButton() const { return *addButton_; }

private:
    void refresh();

    Hooks hooks_;
    std::optional<ClipKind> kind_;
    std::optional<std::string> bundleID_;
    PopupPicker* kindPicker_;
    SecondaryButton* appButton_;
    PrimaryButton* addButton_;
};

} // namespace orvel
