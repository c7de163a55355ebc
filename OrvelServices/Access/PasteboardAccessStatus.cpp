/*
 * Stores the new state before signalling, so directly connected slots already read it.
 */
#include "OrvelServices/Access/PasteboardAccessStatus.h"

namespace orvel {

void PasteboardAccessStatus::setValue(PasteboardAccess value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    emit valueChanged();
}

} // namespace orvel
