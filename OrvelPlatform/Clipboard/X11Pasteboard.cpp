#include "OrvelPlatform/Clipboard/X11Pasteboard.h"

#include "OrvelPlatform/Clipboard/X11PasteboardTypes.h"

#include "OrvelCore/Model/PasteboardTypes.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace orvel {

namespace {

namespace Types = X11PasteboardTypes;

using PasteboardTypes::fileURL;
using PasteboardTypes::url;

QByteArray toQByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes toBytes(const QByteArray& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return Bytes(begin, begin + bytes.size());
}

// Requests for the data of one write; the pasteboard's own reads are not counted.
struct ReadCounter {
    std::uint64_t reads = 0;
    bool ownRead = false;
};

// While it lives, reads of our own data are the pasteboard's own.
class OwnRead {
public:
    explicit OwnRead(const std::shared_ptr<ReadCounter>& counter) : counter_(counter) {
        if (counter_) {
            counter_->ownRead = true;
        }
    }
    ~OwnRead() {
        if (counter_) {
            counter_->ownRead = false;
        }
    }
    OwnRead(const OwnRead&) = delete;
    OwnRead& operator=(const OwnRead&) = delete;

private:
    std::shared_ptr<ReadCounter> counter_;
};

// What we put on the clipboard. Qt asks it for a target's data only when another
// client (or this process) requests that target, so providers run on demand.
class PasteboardMimeData final : public QMimeData {
public:
    struct Entry {
        QString target;
        std::variant<QByteArray, Pasteboard::Provider> content;
    };

    PasteboardMimeData(std::vector<Entry> entries, std::shared_ptr<ReadCounter> counter)
        : entries_(std::move(entries)), counter_(std::move(counter)) {}

    QStringList formats() const override {
        QStringList list;
        list.reserve(static_cast<qsizetype>(entries_.size()));
        for (const Entry& entry : entries_) {
            list.append(entry.target);
        }
        return list;
    }

    bool hasFormat(const QString& target) const override { return find(target) != nullptr; }

protected:
    QVariant retrieveData(const QString& target, QMetaType) const override {
        const Entry* entry = find(target);
        if (!entry) {
            return {};
        }
        if (!counter_->ownRead) {
            ++counter_->reads;
        }
        if (const auto* bytes = std::get_if<QByteArray>(&entry->content)) {
            return *bytes;
        }
        const auto& provider = std::get<Pasteboard::Provider>(entry->content);
        if (!provider) {
            return {};
        }
        const std::optional<Bytes> bytes = provider();
        return bytes ? QVariant(toQByteArray(*bytes)) : QVariant();
    }

private:
    const Entry* find(const QString& target) const {
        const auto found = std::ranges::find(entries_, target, &Entry::target);
        return found == entries_.end() ? nullptr : &*found;
    }

