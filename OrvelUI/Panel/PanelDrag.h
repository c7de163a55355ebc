#pragma once

#include "OrvelCore/Base/Date.h"

#include <QString>

#include <cstdint>
#include <optional>

class QMimeData;

namespace orvel {

// The most recent drag of a clip out of the panel's list. A drop on a collection chip consumes
// it; the drag's data carries the clip's id under a private type, and a drop counts only when
// that id is the recorded one, so a file dragged in from elsewhere after an abandoned row drag
// adds nothing.
struct PanelDrag {
    static constexpr double lifetimeSeconds = 60;
    static inline const QString mimeType = QStringLiteral("application/x-tavra-clip-id");

    std::int64_t clipID = 0;
    Date startedAt;
};

// The process-wide record; main thread only.
std::optional<PanelDrag>& lastPanelDrag();
// Called by the drag provider at each row drag's start.
void recordPanelDrag(std::int64_t clipID, Date startedAt);
// Empties the record in every case; the clip id only when a record existed and it started less
// than 60 s before `now`.
std::optional<std::int64_t> takeRecentPanelDrag(Date now);

// Marks drag data as a row of our list carrying that clip.
void tagPanelDrag(QMimeData& data, std::int64_t clipID);
// The clip id a row drag's data carries; none for data from anywhere else.
std::optional<std::int64_t> panelDragClipID(const QMimeData& data);

} // namespace orvel
