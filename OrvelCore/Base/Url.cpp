/*
 * Parses, takes apart, resolves and edits URLs by the grammar of RFC 3986. A Url keeps its text as
 * written plus spans that mark where each component lies, and parseText() is the one place that
 * checks the text and sets them. The accessors therefore slice without checking again, and most
 * return the escapes undecoded. resolving(), fileUrl() and the path edits put together new text
 * and parse it again, so the spans never have to be adjusted by hand. The Percent functions share
 * the same character tests and escape decoding.
 */
#include "OrvelCore/Base/Url.h"

#include "OrvelCore/Base/Ascii.h"

#include <arpa/inet.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

namespace orvel {
namespace {

constexpr int maximumPort = 65535;
// Characters a file URL's path keeps unescaped: every path character of RFC 3986
// except the percent sign itself.
constexpr std::string_view filePathKeep = "/!$&'()*+,;=:@";

bool isAlpha(char c) { return Ascii::isLower(c) || Ascii::isUpper(c); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
// The percent sign is left out on purpose: validComponent() deals with escapes itself before it
// asks this test.
bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Only for characters that pass isHex(). Setting bit 0x20 turns an upper-case letter into lower
// case, so "B" and "b" both give 11.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}


// Every byte is allowed by `allowed` or belongs to a well-formed %XX escape.
template <typename Allowed>
bool validComponent(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside this component, so "%4" at the end of a path is refused
            // even when a query follows it.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool validScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) {
        return false;
    }
    for (const char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// The inside of "[...]": an IPv6 address or an IPvFuture literal ("v1.x").
bool validIpLiteral(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
        const std::size_t dot = text.find('.');
        // The dot must be at index 2 or later, which leaves at least one hex digit after the "v",
        // and something must follow it: "v1.x" passes, "v.x" and "v1." do not.
        if (dot == std::string_view::npos || dot < 2 || dot + 1 >= text.size()) {
            return false;
        }
        for (const char c : text.substr(1, dot - 1)) {
            if (!isHex(c)) {
                return false;
            }
        }
        for (const char c : text.substr(dot + 1)) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
                return false;
            }
        }
        return true;
    }
    // Zone identifiers are not part of RFC 3986; inet_pton refuses them too.
    if (text.size() > INET6_ADDRSTRLEN) {
        return false;
    }
    // inet_pton needs a terminated string, which a view into the middle of a URL is not.
    const std::string address(text);
    in6_addr parsed{};
    return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// Decodes escapes byte for byte; the text has been validated, so every "%" has two hex digits.
std::string decodeValidated(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The tests repeat the validation so that no index can run past the end; a "%" without two
        // hex digits would be copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // The macro moves i past one sequence and sets c to a negative value when that sequence is
        // ill-formed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return false;
        }
    }
    return true;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    // Takes the last segment off together with its slash; with no slash left the output becomes
    // empty, so surplus ".." segments at the root have no effect.
    const auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    // Each round either shortens the input or turns it into "/", which the last branch then
    // consumes, so the loop ends. "/a/b/../c" moves "/a" and "/b" out, drops "/b" at "/../", and
    // ends as "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // Moves one segment with its leading slash, up to but not including the next slash.
            // The search starts at 1 after a leading slash, so at least one byte is taken, and
            // empty segments, as in "//", are kept.
            const std::size_t end = input.find('/', input.front() == '/' ? 1 : 0);
            const std::size_t length = end == std::string_view::npos ? input.size() : end;
            output += input.substr(0, length);
            input.remove_prefix(length);
        }
    }
    return output;
}