    std::vector<Entry> entries_;
    std::shared_ptr<ReadCounter> counter_;
};

// The selection's types in target order, and the target each is read from. An
// empty type marks where the text/uri-list stood.
struct Listing {
    std::vector<std::string> types;
    std::vector<QString> sources;
};

// Of the targets that carry plain text, the one with an explicit charset is read as
// it is; Qt decodes UTF8_STRING, STRING and TEXT into UTF-8 under "text/plain".
int plainTextRank(const QString& target) {
    if (target.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0) {
        return 0;
    }
    return target == QLatin1String("text/plain") ? 1 : 2;
}

Listing listingOf(const QMimeData* mime) {
    Listing listing;
    if (!mime) {
        return listing;
    }
    const QStringList formats = mime->formats();
    for (const QString& target : formats) {
        const std::string name = target.toStdString();
        const std::optional<std::string> type = Types::identifierForTarget(name);
        if (!type) {
            continue;
        }
        const std::string key = name == Types::uriListTarget ? std::string() : *type;
        const auto found = std::ranges::find(listing.types, key);
        if (found == listing.types.end()) {
            listing.types.push_back(key);
            listing.sources.push_back(target);
            continue;
        }
        QString& source = listing.sources[static_cast<std::size_t>(found - listing.types.begin())];
        if (key == PasteboardTypes::string && plainTextRank(target) < plainTextRank(source)) {
            source = target;
        }
    }
    return listing;
}

std::string trimmedUri(const Bytes& bytes) {
    std::string_view text = asText(bytes);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '\0' ||
                             text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The URL an item contributes to the text/uri-list: its file URL, else its URL.
std::optional<std::string> urlOf(const Pasteboard::WriteItem& item) {
    for (std::string_view type : {fileURL, url}) {
        const auto found = std::ranges::find(item, type, &Pasteboard::Representation::type);
        if (found == item.end()) {
            continue;
        }
        std::optional<Bytes> bytes;
        if (const auto* stored = std::get_if<Bytes>(&found->content)) {
            bytes = *stored;
        } else if (const auto& provider = std::get<Pasteboard::Provider>(found->content)) {
            // The list is one target, so its URLs are needed now.
            bytes = provider();
        }
        if (bytes) {
            if (std::string text = trimmedUri(*bytes); !text.empty()) {
                return text;
            }
        }
    }
    return std::nullopt;
}

PasteboardMimeData* mimeDataFor(const std::vector<Pasteboard::WriteItem>& items,
                                std::shared_ptr<ReadCounter> counter) {
    std::vector<PasteboardMimeData::Entry> entries;
    const auto add = [&entries](QString target, std::variant<QByteArray, Pasteboard::Provider> content) {
        if (std::ranges::find(entries, target, &PasteboardMimeData::Entry::target) == entries.end()) {
            entries.push_back({std::move(target), std::move(content)});
        }
    };
    const QString uriListTarget = QString::fromLatin1(Types::uriListTarget);

    for (const Pasteboard::Representation& representation : items.front()) {
        if (representation.type == fileURL || representation.type == url) {
            add(uriListTarget, QByteArray());   // keeps the list's place; filled below
            continue;
        }
        for (const std::string& target : Types::targetsForIdentifier(representation.type)) {
            if (const auto* bytes = std::get_if<Bytes>(&representation.content)) {
                add(QString::fromStdString(target), toQByteArray(*bytes));
            } else {
                add(QString::fromStdString(target), std::get<Pasteboard::Provider>(representation.content));
            }
        }
    }

    // X11 has one selection: beyond the first item, only URLs travel.
    std::vector<std::string> uris;
    for (const Pasteboard::WriteItem& item : items) {
        if (auto uri = urlOf(item)) {
            uris.push_back(std::move(*uri));
        }
    }
    const auto slot = std::ranges::find(entries, uriListTarget, &PasteboardMimeData::Entry::target);
    if (!uris.empty()) {
        const QByteArray list = QByteArray::fromStdString(Types::uriList(uris));
        if (slot == entries.end()) {
            entries.push_back({uriListTarget, list});
        } else {
            slot->content = list;
        }
    } else if (slot != entries.end()) {
        entries.erase(slot);
    }
    return new PasteboardMimeData(std::move(entries), std::move(counter));
}

// The owner that each XFixes notice of the CLIPBOARD names. Qt turns the notice into a bare
// change signal, and a late notice that the last owner has gone would otherwise read the
// formats of whoever owns the selection by then and count that copy twice.
class SelectionNotices final : public QAbstractNativeEventFilter {
public:
    SelectionNotices() {
        auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
        if (connection == nullptr) {
            return;
        }
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        const auto cookie = xcb_intern_atom(connection, 1, 9, "CLIPBOARD");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
        if (xfixes == nullptr || !xfixes->present || atom == nullptr) {
            std::free(atom);
            return;
        }
        notifyType_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        clipboard_ = atom->atom;
        std::free(atom);
        qGuiApp->installNativeEventFilter(this);
    }

    ~SelectionNotices() override {
        if (qGuiApp != nullptr) {
            qGuiApp->removeNativeEventFilter(this);
        }
    }

    SelectionNotices(const SelectionNotices&) = delete;
    SelectionNotices& operator=(const SelectionNotices&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == notifyType_) {
            const auto* notice = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
            if (notice->selection == clipboard_) {
                ownerLeft_ = notice->owner == XCB_NONE;
            }
        }
        return false; // Qt still handles it and emits the change
    }

    // Whether the notice being handled says the selection has no owner now.
    bool ownerLeft() const { return ownerLeft_; }

private:
    std::uint8_t notifyType_ = 0;
    xcb_atom_t clipboard_ = XCB_NONE;
    bool ownerLeft_ = false;
};

} // namespace

struct X11Pasteboard::Impl {
    explicit Impl(X11Pasteboard& owner) : owner(owner) {}

    X11Pasteboard& owner;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject context;
    SelectionNotices notices;
    ChangeCount count = 0;
    // Moves on every change of the selection, also when its owner leaves.
    std::uint64_t generation = 0;
    bool writing = false;
    bool writeCounted = false;

    // The requests for our current write's data; none before our first write.
    std::shared_ptr<ReadCounter> reads;

    mutable std::uint64_t urisGeneration = 0;
    mutable std::optional<std::vector<std::string>> uris;

    const QMimeData* mime() const { return clipboard->mimeData(QClipboard::Clipboard); }

    void changed(QClipboard::Mode mode) {
        if (mode != QClipboard::Clipboard) {
            return;
        }
        ++generation;
        if (writing) {
            // Qt reports our own write before setMimeData returns; write() announces it.
            if (!writeCounted) {
                writeCounted = true;
                ++count;
            }
            return;
        }
        // When the owner exits the selection is left empty: nothing was copied.
        if (notices.ownerLeft()) {
            return;
        }
        const QMimeData* current = mime();
        if (!current || current->formats().isEmpty()) {
            return;
        }
        ++count;
        owner.announceChange();
    }

