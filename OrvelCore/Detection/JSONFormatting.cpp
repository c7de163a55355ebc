/*
 * Checks that a text is a JSON object or array and re-emits it with new white space, copying the
 * tokens byte for byte. A single templated routine does the writing for two sinks: one adds up the
 * size, the other builds the string. Reformatting therefore runs twice, first to learn whether the
 * result stays within its limit and how much to reserve, then to produce it. The emitter does no
 * validation of its own and relies on jsonBytes having accepted its input.
 */
#include "OrvelCore/Detection/JSONFormatting.h"

#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <algorithm>
#include <cstdint>

namespace orvel::TextTransform {
namespace {

bool isJsonSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Refuses a comma that only white space separates from a closer, outside strings.
// The strict parser would refuse it too; this scan keeps the refusal independent of it.
bool hasTrailingComma(std::string_view bytes) {
    // In "[1, ]" the comma sets the pending flag, the space leaves it alone and the bracket finds
    // it still set. A comma inside a string is skipped by the string state.
    bool inString = false;
    bool escaped = false;
    bool commaPending = false;
    for (const char c : bytes) {
        if (inString) {
            // A backslash shields exactly one following byte, so an escaped quote does not end the
            // string and an escaped backslash does not shield the quote after it.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == ',') {
            commaPending = true;
        } else if (isJsonSpace(c)) {
        } else if (c == '"') {
            commaPending = false;
            inString = true;
        } else if (c == ']' || c == '}') {
            if (commaPending) {
                return true;
            }
        } else {
            commaPending = false;
        }
    }
    return false;
}

// Where the reformatted bytes go: a string, or a counter that only adds up their size.
struct StringSink {
    std::string out;
    std::string_view indent;
    void put(char c) { out.push_back(c); }
    void indentation(std::int64_t depth) {
        for (std::int64_t i = 0; i < depth; ++i) {
            out.append(indent);
        }
    }
    // The string never reports full, because the counting pass has already judged the size.
    bool full() const { return false; }
};

// Has the same interface as StringSink, so the counted size equals the size later built.
struct ByteCounter {
    std::size_t indentSize;
    std::size_t limit;
    std::size_t size = 0;
    void put(char) { ++size; }
    void indentation(std::int64_t depth) { size += static_cast<std::size_t>(depth) * indentSize; }
    bool full() const { return size > limit; }
};

// Re-emits accepted bytes with a line per member when `pretty`; false when the sink filled up.
template <class Sink> bool emit(std::string_view bytes, bool pretty, Sink& sink) {
    // Current nesting level; accepted input has balanced brackets, which keeps it from going below
    // zero.
    std::int64_t depth = 0;
    const auto lineBreak = [&] {
        if (!pretty) {
            return;
        }
        sink.put('\n');
        sink.indentation(depth);
    };

    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Tested once per token and not per byte, so the count may run past the limit before the
        // loop stops.
        if (sink.full()) {
            return false;
        }
        const char c = bytes[i];
        switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            break;
        case ',':
            sink.put(c);
            lineBreak();
            break;
        case ':':
            sink.put(c);
            if (pretty) {
                sink.put(' ');
            }
            break;
        // Copies a whole string verbatim, so brackets, commas and spaces inside it are not taken
        // for structure. The index ends on the closing quote, and the outer loop steps past it.
        case '"': {
            sink.put(c);
            ++i;
            while (i < n) {
                const char s = bytes[i];
                sink.put(s);
                // An escape is copied as a pair, so the quote in \" cannot end the string.
                if (s == '\\' && i + 1 < n) {
                    sink.put(bytes[i + 1]);
                    i += 2;
                    continue;
                }
                if (s == '"') {
                    break;
                }
                ++i;
            }
            break;
        }
        case '{':
        case '[': {
            sink.put(c);
            const char closer = c == '{' ? '}' : ']';
            // Looks past white space for the closer, so "{ }" becomes "{}" without a line break or
            // a change of depth.
            std::size_t next = i + 1;
            while (next < n && isJsonSpace(bytes[next])) {
                ++next;
            }
            if (next < n && bytes[next] == closer) {
                sink.put(closer);
                i = next;
            } else {
                ++depth;
                lineBreak();
            }
            break;
        }
        case '}':
        case ']':
            // Depth drops before the break, which lines the closer up with the line that opened
            // it. With two spaces, the 9 bytes of {"a":[1]} become 22 on five lines.
            --depth;
            lineBreak();
            sink.put(c);
            break;
        default:
            sink.put(c);
            break;
        }
    }
    // Catches a limit passed on the last token, after the check at the loop's top has run for the
    // final time.
    return !sink.full();
}

} // namespace

std::optional<std::string_view> jsonBytes(std::string_view text) {
    const std::string_view bytes = Text::trimmed(text);
    if (bytes.empty() || (bytes.front() != '{' && bytes.front() != '[')) {
        return std::nullopt;
    }
    // The cheap size test comes before the two full scans.
    if (bytes.size() > jsonByteLimit) {
        return std::nullopt;
    }
    if (hasTrailingComma(bytes) || !StrictJSON::accepts(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::size_t reformattedByteLimit(std::size_t inputSize) {
    // The floor rules up to 65,536 input bytes, where 16 times the size is exactly 1 MiB; beyond
    // that the factor rules.
    return std::max(reformattedByteFloor, reformattedGrowthLimit * inputSize);
}

// Pass the exact view jsonBytes returned, since the limit is derived from its size.
bool reformattedFits(std::string_view acceptedBytes, std::optional<std::string_view> indent) {
    ByteCounter counter{indent ? indent->size() : 0, reformattedByteLimit(acceptedBytes.size())};
    return emit(acceptedBytes, indent.has_value(), counter);
}

std::optional<std::string> reformatJSON(std::string_view text, std::optional<std::string_view> indent) {
    const auto accepted = jsonBytes(text);
    if (!accepted) {
        return std::nullopt;
    }
    const std::string_view bytes = *accepted;
    // Counted first: indentation grows with depth on every line, so a small, deep document
    // can have a pretty form many times its size.
    ByteCounter counter{indent ? indent->size() : 0, reformattedByteLimit(bytes.size())};
    if (!emit(bytes, indent.has_value(), counter)) {
        return std::nullopt;
    }
    StringSink sink{{}, indent.value_or(std::string_view())};
    sink.out.reserve(counter.size);
    emit(bytes, indent.has_value(), sink);
    // A member of a local object is not moved implicitly on return, so the move is what avoids
    // copying the text.
    return std::move(sink.out);
}

} // namespace orvel::TextTransform
