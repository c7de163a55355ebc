#pragma once

#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelUI/Panel/PanelActions.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace orvel {

class PanelViewModel;

// The context menu of one clip row: paste, plain paste, copy, preview, the AI actions with
// their tones and languages, transforms, pin, protect, collections and delete. Every entry does
// one thing through the panel's actions, its model or the library; entries that do not apply
// are left out, never shown disabled.
namespace RowContextMenu {

struct Entry {
    enum class Type { action, separator, submenu };
    Type type = Type::action;
    std::string title;
    std::string symbol; // empty: no icon
    bool isDestructive = false;
    std::vector<Entry> children; // a submenu's entries
    std::function<void()> run;   // main thread
};

// Whether the clip is one of the targets of the model's selection: a member of the
// multi-selection when two or more clips are in it, else the selected clip.
bool isInSelection(const PanelViewModel& model, std::int64_t id);
// Makes the clip a target: it keeps the multi-selection it is part of, else it becomes the one
// selected clip.
void select(PanelViewModel& model, std::int64_t id);

// Whether plain paste is offered for the kind.
bool offersPlainPaste(ClipKind kind);

// The entries for `clip` as the model and its library are now. Pin and Delete act on the
// selection: the clicked clip with the multi-selection it belongs to, or the clicked clip
// alone (the multi-selection is dropped) when it is outside it. Delete is there only while the
// clip is in the selection (the list selects a right-clicked row first).
std::vector<Entry> entries(const ClipHeader& clip, PanelViewModel& model, const PanelActions& actions);

// The native menu of the entries.
std::unique_ptr<QMenu> menu(const std::vector<Entry>& entries, QWidget* parent = nullptr);

} // namespace RowContextMenu
} // namespace orvel
