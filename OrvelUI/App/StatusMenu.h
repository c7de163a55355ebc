#pragma once

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Model/ClipHeader.h"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvel {

class AssetStore;
class ThumbnailCache;

// The menu behind the tray icon: the clipboard-access warning, the five most recently used
// clips (Ctrl+1 to Ctrl+5 paste, with Alt held they only copy), the capture pause, the entries
// of the parts that exist, and Quit. It is built anew every time it opens, from what the
// sources report at that moment; nothing of it is kept.
//
// An entry appears only when its action is given, so parts that are not built yet leave no
// dead entries. Actions run on the next turn of the event loop: an action may replace the
// menu whose entry was chosen.
class StatusMenu final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t recentCount = 5;
    static constexpr std::size_t titleLimit = 48;          // characters of a recent clip's title
    static constexpr std::size_t alternateTitleLimit = 40; // inside the quotes of "Copy “…”"
    static constexpr int imageSide = 18;                   // points of a recent clip's picture
    static constexpr int thumbnailPixels = 40;

    enum class AccessWarning { askEachTime, denied };
    struct PasteStack {
        std::size_t queued = 0;
        std::size_t position = 0;
        bool active = false;
    };

    // What the menu shows, read at each opening. Only `headers` is required.
    struct Sources {
        // The library's clips (ClipLibrary::headers()).
        std::function<std::span<const ClipHeader>()> headers;
        const AssetStore* assets = nullptr; // preview pictures of image clips
        ThumbnailCache* pictures = nullptr; // thumbnails and file icons; none: the shared cache
        // Re-reads the clipboard-access state; none when it needs no attention.
        std::function<std::optional<AccessWarning>()> accessWarning;
        std::function<bool()> isPaused;
        std::function<std::optional<QDateTime>()> pauseEnds; // none: paused until resumed
        std::function<std::optional<PasteStack>()> pasteStack;
        std::function<bool()> canPostKeys; // the X server takes synthetic keys (XTEST)
        std::function<std::optional<Date>()> unlockedUntil;
        std::function<QString()> shortcutText; // the panel's shortcut in key words
        std::function<Date()> now;             // by default the system clock
    };

    struct Actions {
        std::function<void()> dismissCallout; // runs at once, as the menu opens
        std::function<void()> openPasteboardSettings;
        std::function<void(std::int64_t id, bool copyOnly)> activateRecent;
        std::function<void()> openPanel;
        std::function<void(int minutes)> pause; // 0: until resumed
        std::function<void()> resume;
        std::function<void()> toggleStack;
        std::function<void()> enablePasting;
        std::function<void()> relockNow;
        std::function<void()> confirmClearHistory;
        std::function<void()> openSettings;
        std::function<void()> sendFeedback;
        std::function<void()> openWhatsNew;
        std::function<void()> quit; // by default QCoreApplication::quit()
    };

    StatusMenu(Sources sources, Actions actions, QObject* parent = nullptr);

    // Fills the menu now and again every time it is about to open, and lets Alt swap the recent
    // clips for their copy-only alternates while the menu is open.
    void attach(QMenu& menu);
    // Empties the menu and fills it from the sources as they are now.
    void populate(QMenu& menu);

    // A left click on the icon opens the same menu as a right click (the icon's context menu).
    static void popUpOnClick(QSystemTrayIcon& icon, QMenu& menu);

    // "Locked item" for a locked clip; otherwise the title on one line, trimmed, "Whitespace"
    // when nothing is left, and cut to limit - 1 characters and "…" when longer than `limit`.
    static std::string menuTitle(const ClipHeader& clip, std::size_t limit);
    // The `count` most recently used clips, newest first; equal times keep the list's order.
    // One pass over the list, whatever its length.
    static std::vector<const ClipHeader*> recentClips(std::span<const ClipHeader> headers,
                                                      std::size_t count = recentCount);
    // "Paused until " and the time of day as rows write it (the locale's short time, no seconds).
    // An empty locale id is the user's.
    static QString pausedTitle(const QDateTime& until, const Calendar& calendar = Calendar::current(),
                               std::string_view localeID = {});
    // The source application's name and the age, joined by " · "; the age alone without a name.
    static std::string subtitle(const ClipHeader& clip, Date now);
    // A colour swatch, a thumbnail of an image clip the cache holds, or the kind's symbol (a lock
    // for a locked clip).
    static QIcon recentItemImage(const ClipHeader& clip, const AssetStore* assets, ThumbnailCache& pictures);
    // The picture that replaces that image once the cache has made it: an image clip's
    // thumbnail, a file clip's icon. `apply` runs at once on a hit, later on the main thread
    // otherwise, and not at all when there is no such picture.
    static void loadPicture(const ClipHeader& clip, const AssetStore* assets, ThumbnailCache& pictures,
                            std::function<void(const QIcon&)> apply);
    // Entries of the Paste Stack still to paste; never negative.
    static std::size_t stackRemaining(const PasteStack& stack);

    // The property that marks a copy-only alternate entry, and the one holding its clip id.
    static constexpr const char* alternateProperty = "tavraAlternate";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* add(QMenu& menu, const QString& title, std::function<void()> action);
    void addRecentItems(QMenu& menu);
    ThumbnailCache& pictures() const;
    void run(std::function<void()> action);
    static void showAlternates(QMenu& menu, bool shown);
    Date now() const;

    Sources sources_;
    Actions actions_;
};

} // namespace orvel
