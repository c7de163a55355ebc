#pragma once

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
    // Resolves a reference (absolute or relative) against this URL (RFC 3986 section 5).
    std::optional<Url> resolving(std::string_view reference) const;
    // A file URL for an absolute path, percent-encoding what needs it.
    static Url fileUrl(std::string_view absolutePath);

    const std::string& absoluteString() const { return text_; }
    std::string scheme() const;                      // lower-cased
    std::optional<std::string> host() const;         // lower-cased, brackets kept for IPv6
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::string path() const;                        // as written
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;

    bool isFileUrl() const { return scheme() == "file"; }
    // The percent-decoded path (for file URLs).
    std::string filePath() const;
    // The path with "." and ".." segments removed (RFC 3986 section 5.2.4).
    std::string standardizedPath() const;
    // The last path segment, percent-decoded.
    std::string lastPathComponent() const;
    // The last path segment's extension without the dot, or "".
    std::string pathExtension() const;

    friend bool operator==(const Url&, const Url&) = default;

private:
    std::string text_;
    // Component boundaries inside text_.
    struct Span {
        std::size_t begin = 0;
        std::size_t length = 0;
        bool present = false;
    };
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
