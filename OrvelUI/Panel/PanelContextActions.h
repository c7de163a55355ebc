#pragma once

#include <QObject>
#include <QPointer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Text/MergeSeparator.h"
#include "OrvelServices/PanelModel/PaletteItem.h"
#endif

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class LockService;
class PanelViewModel;

// The panel's actions that change stored clips or how they are organised: protect, lock and
// unlock, collections, save as snippet, merge, show in folder, start a Paste Stack. They act
// on the model's selection and report with the model's toasts, each once the library has
// answered. Nothing of a locked clip is ever written back in plain form. Main thread only.
class PanelContextActions final : public QObject {
    Q_OBJECT

public:
    // What the panel controller does for these actions.
    struct Hooks {
        std::function<void()> dismissNow;        // closes the panel at once, no animation
        std::function<void()> focusSearchField;
        std::function<void(const std::string& pane)> openSettings;
        std::function<void(const std::string& body)> openSnippetEditor; // a new snippet
        std::function<void(std::vector<ClipHeader> clips)> startStack;
        // Asks for the owner's password with `reason` (holding the panel open meanwhile) and
        // runs `continuation` only when the unlock window opened.
        std::function<void(const std::string& reason, std::function<void()> continuation)> unlockAndRetry;
        // Shows the files selected in the file manager.
        std::function<void(const std::vector<std::string>& paths)> revealFiles;
    };

    static constexpr std::string_view ownBundleID = "com.velmorecraft.tavra";

    PanelContextActions(PanelViewModel& model, LockService* locks, Hooks hooks, QObject* parent = nullptr);

    void toggleProtect();
    void toggleLock();
    void addToCollection();
    void saveAsSnippet();
    void merge();
    void revealInFolder();
    void startStack(std::vector<ClipHeader> clips);

    // The palettes the actions above show, for the selection as it is now.
    std::vector<PaletteItem> collectionItems();
    std::vector<PaletteItem> mergeItems();
    // Merges the clips' texts into a new clip.
    void mergeClips(const std::vector<ClipHeader>& clips, const MergeSeparator& separator);

private:
    bool unlockWindowOpen() const;

    PanelViewModel& model_;
    QPointer<LockService> locks_;
    Hooks hooks_;
};

} // namespace orvel
