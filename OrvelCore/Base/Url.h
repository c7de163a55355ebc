#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

// An RFC 3986 URI reference. Components keep their percent-encoded form.
class Url {
public:
    // Parses an absolute URL (it has a scheme); nullopt for anything else or for
    // characters outside RFC 3986 (spaces, controls, non-ASCII).
    static std::optional<Url> parse(std::string_view text);
    // Parses a URI reference: an absolute URL or a relative reference ("../g", "//host/p",
    // "?q"). A relative reference has an empty scheme() and can only be resolved against.
    static std::optional<Url> parseReference(std::string_view text);
    // Resolves a reference (absolute or relative) against this URL (RFC 3986 section 5).
    // nullopt when the reference does not parse or this URL has no scheme.
    std::optional<Url> resolving(std::string_view reference) const;
    // A file URL for an absolute path, percent-encoding what needs it. A relative path
    // is taken relative to the current working folder.
    static Url fileUrl(std::string_view absolutePath);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;                      // lower-cased; "" for a relative reference
    // Lower-cased (percent escapes kept as written), brackets kept for IPv6; nullopt
    // without an authority or when the host is empty ("file:///tmp").
    std::optional<std::string> host() const;
    std::optional<int> port() const;                 // nullopt when absent or empty
    std::optional<std::string> user() const;         // percent-encoded, as written
    std::string path() const;                        // as written
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    bool isFileUrl() const { return scheme() == "file"; }
    // The percent-decoded path (for file URLs). Bytes are decoded as they are, so file
    // names that are not UTF-8 survive the round trip through fileUrl().
    std::string filePath() const;
    // The percent-decoded path with "." and ".." segments removed (RFC 3986 section
    // 5.2.4) and no trailing "/" (except for "/" itself). Decoding comes first, so an
    // escaped "%2E%2E" cannot hide a ".." from a containment check.
    std::string standardizedPath() const;
    // The last path segment, percent-decoded, ignoring a trailing "/"; "/" for the root.
    std::string lastPathComponent() const;
    // The last path segment's extension without the dot, or "" (also for ".bashrc"
    // and "name.").
    std::string pathExtension() const;
    // This URL with the last path segment removed ("/a/b/c.txt" -> "/a/b/").
    Url deletingLastPathComponent() const;
    // This URL with a plain (not percent-encoded) relative path appended below its path,
    // with exactly one "/" between them.
    Url appendingPath(std::string_view relativePath) const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string text_;
    // Component boundaries inside text_.
    // 32-bit offsets keep a URL small in every stored header; longer texts are refused.
    struct Span {
        std::uint32_t begin = 0;
        std::uint32_t length = 0;
        bool present = false;
        Span() = default;
        Span(std::size_t begin, std::size_t length, bool present)
            : begin(static_cast<std::uint32_t>(begin)), length(static_cast<std::uint32_t>(length)),
              present(present) {}
        friend bool operator==(const Span&, const Span&) = default;
    };
    static std::optional<Url> parseText(std::string text, bool requireScheme);
    std::string_view slice(const Span& span) const { return std::string_view(text_).substr(span.begin, span.length); }
    Url withPath(std::string_view encodedPath) const;
    Span scheme_, userInfo_, host_, port_, path_, query_, fragment_;
    bool hasAuthority_ = false;
};

// Percent-encoding helpers shared by URL-shaped code.
namespace Percent {
// Decodes %XX escapes; nullopt when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> decode(std::string_view text);
// Encodes every byte outside the unreserved set and `keep`.
std::string encode(std::string_view text, std::string_view keep = "");
} // namespace Percent

} // namespace orvel
