/*
 * Decides what kind of content a copied text is: link, e-mail address, colour, JSON, UUID, token,
 * file path, phone number or plain number. The detectors are independent and share no changing
 * state, so they can be called in any order, and one text may satisfy several. They trim the text
 * first, and those with a length limit test it before the detailed work. Most then cut the text
 * into characters, held as views into it, and judge those one by one. A detector that yields a
 * value returns it in normal form or returns nothing.
 */
#include "OrvelCore/Detection/TextDetector.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Detection/JWTDecoder.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Base/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <unordered_set>

namespace orvel::TextDetector {
namespace {

using namespace CharacterClasses;
using Characters = std::vector<std::string_view>;

// Kept in lower case, because link lower-cases the scheme before looking it up.
constexpr std::array<std::string_view, 7> linkSchemes = {"http", "https", "ftp", "sftp", "ssh", "ws", "wss"};

// Consulted for text without a scheme, where the last label is the main evidence that a link is
// meant. Entries must be lower case; an address written with "://" does not pass through this
// list.
constexpr std::string_view topLevelLabelList[] = {
    "com", "net", "org", "io", "co", "app", "dev", "ai", "me", "so", "sh", "gg",
    "xyz", "info", "biz", "edu", "gov", "mil", "int", "tech", "site", "online", "store", "shop",
    "blog", "page", "cloud", "design", "studio", "art", "fm", "tv", "ly", "gl", "to", "is",
    "it", "de", "uk", "us", "ca", "au", "in", "nl", "fr", "es", "ch", "se",
    "no", "dk", "fi", "pl", "cz", "at", "be", "ie", "nz", "jp", "cn", "kr",
    "br", "mx", "ru", "ua", "tr", "il", "sg", "hk", "tw", "za", "ar", "cl",
    "pe", "pt", "gr", "hu", "ro", "sk", "si", "hr", "rs", "bg", "lt", "lv",
    "ee", "id", "my", "th", "vn", "ph", "pk", "bd", "lk", "np", "ae", "sa",
    "eg", "ng", "ke", "news", "email", "link", "live", "life", "world", "space", "website", "digital",
    "agency", "media", "network", "systems", "software", "tools", "run", "build", "codes", "chat", "social", "photo",
    "photos", "video", "music", "games", "game", "wiki", "work", "works", "zone", "team", "today", "one",
    "top", "fun", "icu", "club", "vip", "pro", "inc", "llc", "ltd", "company", "land", "church",
    "health", "care", "bio", "eco", "global", "gay", "moe", "lol", "wtf", "rocks", "ninja", "guru",
    "ac", "am", "cc", "md", "py", "zip", "mov", "cx", "la", "nu", "ws", "vc",
    "sc", "ps", "pm", "ms", "cs", "st", "im", "re", "su", "tk", "ml", "ga",
    "cf", "gq", "eu", "asia", "berlin", "london", "nyc", "paris", "tokyo", "amsterdam", "ventures", "capital",
    "finance", "money", "bank", "legal", "law", "house", "homes", "education", "school", "academy", "courses", "institute",
    "science", "engineering", "gallery", "events", "center", "community", "foundation", "partners", "solutions", "services", "support", "consulting",
    "expert", "reviews", "guide", "help", "how", "new", "day", "dog", "cat", "xxx", "mobi", "name",
    "aero", "coop", "museum", "jobs", "travel", "tel", "post", "google", "apple", "microsoft", "amazon", "youtube",
    "android", "chrome",
};

// Labels that are also common file extensions: "readme.md" alone is a file name, not a host.
constexpr std::array<std::string_view, 12> fileExtensionLabels = {"md", "py", "rs", "sh", "pl", "zip",
                                                                  "mov", "cc", "ps", "pm", "cs", "ml"};

// Some of these take several bytes in UTF-8, so they are compared as whole characters, not as
// single chars.
constexpr std::array<std::string_view, 9> currencySymbols = {"$", "€", "£", "¥", "₹", "₩", "₽", "₺", "¢"};

// The set is built on the first call, and the language makes that initialisation thread-safe. Its
// views refer to string literals, so they do not dangle.
const std::unordered_set<std::string_view>& topLevelLabels() {
    static const std::unordered_set<std::string_view> labels(std::begin(topLevelLabelList),
                                                             std::end(topLevelLabelList));
    return labels;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool anyOf(const Characters& chars, std::string_view character) {
    return std::find(chars.begin(), chars.end(), character) != chars.end();
}

// Splits at every `separator` character, keeping empty pieces.
std::vector<Characters> split(std::span<const std::string_view> chars, std::string_view separator) {
    // Starting with one empty piece means the result is never empty: no input gives one empty
    // piece, and "a..b" split at dots gives three with an empty middle. Callers rely on this to
    // spot doubled or outer separators.
    std::vector<Characters> pieces(1);
    for (const auto c : chars) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

std::string joined(std::span<const std::string_view> chars) {
    std::string out;
    for (const auto c : chars) {
        out.append(c);
    }
    return out;
}

// ---- link

bool hostAccepted(std::string_view candidate, bool hasRest) {
    // Expects lower-case input, since the label lists are matched exactly. `hasRest` says whether
    // a path, query, fragment or port followed the host.
    const auto labels = split(characters(candidate), ".");
    if (labels.size() < 2) {
        return false;
    }
    for (const auto& label : labels) {
        // Labels run from 1 to 63 characters, the longest label DNS permits. An empty one comes
        // from a leading, trailing or doubled dot.
        if (label.empty() || label.size() >= 64) {
            return false;
        }
        for (const auto c : label) {
            if (!isLetter(c) && !isNumeric(c) && c != "-") {
                return false;
            }
        }
    }
    const std::string last = joined(labels.back());
    if (!topLevelLabels().contains(last)) {
        return false;
    }
    if (contains(fileExtensionLabels, last)) {
        return labels.size() > 2 || joined(labels.front()) == "www" || hasRest;
    }
    return true;
}

// ---- colour

std::string twoHexDigits(int value) {
    // Keeps the low 8 bits, high digit first: 128 gives "80".
    constexpr char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// 0..1 to a byte: nearest integer to x * 255, halves away from zero.
int byteOf(double x) {
    // The input must already lie within 0 to 1, or the result would not fit two hex digits. 0.5
    // gives 127.5 and so 128.
    return static_cast<int>(std::lround(x * 255));
}

// Expects the digits without "#" or "0x" and returns "#" with six or eight upper-case digits.
std::optional<std::string> normalizedHexDigits(std::span<const std::string_view> digits) {
    const std::size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) {
        return std::nullopt;
    }
    // Full-width digits become ASCII here, so the colour always reads back as hex.
    std::string out;
    for (const auto d : digits) {
        const int value = hexDigitValue(d);
        if (value < 0) {
            return std::nullopt;
        }
        const char ascii = "0123456789ABCDEF"[value];
        out.push_back(ascii);
        // In the short forms a digit stands for a doubled pair, so "f80" becomes "FF8800".
        if (n <= 4) {
            out.push_back(ascii);
        }
    }
    // A fully opaque alpha says nothing extra, so "ff8000ff" and "ff8000" give the same result.
    if (out.size() == 8 && out.ends_with("FF")) {
        out.resize(6);
    }
    return "#" + out;
}

// A decimal number: optional sign, digits with an optional fraction, an optional exponent.
std::optional<double> decimalNumber(std::string_view piece) {
    // The grammar is checked by hand first, because from_chars alone would also take "inf" and
    // "nan" and would stop quietly before trailing text. It also takes no leading plus sign.
    std::size_t i = 0;
    const auto digitsFrom = [&](std::size_t& at) {
        const std::size_t start = at;
        while (at < piece.size() && piece[at] >= '0' && piece[at] <= '9') {
            ++at;
        }
        return at - start;
    };
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    const std::size_t mantissaStart = i;
    std::size_t digitCount = digitsFrom(i);
    if (i < piece.size() && piece[i] == '.') {
        ++i;
        digitCount += digitsFrom(i);
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass and "." fails.
    if (digitCount == 0) {
        return std::nullopt;
    }
    bool negativeExponent = false;
    if (i < piece.size() && (piece[i] == 'e' || piece[i] == 'E')) {
        ++i;
        if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
            negativeExponent = piece[i] == '-';
            ++i;
        }
        if (digitsFrom(i) == 0) {
            return std::nullopt;
        }
    }
    if (i != piece.size()) {
        return std::nullopt;
    }
    double value = 0;
    // Starts after the sign, which is put back on return. from_chars ignores the locale, so the
    // point is always the decimal separator.
    const char* first = piece.data() + mantissaStart;
    const char* last = piece.data() + piece.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero and overflow as infinity, as a plain decimal reader would.
        value = negativeExponent ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Holds the number as written, before scaling: "50%" is the value 50 with the unit percent.
struct SuffixedNumber {
    double value;
    enum class Unit { none, percent, degrees } unit;
};

// The suffix must touch the number. A bare "%" leaves an empty piece, which decimalNumber refuses.
std::optional<SuffixedNumber> suffixedNumber(std::string_view piece) {
    auto unit = SuffixedNumber::Unit::none;
    if (piece.ends_with("%")) {
        unit = SuffixedNumber::Unit::percent;
        piece.remove_suffix(1);
    } else if (piece.ends_with("deg")) {
        unit = SuffixedNumber::Unit::degrees;
        piece.remove_suffix(3);
    }
    const auto value = decimalNumber(piece);
    if (!value) {
        return std::nullopt;
    }
    return SuffixedNumber{*value, unit};
}

// Gives one channel from its position t on the colour circle, counted in turns. The value climbs
// from p to q over the first sixth, stays at q until one half, falls back to p by two thirds and
// stays there. At most one turn is added or taken, which covers a hue of 0 to 1 shifted by a third
// either way.
double hslChannel(double p, double q, double t) {
    if (t < 0) {
        t += 1;
    }
    if (t > 1) {
        t -= 1;
    }
    if (t < 1.0 / 6) {
        return p + (q - p) * 6 * t;
    }
    if (t < 1.0 / 2) {
        return q;
    }
    if (t < 2.0 / 3) {
        return p + (q - p) * (2.0 / 3 - t) * 6;
    }
    return p;
}

enum class ColorMode { rgb, hsl };

// Needs lower-case text. The three-value and four-value forms are accepted under both spellings of
// a name, with or without the final "a".
std::optional<std::string> functionalColor(std::string_view text, ColorMode mode) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')') {
        return std::nullopt;
    }
    const std::string_view name = text.substr(0, open);
    if (name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla") {
        return std::nullopt;
    }
    std::string inner(text.substr(open + 1, text.size() - 1 - (open + 1)));
    // With both separators turned into spaces, "255, 128, 0, 0.5" and "255 128 0 / 0.5" split into
    // the same four pieces.
    std::replace(inner.begin(), inner.end(), '/', ' ');
    std::replace(inner.begin(), inner.end(), ',', ' ');
    std::vector<std::string_view> pieces;
    // The pieces are views into `inner`, so it must not be changed from here on.
    const std::string_view innerView = inner;
    std::size_t at = 0;
    while (at < innerView.size()) {
        // The minimum turns "not found" into the end of the text, so the last piece is kept and
        // the loop then stops. A run of spaces adds no empty pieces.
        const std::size_t space = std::min(innerView.find(' ', at), innerView.size());
        if (space > at) {
            pieces.push_back(innerView.substr(at, space - at));
        }
        at = space + 1;
    }
    if (pieces.size() != 3 && pieces.size() != 4) {
        return std::nullopt;
    }
    // The fourth slot stays zero when only three values are given; it is read only when there are
    // four.
    std::array<SuffixedNumber, 4> numbers{};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto number = suffixedNumber(pieces[i]);
        if (!number) {
            return std::nullopt;
        }
        numbers[i] = *number;
    }

    double alpha = 1.0;
    if (pieces.size() == 4) {
        alpha = numbers[3].unit == SuffixedNumber::Unit::percent ? numbers[3].value / 100 : numbers[3].value;
    }
    double red = 0, green = 0, blue = 0;
    // Both modes bring the channels to the 0 to 1 scale, so one range check and one rounding step
    // serve them below.
    if (mode == ColorMode::rgb) {
        const auto channel = [](const SuffixedNumber& n) {
            return n.unit == SuffixedNumber::Unit::percent ? n.value / 100 : n.value / 255;
        };
        red = channel(numbers[0]);
        green = channel(numbers[1]);
        blue = channel(numbers[2]);
    } else {
        // The hue becomes a fraction of a turn: 30 and 30deg both give 1/12.
        const double hue =
            numbers[0].unit == SuffixedNumber::Unit::percent ? numbers[0].value / 100 : numbers[0].value / 360;
        const double s = numbers[1].value / 100;
        const double l = numbers[2].value / 100;
        if (s > 0) {
            // q is the strongest channel value and p the weakest. For hsl(30, 100%, 50%) q is 1
            // and p is 0; red is read at 5/12 and gives 1, green at 1/12 gives 0.5, blue at -1/4
            // wraps to 3/4 and gives 0, so the result is #FF8000.
            const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
            const double p = 2 * l - q;
            red = hslChannel(p, q, hue + 1.0 / 3);
            green = hslChannel(p, q, hue);
            blue = hslChannel(p, q, hue - 1.0 / 3);
        } else {
            // Without saturation the hue has no effect and the colour is a grey of the given
            // lightness.
            red = green = blue = l;
        }
    }
    for (const double v : {red, green, blue, alpha}) {
        // Out-of-range values are refused, not clamped: rgb(300, 0, 0) is no colour. Written in
        // the negative so that NaN, for which every comparison is false, is refused as well.
        if (!(v >= 0 && v <= 1)) {
            return std::nullopt;
        }
    }
    std::string out = "#" + twoHexDigits(byteOf(red)) + twoHexDigits(byteOf(green)) + twoHexDigits(byteOf(blue));
    if (alpha < 1) {
        out += twoHexDigits(byteOf(alpha));
    }
    return out;
}

} // namespace

// Text with "://" is judged by its scheme and by having a host; other text must begin with a
// plausible host name and is given https.
std::optional<Url> link(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (t.empty() || exceedsCharacters(t, linkCharacterLimit)) {
        return std::nullopt;
    }
    const Characters chars = characters(t);
    // White space inside the trimmed text means it is more than a single address.
    if (std::any_of(chars.begin(), chars.end(), [](auto c) { return isWhiteSpace(c); })) {
        return std::nullopt;
    }
    if (const std::size_t separator = t.find("://"); separator != std::string_view::npos) {
        if (!contains(linkSchemes, Text::lowercased(t.substr(0, separator)))) {
            return std::nullopt;
        }
        auto url = Url::parse(t);
        if (!url) {
            return std::nullopt;
        }
        const auto host = url->host();
        if (!host || host->empty()) {
            return std::nullopt;
        }
        return url;
    }
    // Cuts off the host at the first "/", "?", "#" or ":". For "Example.com/Docs" the host is
    // tested as "example.com" with a rest present.
    const auto cut = std::find_if(chars.begin(), chars.end(),
                                  [](auto c) { return c == "/" || c == "?" || c == "#" || c == ":"; });
    const bool hasRest = cut != chars.end();
    const std::string candidate = Text::lowercased(joined({chars.begin(), cut}));
    if (!hostAccepted(candidate, hasRest)) {
        return std::nullopt;
    }
    // The text is used as typed, because only the host ignores case; lower-casing the path could
    // change its target.
    return Url::parse("https://" + std::string(t));
}

Stats stats(std::string_view text) {
    Stats s;
    if (text.empty()) {
        return s;
    }
    s.characters = static_cast<std::int64_t>(Text::characterCount(text));
    // A final line feed counts as starting another line, so "a\n" has two lines, and "\r\n" counts
    // once.
    s.lines = 1 + static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
    bool inWord = false;
    // Walks by code point, not by byte, so that multi-byte white space also separates words. A
    // word is counted where text follows white space or the start, so "hi  there" has two.
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length] = Text::decodeCodePoint(text, i);
        const bool space = Text::isWhitespaceOrNewline(c);
        if (!space && !inWord) {
            ++s.words;
        }
        inWord = !space;
        i += length;
    }
    return s;
}

