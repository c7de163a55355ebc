#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/StrictJSONEvents.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <locale.h>
#include <streambuf>
#include <string>
#include <vector>

namespace orvel::StrictJSON {
namespace {

using json = nlohmann::json;

// Receives the parser's events; refuses beyond the depth limit and remembers the numbers
// of the wanted top-level members.
class Acceptor {
public:
    Acceptor(TopLevel topLevel, std::span<const std::string_view> names)
        : topLevel_(topLevel), names_(names), numbers_(names.size()) {}

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(json::number_integer_t v) { return number(static_cast<double>(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return number(static_cast<double>(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) { return number(v); }
    bool string(json::string_t&) { return value(); }
    bool binary(json::binary_t&) { return value(); }

    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        pendingMember_ = -1;
        if (depth_ == 1) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (names_[i] == name) {
                    pendingMember_ = static_cast<int>(i);
                }
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::vector<std::optional<double>> numbers() && { return std::move(numbers_); }

private:
    bool atTop() const { return depth_ == 0 && !started_; }

    bool value() {
        if (atTop() && topLevel_ == TopLevel::object) {
            return false;
        }
        started_ = true;
        memberValue(std::nullopt);
        return true;
    }

    bool number(double v) {
        if (atTop() && topLevel_ == TopLevel::object) {
            return false;
        }
        started_ = true;
        memberValue(std::isfinite(v) ? std::optional<double>(v) : std::nullopt);
        return true;
    }

    bool open(bool isObject) {
        if (atTop() && topLevel_ == TopLevel::object && !isObject) {
            return false;
        }
        started_ = true;
        memberValue(std::nullopt);
        return ++depth_ <= maximumDepth;
    }

    bool close() {
        --depth_;
        return true;
    }

    // A value at depth 1 right after a wanted key is that member's value.
    void memberValue(std::optional<double> v) {
        if (depth_ == 1 && pendingMember_ >= 0) {
            numbers_[static_cast<std::size_t>(pendingMember_)] = v;
        }
        pendingMember_ = -1;
    }

    TopLevel topLevel_;
    std::span<const std::string_view> names_;
    std::vector<std::optional<double>> numbers_;
    int depth_ = 0;
    bool started_ = false;
    int pendingMember_ = -1;
};

template <class Handler> bool run(std::string_view bytes, Handler& handler) {
    // The parser's lexer takes a NUL for the end of its input even when handed a length, so
    // "[1]", NUL, anything would pass. JSON allows no raw NUL anywhere (in strings it must be
    // escaped), so one is refused before the parser sees the bytes.
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    try {
        return json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &handler,
                               nlohmann::detail::input_format_t::json, /*strict=*/true);
    } catch (const std::exception&) {
        // The parser reports through parse_error; anything else (memory) is still a refusal.
        return false;
    }
}

// Passes every event on to the reader's own handler, and stops the read past the depth limit.
class DepthLimit final : public nlohmann::json_sax<json> {
public:
    explicit DepthLimit(nlohmann::json_sax<json>& handler) : handler_(handler) {}

    bool null() override { return handler_.null(); }
    bool boolean(bool v) override { return handler_.boolean(v); }
    bool number_integer(number_integer_t v) override { return handler_.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) override { return handler_.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& text) override { return handler_.number_float(v, text); }
    bool string(string_t& v) override { return handler_.string(v); }
    bool binary(binary_t& v) override { return handler_.binary(v); }
    bool start_object(std::size_t size) override { return ++depth_ <= maximumDepth && handler_.start_object(size); }
    bool end_object() override { return --depth_, handler_.end_object(); }
    bool start_array(std::size_t size) override { return ++depth_ <= maximumDepth && handler_.start_array(size); }
    bool end_array() override { return --depth_, handler_.end_array(); }
    bool key(string_t& v) override { return handler_.key(v); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) override {
        return handler_.parse_error(position, token, error);
    }

private:
    nlohmann::json_sax<json>& handler_;
    int depth_ = 0;
};


// Builds the document in one pass over the bytes, by the same rules as the check above: RFC
// 8259, a UTF-8 byte order mark allowed first, at most maximumDepth deep, no raw NUL, the last
// of repeated names kept, numbers typed as the parser types them. Each string is made at its
// final size straight from the input, so a large request costs one copy of its text and no
// growing buffers; nesting is kept on a stack of its own.
class DocumentReader {
public:
    DocumentReader(std::string_view bytes, TopLevel topLevel)
        : at_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(at_ + bytes.size()), topLevel_(topLevel) {}

    std::optional<json> read() {
        if (end_ - at_ >= 3 && at_[0] == 0xEF && at_[1] == 0xBB && at_[2] == 0xBF) {
            at_ += 3;
        }
        json root;
        skipSpace();
        if (topLevel_ == TopLevel::object && !next('{')) {
            return std::nullopt;
        }
        // The containers still open, outermost first, and where the next value goes.
        struct Open {
            json* container;
            bool isObject;
        };
        std::vector<Open> open;
        json* slot = &root;
        for (;;) {
            skipSpace();
            if (at_ == end_) {
                return std::nullopt;
            }
            bool completed = true;  // a whole value was read, nothing opened
            switch (*at_) {
            case '{':
            case '[': {
                const bool isObject = *at_ == '{';
                if (open.size() >= static_cast<std::size_t>(maximumDepth)) {
                    return std::nullopt;
                }
                ++at_;
                *slot = isObject ? json::object() : json::array();
                skipSpace();
                if (next(isObject ? '}' : ']')) {
                    ++at_;
                    break;
                }
                open.push_back({slot, isObject});
                slot = isObject ? member(*slot) : element(*slot);
                completed = false;
                break;
            }
            case '"': {
                std::string text;
                if (!readString(text)) {
                    return std::nullopt;
                }
                *slot = std::move(text);
                break;
            }
            case 't':
            case 'f':
            case 'n':
                if (!readLiteral(*slot)) {
                    return std::nullopt;
                }
                break;
            default:
                if (!readNumber(*slot)) {
                    return std::nullopt;
                }
                break;
            }
            if (!slot) {
                return std::nullopt;
            }
            if (!completed) {
                continue;
            }
            // After a value: a separator and the next slot, or closing brackets.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    if (at_ != end_) {
                        return std::nullopt;
                    }
                    return root;
                }
                const Open& top = open.back();
                if (next(',')) {
                    ++at_;
                    slot = top.isObject ? member(*top.container) : element(*top.container);
                    break;
                }
                if (!next(top.isObject ? '}' : ']')) {
                    return std::nullopt;
                }
                ++at_;
                open.pop_back();
            }
            if (!slot) {
                return std::nullopt;
            }
        }
    }

private:
    bool next(unsigned char c) const { return at_ != end_ && *at_ == c; }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    bool readLiteral(json& value) {
        static const std::pair<std::string_view, json> literals[] = {
            {"true", true}, {"false", false}, {"null", nullptr}};
        for (const auto& [word, meaning] : literals) {
            if (static_cast<std::size_t>(end_ - at_) >= word.size() && std::memcmp(at_, word.data(), word.size()) == 0) {
                at_ += word.size();
                value = meaning;
                return true;
            }
        }
        return false;
    }

