#pragma once

namespace orvel::LegacyMigration {

// Carries a user of the older build over; false when an older copy is still running while
// its data folder waits to be moved (the caller then exits with status 1).
bool run();

} // namespace orvel::LegacyMigration
