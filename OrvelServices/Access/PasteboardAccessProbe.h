#pragma once

#include <string>

// The `--pasteboard-access` report: the system's own state, never the launch-time override.
namespace orvel::PasteboardAccessProbe {

// "<raw value>: <title>. <explanation>", one line without a line end.
std::string report();

} // namespace orvel::PasteboardAccessProbe
