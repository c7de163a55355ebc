#pragma once

#include <QUrl>

namespace orvel {

// Whether a preview may hand this link to the desktop: http, https and mailto only. Anything
// else found inside content (file:, javascript:, custom handlers that start programs) is inert.
bool isOpenableLink(const QUrl& url);

// Opens links that previews hand out, in the user's default application for their scheme.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;

    // Opens the link when isOpenableLink() allows it; false (and nothing happens) otherwise.
    bool open(const QUrl& url);

    // The process's opener: the desktop's unless a test put in its own.
    static LinkOpener& current();
    // Not owned; nullptr goes back to the desktop's.
    static void setCurrent(LinkOpener* opener);

protected:
    // Called only with links that passed the check.
    virtual void openChecked(const QUrl& url) = 0;
};

// QDesktopServices, i.e. xdg-open.
class DesktopLinkOpener final : public LinkOpener {
protected:
    void openChecked(const QUrl& url) override;
};

} // namespace orvel
