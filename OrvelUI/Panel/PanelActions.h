#pragma once

#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AITone.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelServices/PanelModel/SnippetRow.h"

#include <QMimeData>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;

namespace orvel {

// The one channel through which the panel's views reach the panel controller: the views never
// paste, copy, preview or start an AI run themselves but call one of these with the item
// concerned. A plain value of closures, copied freely; every copy reaches the same controller.
// Main thread only.
struct PanelActions {
    using ClipAction = std::function<void(const ClipHeader&)>;

    ClipAction paste;
    ClipAction copy;
    std::function<void(const SnippetRow&)> pasteSnippet;
    ClipAction togglePreview;
    // The dragged clip's data; the controller also records the drag (recordPanelDrag).
    std::function<std::unique_ptr<QMimeData>(const ClipHeader&)> dragProvider;
    std::function<void(QLineEdit*)> searchFieldCreated;
    std::function<void(QLineEdit*)> paletteFieldCreated;
    std::function<void()> closeOverlay;
    ClipAction open;
    ClipAction share;
    std::function<void()> openActions;
    std::function<void()> aiPaste;
    std::function<void()> aiCopy;
    ClipAction openAI;
    // The clip, the action, its tone and a translation's target language (none: automatic).
    std::function<void(const ClipHeader&, AIAction, std::optional<AITone>, std::optional<std::string>)> runAI;
    ClipAction pastePlain;
    ClipAction transform;

    // Every closure present and doing nothing; the drag carries no data.
    static PanelActions inert();

    // The same closures, each of which does nothing once `owner` is gone (the drag then carries
    // no data); a missing closure becomes one that does nothing. The owner is held weakly.
    static PanelActions guarded(const QObject* owner, PanelActions actions);
};

} // namespace orvel
