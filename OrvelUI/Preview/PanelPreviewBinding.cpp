/*
 * Turns the search panel's controller into what a preview needs: a set of command closures and a
 * preview controller built on them. The closures that reach the panel hold it through a QPointer,
 * so one that outlives the panel does nothing. Those that act on a clip look up the selection when
 * they run, not when they are bound.
 */
#include "OrvelUI/Preview/PanelPreviewBinding.h"

#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelController.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/PreviewWindowController.h"
#include "OrvelUI/Shared/Tr.h"

#include <QPointer>

namespace orvel::PanelPreviewBinding {
namespace {

using ui::Tr;

// The closure runs `body` with the panel controller while it exists.
template <class Body>
std::function<void()> withPanel(PanelController& panel, Body body) {
    // QPointer becomes null when the controller is destroyed. Test and call are two separate
    // steps, so this works on the controller's own thread.
    return [weak = QPointer<PanelController>(&panel), body = std::move(body)] {
        if (weak) {
            body(*weak);
        }
    };
}

// The same, with the selected clip; nothing without one.
template <class Body>
std::function<void()> withSelected(PanelController& panel, Body body) {
    // The clip is a copy taken at the moment of the call: after a move to the next clip the same
    // closure acts on the new one, and a body that changes the selection keeps the clip it started
    // with.
    return withPanel(panel, [body = std::move(body)](PanelController& owner) {
        if (const std::optional<ClipHeader> clip = owner.model().selected()) {
            body(owner, *clip);
        }
    });
}

} // namespace

PreviewActions actions(PanelController& panel, FileActions& files) {
    PreviewActions bound;
    bound.paste = withSelected(panel, [](PanelController& owner, const ClipHeader& clip) {
        owner.commit({clip}, false, std::nullopt, std::nullopt);
    });
    bound.pastePlain = withSelected(panel, [](PanelController& owner, const ClipHeader& clip) {
        owner.commit({clip}, true, std::nullopt, std::nullopt);
    });
    bound.copy = withSelected(panel, [](PanelController& owner, const ClipHeader& clip) { owner.copy(clip, true); });
    bound.open = withPanel(panel, [](PanelController& owner) { owner.open(); });
    bound.reveal = withPanel(panel, [&files](PanelController& owner) {
        // True once one selected clip has a recorded path, whether or not the file is still on
        // disk. With three clips and one path, one folder is shown and the panel goes.
        bool revealed = false;
        for (const ClipHeader& clip : owner.model().selectedClips()) {
            if (clip.metadata.firstFilePath) {
                files.showInFolder(QString::fromStdString(*clip.metadata.firstFilePath));
                revealed = true;
            }
        }
        if (!revealed) {
            owner.model().showToast(Tr::tr("Nothing to reveal").toStdString());
            // Leaving here keeps the panel up, so the toast can be read.
            return;
        }
        // The file manager takes over: preview and panel go at once.
        owner.dismissImmediately();
    });
    bound.share = withSelected(panel, [](PanelController& owner, const ClipHeader& clip) { owner.share(clip); });
    bound.previous = withPanel(panel, [](PanelController& owner) { owner.model().moveSelection(-1, false); });
    bound.next = withPanel(panel, [](PanelController& owner) { owner.model().moveSelection(1, false); });
    bound.unlock = withPanel(panel, [](PanelController& owner) {
        // The panel stays while the password is asked for, and only then: once the check ends,
        // either way, a click into another application closes it again.
        owner.holdOpen = true;
        // holdOpen is set before this call: if the reply came at once and the flag were set
        // afterwards, it would stay set.
        owner.locker().unlock(unlockReason, [weak = QPointer<PanelController>(&owner)](bool) {
            if (weak) {
                weak->holdOpen = false;
            }
        });
    });
    bound.close = [] {};
    return bound;
}

std::unique_ptr<PreviewWindowController> make(PanelController& panel, UserDefaults& defaults, FileActions& files,
                                              PreviewScreen::ContentFactory content) {
    QPointer<PanelController> weak(&panel);
    // Designated initializers must keep the order in which Source declares its members. The anchor
    // is a function, so it gives the panel's frame at the time it is asked, and an empty rectangle
    // once the panel is gone.
    return std::make_unique<PreviewWindowController>(PreviewWindowController::Source{
        .model = panel.model(),
        .locker = panel.locker(),
        .anchor = [weak] { return weak ? weak->panel().frameGeometry() : QRect(); },
        .placement = PreviewWindowController::Placement::beside,
        .actions = actions(panel, files),
        .didClose = [weak] {
            if (weak) {
                weak->previewDidClose();
            }
        },
        .defaults = defaults,
        .owner = &panel.panel(),
        .content = std::move(content),
    });
}

} // namespace orvel::PanelPreviewBinding
