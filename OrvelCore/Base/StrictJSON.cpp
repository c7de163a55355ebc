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
#include <utility>
#include <vector>

namespace orvel::StrictJSON {
namespace {

using json = nlohmann::json;

// What the library's event interface passes for a container whose size is not known.
constexpr std::size_t unknownSize = static_cast<std::size_t>(-1);

// Reads the bytes in one pass by the project's own rules: RFC 8259, a UTF-8 byte order mark
// allowed first, at most maximumDepth deep, no raw NUL, the top level an object when asked. Each
// value goes to the sink as it is read, under the names of the library's event interface (so a
// handler of that interface is a sink too): numbers typed as the library types them, each string
// made at its final size straight from the input. A sink that answers false stops the read.
//
// A refusal stops at the first byte that breaks a rule and builds nothing for it, so refusing
// costs no more than reading the bytes up to there: the library's lexer, refusing, copies every
// byte of white space before the fault into its message, control characters spelled out.
class Scanner {
public:
    Scanner(std::string_view bytes, TopLevel topLevel)
        : at_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(at_ + bytes.size()), topLevel_(topLevel) {}

    template <class Sink> bool run(Sink& sink) {
        if (end_ - at_ >= 3 && at_[0] == 0xEF && at_[1] == 0xBB && at_[2] == 0xBF) {
            at_ += 3;
        }
        skipSpace();
        if (topLevel_ == TopLevel::object && !next('{')) {
            return false;
        }
        // Whether each open container is an object, outermost first.
        std::vector<bool> open;
        for (;;) {
            skipSpace();
            if (at_ == end_) {
                return false;
            }
            if (*at_ == '{' || *at_ == '[') {
                const bool isObject = *at_ == '{';
                if (open.size() >= static_cast<std::size_t>(maximumDepth)) {
                    return false;
                }
                ++at_;
                if (!(isObject ? sink.start_object(unknownSize) : sink.start_array(unknownSize))) {
                    return false;
                }
                skipSpace();
                if (!next(isObject ? '}' : ']')) {
                    open.push_back(isObject);
                    if (isObject && !readName(sink)) {
                        return false;
                    }
                    continue;
                }
                ++at_;
                if (!(isObject ? sink.end_object() : sink.end_array())) {
                    return false;
                }
            } else if (!readScalar(sink)) {
                return false;
            }
            // After a value: a separator and the next value, or closing brackets.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    return at_ == end_;
                }
                const bool isObject = open.back();
                if (next(',')) {
                    ++at_;
                    if (isObject && !readName(sink)) {
                        return false;
                    }
                    break;
                }
                if (!next(isObject ? '}' : ']')) {
                    return false;
                }
                ++at_;
                open.pop_back();
                if (!(isObject ? sink.end_object() : sink.end_array())) {
                    return false;
                }
            }
        }
    }

private:
    // A member's name and its colon.
    template <class Sink> bool readName(Sink& sink) {
        skipSpace();
        if (!next('"') || !readString(text_) || !sink.key(text_)) {
            return false;
        }
        skipSpace();
        if (!next(':')) {
            return false;
        }
        ++at_;
        return true;
    }

    template <class Sink> bool readScalar(Sink& sink) {
        switch (*at_) {
        case '"': return readString(text_) && sink.string(text_);
        case 't': return readWord("true") && sink.boolean(true);
        case 'f': return readWord("false") && sink.boolean(false);
        case 'n': return readWord("null") && sink.null();
        default: return readNumber(sink);
        }
    }

    bool readWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool next(unsigned char c) const { return at_ != end_ && *at_ == c; }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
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
    template <class Sink> bool readNumber(Sink& sink) {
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
                    return sink.number_integer(integer);
                }
            } else {
                std::uint64_t integer = 0;
                if (std::from_chars(first, last, integer).ec == std::errc()) {
                    return sink.number_unsigned(integer);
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
        numberText_.assign(first, last);
        return sink.number_float(number, numberText_);
    }

    const unsigned char* at_;
    const unsigned char* const end_;
    const TopLevel topLevel_;
    std::string text_;        // the string just read; a sink may take it
    std::string numberText_;  // the last number read as a double, as written
};

