#pragma once

#include "OrvelCore/Model/CanonicalText.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// An expanded snippet body and where the caret belongs in it.
struct SnippetExpansion {
    std::string text;
    // UTF-16 code units from the start of `text`, the unit the paste path moves the caret by;
    // absent when the body had no {cursor}.
    std::optional<std::int64_t> cursorOffset;

    friend bool operator==(const SnippetExpansion& a, const SnippetExpansion& b) {
        return a.cursorOffset == b.cursorOffset && CanonicalText::equal(a.text, b.text);
    }
};

} // namespace orvel
