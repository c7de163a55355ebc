#pragma once

#include "OrvelUI/Notch/NotchShape.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace orvel {

class PanelViewModel;

// The pictures of the notch for the snapshot run: the open shelf over the panel's model, and a
// standing "Copied" pulse around a notch under a menu-bar strip.
namespace NotchSnapshots {

inline constexpr QSize shelfCanvas{800, 358};
inline constexpr QSize pulseCanvas{420, 80};
inline constexpr QSizeF notchSize{200, 32};
inline constexpr const char* targetName = "Google Chrome";

// The open shelf (its state and inert actions inside), on the backdrop gradient or, when
// `transparent`, on nothing.
std::unique_ptr<QWidget> shelfPicture(PanelViewModel& model, bool transparent, std::function<NotchMeasures()> measures,
                                      std::function<QString()> shortcutText);
std::unique_ptr<QWidget> pulsePicture(std::function<NotchMeasures()> measures);

} // namespace NotchSnapshots
} // namespace orvel
