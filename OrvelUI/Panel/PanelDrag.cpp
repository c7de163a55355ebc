/*
 * Links the start of a row drag to its later drop through two independent traces: one process-wide
 * record with a start time, and the clip id written into the drag's own data. Taking the record
 * also clears it.
 */
#include "OrvelUI/Panel/PanelDrag.h"

#include <QMimeData>

#include <charconv>

namespace orvel {

std::optional<PanelDrag>& lastPanelDrag() {
    static std::optional<PanelDrag> record;
    return record;
}

void recordPanelDrag(std::int64_t clipID, Date startedAt) {
    lastPanelDrag() = PanelDrag{clipID, startedAt};
}

std::optional<std::int64_t> takeRecentPanelDrag(Date now) {
    const std::optional<PanelDrag> record = std::exchange(lastPanelDrag(), std::nullopt);
    if (!record) {
        return std::nullopt;
    }
    const double age = now.secondsSince(record->startedAt);
    // An age of exactly 60 s is already too old; the negated test also rejects an age that is not
    // a number.
    if (!(age < PanelDrag::lifetimeSeconds)) {
        return std::nullopt;
    }
    return record->clipID;
}

void tagPanelDrag(QMimeData& data, std::int64_t clipID) {
    data.setData(PanelDrag::mimeType, QByteArray::number(qlonglong(clipID)));
}

std::optional<std::int64_t> panelDragClipID(const QMimeData& data) {
    if (!data.hasFormat(PanelDrag::mimeType)) {
        return std::nullopt;
    }
    const QByteArray bytes = data.data(PanelDrag::mimeType);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), id);
    // The whole payload must be one number: "42" gives 42, "42x" gives nothing.
    if (error != std::errc() || end != bytes.constData() + bytes.size() || bytes.isEmpty()) {
        return std::nullopt;
    }
    return id;
}

} // namespace orvel
