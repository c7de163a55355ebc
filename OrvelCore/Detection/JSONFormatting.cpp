#include "OrvelCore/Detection/JSONFormatting.h"

#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <cstdint>

namespace orvel::TextTransform {
namespace {

bool isJsonSpace(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Refuses a comma that only white space separates from a closer, outside strings.
// The strict parser would refuse it too; this scan keeps the refusal independent of it.
bool hasTrailingComma(std::string_view bytes) {
    bool inString = false;
    bool escaped = false;
    bool commaPending = false;
    for (const char c : bytes) {
        if (inString) {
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

} // namespace

std::optional<std::string_view> jsonBytes(std::string_view text) {
    const std::string_view bytes = Text::trimmed(text);
    if (bytes.empty() || (bytes.front() != '{' && bytes.front() != '[')) {
        return std::nullopt;
    }
    if (bytes.size() > jsonByteLimit) {
        return std::nullopt;
    }
    if (hasTrailingComma(bytes) || !StrictJSON::accepts(bytes)) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> reformatJSON(std::string_view text, std::optional<std::string_view> indent) {
    const auto accepted = jsonBytes(text);
    if (!accepted) {
        return std::nullopt;
    }
    const std::string_view bytes = *accepted;
    std::string out;
    out.reserve(indent ? bytes.size() * 2 : bytes.size());

    std::int64_t depth = 0;
    const auto lineBreak = [&] {
        if (!indent) {
            return;
        }
        out.push_back('\n');
        for (std::int64_t i = 0; i < depth; ++i) {
            out.append(*indent);
        }
    };

    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case ' ':
            break;
        case ',':
            out.push_back(c);
            lineBreak();
            break;
        case ':':
            out.push_back(c);
            if (indent) {
                out.push_back(' ');
            }
            break;
        case '"': {
            out.push_back(c);
            ++i;
            while (i < n) {
                const char s = bytes[i];
                out.push_back(s);
                if (s == '\\' && i + 1 < n) {
                    out.push_back(bytes[i + 1]);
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
            out.push_back(c);
            const char closer = c == '{' ? '}' : ']';
            std::size_t next = i + 1;
            while (next < n && isJsonSpace(bytes[next])) {
                ++next;
            }
            if (next < n && bytes[next] == closer) {
                out.push_back(closer);
                i = next;
            } else {
                ++depth;
                lineBreak();
            }
            break;
        }
        case '}':
        case ']':
            --depth;
            lineBreak();
            out.push_back(c);
            break;
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace orvel::TextTransform
