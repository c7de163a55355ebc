/*
 * Builds the right-click menu of a clip row in two steps: entries() decides what is offered as
 * plain data, and menu() turns that tree into a QMenu with icons and colours. The entries carry
 * copies of the clip and of the panel's actions, plus a weak pointer to the model, so they can run
 * after the row has changed. Pin and delete act on the model's selection and therefore select the
 * clip first, while protection and collection changes go to the library by id and refresh the rows
 * when it answers.
 */
#include "OrvelUI/Panel/RowContextMenu.h"

#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AITone.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Shared/MenuEntries.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace orvel::RowContextMenu {
namespace {

using Type = Entry::Type;
using ui::Tr;

Entry action(std::string title, std::string symbol, std::function<void()> run) {
    return Entry{.type = Type::action,
                 .title = std::move(title),
                 .symbol = std::move(symbol),
                 .isDestructive = false,
                 .children = {},
                 .run = std::move(run)};
}

Entry separator() {
    return Entry{.type = Type::separator, .title = {}, .symbol = {}, .isDestructive = false, .children = {}, .run = {}};
}

// Takes translated titles, which are QString, and passes them on to the overload above as UTF-8.
Entry action(const QString& title, std::string symbol, std::function<void()> run) {
    return action(title.toStdString(), std::move(symbol), std::move(run));
}

Entry submenu(std::string title, std::string symbol, std::vector<Entry> children) {
    return Entry{.type = Type::submenu,
                 .title = std::move(title),
                 .symbol = std::move(symbol),
                 .isDestructive = false,
                 .children = std::move(children),
                 .run = {}};
}

Entry aiEntry(const ClipHeader& clip, AIAction ai, const PanelActions& actions) {
    // Called with a tone and a language, this returns the function for one entry. The returned
    // function holds its own copies of the clip and the action, so it outlives this call.
    const auto run = [clip, ai, runAI = actions.runAI](std::optional<AITone> tone, std::optional<std::string> language) {
        return [=] {
            if (runAI) {
                runAI(clip, ai, tone, language);
            }
        };
    };
    const std::string title(orvel::title(ai));
    const std::string symbol(orvel::symbol(ai));
    // A tone has to be chosen first, so this action becomes a submenu with one entry for each
    // tone.
    if (ai == AIAction::changeTone) {
        std::vector<Entry> tones;
        for (const AITone tone : allAITones) {
            tones.push_back(action(std::string(orvel::title(tone)), {}, run(tone, std::nullopt)));
        }
        return submenu(title, symbol, std::move(tones));
    }
    if (ai == AIAction::translate) {
        // Automatic passes no language at all, while the entries below the separator pass the
        // identifier of theirs.
        std::vector<Entry> languages{action(Tr::tr("Automatic"), {}, run(std::nullopt, std::nullopt)),
                                     separator()};
        for (const auto& language : AIController::targetLanguages()) {
            languages.push_back(
                action(std::string(language.title), {}, run(std::nullopt, std::string(language.identifier))));
        }
        return submenu(title, symbol, std::move(languages));
    }
    return action(title, symbol, run(std::nullopt, std::nullopt));
}

} // namespace

bool isInSelection(const PanelViewModel& model, std::int64_t id) {
    // From two clips up, the multi-selection alone decides: with 3 and 5 in it and 8 as the
    // current clip, 8 is outside. With fewer, the current clip counts as well.
    if (model.selectedIDs().size() >= 2) {
        return model.selectedIDs().contains(id);
    }
    return model.selectedID() == id || model.selectedIDs().contains(id);
}

void select(PanelViewModel& model, std::int64_t id) {
    // A clip inside the multi-selection keeps it whole: with 3 and 5 selected, selecting 5 leaves
    // both, while selecting 8 clears them and leaves 8 alone.
    if (!model.selectedIDs().contains(id)) {
        model.setSelectedIDs({});
    }
    model.setSelectedID(id);
}

bool offersPlainPaste(ClipKind kind) {
    return kind == ClipKind::text || kind == ClipKind::code || kind == ClipKind::link || kind == ClipKind::email ||
           kind == ClipKind::color;
}

