#include "OrvelUI/App/LegacyMigration.h"

namespace orvel::LegacyMigration {

bool run() {
    return true;
}

} // namespace orvel::LegacyMigration
