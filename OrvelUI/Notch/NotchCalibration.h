#pragma once

#include "OrvelUI/Notch/NotchPulseState.h"

#include <QObject>
#include <QRectF>
#include <QWidget>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QCheckBox;

namespace orvel {

class NotchPulseView;
class UserDefaults;

// The developer window of `tavra --notch-calibrate`: the pulse standing over the first notch,
// and a small panel of controls under it that moves the drawn notch's width and lower corners
// until the black strip leaves the camera housing straight. Every change is stored at once in
// the standard settings, which the pulse reads; Save also copies both numbers into the
// pre-production build's settings. Main thread only; lives until the process ends.
class NotchCalibration final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preProductionDomain = "com.velmorecraft.tavra.preprod";
    static constexpr double widthStep = 0.5;
    static constexpr double minimumRadius = 4;
    static constexpr double maximumRadius = 24;
    static constexpr double defaultRadius = 20;
    static constexpr double controlsWidth = 380;
    static constexpr double controlsHeight = 300;
    static constexpr double controlsBelowNotch = 140;

    // The model the controls show; a change of a value clears the save message.
    struct Values {
        double adjust = 0;
        double radius = defaultRadius;
        bool held = true;
        std::optional<std::string> saved;
    };

    // `defaults` is the standard domain; the pre-production domain lives beside it. `out`
    // receives the printed lines.
    NotchCalibration(UserDefaults& defaults, std::ostream& out, QObject* parent = nullptr);
    ~NotchCalibration() override;

    // Finds the first notched screen, shows the pulse over it and the controls under it, and
    // applies the values. False, after printing the no-notch line, when no screen has a notch.
    bool open();
    // Stores both values and rebuilds the pulse from them.
    void apply();
    // Turns the hold off, applies, then plays one pulse.
    void replay();
    // Copies both values into the pre-production settings and reports it.
    void save();

    // The controls' steps; each applies when it changes a value.
    void narrower();
    void wider();
    void tighter();
    void rounder();
    void setHeld(bool held);

    const Values& values() const { return values_; }
    const QRectF& notch() const { return notch_; }
    NotchPulseState& pulse() { return pulse_; }
    NotchPulseView* pulsePanel() const { return pulsePanel_.get(); }
    QWidget* controlsPanel() const { return controls_.get(); }

    // "%.1f pt  (gap %.0f, %+.1f)" of the strip below the ears against the notch's gap.
    static std::string widthText(double gap, double adjust);
    static std::string savedText(double adjust, double radius);
    static constexpr const char* noNotchLine = "No notch on this computer.";
    static constexpr const char* hintText =
        QT_TRANSLATE_NOOP("OrvelUI", "Arrow keys: ← → width, ↑ ↓ corners. P plays it.");

signals:
    void valuesChanged();

private:
    void setAdjust(double adjust);
    void setRadius(double radius);
    void buildControls();
    void refreshControls();

    UserDefaults& defaults_;
    std::ostream& out_;
    Values values_;
    QRectF notch_;
    NotchPulseState pulse_;
    std::unique_ptr<NotchPulseView> pulsePanel_;
    std::unique_ptr<QWidget> controls_;
    QLabel* widthValue_ = nullptr;
    QLabel* radiusValue_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* hold_ = nullptr;
};

} // namespace orvel
