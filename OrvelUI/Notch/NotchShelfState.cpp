#include "OrvelUI/Notch/NotchShelfState.h"

namespace orvel {

void NotchShelfState::setExpanded(bool expanded) {
    if (expanded_ != expanded) {
        expanded_ = expanded;
        emit expandedChanged();
    }
}

void NotchShelfState::setNotchSize(const QSizeF& size) {
    // Exact comparison: a size that differs in any way is news.
    if (notchSize_.width() != size.width() || notchSize_.height() != size.height()) {
        notchSize_ = size;
        emit notchSizeChanged();
    }
}

void NotchShelfState::setTargetName(std::optional<std::string> name) {
    if (targetName_ != name) {
        targetName_ = std::move(name);
        emit targetNameChanged();
    }
}

} // namespace orvel
