#pragma once

#include <QCoreApplication>

// The windows' translation context: every text a window shows goes through ui::Tr::tr(), as the
// user reads it, with "%1" arguments instead of pieces joined together and "%n" for a count
// (ui::Tr::tr("%n item(s)", nullptr, count)).
namespace orvel::ui {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(OrvelUI)
};

} // namespace orvel::ui