// Remembers, for the wanted names, the numbers of the top-level object's own members.
class Acceptor {
public:
    explicit Acceptor(std::span<const std::string_view> names) : names_(names), numbers_(names.size()) {}

    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(std::int64_t v) { return value(static_cast<double>(v)); }
    bool number_unsigned(std::uint64_t v) { return value(static_cast<double>(v)); }
    bool number_float(double v, const std::string&) { return value(std::isfinite(v) ? std::optional(v) : std::nullopt); }
    bool string(std::string&) { return value(std::nullopt); }
    bool start_object(std::size_t) { return value(std::nullopt), ++depth_, true; }
    bool start_array(std::size_t) { return value(std::nullopt), ++depth_, true; }
    bool end_object() { return --depth_, true; }
    bool end_array() { return --depth_, true; }

    bool key(std::string& name) {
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

    std::vector<std::optional<double>> numbers() && { return std::move(numbers_); }

private:
    // A value at depth 1 right after a wanted name is that member's value.
    bool value(std::optional<double> v) {
        if (depth_ == 1 && pendingMember_ >= 0) {
            numbers_[static_cast<std::size_t>(pendingMember_)] = v;
        }
        pendingMember_ = -1;
        return true;
    }

    std::span<const std::string_view> names_;
    std::vector<std::optional<double>> numbers_;
    int depth_ = 0;
    int pendingMember_ = -1;
};

// Builds the document from the scanner's events: each value goes straight to its place, a
// string moved there from the scanner, and a repeated name keeps its last value.
class DocumentBuilder {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(std::int64_t v) { return put(v); }
    bool number_unsigned(std::uint64_t v) { return put(v); }
    bool number_float(double v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return open_.pop_back(), true; }
    bool end_array() { return open_.pop_back(), true; }
    bool key(std::string& name) {
        member_ = &open_.back()->get_ref<json::object_t&>()[std::move(name)];
        return true;
    }

    json take() && { return std::move(root_); }

private:
    // Where the next value goes: the root, a new element, or the member just named.
    json& slot() {
        if (open_.empty()) {
            return root_;
        }
        if (json& top = *open_.back(); top.is_array()) {
            auto& elements = top.get_ref<json::array_t&>();
            elements.emplace_back();
            return elements.back();
        }
        return *member_;
    }
    template <class Value> bool put(Value&& value) {
        slot() = json(std::forward<Value>(value));
        return true;
    }
    bool open(json&& container) {
        json& at = slot();
        at = std::move(container);
        open_.push_back(&at);
        return true;
    }

    json root_;
    std::vector<json*> open_;  // the containers still open, outermost first
    json* member_ = nullptr;
};

// Runs the scanner; a sink that throws (memory) is a refusal.
template <class Sink> bool scan(std::string_view bytes, TopLevel topLevel, Sink& sink) {
    try {
        return Scanner(bytes, topLevel).run(sink);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool accepts(std::string_view bytes, TopLevel topLevel) {
    Acceptor acceptor({});
    return scan(bytes, topLevel, acceptor);
}

std::optional<std::vector<std::optional<double>>> topLevelNumbers(std::string_view bytes,
                                                                  std::span<const std::string_view> names) {
    Acceptor acceptor(names);
    if (!scan(bytes, TopLevel::object, acceptor)) {
        return std::nullopt;
    }
    return std::move(acceptor).numbers();
}

bool parseEvents(std::string_view bytes, nlohmann::json_sax<nlohmann::json>& handler) {
    // The handler hears of a refusal by this answer alone: its parse_error is not called, so
    // nothing it answers can turn bad bytes into a success.
    return scan(bytes, TopLevel::anyValue, handler);
}

namespace {

// Keeps the library's parser of a streamed document within maximumDepth. A refusal is the
// parser's alone: the handler's answer to parse_error cannot turn bad bytes into a success.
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    nlohmann::json_sax<json>& handler_;
    int depth_ = 0;
};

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
    DocumentBuilder builder;
    if (!scan(bytes, topLevel, builder)) {
        return std::nullopt;
    }
    return std::move(builder).take();
}

nlohmann::json parseOrDiscarded(std::string_view bytes) {
    auto document = parse(bytes);
    return document ? std::move(*document) : json(json::value_t::discarded);
}

} // namespace orvel::StrictJSON
