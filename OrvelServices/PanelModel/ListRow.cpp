/*
 * Gives a row its identity and compares two rows for a refresh, both by asking which alternative
 * the variant holds.
 */
#include "OrvelServices/PanelModel/ListRow.h"

namespace orvel {

std::string ListRow::id() const {
    if (const Header* heading = sectionHeader()) {
        return "h" + std::to_string(heading->index) + "-" + heading->title;
    }
    return "c" + std::to_string(std::get<ClipHeader>(value_).id);
}

bool ListRow::sameContent(const ListRow& other) const {
    const Header* mine = sectionHeader();
    const Header* theirs = other.sectionHeader();
    if (mine != nullptr || theirs != nullptr) {
        return mine != nullptr && theirs != nullptr && mine->index == theirs->index &&
               mine->title == theirs->title;
    }
    // Both rows are clips here, because a heading on either side has returned above.
    return *clipHeader() == *other.clipHeader();
}

} // namespace orvel
