/*
 * Checks a link's scheme and form before passing it to the installed opener, or to the desktop's
 * when none is installed.
 */
#include "OrvelUI/Shared/LinkOpener.h"

#include <QDesktopServices>

namespace orvel {
namespace {

// Borrowed: whoever installs an opener must call setCurrent(nullptr) before destroying it.
LinkOpener* installed = nullptr;

} // namespace

bool isOpenableLink(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    // The path holds the address, so "mailto:?subject=x" is refused.
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

bool LinkOpener::open(const QUrl& url) {
    if (!isOpenableLink(url)) {
        return false;
    }
    return openChecked(url);
}

LinkOpener& LinkOpener::current() {
    static DesktopLinkOpener desktop;
    return installed != nullptr ? *installed : desktop;
}

void LinkOpener::setCurrent(LinkOpener* opener) {
    installed = opener;
}

bool DesktopLinkOpener::openChecked(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace orvel
