#pragma once

#include "OrvelUI/Shared/Motion.h"

#include <QColor>
#include <QFont>

#include <optional>
#include <string>
#include <string_view>

// The product's identity, row fonts and springs, shared by every window.
namespace orvel::Brand {

inline constexpr std::string_view name = "Tavra";
inline constexpr std::string_view defaultStorageName = "Tavra";

// The recipient of feedback mail, a setting of the build.
const std::string& supportEmail();

// The folder name of the data and cache folders: the build's storage name when it is a
// non-empty text, else "Tavra". Computed once.
const std::string& storageName();
// The rule behind it, for any configured value.
std::string storageNameFrom(const std::optional<std::string>& configured);

// Title and detail lines of the panel's rows: 13.5 pt medium, 11.5 pt regular.
const QFont& titleFont();
const QFont& detailFont();

// Selection steps (response 0.18 s, damping 0.9) and emphasis changes (0.26 s, 0.88); each
// read gives the 0.1 s ease-out instead while Reduce Motion is on.
Motion quickSpring();
Motion softSpring();

// Hex colour text, exactly "RRGGBB" or "RRGGBBAA" with one optional leading "#": no signs,
// spaces, "0x", short forms or colour names. An sRGB colour, or nullopt.
std::optional<QColor> colorFromHex(std::string_view text);

} // namespace orvel::Brand
