#pragma once

#include <QUrl>

namespace orvel {

// Whether a preview may hand this link to the desktop: http, https and mailto only. Anything
// else found inside content (file:, javascript:, custom handlers that start programs) is inert.
bool isOpenableLink(const QUrl& url);

// Opens links that windows hand out (a preview's links, the feedback form's mailto link), in the
// user's default application for their scheme.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Opens the link when isOpenableLink() allows it. False when it does not (and nothing
    // happens), or when no application could be started for it.
    bool open(const QUrl& url);

    // The process's opener: the desktop's unless a test put in its own.
    static LinkOpener& current();
    // Not owned; nullptr goes back to the desktop's.
    static void setCurrent(LinkOpener* opener);

protected:
    // Called only with links that passed the check; false when nothing could take the link.
    virtual bool openChecked(const QUrl& url) = 0;
};

// QDesktopServices, i.e. xdg-open.
class DesktopLinkOpener final : public LinkOpener {
protected:
    bool openChecked(const QUrl& url) override;
};

} // namespace orvel
