#pragma once

class QWidget;

namespace orvel {

class ClipLibrary;

// Asks before the tray menu's "Clear History…" empties the history. Pinned and protected clips
// stay. True when the user chose to clear (and the library was told to).
bool confirmClearHistory(ClipLibrary& library, QWidget* parent = nullptr);

} // namespace orvel
