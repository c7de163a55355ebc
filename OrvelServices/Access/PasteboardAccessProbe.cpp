/*
 * Builds a line from the system's current access state and the same words the settings group
 * shows.
 */
#include "OrvelServices/Access/PasteboardAccessProbe.h"

#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelServices/Access/AccessWords.h"

namespace orvel::PasteboardAccessProbe {

std::string report() {
    // Read once, so all three parts describe one state.
    const PasteboardAccess access = systemPasteboardAccess();
    std::string line(rawValue(access));
    line += ": ";
    line += AccessWords::title(access).toStdString();
    line += ". ";
    line += AccessWords::explanation(access).toStdString();
    return line;
}

} // namespace orvel::PasteboardAccessProbe
