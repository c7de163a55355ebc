#pragma once

#include <QString>

#include <string_view>

class QAction;
class QMenu;

// What every menu does the same way with its entries.
namespace orvel::MenuEntries {

// A text shown exactly as written: a lone "&" would otherwise mark the next letter as a
// mnemonic and vanish ("Fix Spelling & Grammar"), and a tab would start the key column.
QString text(std::string_view written);
QString text(const QString& written);

// Marks an entry that deletes or clears: its text is drawn in the danger colour by menus that
// use `style`.
void markDestructive(QAction& entry);
bool isDestructive(const QAction& entry);

// Gives the menu the style that draws the marks above (shared, never owned by the menu).
void style(QMenu& menu);

} // namespace orvel::MenuEntries
