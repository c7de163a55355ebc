#pragma once

#include <cstddef>
#include <string_view>

// The one rule by which the code pane's counts line, its text and its line-number ruler split a
// text into lines, so the numbers beside the text never drift from the lines shown: a line ends
// at a line feed, a carriage return, a carriage-return–line-feed pair (one break), U+0085, U+2028
// or U+2029. A text that ends with a break has an empty last line.
namespace orvel::CodeLines {

// UTF-16 units of the break at `at`: 2 for a CR LF pair, 1 for another break, 0 for none.
std::size_t breakLength(std::u16string_view text, std::size_t at);

// 1 plus the number of breaks (an empty text is one line).
std::size_t lineCount(std::u16string_view text);

} // namespace orvel::CodeLines
