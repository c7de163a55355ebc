#pragma once

#include <QCoreApplication>

// The program entry's translation context (start-up messages and the developer modes' texts).
namespace orvel::app {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(Tavra)
};

} // namespace orvel::app
