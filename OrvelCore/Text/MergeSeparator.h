#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvel {

// What goes between the texts when several clips are merged into one.
class MergeSeparator {
public:
    enum class Kind { newline, blankLine, space, comma, commaSpace, tab, custom };

    static MergeSeparator newline() { return MergeSeparator(Kind::newline); }
    static MergeSeparator blankLine() { return MergeSeparator(Kind::blankLine); }
    static MergeSeparator space() { return MergeSeparator(Kind::space); }
    static MergeSeparator comma() { return MergeSeparator(Kind::comma); }
    static MergeSeparator commaSpace() { return MergeSeparator(Kind::commaSpace); }
    static MergeSeparator tab() { return MergeSeparator(Kind::tab); }
    static MergeSeparator custom(std::string text) { return MergeSeparator(Kind::custom, std::move(text)); }

    // The six plain separators in palette order; custom is not one of them.
    static const std::array<MergeSeparator, 6>& presets();

    Kind kind() const { return kind_; }
    std::string_view string() const;
    std::string_view title() const;

    // A custom separator never equals a plain one, even with the same text; custom texts
    // compare under canonical equivalence.
    friend bool operator==(const MergeSeparator& a, const MergeSeparator& b);

private:
    explicit MergeSeparator(Kind kind, std::string text = {}) : kind_(kind), custom_(std::move(text)) {}

    Kind kind_;
    std::string custom_;
};

} // namespace orvel

template <> struct std::hash<orvel::MergeSeparator> {
    std::size_t operator()(const orvel::MergeSeparator& separator) const;
};