// The components of a reference as RFC 3986 section 5 handles them.
struct Components {
    // An optional that is absent differs from one that is empty: "x?" has an empty query and keeps
    // its "?", while "x" has none.
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// RFC 3986 section 5.3, guarding one case the RFC leaves open: without an authority a
// path that starts with "//" would read back as one, so it gets a harmless "/." prefix.
std::string recompose(const Components& parts) {
    std::string out;
    if (parts.scheme) {
        out += *parts.scheme;
        out += ':';
    }
    if (parts.authority) {
        out += "//";
        out += *parts.authority;
    } else if (parts.path.starts_with("//")) {
        out += "/.";
    }
    out += parts.path;
    if (parts.query) {
        out += '?';
        out += *parts.query;
    }
    if (parts.fragment) {
        out += '#';
        out += *parts.fragment;
    }
    return out;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    return parseText(std::string(text), true);
}

std::optional<Url> Url::parseReference(std::string_view text) {
    return parseText(std::string(text), false);
}

// Goes through the text once from left to right, with position at the start of whatever comes
// next: scheme, authority, path, query, fragment. One bad component refuses the whole text.
std::optional<Url> Url::parseText(std::string text, bool requireScheme) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    // Spaces, controls and non-ASCII bytes appear in no component.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) {
            return std::nullopt;
        }
    }

    Url url;
    const std::string_view s(text);
    std::size_t position = 0;

    // Only a colon that comes before any "/", "?" or "#" can end a scheme, so "a/b:c" is a
    // relative reference while "1a:b" is refused.
    const std::size_t firstDelimiter = s.find_first_of(":/?#");
    if (firstDelimiter != std::string_view::npos && s[firstDelimiter] == ':') {
        // A colon in the first segment: either a scheme, or a reference the RFC forbids.
        if (!validScheme(s.substr(0, firstDelimiter))) {
            return std::nullopt;
        }
        url.scheme_ = {0, firstDelimiter, true};
        position = firstDelimiter + 1;
    } else if (requireScheme) {
        return std::nullopt;
    }

    if (s.substr(position).starts_with("//")) {
        url.hasAuthority_ = true;
        const std::size_t begin = position + 2;
        // The authority ends at the first "/", "?" or "#", so a path after it is either empty or
        // starts with "/". The path edits rely on this.
        std::size_t end = s.find_first_of("/?#", begin);
        if (end == std::string_view::npos) {
            end = s.size();
        }
        std::size_t hostBegin = begin;
        // The first "@" ends the user information; a second one would land in the host, where it
        // is not an allowed character.
        const std::size_t at = s.substr(begin, end - begin).find('@');
        if (at != std::string_view::npos) {
            const std::string_view userInfo = s.substr(begin, at);
            if (!validComponent(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            url.userInfo_ = {begin, at, true};
            hostBegin = begin + at + 1;
        }
        const std::string_view hostPort = s.substr(hostBegin, end - hostBegin);
        std::size_t hostLength = 0;
        if (hostPort.starts_with('[')) {
            const std::size_t close = hostPort.find(']');
            if (close == std::string_view::npos || !validIpLiteral(hostPort.substr(1, close - 1))) {
                return std::nullopt;
            }
            // The host keeps its brackets: in "[::1]:80" the closing one is at index 4, so the
            // host takes 5 bytes and the port starts at index 6. The colons inside the brackets
            // are never taken for the port separator.
            hostLength = close + 1;
            if (hostLength < hostPort.size() && hostPort[hostLength] != ':') {
                return std::nullopt;
            }
        } else {
            hostLength = std::min(hostPort.find(':'), hostPort.size());
            if (!validComponent(hostPort.substr(0, hostLength),
                                [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
                return std::nullopt;
            }
        }
        url.host_ = {hostBegin, hostLength, true};
        if (hostLength < hostPort.size()) {
            const std::string_view port = hostPort.substr(hostLength + 1);
            int value = 0;
            if (!port.empty()) {
                const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
                // from_chars stops at the first non-digit and accepts a minus sign, so both the
                // end pointer and the first character are tested; this refuses "80x" and "-0". A
                // number too large for int comes back as an error.
                if (error != std::errc() || end != port.data() + port.size() || value > maximumPort ||
                    !isDigit(port.front())) {
                    return std::nullopt;
                }
            }
            url.port_ = {hostBegin + hostLength + 1, port.size(), true};
        }
        position = end;
    }

    std::size_t pathEnd = s.find_first_of("?#", position);
    if (pathEnd == std::string_view::npos) {
        pathEnd = s.size();
    }
    const std::string_view path = s.substr(position, pathEnd - position);
    if (!validComponent(path, [](char c) { return isPchar(c) || c == '/'; })) {
        return std::nullopt;
    }
    // The path is always marked present, even when empty, because resolving() and withPath() use
    // its begin to find where the authority stops.
    url.path_ = {position, path.size(), true};
    position = pathEnd;

    const auto queryOrFragment = [](char c) { return isPchar(c) || c == '/' || c == '?'; };
    if (position < s.size() && s[position] == '?') {
        // Only "#" ends the query, so further "?" characters belong to it.
        std::size_t queryEnd = s.find('#', position);
        if (queryEnd == std::string_view::npos) {
            queryEnd = s.size();
        }
        const std::string_view query = s.substr(position + 1, queryEnd - position - 1);
        if (!validComponent(query, queryOrFragment)) {
            return std::nullopt;
        }
        url.query_ = {position + 1, query.size(), true};
        position = queryEnd;
    }
    if (position < s.size() && s[position] == '#') {
        const std::string_view fragment = s.substr(position + 1);
        if (!validComponent(fragment, queryOrFragment)) {
            return std::nullopt;
        }
        url.fragment_ = {position + 1, fragment.size(), true};
    }

    // The spans hold offsets, not pointers, so they stay right after the move. The view s does
    // not, and must not be used from here on.
    url.text_ = std::move(text);
    return url;
}

// Only a URL with a scheme can be a base. The parts are chosen and merged as strings, then parsed
// again, so the result has passed the same checks as any other text.
std::optional<Url> Url::resolving(std::string_view reference) const {
    if (!scheme_.present) {
        return std::nullopt;
    }
    const auto r = parseReference(reference);
    if (!r) {
        return std::nullopt;
    }
    const auto authorityOf = [](const Url& url) -> std::optional<std::string> {
        if (!url.hasAuthority_) {
            return std::nullopt;
        }
        // Skips the scheme with its colon and then the "//". What lies between there and the path
        // is taken whole, so user information and port come along with the host.
        const std::size_t begin = (url.scheme_.present ? url.scheme_.length + 1 : 0) + 2;
        return url.text_.substr(begin, url.path_.begin - begin);
    };
    const auto optionalSlice = [](const Url& url, const Span& span) -> std::optional<std::string> {
        if (!span.present) {
            return std::nullopt;
        }
        return std::string(url.slice(span));
    };

    // RFC 3986 section 5.2.2, strict: a reference with a scheme stands on its own.
    Components t;
    const std::string_view referencePath = r->slice(r->path_);
    if (r->scheme_.present) {
        t.scheme = std::string(r->slice(r->scheme_));
        t.authority = authorityOf(*r);
        t.path = removeDotSegments(referencePath);
        t.query = optionalSlice(*r, r->query_);
    } else {
        if (r->hasAuthority_) {
            t.authority = authorityOf(*r);
            t.path = removeDotSegments(referencePath);
            t.query = optionalSlice(*r, r->query_);
        } else {
            const std::string_view basePath = slice(path_);
            // An empty reference path keeps the base path unchanged, and the base query too unless
            // the reference has its own. The base fragment is never carried over.
            if (referencePath.empty()) {
                t.path = basePath;
                t.query = r->query_.present ? optionalSlice(*r, r->query_) : optionalSlice(*this, query_);
            } else {
                if (referencePath.starts_with('/')) {
                    t.path = removeDotSegments(referencePath);
                } else {
                    // Section 5.2.3: merge with the base path.
                    std::string merged;
                    if (hasAuthority_ && basePath.empty()) {
                        merged = "/";
                    } else {
                        // Everything after the base path's last slash is replaced: "c" against
                        // "/a/b" merges to "/a/c", and "../c" to "/a/../c", which reduces to "/c".
                        const std::size_t slash = basePath.rfind('/');
                        if (slash != std::string_view::npos) {
                            merged = basePath.substr(0, slash + 1);
                        }
                    }
                    merged += referencePath;
                    t.path = removeDotSegments(merged);
                }
                t.query = optionalSlice(*r, r->query_);
            }
            t.authority = authorityOf(*this);
        }
        t.scheme = std::string(slice(scheme_));
    }
    t.fragment = optionalSlice(*r, r->fragment_);
    return parse(recompose(t));
}

Url Url::fileUrl(std::string_view absolutePath) {
    std::string path(absolutePath);
    // A relative path is completed from the current directory; if that fails, it is simply rooted
    // at "/".
    if (!path.starts_with('/')) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(std::filesystem::path(path), error);
        path = error ? "/" + path : absolute.string();
    }
    // Always valid: every byte outside the path characters is escaped.
    return *parse("file://" + Percent::encode(path, filePathKeep));
}

std::string Url::scheme() const {
    std::string out(slice(scheme_));
    for (char& c : out) {
        c = Ascii::lower(c);
    }
    return out;
}

std::optional<std::string> Url::host() const {
    if (!host_.present || host_.length == 0) {
        return std::nullopt;
    }
    const std::string_view written = slice(host_);
    std::string out;
    out.reserve(written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Escapes are copied as written while the other letters are lowered: "EX%4A" becomes
        // "ex%4A".
        if (written[i] == '%' && i + 2 < written.size()) {
            out += written.substr(i, 3);
            i += 2;
        } else {
            out += Ascii::lower(written[i]);
        }
    }
    return out;
}

std::optional<int> Url::port() const {
    if (!port_.present || port_.length == 0) {
        return std::nullopt;
    }
    const std::string_view digits = slice(port_);
    int value = 0;
    // parseText() has already checked the digits and the range, so the result code is not needed.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<std::string> Url::user() const {
    if (!userInfo_.present) {
        return std::nullopt;
    }
    const std::string_view info = slice(userInfo_);
    // Stops before the first colon, or takes the whole when there is none: "u:p" gives "u".
    // Escapes stay undecoded.
    return std::string(info.substr(0, info.find(':')));
}

std::string Url::path() const {
    return std::string(slice(path_));
}

std::optional<std::string> Url::query() const {
    // A "?" with nothing after it gives an empty string; nullopt means there was no "?" at all.
    // fragment() treats "#" the same way.
    if (!query_.present) {
        return std::nullopt;
    }
    return std::string(slice(query_));
}

std::optional<std::string> Url::fragment() const {
    if (!fragment_.present) {
        return std::nullopt;
    }
    return std::string(slice(fragment_));
}

std::string Url::filePath() const {
    return decodeValidated(slice(path_));
}

std::string Url::standardizedPath() const {
    // Escapes are decoded before the dot segments are removed, so "/a/%2E%2E/b" gives "/b". One
    // trailing slash is dropped, except from the root.
    std::string path = removeDotSegments(filePath());
    if (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

std::string Url::lastPathComponent() const {
    std::string_view path = slice(path_);
    // Trailing slashes don't count, so "/a/b/" gives "b"; the loop keeps one byte, so a path made
    // only of slashes gives "/".
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return "/";
    }
    const std::size_t slash = path.rfind('/');
    // The split comes before the decoding, so an escaped slash stays inside its component:
    // "/x/a%2Fb" gives "a/b".
    return decodeValidated(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Url::pathExtension() const {
    const std::string name = lastPathComponent();
    const std::size_t dot = name.rfind('.');
    // A name that only starts with a dot has no extension, and neither has one that ends with it:
    // "a.tar.gz" gives "gz", ".profile" and "a." give an empty string.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name == "/") {
        return "";
    }
    return name.substr(dot + 1);
}

Url Url::deletingLastPathComponent() const {
    std::string_view path = slice(path_);
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    // The slash before the removed component stays, so "/a/b/" becomes "/a/" and "/" stays as it
    // is. A path without a slash becomes empty.
    return withPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

Url Url::appendingPath(std::string_view relativePath) const {
    // Leading slashes are dropped so that the argument always extends the path and never replaces
    // it.
    while (relativePath.starts_with('/')) {
        relativePath.remove_prefix(1);
    }
    std::string path(slice(path_));
    // A separator is added unless the path has one already. After an authority even an empty path
    // needs it, or the new text would run into the host; a bare relative reference stays without a
    // leading slash.
    if (!path.ends_with('/') && (!path.empty() || hasAuthority_)) {
        path += '/';
    }
    // The argument is plain text, not escaped text: "%" becomes "%25", and "?" and "#" are escaped
    // too, so they can't start a query or fragment.
    path += Percent::encode(relativePath, filePathKeep);
    return withPath(path);
}

// Replaces the path between an unchanged scheme and authority before it and an unchanged query and
// fragment after it. The new path must already be escaped; if the joined text does not parse, the
// result is a copy of this URL.
Url Url::withPath(std::string_view encodedPath) const {
    std::string text = text_.substr(0, path_.begin);
    // Without an authority, a leading "//" would be parsed as the start of one.
    if (!hasAuthority_ && encodedPath.starts_with("//")) {
        text += "/.";
    } else if (!scheme_.present && !hasAuthority_) {
        // A relative reference whose first segment holds a colon would read as a scheme.
        const std::size_t colon = encodedPath.find(':');
        // With no slash, find() gives npos, the largest value, so the comparison also holds for a
        // single segment: "a:b" is written as "./a:b".
        if (colon != std::string_view::npos && colon < encodedPath.find('/')) {
            text += "./";
        }
    }
    text += encodedPath;
    text += std::string_view(text_).substr(path_.begin + path_.length);
    auto url = parseText(std::move(text), scheme_.present);
    return url ? std::move(*url) : *this;
}

namespace Percent {

std::optional<std::string> decode(std::string_view text) {
    // Checks all the escapes first, because decodeValidated() would let a broken one through
    // unchanged.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return std::nullopt;
            }
            i += 2;
        }
    }
    std::string out = decodeValidated(text);
    // Validity can be judged only on the decoded bytes, since one character may span several
    // escapes: "%C3%A9" is accepted, "%C3" alone gives nullopt.
    if (!isValidUtf8(out)) {
        return std::nullopt;
    }
    return out;
}

std::string encode(std::string_view text, std::string_view keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unreserved characters stay whatever keep holds, and NUL is escaped even if keep contains
        // it. A "%" is escaped unless keep lists it, so encoding text twice changes it again.
        if (isUnreserved(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
            out += c;
        } else {
            // The cast keeps bytes of 0x80 and above from turning into negative indexes; "é" is
            // written byte by byte as "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

} // namespace Percent

} // namespace orvel