// Returns the address without a "mailto:" prefix and with its case kept. If nothing follows the
// prefix, the split below gives one part and the text is refused.
std::optional<std::string> email(std::string_view text) {
    std::string_view t = Text::trimmed(text);
    if (Ascii::startsWithCaseless(t, "mailto:")) {
        t.remove_prefix(Text::byteOffsetOfCharacter(t, 7));
    }
    if (exceedsCharacters(t, emailCharacterLimit)) {
        return std::nullopt;
    }
    const Characters chars = characters(t);
    if (std::any_of(chars.begin(), chars.end(), [](auto c) { return isWhiteSpace(c); })) {
        return std::nullopt;
    }
    const auto parts = split(chars, "@");
    // Two parts mean exactly one "@".
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const Characters& local = parts[0];
    if (local.empty() || local.size() > emailLocalPartLimit) {
        return std::nullopt;
    }
    for (const auto c : local) {
        if (!isLetter(c) && !isNumeric(c) && c != "." && c != "_" && c != "%" && c != "+" && c != "-" && c != "'") {
            return std::nullopt;
        }
    }
    // Dots may separate parts of the local name but not begin it, end it or stand side by side;
    // the loop below handles the last case.
    if (local.front() == "." || local.back() == ".") {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < local.size(); ++i) {
        if (local[i] == "." && local[i - 1] == ".") {
            return std::nullopt;
        }
    }
    const auto labels = split(parts[1], ".");
    if (labels.size() < 2) {
        return std::nullopt;
    }
    for (const auto& label : labels) {
        if (label.empty()) {
            return std::nullopt;
        }
        for (const auto c : label) {
            if (!isLetter(c) && !isNumeric(c) && c != "-") {
                return std::nullopt;
            }
        }
    }
    const Characters& last = labels.back();
    if (last.size() < 2 || !std::all_of(last.begin(), last.end(), [](auto c) { return isLetter(c); })) {
        return std::nullopt;
    }
    return std::string(t);
}

