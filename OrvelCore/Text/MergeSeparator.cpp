/*
 * Gives each merge separator its text and title from a table looked up by kind, except that a
 * custom one supplies its own text. Equality and hashing both go by kind and, for custom
 * separators, by canonical text, so the two have to change together.
 */
#include "OrvelCore/Text/MergeSeparator.h"

#include "OrvelCore/Model/CanonicalText.h"

namespace orvel {
namespace {

struct SeparatorInfo {
    std::string_view string;
    std::string_view title;
};

// Indexed by Kind; custom's string is its carried text.
constexpr SeparatorInfo separators[] = {
    {"\n", "New Line"},      {"\n\n", "Blank Line"}, {" ", "Space"}, {",", "Comma"},
    {", ", "Comma + Space"}, {"\t", "Tab"},          {"", "Custom"},
};

const SeparatorInfo& info(MergeSeparator::Kind kind) {
    // The kind is the row number, so a new Kind needs its row at the same position.
    return separators[static_cast<std::size_t>(kind)];
}

} // namespace

const std::array<MergeSeparator, 6>& MergeSeparator::presets() {
    static const std::array<MergeSeparator, 6> list = {newline(), blankLine(),  space(),
                                                       comma(),   commaSpace(), tab()};
    return list;
}

std::string_view MergeSeparator::string() const {
    // A custom text's view points into this object, so it lasts no longer than the separator.
    return kind_ == Kind::custom ? std::string_view(custom_) : info(kind_).string;
}

std::string_view MergeSeparator::title() const {
    return info(kind_).title;
}

bool operator==(const MergeSeparator& a, const MergeSeparator& b) {
    if (a.kind_ != b.kind_) {
        return false;
    }
    return a.kind_ != MergeSeparator::Kind::custom || CanonicalText::equal(a.custom_, b.custom_);
}

} // namespace orvel

std::size_t std::hash<orvel::MergeSeparator>::operator()(const orvel::MergeSeparator& separator) const {
    const auto kind = static_cast<std::size_t>(separator.kind());
    if (separator.kind() != orvel::MergeSeparator::Kind::custom) {
        return kind;
    }
    return orvel::CanonicalText::hash(separator.string()) * 31 + kind;
}
