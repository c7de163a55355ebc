#pragma once

#include <QCoreApplication>

// The services' translation context. Texts the services word themselves go through
// services::Tr::tr(); a count goes in as the third argument, written "%n".
namespace orvel::services {

struct Tr {
    Q_DECLARE_TR_FUNCTIONS(OrvelServices)
};

} // namespace orvel::services