std::optional<std::string> colorHex(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (t.empty() || exceedsCharacters(t, colorCharacterLimit)) {
        return std::nullopt;
    }
    const std::string lower = Text::lowercased(t);
    const Characters chars = characters(lower);
    // The limit is applied again to the lower-cased form, because that is the text read from here
    // on.
    if (chars.size() > colorCharacterLimit) {
        return std::nullopt;
    }
    const std::span<const std::string_view> all(chars);
    if (chars.front() == "#") {
        return normalizedHexDigits(all.subspan(1));
    }
    // With this prefix only the six-digit form is taken: "0xFF8000" has 8 characters, while
    // "0xFFF" falls through and is no colour.
    if (chars.size() == 8 && chars[0] == "0" && chars[1] == "x") {
        return normalizedHexDigits(all.subspan(2));
    }
    if (lower.starts_with("rgb")) {
        return functionalColor(lower, ColorMode::rgb);
    }
    if (lower.starts_with("hsl")) {
        return functionalColor(lower, ColorMode::hsl);
    }
    return std::nullopt;
}

bool isJSON(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (t.empty() || t.size() > jsonByteLimit) {
        return false;
    }
    // Comparing the outer characters is cheap and spares most ordinary text the full parse.
    const std::string_view first = Text::prefixCharacters(t, 1);
    const std::string_view last = Text::suffixCharacters(t, 1);
    if (!((first == "{" && last == "}") || (first == "[" && last == "]"))) {
        return false;
    }
    // More than two characters are required, so the bare "{}" and "[]" are not reported as JSON.
    if (!exceedsCharacters(t, 2)) {
        return false;
    }
    return StrictJSON::accepts(t);
}

