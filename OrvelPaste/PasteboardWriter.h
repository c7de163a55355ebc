#pragma once

#include "OrvelCore/Model/ClipItem.h"
#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one road by which stored clips go back onto a pasteboard. Every write that
// puts at least one item carries the own-write marker on its first item, so that
// the capture side never takes the program's own writes for a copy.
namespace orvel::PasteboardWriter {

enum class Mode {
    original,  // every stored representation of every item
    plainText, // one plain-text item made from the items' text
};

std::string_view rawValue(Mode);

// Told after every write, so the monitor can take the new contents as seen.
using Acknowledge = std::function<void()>;

// Replaces the whole contents of the pasteboard (an empty list in mode original
// empties it) and returns the change count right after the write. A PNG without a
// TIFF beside it also offers TIFF, converted only when a reader asks for it.
Pasteboard::ChangeCount write(const std::vector<ClipItem>& items, Mode mode, Pasteboard& pasteboard,
                              const Acknowledge& acknowledge = {});

// The text that mode plainText writes (before the empty-string fallback): per item
// its file's path, else its plain text, else its URL text; joined by line feeds.
// nullopt when no item has text.
std::optional<std::string> plainText(const std::vector<ClipItem>& items);

} // namespace orvel::PasteboardWriter
