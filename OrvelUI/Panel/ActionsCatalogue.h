#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelServices/PanelModel/PaletteItem.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the actions palette offers for one clip, and the transform palette for one text: the
// entries in their fixed order, each present only where it applies, titled in the desktop's
// words with its keys in Linux words. The entries run the panel's operations, which the panel
// controller hands in (each holding the controller weakly).
namespace orvel::ActionsCatalogue {

// The operations the entries run. Those taking the clip get the clip the palette was built
// for; the others act on the panel's selection when they run. Entries whose operation is not
// set do nothing when run.
struct Operations {
    std::function<void(const ClipHeader&, bool plain)> paste;
    std::function<void(const ClipHeader&)> copy;
    std::function<void()> preview;
    // Copies `value` as text with the toast "Copied <value>".
    std::function<void(const std::string& value)> copyText;
    std::function<void()> transform;
    std::function<void()> openAI;
    std::function<void(const ClipHeader&)> copyRecognizedText;
    std::function<void(const ClipHeader&)> redact;
    std::function<void()> startStack;
    std::function<void()> togglePin;
    std::function<void()> toggleProtect;
    std::function<void()> toggleLock;
    std::function<void()> addToCollection;
    std::function<void()> saveAsSnippet;
    std::function<void()> open;
    std::function<void()> revealInFolder;
    std::function<void(const std::string& url)> copyMarkdownLink;
    std::function<void(const ClipHeader&)> copySourceLink;
    std::function<void(const ClipHeader&)> showQRCode;
    std::function<void(const ClipHeader&)> sendByEmail;
    std::function<void()> deleteSelection;
};

inline constexpr std::size_t titleLimit = 40;      // characters of the clip's title in the palette title
inline constexpr std::size_t previewLimit = 80;    // characters of a transform's preview

// "Actions for " and the clip's title (its first 40 characters), or "locked item".
std::string actionsTitle(const ClipHeader& clip);
// The actions palette's entries for `clip`, with `selectedCount` clips in the multi-selection.
std::vector<PaletteItem> actions(const ClipHeader& clip, std::size_t selectedCount, const Operations& operations);

// The AI and transform palettes' titles.
QString aiTitle();
QString transformTitle();
// One entry per transform offered for `text`, previewing its result; running one pastes the
// result through `pasteText` (nothing when the transform gives none).
std::vector<PaletteItem> transforms(std::string_view text, std::function<void(const std::string&)> pasteText);

} // namespace orvel::ActionsCatalogue
