#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvel {

// What capture and paste-back need from the system clipboard, in pasteboard type
// identifiers ("public.utf8-plain-text", "public.png", ...). Listing types reads no
// data: the privacy gate judges a change from its types before anything is read.
// Every call belongs to the main thread.
class Pasteboard {
public:
    using ChangeCount = std::int64_t;
    // Produces a representation's bytes when a reader asks for its type; nullopt
    // leaves the reader without data. Called on the main thread, once per request.
    using Provider = std::function<std::optional<Bytes>()>;

    // One item of the current contents as listed: its types in order. Its data is
    // read through the pasteboard that listed it, and only while the contents are
    // still those it was listed from.
    struct Item {
        std::size_t index = 0;
        ChangeCount changeCount = 0;
        std::vector<std::string> types;

        bool operator==(const Item&) const = default;
    };

    // One representation to write: bytes now, or a provider that runs only when a
    // reader asks for the type.
    struct Representation {
        std::string type;
        std::variant<Bytes, Provider> content;
    };
    using WriteItem = std::vector<Representation>;

    // Called after the change counter moved, on the main thread; the program's own
    // writes are announced before write() returns.
    using ChangeObserver = std::function<void()>;
    using ObserverId = std::uint64_t;

    Pasteboard() = default;
    virtual ~Pasteboard() = default;
    // Observers belong to one pasteboard.
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // Moves once for every new contents, the program's own writes included.
    virtual ChangeCount changeCount() const = 0;

    // The type identifiers of the current contents, each once, in the order of their
    // first appearance; reads no data.
    virtual std::vector<std::string> types() const = 0;

    virtual std::vector<Item> items() const = 0;

    // The item's data for one of its types; nullopt when there is none or the
    // contents changed since the item was listed.
    virtual std::optional<Bytes> data(const Item& item, std::string_view type) const = 0;

    // Replaces the whole contents (an empty list empties the pasteboard) and returns
    // the change count right after the write. Within an item the first
    // representation of a type counts.
    virtual ChangeCount write(std::vector<WriteItem> items) = 0;

    // The text of the first item that has plain text ("public.utf8-plain-text").
    std::optional<std::string> string() const;

    // Whether every move of the change counter is announced to the change observers.
    // A pasteboard that cannot announce its changes has to be polled.
    virtual bool signalsChanges() const { return false; }

    // How many times another reader asked for data of the program's own last write while it
    // is still the contents (our own reads do not count); nullopt when this pasteboard cannot
    // tell. A paste's restore waits for the target's read with it.
    virtual std::optional<std::uint64_t> readsOfOwnWrite() const { return std::nullopt; }
    ObserverId addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(ObserverId id);

protected:
    void announceChange();

private:
    std::map<ObserverId, ChangeObserver> changeObservers_;
    ObserverId nextObserverId_ = 1;
};

} // namespace orvel
