#pragma once

#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include <memory>

namespace orvel {

// The X11 CLIPBOARD selection through Qt's clipboard (xcb platform plugin); PRIMARY
// is not watched. Needs a QGuiApplication; main thread only.
//
// Reading: targets map to type identifiers (X11PasteboardTypes); the item list is
// the one selection, except that a text/uri-list becomes one item per URL, the
// first of them carrying the selection's other types. types() reads no data;
// items() reads only the text/uri-list. An empty answer for a target cannot be told
// from a refused one on X11 and reads as no data.
//
// Changes: every move of the counter is announced to the change observers, from
// Qt's change signal (XFixes selection notify), so nobody needs to poll.
//
// Writing: the first item's types become targets; the URLs of every item
// ("public.file-url", else "public.url") go into one text/uri-list. Providers run
// when another client asks for their target.
class X11Pasteboard final : public Pasteboard {
public:
    X11Pasteboard();
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    ChangeCount changeCount() const override;
    std::vector<std::string> types() const override;
    std::vector<Item> items() const override;
    std::optional<Bytes> data(const Item& item, std::string_view type) const override;
    ChangeCount write(std::vector<WriteItem> items) override;
    bool signalsChanges() const override { return true; }
    // Qt asks our clipboard data for a target when another client (or a widget of this
    // process) requests it: every such request counts.
    std::optional<std::uint64_t> readsOfOwnWrite() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace orvel