bool isUUID(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    // 32 hex digits and 4 hyphens. The length is in bytes, which suffices because the loop admits
    // ASCII alone.
    if (t.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        // These positions give groups of 8, 4, 4, 4 and 12 digits. The version and variant digits
        // are not examined.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') {
                return false;
            }
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool isJWT(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    // "eyJ" is how base64 writes a text that begins with a brace and a double quote. A header with
    // a space after the brace is therefore not detected here.
    if (exceedsCharacters(t, jwtCharacterLimit) || !t.starts_with("eyJ")) {
        return false;
    }
    const auto pieces = split(characters(t), ".");
    // The third piece has no minimum length, so an empty signature is allowed.
    if (pieces.size() != 3 || pieces[0].size() < 11 || pieces[1].size() < 3) {
        return false;
    }
    for (const auto& piece : pieces) {
        for (const auto c : piece) {
            if (!isLetter(c) && !isNumeric(c) && c != "-" && c != "_") {
                return false;
            }
        }
    }
    // Only the header is decoded, so a true result does not promise that JWTDecoder::decode can
    // open the payload.
    const auto header = JWTDecoder::decodePiece(joined(pieces[0]));
    return header && StrictJSON::accepts(asText(*header), StrictJSON::TopLevel::object);
}

// Judges the spelling alone; the file system is not asked whether the path exists.
bool isFilePath(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (exceedsCharacters(t, filePathCharacterLimit)) {
        return false;
    }
    const Characters chars = characters(t);
    // The minimum of two characters must be settled first, because the next test reads the first
    // two.
    if (chars.size() < 2 || t.find('\n') != std::string_view::npos) {
        return false;
    }
    const bool rooted = chars[0] == "/" || (chars[0] == "~" && chars[1] == "/");
    // A text that begins with two slashes is refused, although one slash would make it rooted.
    if (!rooted || (chars[0] == "/" && chars[1] == "/")) {
        return false;
    }
    if (t.find(" / ") != std::string_view::npos) {
        return false;
    }
    // Something other than slashes must follow the first character, so "~/" alone is refused.
    return std::any_of(chars.begin() + 1, chars.end(), [](auto c) { return c != "/"; });
}

bool isPhoneNumber(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (t.empty() || exceedsCharacters(t, phoneCharacterLimit)) {
        return false;
    }
    const Characters chars = characters(t);
    if (chars[0] != "+" && chars[0] != "(" && !isNumeric(chars[0])) {
        return false;
    }
    std::size_t digits = 0;
    for (const auto c : chars) {
        if (isNumeric(c)) {
            ++digits;
        } else if (c != " " && c != "+" && c != "-" && c != "(" && c != ")" && c != ".") {
            return false;
        }
    }
    // A bare run of digits is left to other detectors: a leading plus, a space, a hyphen or an
    // opening parenthesis is needed. Dots alone do not count, so "555-1234" passes and "555.1234"
    // does not.
    const bool separated = chars[0] == "+" || anyOf(chars, " ") || anyOf(chars, "-");
    if (!separated && !anyOf(chars, "(")) {
        return false;
    }
    // Counts digits without punctuation. The upper bound of 15 matches the longest number E.164
    // allows.
    if (digits < 7 || digits > 15) {
        return false;
    }
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (chars[i] == "-" && chars[i - 1] == "-") {
            return false;
        }
    }
    return true;
}

