#pragma once

#include <QCoreApplication>

namespace orvel::test {

// Queued answers need an event loop; the test executable's main makes no application.
inline void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "OrvelUITests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

} // namespace orvel::test
