#pragma once

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Url.h"
#include "OrvelCore/Model/ClipHeader.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

class AssetStore;

// What a card of the notch shelf shows of a clip, worked out from its header alone at each
// drawing: the preview chosen by kind, the title, the subtitle and the link facts.
namespace NotchCardFacts {

enum class Preview { lock, text, code, linkImage, linkCard, colour, file, media };
Preview preview(const ClipHeader& clip);

// Title and excerpt, each trimmed, blanks dropped, joined by a line break; "Whitespace" when
// nothing is left.
std::string previewText(const ClipHeader& clip);
// "1,204 words", "Objective-C", "Image · 1920×1080", "Locked item", ...
std::string title(const ClipHeader& clip, std::string_view localeID = {});
// The source application (or the host of its page) and the age, joined by " · ".
std::string subtitle(const ClipHeader& clip, Date now, std::string_view localeID = {});
// The display name of a code language id: the table's name, else the id with its first letter
// upper-cased.
std::string languageName(std::string_view id);
// The clip's title as a web address ("https://" put in front when it has no "://"), else the
// page it came from.
std::optional<Url> linkAddress(const ClipHeader& clip);
// The link address's host without a leading "www.", else the source page's.
std::optional<std::string> linkHost(const ClipHeader& clip);
// The link address's path when it is longer than "/".
std::optional<std::string> linkPath(const ClipHeader& clip);
// Whether the colour's hex reads as a light colour (luma above 0.62).
bool isLightColour(const ClipHeader& clip);
// The picture of a media tile: the preview asset, else an existing file that is not a video.
std::optional<std::filesystem::path> previewImage(const ClipHeader& clip, const AssetStore* assets);
// The card's tooltip.
std::string toolTip(const ClipHeader& clip);

} // namespace NotchCardFacts
} // namespace orvel
