#pragma once

#include <memory>

class QWidget;

namespace orvel {

class ClipLibrary;
class ThemedAlert;

// The question itself, in the themed alert card: "Clear History" (destructive) and "Cancel".
std::unique_ptr<ThemedAlert> clearHistoryAlert(QWidget* parent = nullptr);

// Asks before the tray menu's "Clear History…" empties the history. Pinned and protected clips
// stay. True when the user chose to clear (and the library was told to).
bool confirmClearHistory(ClipLibrary& library, QWidget* parent = nullptr);

} // namespace orvel
