/*
 * Fills the tray menu from source callbacks and turns the entries chosen into action callbacks.
 * attach() fills the menu once and again whenever it is about to show, so populate() reads the
 * current state instead of tracking changes. Chosen actions are queued through run(), so they
 * start after the menu has handled its own event. A recent clip has two neighbouring entries, a
 * primary and a copy-only alternate, and showAlternates() swaps them as Alt goes down or up. The
 * event filter watches for Alt and also matches shortcuts while the menu is open.
 */
#include "OrvelUI/App/StatusMenu.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Panel/AgeText.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/MenuEntries.h"
#include "OrvelServices/PanelModel/KindSymbol.h"
#include "OrvelServices/Stack/ClipTitle.h"
#include "OrvelUI/Shared/Symbols.h"
#include "OrvelUI/Shared/Tr.h"
#include "OrvelUI/Shared/ThumbnailCache.h"
#include "OrvelPlatform/Qt/QtText.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QSystemTrayIcon>

#include <algorithm>

namespace orvel {
namespace {

using ui::Tr;

// The image is drawn at twice its size so it stays sharp on a doubled screen.
constexpr qreal imageScale = 2;

QColor ink() {
    return QApplication::palette().color(QPalette::WindowText);
}

// A transparent square that is painted in logical units: for a side of 18, the pixmap has 36 by 36
// pixels, and the pixel ratio of 2 lets the drawing code go on using 0 to 18.
QPixmap canvas() {
    QPixmap pixmap(int(StatusMenu::imageSide * imageScale), int(StatusMenu::imageSide * imageScale));
    pixmap.setDevicePixelRatio(imageScale);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QIcon swatch(const QColor& colour) {
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the edge, so 0.25 of its 0.5 width falls outside the rectangle; the inset
    // keeps the outline within the image.
    const QRectF rect = QRectF(0, 0, StatusMenu::imageSide, StatusMenu::imageSide).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setBrush(colour);
    painter.setPen(QPen(QApplication::palette().color(QPalette::Mid), 0.5));
    painter.drawRoundedRect(rect, 4, 4);
    // Painting ends before the icon takes the pixmap, as a pixmap cannot be shared while a painter
    // is active on it.
    painter.end();
    return QIcon(pixmap);
}

QIcon framedThumbnail(const QImage& image) {
    QPixmap pixmap = canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(0, 0, StatusMenu::imageSide, StatusMenu::imageSide);
    QPainterPath clip;
    // The clip is one unit smaller on each side than the picture, which leaves a thin transparent
    // margin and rounds the corners.
    clip.addRoundedRect(whole.adjusted(1, 1, -1, -1), 3, 3);
    painter.setClipPath(clip);
    painter.drawImage(whole, image);
    painter.end();
    return QIcon(pixmap);
}

// The preview picture of an open image or screenshot clip.
std::optional<std::filesystem::path> thumbnailFile(const ClipHeader& clip, const AssetStore* assets) {
    // A locked clip yields no file, so neither recentItemImage() nor loadPicture() can show its
    // picture.
    if (clip.isLocked || (clip.kind != ClipKind::image && clip.kind != ClipKind::screenshot) || !clip.previewAsset ||
        !assets) {
        return std::nullopt;
    }
    return assets->path(*clip.previewAsset);
}

QKeySequence keys(int key, Qt::KeyboardModifiers modifiers) {
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

} // namespace

StatusMenu::StatusMenu(Sources sources, Actions actions, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), actions_(std::move(actions)) {}

Date StatusMenu::now() const {
    return sources_.now ? sources_.now() : Date::now();
}

void StatusMenu::popUpOnClick(QSystemTrayIcon& icon, QMenu& menu) {
    QObject::connect(&icon, &QSystemTrayIcon::activated, &menu, [&menu](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the menu here, and a menu that is already visible is not popped
        // up again.
        if (reason == QSystemTrayIcon::Trigger && !menu.isVisible()) {
            menu.popup(QCursor::pos());
        }
    });
}

// Filled at once so the menu has entries before its first showing, then rebuilt at each one. Alt
// is read from the keyboard at that moment, because a key pressed before the menu opened sends it
// no key event. The menu must outlive this object's use of it.
void StatusMenu::attach(QMenu& menu) {
    populate(menu);
    connect(&menu, &QMenu::aboutToShow, this, [this, &menu] {
        populate(menu);
        showAlternates(menu, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    });
    menu.installEventFilter(this);
}

// Handles Alt first, then Ctrl shortcuts on a key press; other events go on to the default
// handling. Returning true keeps the menu from seeing the key.
bool StatusMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                showAlternates(*menu, event->type() == QEvent::KeyPress);
            }
            return true; // Alt alone must not close the menu or move its focus
        }
        // An open popup menu does not receive its entries' shortcuts from Qt on X11: they are
        // matched here, against the entries the user sees.
        auto* menu = qobject_cast<QMenu*>(watched);
        // Shift and the keypad flag are left out of the chord, so a digit typed on the keypad
        // matches the same shortcut as one from the main row.
        const Qt::KeyboardModifiers chord = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (menu && event->type() == QEvent::KeyPress && chord.testFlag(Qt::ControlModifier)) {
            const QKeySequence pressed(QKeyCombination(chord, Qt::Key(key->key())));
            for (QAction* action : menu->actions()) {
                // Hidden entries are skipped, so the match follows what is on screen: Ctrl+2 finds
                // the second clip's primary, and Ctrl+Alt+2 finds its alternate once Alt has made
                // that visible.
                if (action->isVisible() && action->isEnabled() && !action->shortcut().isEmpty() &&
                    action->shortcut().matches(pressed) == QKeySequence::ExactMatch) {
                    // The menu closes before the entry is triggered; the entry's work is queued by
                    // run() and starts after this handler has returned.
                    menu->hide();
                    action->trigger();
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void StatusMenu::showAlternates(QMenu& menu, bool shown) {
    // Each alternate directly follows its primary entry.
    const QList<QAction*> actions = menu.actions();
    // Starts at 1 because an alternate needs an entry before it. With a heading, A, copy A, B and
    // copy B, the marked entries are 2 and 4, and their primaries are 1 and 3. Inserting an entry
    // between a pair would hide the wrong one.
    for (qsizetype i = 1; i < actions.size(); ++i) {
        if (actions[i]->property(alternateProperty).toBool()) {
            actions[i - 1]->setVisible(!shown);
            actions[i]->setVisible(shown);
        }
    }
}

// Queues the work with this object as its receiver: it runs on a later pass of the event loop and
// is dropped if the object is destroyed first. An empty function is ignored.
void StatusMenu::run(std::function<void()> action) {
    if (!action) {
        return;
    }
    QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// With an empty action the entry gets no connection. Status lines use this, and so do the recent
// primaries, which are connected separately.
QAction* StatusMenu::add(QMenu& menu, const QString& title, std::function<void()> action) {
    QAction* entry = menu.addAction(title);
    if (action) {
        connect(entry, &QAction::triggered, this, [this, action = std::move(action)] { run(action); });
    }
    return entry;
}

// Rebuilds the whole menu from the callbacks as they answer now. Optional entries depend on their
// callbacks being set, so pointers to entries from an earlier build must not be kept without a
// guard.
void StatusMenu::populate(QMenu& menu) {
    if (actions_.dismissCallout) {
        actions_.dismissCallout();
    }
    // clear() deletes the entries but not the submenus made for them.
    for (QMenu* submenu : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        // Deletion waits for the event loop. Only direct children are listed, since a deeper
        // submenu is deleted along with its parent.
        submenu->deleteLater();
    }
    menu.clear();
    menu.setToolTipsVisible(true);
    MenuEntries::style(menu);

    // The clipboard-access warning.
    if (sources_.accessWarning) {
        if (const auto warning = sources_.accessWarning()) {
            // The panel's banner says the same, as a sentence.
            const QString title = *warning == AccessWarning::denied
                                      ? Tr::tr("The system is blocking Tavra from the clipboard\u2026")
                                      : Tr::tr("The system asks before every copy\u2026");
            QAction* entry = add(menu, title, actions_.openPasteboardSettings);
            entry->setIcon(Symbols::icon("exclamationmark.triangle.fill", ink()));
            entry->setToolTip(Tr::tr("New copies aren\u2019t being saved. Set Tavra to Allow."));
            menu.addSeparator();
        }
    }

    addRecentItems(menu);
    menu.addSeparator();

    // The capture pause.
    const bool paused = sources_.isPaused && sources_.isPaused();
    if (paused) {
        const std::optional<QDateTime> ends = sources_.pauseEnds ? sources_.pauseEnds() : std::nullopt;
        // A pause without an end time reads just "Paused". The line is disabled because it only
        // reports the state; resuming has an entry of its own.
        add(menu, ends ? pausedTitle(*ends) : Tr::tr("Paused"), {})->setEnabled(false);
        if (actions_.resume) {
            add(menu, Tr::tr("Resume Capturing"), actions_.resume);
        }
    } else if (actions_.pause) {
        QMenu* pauses = menu.addMenu(Tr::tr("Pause Capturing"));
        // The minutes go to the pause action and are also kept as the entry's data; 0 stands for a
        // pause with no end.
        for (const auto& [title, minutes] : {std::pair{Tr::tr("For 15 Minutes"), 15}, {Tr::tr("For 1 Hour"), 60},
                                             {Tr::tr("Until I Resume"), 0}}) {
            add(*pauses, title, [pause = actions_.pause, minutes] { pause(minutes); })
                ->setData(minutes);
        }
    }

    if (actions_.toggleStack && sources_.pasteStack) {
        const std::optional<PasteStack> stack = sources_.pasteStack();
        const QString title = stack && stack->active
            ? Tr::tr("End Paste Stack (%1 left)").arg(stackRemaining(*stack))
            : Tr::tr("Start Paste Stack");
        // Qt would name Super "Meta" in the key column: the key words are written out instead.
        QAction* entry = add(menu, title + QLatin1Char('\t') +
                                       toQString(KeyCodes::displayText(KeyCodes::ansiC,
                                                               KeyCodes::superMask | KeyCodes::ctrlMask)),
                             actions_.toggleStack);
        // The text after the tab is only for display; the shortcut is what eventFilter() compares,
        // with Super as Qt's Meta modifier.
        entry->setShortcut(keys(Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier));
    }
    // Offered only when canPostKeys is set and answers false; an unset check hides the entry.
    if (actions_.enablePasting && sources_.canPostKeys && !sources_.canPostKeys()) {
        add(menu, Tr::tr("Enable Paste into Apps\u2026"), actions_.enablePasting);
    }
    if (actions_.relockNow && sources_.unlockedUntil) {
        const std::optional<Date> until = sources_.unlockedUntil();
        // An unlock time that has passed means the items are locked again: with until at 100 and
        // now at 160, the entry is left out.
        if (until && until->secondsSinceReferenceDate > now().secondsSinceReferenceDate) {
            add(menu, Tr::tr("Lock Locked Items Now"), actions_.relockNow);
        }
    }
    if (actions_.confirmClearHistory) {
        MenuEntries::markDestructive(*add(menu, Tr::tr("Clear History\u2026"), actions_.confirmClearHistory));
    }

    if (actions_.openSettings || actions_.sendFeedback || actions_.openWhatsNew) {
        menu.addSeparator();
        if (actions_.openSettings) {
            add(menu, Tr::tr("Settings\u2026"), actions_.openSettings)
                ->setShortcut(keys(Qt::Key_Comma, Qt::ControlModifier));
        }
        if (actions_.sendFeedback) {
            add(menu, Tr::tr("Send Feedback\u2026"), actions_.sendFeedback);
        }
        if (actions_.openWhatsNew) {
            add(menu, Tr::tr("What\u2019s New"), actions_.openWhatsNew);
        }
    }

    menu.addSeparator();
    // Unlike the optional entries, Quit is present without a callback and then ends the
    // application's event loop directly.
    std::function<void()> quit = actions_.quit ? actions_.quit : [] { QCoreApplication::quit(); };
    add(menu, Tr::tr("Quit Tavra"), std::move(quit))->setShortcut(keys(Qt::Key_Q, Qt::ControlModifier));
}

void StatusMenu::addRecentItems(QMenu& menu) {
    // A heading: section headers of QMenu show no text in most styles.
    QAction* heading = menu.addAction(Tr::tr("Recent"));
    heading->setEnabled(false);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);

    std::vector<const ClipHeader*> recent;
    if (sources_.headers) {
        // The pointers refer to the storage behind the headers, so they are used only during this
        // call. Closures that run later copy the id, app name and time instead.
        recent = recentClips(sources_.headers());
    }
    if (recent.empty()) {
        add(menu, Tr::tr("Nothing copied yet"), {})->setEnabled(false);
    }
    // One moment serves the whole build, so an age written later, on hover, still counts from when
    // the menu was filled.
    const Date current = now();
    const QString hint =
        Tr::tr("Click to paste \u00B7 %1+click to copy only").arg(toQString(KeyCodes::modifierText(KeyCodes::altMask)));
    int position = 1;
    for (const ClipHeader* clip : recent) {
        const std::int64_t id = clip->id;
        const QIcon image = recentItemImage(*clip, sources_.assets, pictures());
        const auto activate = actions_.activateRecent;

        QAction* primary = add(menu, MenuEntries::text(menuTitle(*clip, titleLimit)), {});
        // Connected by hand instead of through add(), because Alt has to be read at the trigger;
        // by the time the queued work runs the key may be up.
        connect(primary, &QAction::triggered, this, [this, activate, id] {
            // Where the menu cannot swap in its alternates, Alt held at the click still only copies.
            const bool copyOnly = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
            run([activate, id, copyOnly] {
                if (activate) {
                    activate(id, copyOnly);
                }
            });
        });
        primary->setData(QVariant::fromValue<qlonglong>(id));
        primary->setIcon(image);
        // The first clip gets Ctrl+1, the second Ctrl+2 and so on. Position 9 is the last with a
        // digit key, so the list must not be longer than nine for these shortcuts to hold.
        primary->setShortcut(keys(Qt::Key_0 + position, Qt::ControlModifier));
        // The age text needs a date formatter, which costs more than the rest of the menu: it is
        // written when the pointer first rests on the entry, before its tooltip can show.
        primary->setToolTip(hint);
        connect(primary, &QAction::hovered, primary, [primary, hint, current, source = clip->source.appName,
                                                      used = clip->lastUsedAt] {
            // The bare hint doubles as the mark that the age is still to be written; later hovers
            // find a longer text and skip the work.
            if (primary->toolTip() == hint) {
                // subtitle() reads only the app name and the last use, so a header with these two
                // fields is enough.
                ClipHeader facts;
                facts.source.appName = source;
                facts.lastUsedAt = used;
                primary->setToolTip(toQString(subtitle(facts, current)) + QLatin1Char('\n') + hint);
            }
        });

        QAction* alternate =
            add(menu, Tr::tr("Copy \u201C%1\u201D").arg(MenuEntries::text(menuTitle(*clip, alternateTitleLimit))),
                [activate, id] {
                    if (activate) {
                        activate(id, true);
                    }
                });
        alternate->setData(QVariant::fromValue<qlonglong>(id));
        alternate->setIcon(image);
        alternate->setShortcut(keys(Qt::Key_0 + position, Qt::ControlModifier | Qt::AltModifier));
        alternate->setProperty(alternateProperty, true);
        // Starts hidden; attach() calls showAlternates() right after filling a menu that is about
        // to show, which reveals it if Alt is already held.
        alternate->setVisible(false);
        // A picture the cache has still to make replaces the symbol when it is there (the menu
        // may be gone or rebuilt by then).
        loadPicture(*clip, sources_.assets, pictures(),
                    [primary = QPointer(primary), alternate = QPointer(alternate)](const QIcon& icon) {
                        for (QAction* entry : {primary.data(), alternate.data()}) {
                            if (entry) {
                                entry->setIcon(icon);
                            }
                        }
                    });
        ++position;
    }

    if (actions_.openPanel) {
        QAction* all = add(menu, Tr::tr("View All Items\u2026"), actions_.openPanel);
        all->setIcon(Symbols::icon("rectangle.stack", ink()));
        const QString shortcut = sources_.shortcutText ? sources_.shortcutText() : QString();
        all->setToolTip(Tr::tr("Opens the search panel (%1)").arg(shortcut));
    }
}

std::string StatusMenu::menuTitle(const ClipHeader& clip, std::size_t limit) {
    return oneLineTitle(clip, limit);
}

// Keeps a short sorted list instead of sorting all headers. With a count of 2 and times 5, 9 and
// 7, the list is 5, then 9 and 5; 7 goes between them and 5 is dropped. The result points into
// headers, which must outlive it.
std::vector<const ClipHeader*> StatusMenu::recentClips(std::span<const ClipHeader> headers, std::size_t count) {
    // The newest `count` so far, newest first; a later clip with an equal time goes after the
    // earlier ones, as a stable sort would put it.
    std::vector<const ClipHeader*> best;
    // One place more than count, because a clip is inserted before the oldest is dropped; the list
    // then never has to grow its storage.
    best.reserve(count + 1);
    for (const ClipHeader& clip : headers) {
        const double used = clip.lastUsedAt.secondsSinceReferenceDate;
        // The test for a zero count comes before back(), which must not be called on an empty
        // list. A clip that ties with the oldest one in a full list is skipped, so the earlier
        // clip stays.
        if (best.size() == count && (count == 0 || used <= best.back()->lastUsedAt.secondsSinceReferenceDate)) {
            continue;
        }
        // The list runs from newest to oldest, so the comparison is reversed. Equal times compare
        // false, which puts the new clip after its equals.
        const auto at = std::upper_bound(best.begin(), best.end(), used, [](double time, const ClipHeader* other) {
            return time > other->lastUsedAt.secondsSinceReferenceDate;
        });
        best.insert(at, &clip);
        if (best.size() > count) {
            best.pop_back();
        }
    }
    return best;
}

QString StatusMenu::pausedTitle(const QDateTime& until, const Calendar& calendar, std::string_view localeID) {
    // Converted before dividing, so parts of a second are kept: 1500 ms becomes 1.5.
    const Date date = Date::fromUnixSeconds(static_cast<double>(until.toMSecsSinceEpoch()) / 1000);
    return Tr::tr("Paused until %1").arg(toQString(shortTimeText(date, calendar, localeID)));
}

// Joins the source app and the age with a middle dot; a missing or empty app name leaves the age
// alone.
std::string StatusMenu::subtitle(const ClipHeader& clip, Date now) {
    const std::string age = ageText(clip.lastUsedAt, now);
    if (clip.source.appName && !clip.source.appName->empty()) {
        //: A recent item's source app and age, in the tray menu's tooltip.
        return Tr::tr("%1 \u00B7 %2").arg(toQString(*clip.source.appName), toQString(age)).toStdString();
    }
    return age;
}

// Tries a colour swatch, then a cached picture, then a symbol. A colour text that cannot be read
// falls through to the symbol of its kind, and a locked clip skips the first two and gets the
// lock. Pictures are only looked up in the cache here; loadPicture() requests the rest.
QIcon StatusMenu::recentItemImage(const ClipHeader& clip, const AssetStore* assets, ThumbnailCache& pictures) {
    if (!clip.isLocked && clip.kind == ClipKind::color && clip.metadata.colorHex) {
        if (const auto colour = Brand::colorFromHex(*clip.metadata.colorHex)) {
            return swatch(*colour);
        }
    }
    if (const auto file = thumbnailFile(clip, assets)) {
        if (const auto cached = pictures.cached(ThumbnailCache::thumbnailKey(*file, thumbnailPixels))) {
            return framedThumbnail(cached->toImage());
        }
    }
    const std::string_view symbol = clip.isLocked ? std::string_view("lock.fill") : kindSymbol(clip.kind);
    // An unknown symbol gives a null icon, so the entry is shown without an image.
    if (!Symbols::contains(symbol)) {
        return {};
    }
    return Symbols::icon(symbol, ink());
}

// Calls apply when a picture is available, so it may be called later or not at all: a failed
// thumbnail keeps the symbol already set, and kinds other than image, screenshot and file request
// nothing. The same size as in recentItemImage() is used, so a thumbnail made here is found there
// at the next build.
void StatusMenu::loadPicture(const ClipHeader& clip, const AssetStore* assets, ThumbnailCache& pictures,
                             std::function<void(const QIcon&)> apply) {
    if (const auto file = thumbnailFile(clip, assets)) {
        pictures.thumbnail(*file, thumbnailPixels, [apply](std::optional<QPixmap> thumbnail) {
            if (thumbnail) {
                apply(framedThumbnail(thumbnail->toImage()));
            }
        });
    } else if (!clip.isLocked && clip.kind == ClipKind::file && clip.metadata.firstFilePath) {
        pictures.fileIcon(*clip.metadata.firstFilePath, [apply](const QPixmap& icon) { apply(QIcon(icon)); });
    }
}

ThumbnailCache& StatusMenu::pictures() const {
    return sources_.pictures ? *sources_.pictures : ThumbnailCache::shared();
}

std::size_t StatusMenu::stackRemaining(const PasteStack& stack) {
    // The position is capped before subtracting, because unsigned values would wrap: 5 queued at
    // position 2 leaves 3, and position 7 leaves 0.
    return stack.queued - std::min(stack.position, stack.queued);
}

} // namespace orvel