    // The value slot of the next member: its name and the colon are read. Null on bad input.
    json* member(json& object) {
        skipSpace();
        std::string name;
        if (!next('"') || !readString(name)) {
            return nullptr;
        }
        skipSpace();
        if (!next(':')) {
            return nullptr;
        }
        ++at_;
        // A repeated name's value is replaced when the new one is stored.
        return &object.get_ref<json::object_t&>()[std::move(name)];
    }

    static json* element(json& array) {
        auto& elements = array.get_ref<json::array_t&>();
        elements.emplace_back();
        return &elements.back();
    }

    // The length of the UTF-8 sequence starting at `at`, or 0 when it is not well formed.
    static std::size_t sequenceLength(const unsigned char* at, const unsigned char* end) {
        const unsigned char lead = *at;
        const auto left = static_cast<std::size_t>(end - at);
        const auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return i < left && at[i] >= low && at[i] <= high;
        };
        if (lead >= 0xC2 && lead <= 0xDF) {
            return continuation(1) ? 2 : 0;
        }
        if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            return continuation(1, low, high) && continuation(2) ? 3 : 0;
        }
        if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
        }
        return 0;
    }

    // Four hex digits after "\u" at `at`, or -1.
    static long codeUnit(const unsigned char* at, const unsigned char* end) {
        if (end - at < 6 || at[0] != '\\' || at[1] != 'u') {
            return -1;
        }
        const char* const digits = reinterpret_cast<const char*>(at + 2);
        unsigned unit = 0;  // unsigned: no sign is taken
        const auto [stop, error] = std::from_chars(digits, digits + 4, unit, 16);
        return error == std::errc() && stop == digits + 4 ? static_cast<long>(unit) : -1;
    }

    // At the opening quote. The first pass finds the end and checks every byte; text without
    // escapes is then copied once, escaped text decoded into a string no longer than its source.
    bool readString(std::string& text) {
        const unsigned char* const begin = ++at_;
        const unsigned char* cursor = begin;
        bool escaped = false;
        for (;;) {
            while (cursor != end_ && *cursor >= 0x20 && *cursor < 0x80 && *cursor != '"' && *cursor != '\\') {
                ++cursor;
            }
            if (cursor == end_ || *cursor < 0x20) {
                return false;
            }
            if (*cursor == '"') {
                break;
            }
            if (*cursor == '\\') {
                escaped = true;
                if (end_ - cursor < 2) {
                    return false;
                }
                const unsigned char kind = cursor[1];
                if (kind == 'u') {
                    if (codeUnit(cursor, end_) < 0) {
                        return false;
                    }
                    cursor += 6;
                } else if (std::strchr("\"\\/bfnrt", kind) != nullptr && kind != 0) {
                    cursor += 2;
                } else {
                    return false;
                }
                continue;
            }
            const std::size_t length = sequenceLength(cursor, end_);
            if (length == 0) {
                return false;
            }
            cursor += length;
        }
        at_ = cursor + 1;
        if (!escaped) {
            text.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(cursor - begin));
            return true;
        }
        bool good = true;
        text.resize_and_overwrite(static_cast<std::size_t>(cursor - begin), [&](char* out, std::size_t) {
            char* const start = out;
            for (const unsigned char* from = begin; from != cursor;) {
                if (*from != '\\') {
                    *out++ = static_cast<char>(*from++);
                    continue;
                }
                const unsigned char kind = from[1];
                if (kind != 'u') {
                    static constexpr std::string_view names = "\"\\/bfnrt";
                    static constexpr std::string_view values = "\"\\/\b\f\n\r\t";
                    *out++ = values[names.find(static_cast<char>(kind))];
                    from += 2;
                    continue;
                }
                long point = codeUnit(from, cursor);
                from += 6;
                if (point >= 0xDC00 && point <= 0xDFFF) {
                    good = false;
                    break;
                }
                if (point >= 0xD800 && point <= 0xDBFF) {
                    const long low = codeUnit(from, cursor);
                    if (low < 0xDC00 || low > 0xDFFF) {
                        good = false;
                        break;
                    }
                    from += 6;
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                }
                if (point < 0x80) {
                    *out++ = static_cast<char>(point);
                } else if (point < 0x800) {
                    *out++ = static_cast<char>(0xC0 | (point >> 6));
                    *out++ = static_cast<char>(0x80 | (point & 0x3F));
                } else if (point < 0x10000) {
                    *out++ = static_cast<char>(0xE0 | (point >> 12));
                    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (point & 0x3F));
                } else {
                    *out++ = static_cast<char>(0xF0 | (point >> 18));
                    *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (point & 0x3F));
                }
            }
            return static_cast<std::size_t>(out - start);
        });
        return good;
    }

    static bool isDigit(const unsigned char* at, const unsigned char* end) { return at != end && *at >= '0' && *at <= '9'; }

    // At least one digit, then every digit that follows it.
    bool readDigits() {
        if (!isDigit(at_, end_)) {
            return false;
        }
        while (isDigit(at_, end_)) {
            ++at_;
        }
        return true;
    }

    // Whole numbers that fit 64 bits keep their sign's integer type; the rest, and whole numbers
    // too large for it, are doubles; a double beyond the finite range is refused.
    bool readNumber(json& value) {
        const unsigned char* const begin = at_;
        const bool negative = next('-');
        if (negative) {
            ++at_;
        }
        if (!isDigit(at_, end_)) {
            return false;
        }
        if (*at_++ != '0') {
            while (isDigit(at_, end_)) {
                ++at_;
            }
        }
        bool whole = true;
        if (next('.')) {
            ++at_;
            if (!readDigits()) {
                return false;
            }
            whole = false;
        }
        if (next('e') || next('E')) {
            ++at_;
            if (next('+') || next('-')) {
                ++at_;
            }
            if (!readDigits()) {
                return false;
            }
            whole = false;
        }
        const char* const first = reinterpret_cast<const char*>(begin);
        const char* const last = reinterpret_cast<const char*>(at_);
        if (whole) {
            if (negative) {
                std::int64_t integer = 0;
                if (std::from_chars(first, last, integer).ec == std::errc()) {
                    value = integer;
                    return true;
                }
            } else {
                std::uint64_t integer = 0;
                if (std::from_chars(first, last, integer).ec == std::errc()) {
                    value = integer;
                    return true;
                }
            }
        }
        double number = 0;
        const auto [end, error] = std::from_chars(first, last, number);
        if (error == std::errc::result_out_of_range) {
            // Beyond the range, or below the smallest: the C library tells which, as the
            // parser's own conversion does (tiny values become zero or subnormal).
            static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", nullptr);
            const std::string copy(first, last);
            number = ::strtod_l(copy.c_str(), nullptr, plain);
        } else if (error != std::errc() || end != last) {
            return false;
        }
        if (!std::isfinite(number)) {
            return false;
        }
        value = number;
        return true;
    }

    const unsigned char* at_;
    const unsigned char* const end_;
    const TopLevel topLevel_;
};

} // namespace

