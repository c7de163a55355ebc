#include "OrvelServices/Access/PasteboardAccessProbe.h"

#include "OrvelCapture/PasteboardAccess.h"

namespace orvel::PasteboardAccessProbe {

std::string report() {
    const PasteboardAccess access = systemPasteboardAccess();
    std::string line(rawValue(access));
    line += ": ";
    line += title(access);
    line += ". ";
    line += explanation(access);
    return line;
}

} // namespace orvel::PasteboardAccessProbe