bool isNumber(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    if (t.empty() || exceedsCharacters(t, numberCharacterLimit)) {
        return false;
    }
    // Decoration comes off in a fixed order: currency sign, percent, separators, then the sign. So
    // "$-5" passes, while in "-$5" the currency sign is not in front, stays behind and is refused.
    Characters chars = characters(t);
    if (!chars.empty() && contains(currencySymbols, chars.front())) {
        chars.erase(chars.begin());
    }
    if (!chars.empty() && contains(currencySymbols, chars.back())) {
        chars.pop_back();
    }
    if (!chars.empty() && chars.back() == "%") {
        chars.pop_back();
    }
    // Separators are removed wherever they stand, so "1,234.50" and "1_234.50" are both judged as
    // "1234.50".
    std::erase_if(chars, [](auto c) { return c == "," || c == "_"; });
    if (!chars.empty() && (chars.front() == "-" || chars.front() == "+")) {
        chars.erase(chars.begin());
    }
    if (chars.empty() || std::count(chars.begin(), chars.end(), ".") > 1) {
        return false;
    }
    // A point passes the loop, so this flag is what refuses "." alone.
    bool anyDigit = false;
    for (const auto c : chars) {
        if (isNumeric(c)) {
            anyDigit = true;
        } else if (c != ".") {
            return false;
        }
    }
    return anyDigit;
}

} // namespace orvel::TextDetector