bool accepts(std::string_view bytes, TopLevel topLevel) {
    Acceptor acceptor(topLevel, {});
    return run(bytes, acceptor);
}

std::optional<std::vector<std::optional<double>>> topLevelNumbers(std::string_view bytes,
                                                                  std::span<const std::string_view> names) {
    Acceptor acceptor(TopLevel::object, names);
    if (!run(bytes, acceptor)) {
        return std::nullopt;
    }
    return std::move(acceptor).numbers();
}

bool parseEvents(std::string_view bytes, nlohmann::json_sax<nlohmann::json>& handler) {
    DepthLimit limited(handler);
    return run(bytes, limited);
}

namespace {

// The parser's stream input over a chunk source. A NUL ends the input early and is remembered,
// so that it refuses the document as run() does.
class ChunkBuffer final : public std::streambuf {
public:
    explicit ChunkBuffer(const ChunkSource& source) : source_(source), chunk_(std::size_t{64} << 10) {}
    bool sawNul() const { return sawNul_; }

protected:
    int_type underflow() override {
        if (sawNul_) {
            return traits_type::eof();
        }
        const std::size_t got = source_(std::span<char>(chunk_));
        if (got == 0) {
            return traits_type::eof();
        }
        if (std::memchr(chunk_.data(), '\0', got) != nullptr) {
            sawNul_ = true;
            return traits_type::eof();
        }
        setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
        return traits_type::to_int_type(chunk_.front());
    }

private:
    const ChunkSource& source_;
    std::vector<char> chunk_;
    bool sawNul_ = false;
};

} // namespace

bool parseEvents(const ChunkSource& source, nlohmann::json_sax<nlohmann::json>& handler) {
    DepthLimit limited(handler);
    ChunkBuffer buffer(source);
    std::istream in(&buffer);
    try {
        const bool parsed = json::sax_parse(in, &limited, nlohmann::detail::input_format_t::json, /*strict=*/true);
        return parsed && !buffer.sawNul();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<nlohmann::json> parse(std::string_view bytes, TopLevel topLevel) {
    try {
        return DocumentReader(bytes, topLevel).read();
    } catch (const std::exception&) {
        return std::nullopt;  // memory
    }
}

nlohmann::json parseOrDiscarded(std::string_view bytes) {
    auto document = parse(bytes);
    return document ? std::move(*document) : json(json::value_t::discarded);
}

} // namespace orvel::StrictJSON
