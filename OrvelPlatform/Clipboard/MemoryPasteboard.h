#pragma once

#include "OrvelPlatform/Clipboard/Pasteboard.h"

namespace orvel {

// A pasteboard held in memory, for tests and the self-test: writes replace the
// contents and move the change counter; providers run on every read of their type.
class MemoryPasteboard final : public Pasteboard {
public:
    // Whether writes are announced to change observers (as on X11) or must be polled.
    enum class ChangeEvents { none, announced };

    explicit MemoryPasteboard(ChangeEvents events = ChangeEvents::none) : events_(events) {}

    bool signalsChanges() const override { return events_ == ChangeEvents::announced; }
    ChangeCount changeCount() const override { return changeCount_; }
    std::vector<std::string> types() const override;
    std::vector<Item> items() const override;
    std::optional<Bytes> data(const Item& item, std::string_view type) const override;
    ChangeCount write(std::vector<WriteItem> items) override;

    // How many times data was asked for (successful or not), so that tests can show
    // that nothing was read.
    std::size_t dataRequests() const { return dataRequests_; }
    // Off by default: then readsOfOwnWrite() cannot tell, as on a pasteboard without requests.
    void setReportsReads(bool on) { reportsReads_ = on; }
    std::optional<std::uint64_t> readsOfOwnWrite() const override;

private:
    ChangeEvents events_;
    ChangeCount changeCount_ = 0;
    std::vector<WriteItem> contents_;
    mutable std::size_t dataRequests_ = 0;
    bool reportsReads_ = false;
    mutable std::uint64_t readsSinceWrite_ = 0;
};

} // namespace orvel
