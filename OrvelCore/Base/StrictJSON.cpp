#include "OrvelCore/Base/StrictJSON.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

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

bool run(std::string_view bytes, Acceptor& acceptor) {
    // The parser's lexer takes a NUL for the end of its input even when handed a length, so
    // "[1]", NUL, anything would pass. JSON allows no raw NUL anywhere (in strings it must be
    // escaped), so one is refused before the parser sees the bytes.
    if (bytes.find('\0') != std::string_view::npos) {
        return false;
    }
    try {
        return json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &acceptor,
                               nlohmann::detail::input_format_t::json, /*strict=*/true);
    } catch (const std::exception&) {
        // The parser reports through parse_error; anything else (memory) is still a refusal.
        return false;
    }
}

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

std::optional<nlohmann::json> parse(std::string_view bytes, TopLevel topLevel) {
    if (!accepts(bytes, topLevel)) {
        return std::nullopt;
    }
    json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        return std::nullopt;
    }
    return document;
}

} // namespace orvel::StrictJSON