std::vector<Entry> entries(const ClipHeader& clip, PanelViewModel& model, const PanelActions& actions) {
    // Binds a panel action to this clip. Both are copied into the result, since the entry runs
    // after entries() has returned; an action that is not set makes the entry do nothing.
    const auto with = [&clip](const PanelActions::ClipAction& act) {
        return [clip, act] {
            if (act) {
                act(clip);
            }
        };
    };
    // The menu stays open after this function returns, and the model may be gone by the time an
    // entry runs, so each use tests this pointer first.
    QPointer<PanelViewModel> weakModel(&model);
    std::vector<Entry> out;
    out.push_back(action(Tr::tr("Paste"), "arrow.turn.down.left", with(actions.paste)));
    if (offersPlainPaste(clip.kind)) {
        out.push_back(action(Tr::tr("Paste as Plain Text"), "textformat", with(actions.pastePlain)));
    }
    out.push_back(action(Tr::tr("Copy"), "doc.on.doc", with(actions.copy)));
    // A locked clip gets no preview entry.
    if (!clip.isLocked) {
        out.push_back(action(Tr::tr("Preview"), "eye", with(actions.togglePreview)));
    }
    if (isTextual(clip)) {
        const std::vector<AIAction> suggested = suggestedAIActions(clip.kind, clip.metadata.textSubkind);
        std::vector<Entry> ai;
        // Suggested actions come first and the rest follow below a separator. If translating is
        // suggested, it appears above and is skipped below, so it is not listed twice.
        for (const AIAction each : suggested) {
            ai.push_back(aiEntry(clip, each, actions));
        }
        ai.push_back(separator());
        for (const AIAction each : allAIActions) {
            if (std::ranges::find(suggested, each) == suggested.end()) {
                ai.push_back(aiEntry(clip, each, actions));
            }
        }
        ai.push_back(separator());
        ai.push_back(action(Tr::tr("All AI Actions\u2026"), {}, with(actions.openAI)));
        out.push_back(separator());
        out.push_back(submenu(Tr::tr("AI Actions").toStdString(), "sparkles", std::move(ai)));
        out.push_back(action(Tr::tr("Transform Text\u2026"), "wand.and.stars", with(actions.transform)));
    }
    out.push_back(separator());
    const std::int64_t id = clip.id;
    out.push_back(action(clip.isPinned ? Tr::tr("Unpin") : Tr::tr("Pin"), {}, [weakModel, id] {
        if (weakModel) {
            // togglePinSelected() takes no id and works on the selection, so the clip must be
            // selected first.
            select(*weakModel, id);
            weakModel->togglePinSelected();
        }
    }));
    // The rows refresh once the store has answered, and a failed write says so.
    out.push_back(action(clip.isProtected ? Tr::tr("Unprotect") : Tr::tr("Protect"), {}, [weakModel, id] {
        if (weakModel) {
            weakModel->library().toggleProtected(id, [weakModel](StoreResult<void> done) {
                // Tested a second time because the model may be destroyed between the click and
                // the store's answer.
                if (!weakModel) {
                    return;
                }
                weakModel->refresh(false);
                if (!done) {
                    weakModel->showToast(Tr::tr("Couldn\u2019t change protection").toStdString());
                }
            });
        }
    }));
    std::vector<Entry> collections;
    for (const ClipCollection& collection : model.library().collections()) {
        // Smart collections are left out; if there are no others, the whole submenu is missing.
        if (collection.isSmart()) {
            continue;
        }
        const bool member = std::ranges::find(clip.collectionIDs, collection.id) != clip.collectionIDs.end();
        // A collection named Work without an emoji reads "Work" with a tick in front if the clip
        // is in it, and choosing it then takes the clip out.
        std::string title = member ? "\u2713 " : "";
        title += collection.emoji ? *collection.emoji + " " + collection.name : collection.name;
        const std::int64_t collectionID = collection.id;
        // Membership is fixed when the menu is built, so a click does what the tick promised, and
        // the failure message names that same direction.
        collections.push_back(action(std::move(title), {}, [weakModel, id, collectionID, member, name = collection.name] {
            if (weakModel) {
                weakModel->library().setMembership({id}, collectionID, !member, [weakModel, member, name](StoreResult<void> done) {
                    if (!weakModel) {
                        return;
                    }
                    weakModel->refresh(false);
                    if (!done) {
                        const QString collection = QString::fromStdString(name);
                        weakModel->showToast((member ? Tr::tr("Couldn\u2019t remove from %1").arg(collection)
                                                     : Tr::tr("Couldn\u2019t add to %1").arg(collection))
                                                 .toStdString());
                    }
                });
            }
        }));
    }
    if (!collections.empty()) {
        out.push_back(submenu(Tr::tr("Add to Collection").toStdString(), {}, std::move(collections)));
    }
    // Delete trashes the selection, so it is offered only for a clip that is part of one.
    if (isInSelection(model, id)) {
        out.push_back(separator());
        Entry remove = action(Tr::tr("Delete"), {}, [weakModel, id] {
            if (weakModel) {
                // Selecting again covers a selection that moved while the menu was open. If the
                // clip is still in a multi-selection, that stays whole and the deletion applies to
                // all of it.
                select(*weakModel, id);
                weakModel->deleteSelected();
            }
        });
        remove.isDestructive = true;
        out.push_back(std::move(remove));
    }
    return out;
}

std::unique_ptr<QMenu> menu(const std::vector<Entry>& entries, QWidget* parent) {
    auto root = std::make_unique<QMenu>(parent);
    // Colours are resolved once for this menu; a later change of appearance shows in the next
    // menu, as each right click builds a new one.
    const ColorScheme scheme = Appearance::current().colorScheme();
    const QColor ink = Theme::textPrimary.resolve(scheme);
    const QColor danger = Theme::danger.resolve(scheme);
    // A lambda cannot call itself by name, so it receives itself as the first argument to descend
    // into submenus.
    const auto fill = [&ink, &danger](auto& self, QMenu& into, const std::vector<Entry>& list) -> void {
        for (const Entry& entry : list) {
            const QIcon icon =
                entry.symbol.empty() ? QIcon() : Symbols::icon(entry.symbol, entry.isDestructive ? danger : ink);
            switch (entry.type) {
            case Type::separator: into.addSeparator(); break;
            case Type::submenu: {
                QMenu* sub = into.addMenu(icon, MenuEntries::text(entry.title));
                // Each submenu is a QMenu of its own and is styled separately from the root.
                MenuEntries::style(*sub);
                self(self, *sub, entry.children);
                break;
            }
            case Type::action: {
                QAction* item = into.addAction(icon, MenuEntries::text(entry.title));
                if (entry.isDestructive) {
                    MenuEntries::markDestructive(*item);
                }
                // On the next turn: the entry may refresh or remove the list that owns this menu.
                QObject::connect(item, &QAction::triggered, item, [run = entry.run] {
                    // The queued call uses the application as its context, because the menu
                    // deletes itself on close and would take a call queued on its own items with
                    // it.
                    if (run) {
                        QMetaObject::invokeMethod(qApp, run, Qt::QueuedConnection);
                    }
                });
                break;
            }
            }
        }
    };
    MenuEntries::style(*root);
    fill(fill, *root, entries);
    return root;
}

} // namespace orvel::RowContextMenu
