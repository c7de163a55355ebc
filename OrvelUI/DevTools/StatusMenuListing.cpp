#include "OrvelUI/DevTools/StatusMenuListing.h"

#include "OrvelUI/App/StatusMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace orvel {

std::vector<std::string> statusMenuListing(const QMenu& menu,
                                           const std::function<std::optional<std::string>(const QAction&)>& subtitle) {
    std::vector<std::string> lines;
    for (const QAction* action : menu.actions()) {
        if (action->property(StatusMenu::alternateProperty).toBool()) {
            continue;
        }
        if (action->isSeparator()) {
            lines.emplace_back("\u2014");
            continue;
        }
        // The title as shown: "&&" is how a menu writes one "&".
        QString title = action->text().section(QLatin1Char('\t'), 0, 0);
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
        std::string line = title.toStdString();
        if (subtitle) {
            if (const auto text = subtitle(*action); text && !text->empty()) {
                line += "   [" + *text + "]";
            }
        }
        if (const QKeySequence keys = action->shortcut(); !keys.isEmpty()) {
            // The key alone, as the entry stores it; Ctrl stands for the command key.
            const QKeySequence key(keys[0].key());
            line += "   Ctrl+" + key.toString(QKeySequence::PortableText).toStdString();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace orvel
