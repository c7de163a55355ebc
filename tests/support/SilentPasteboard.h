#pragma once

#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::test {

// A real pasteboard that keeps its change events to itself, as one that cannot announce
// them: whoever watches it has to poll.
class SilentPasteboard final : public Pasteboard {
public:
    explicit SilentPasteboard(Pasteboard& real) : real_(real) {}
    ChangeCount changeCount() const override { return real_.changeCount(); }
    std::vector<std::string> types() const override { return real_.types(); }
    std::vector<Item> items() const override { return real_.items(); }
    std::optional<Bytes> data(const Item& item, std::string_view type) const override {
        return real_.data(item, type);
    }
    ChangeCount write(std::vector<WriteItem> items) override { return real_.write(std::move(items)); }

private:
    Pasteboard& real_;
};

} // namespace orvel::test