    // The URIs of the text/uri-list, read once per change.
    const std::vector<std::string>& currentUris(const Listing& listing) const {
        if (!uris || urisGeneration != generation) {
            uris.emplace();
            urisGeneration = generation;
            const auto slot = std::ranges::find(listing.types, std::string());
            if (slot != listing.types.end()) {
                const auto position = static_cast<std::size_t>(slot - listing.types.begin());
                const QString& target = listing.sources[position];
                if (const QMimeData* current = mime()) {
                    const OwnRead own(reads);
                    const QByteArray list = current->data(target);
                    *uris = Types::parseUriList(
                        std::string_view(list.constData(), static_cast<std::size_t>(list.size())));
                }
            }
        }
        return *uris;
    }
};

X11Pasteboard::X11Pasteboard() : impl_(std::make_unique<Impl>(*this)) {
    QObject::connect(impl_->clipboard, &QClipboard::changed, &impl_->context,
                     [impl = impl_.get()](QClipboard::Mode mode) { impl->changed(mode); });
}

X11Pasteboard::~X11Pasteboard() = default;

Pasteboard::ChangeCount X11Pasteboard::changeCount() const {
    return impl_->count;
}

std::vector<std::string> X11Pasteboard::types() const {
    std::vector<std::string> types;
    for (std::string& type : listingOf(impl_->mime()).types) {
        if (type.empty()) {
            type = fileURL;
        }
        if (std::ranges::find(types, type) == types.end()) {
            types.push_back(std::move(type));
        }
    }
    return types;
}

std::vector<Pasteboard::Item> X11Pasteboard::items() const {
    const Listing listing = listingOf(impl_->mime());
    if (listing.types.empty()) {
        return {};
    }
    const bool hasUriList = std::ranges::find(listing.types, std::string()) != listing.types.end();
    const std::vector<std::string> noUris;
    const std::vector<std::string>& uris = hasUriList ? impl_->currentUris(listing) : noUris;

    // The first item holds the selection's types, the first URL's in the list's place.
    Item first{.index = 0, .changeCount = impl_->count, .types = {}};
    for (const std::string& listed : listing.types) {
        std::string type = listed;
        if (type.empty() && !uris.empty()) {
            type = Types::identifierForUri(uris.front());
        }
        if (!type.empty() && std::ranges::find(first.types, type) == first.types.end()) {
            first.types.push_back(std::move(type));
        }
    }
    std::vector<Item> items;
    if (!first.types.empty()) {
        items.push_back(std::move(first));
    }
    for (std::size_t index = 1; index < uris.size(); ++index) {
        items.push_back({.index = index,
                         .changeCount = impl_->count,
                         .types = {std::string(Types::identifierForUri(uris[index]))}});
    }
    return items;
}

std::optional<Bytes> X11Pasteboard::data(const Item& item, std::string_view type) const {
    if (item.changeCount != impl_->count) {
        return std::nullopt;
    }
    const QMimeData* current = impl_->mime();
    const Listing listing = listingOf(current);
    if (type == fileURL || type == url) {
        if (std::ranges::find(listing.types, std::string()) != listing.types.end()) {
            const std::vector<std::string>& uris = impl_->currentUris(listing);
            if (item.index < uris.size() && Types::identifierForUri(uris[item.index]) == type) {
                return Bytes(uris[item.index].begin(), uris[item.index].end());
            }
        }
        return std::nullopt;
    }
    if (item.index != 0 || !current) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(listing.types, type);
    if (found == listing.types.end()) {
        return std::nullopt;
    }
    const auto position = static_cast<std::size_t>(found - listing.types.begin());
    const OwnRead own(impl_->reads);
    const QByteArray bytes = current->data(listing.sources[position]);
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return toBytes(bytes);
}

Pasteboard::ChangeCount X11Pasteboard::write(std::vector<WriteItem> items) {
    impl_->reads = std::make_shared<ReadCounter>();
    PasteboardMimeData* mime = items.empty() ? nullptr : mimeDataFor(items, impl_->reads);
    impl_->writing = true;
    impl_->writeCounted = false;
    if (mime) {
        impl_->clipboard->setMimeData(mime, QClipboard::Clipboard);   // Qt takes ownership
    } else {
        impl_->clipboard->clear(QClipboard::Clipboard);
    }
    impl_->writing = false;
    // Clearing an empty selection reports nothing; it is still a write.
    if (!impl_->writeCounted) {
        ++impl_->count;
        ++impl_->generation;
    }
    announceChange();
    return impl_->count;
}

std::optional<std::uint64_t> X11Pasteboard::readsOfOwnWrite() const {
    // Someone else's contents, or our write replaced since: nothing of ours is being read.
    const QClipboard* clipboard = impl_->clipboard;
    if (!impl_->reads || !clipboard->ownsClipboard()) {
        return 0;
    }
    return impl_->reads->reads;
}

} // namespace orvel
