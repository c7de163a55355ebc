/*
 * Checks Url and Percent from the outside: mostly tables of input text and expected parts, run
 * through one loop per table. Url::parse and Url::parseReference yield an optional that is empty
 * on refusal, and resolving, standardizedPath, appendingPath and the rest work on the URL that
 * comes out. Two views of a URL run through these tests: absoluteString() gives the text exactly
 * as written, while accessors such as scheme() and host() give a normalised part. The Percent
 * tests at the end pin down the escaping rules separately, including the strict UTF-8 check on
 * decoding.
 */
#include "OrvelCore/Base/Url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvel {
namespace {

using namespace std::string_view_literals;

Url parsed(std::string_view text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(Url::fileUrl("/"));
}

// RFC 3986 sections 5.4.1 and 5.4.2, against the RFC's own base.
TEST(Url, ResolvesTheRfcExamples) {
    // The base's last segment "d;p" and its query are what a merged reference replaces: "g" lands
    // beside "d;p" as "/b/c/g", and "?y" keeps the path but swaps the query.
    const Url base = parsed("http://a/b/c/d;p?q");
    struct Case {
        std::string_view reference;
        std::string_view resolved;
    };
    // Dot segments are removed only from the path: "g;x=1/../y" loses a segment, while "g?y/../x"
    // keeps its dots because they stand in the query. Climbing past the root stops there, so
    // "../../../g" from "/b/c/" gives "/g". "http:g" has a scheme of its own and is taken as
    // absolute, even though that scheme equals the base's.
    constexpr Case cases[] = {
        // normal
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases) {
        const auto resolved = base.resolving(c.reference);
        // Has to be an ASSERT because the next line dereferences the optional. The comparison
        // after it is an EXPECT, so one wrong result does not hide those that follow.
        ASSERT_TRUE(resolved.has_value()) << c.reference;
        EXPECT_EQ(resolved->absoluteString(), c.resolved) << c.reference;
    }
}

TEST(Url, ResolutionEdges) {
    // The base's fragment never carries over.
    EXPECT_EQ(parsed("http://a/b?q#f").resolving("")->absoluteString(), "http://a/b?q");
    // A base with an authority and an empty path merges below "/".
    EXPECT_EQ(parsed("http://a").resolving("g")->absoluteString(), "http://a/g");
    // Without an authority a path that ends up starting with "//" must not turn into one.
    const auto odd = parsed("foo:/a/b").resolving("..//c");
    // The merge gives "/a/" plus "..//c", and removing the dots leaves "//c". Written straight
    // after "foo:" that would read as the host "c".
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->host(), std::nullopt);
    // The written path carries a leading "/." to keep its two slashes away from the scheme.
    // standardizedPath() is never read back as a URL, so it drops that segment again.
    EXPECT_EQ(odd->path(), "/.//c");
    EXPECT_EQ(odd->standardizedPath(), "//c");
    // Relative references are validated like absolute ones.
    for (const auto reference : {"a b", "%zz", "1a:b", "g#x#y", "//[::1/"}) {
        // "1a:b" fails on both readings: a scheme cannot start with a digit, and a relative path
        // may not have a colon in its first segment. "g#x#y" has a second "#", and "//[::1/" never
        // closes its bracket.
        EXPECT_EQ(parsed("http://a/b").resolving(reference), std::nullopt) << reference;
    }
    // A relative reference cannot serve as a base.
    const auto relative = Url::parseReference("../g");
    ASSERT_TRUE(relative.has_value());
    // A missing scheme is an empty string, not nullopt as for a missing host, so callers tell a
    // relative reference by scheme() being empty.
    EXPECT_EQ(relative->scheme(), "");
    EXPECT_EQ(relative->resolving("h"), std::nullopt);
}

TEST(Url, ParsesComponents) {
    struct Case {
        std::string_view text;
        std::string_view scheme;
        std::optional<std::string_view> user;
        std::optional<std::string_view> host;
        std::optional<int> port;
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };
    // Scheme and host come back in lower case, but the hex digits of an escape keep their case:
    // "%C3%A9T%c3%a9.Example" becomes "%C3%A9t%c3%a9.example". Bracketed hosts keep their
    // brackets, user() stops before the password's colon, and "a:" with no digits after it counts
    // as having no port.
    const Case cases[] = {
        {"https://user:pw@Example.COM:8443/a/b?x=1&y=2#frag", "https", "user", "example.com", 8443, "/a/b",
         "x=1&y=2", "frag"},
        {"HTTP://[2001:DB8::1]:80/", "http", std::nullopt, "[2001:db8::1]", 80, "/", std::nullopt, std::nullopt},
        {"http://[::1]", "http", std::nullopt, "[::1]", std::nullopt, "", std::nullopt, std::nullopt},
        {"http://[::ffff:192.0.2.1]:8080/p", "http", std::nullopt, "[::ffff:192.0.2.1]", 8080, "/p", std::nullopt,
         std::nullopt},
        {"http://[v7.Some:Thing]/", "http", std::nullopt, "[v7.some:thing]", std::nullopt, "/", std::nullopt,
         std::nullopt},
        {"ftp://anonymous@192.0.2.16:21", "ftp", "anonymous", "192.0.2.16", 21, "", std::nullopt, std::nullopt},
        {"http://a:/p", "http", std::nullopt, "a", std::nullopt, "/p", std::nullopt, std::nullopt},
        {"http://a?q", "http", std::nullopt, "a", std::nullopt, "", "q", std::nullopt},
        {"http://a/p?#", "http", std::nullopt, "a", std::nullopt, "/p", "", ""},
        {"http://a/p?q=/x?y#f/g?h", "http", std::nullopt, "a", std::nullopt, "/p", "q=/x?y", "f/g?h"},
        {"http://%C3%A9T%c3%a9.Example/", "http", std::nullopt, "%C3%A9t%c3%a9.example", std::nullopt, "/",
         std::nullopt, std::nullopt},
        {"mailto:someone@example.com?subject=Hi%20there", "mailto", std::nullopt, std::nullopt, std::nullopt,
         "someone@example.com", "subject=Hi%20there", std::nullopt},
        {"urn:isbn:0451450523", "urn", std::nullopt, std::nullopt, std::nullopt, "isbn:0451450523", std::nullopt,
         std::nullopt},
        {"file:///tmp/a%20b", "file", std::nullopt, std::nullopt, std::nullopt, "/tmp/a%20b", std::nullopt,
         std::nullopt},
        {"svn+ssh://u@h/r", "svn+ssh", "u", "h", std::nullopt, "/r", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        // Lowering scheme and host must not touch the stored text, so the whole input has to come
        // back unchanged, "HTTP" included.
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->user(), c.user) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        // path() is still percent-encoded, as "/tmp/a%20b" shows; filePath() and
        // standardizedPath() are the decoding ones.
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
}

TEST(Url, RefusesMalformedText) {
    constexpr std::string_view refused[] = {
        "",
        "example.com",          // no scheme
        "//example.com/p",      // no scheme
        "/just/a/path",
        ":nothing",
        "1http://a/",           // a scheme starts with a letter
        "ht tp://a/",
        "http://exa mple.com/",
        "http://a/b c",
        " http://a/",
        "http://a/ ",
        "http://a/\t",
        "http://a/\n",
        "http://a/\x01",
        "http://a/\x7f",
        "http://a/\0"sv,
        "http://a/caf\xc3\xa9", // raw non-ASCII
        "http://a/%zz",
        "http://a/%4",
        "http://a/%",
        "http://a/{x}",
        "http://a/p#f#g",
        "http://a/p\\q",
        "http://a@b@c/",
        "http://a:1:2/",
        "http://a:8o/",
        "http://a:-1/",
        "http://a:65536/",
        "http://a:99999999999999999999/",
        "http://[::1/",
        "http://[::1]x/",
        "http://[1::2::3]/",
        "http://[12345::]/",
        "http://[fe80::1%25eth0]/",
        "http://[v.x]/",
        "http://[not-an-address]/",
        "http://a]/",
        "http://us er@a/",
    };
    for (const auto text : refused) {
        EXPECT_EQ(Url::parse(text), std::nullopt) << text;
    }
}

TEST(Url, ParsesRelativeReferences) {
    // Two leading slashes introduce an authority even without a scheme, so "Host:81" is split and
    // lowered just as in an absolute URL.
    const auto networkPath = Url::parseReference("//Host:81/p?q");
    ASSERT_TRUE(networkPath.has_value());
    EXPECT_EQ(networkPath->scheme(), "");
    EXPECT_EQ(networkPath->host(), "host");
    EXPECT_EQ(networkPath->port(), 81);
    EXPECT_EQ(networkPath->path(), "/p");

    // Parsing leaves ".." in place, as there is no base yet to climb from; dots are removed only
    // on resolving or standardizing.
    const auto pathOnly = Url::parseReference("../a%20b/c.txt#top");
    ASSERT_TRUE(pathOnly.has_value());
    EXPECT_EQ(pathOnly->host(), std::nullopt);
    EXPECT_EQ(pathOnly->path(), "../a%20b/c.txt");
    EXPECT_EQ(pathOnly->fragment(), "top");
    EXPECT_EQ(pathOnly->lastPathComponent(), "c.txt");

    // parseReference takes absolute URLs too, so "g:h" is the scheme "g" and not a relative path.
    // The "./" in the next case makes "." the first segment and moves the colon into the second,
    // where it is allowed.
    EXPECT_EQ(Url::parseReference("g:h")->scheme(), "g");
    EXPECT_EQ(Url::parseReference("./1a:b")->path(), "./1a:b");
    EXPECT_EQ(Url::parseReference("1a:b"), std::nullopt); // a colon in the first segment
    EXPECT_EQ(Url::parseReference("a b"), std::nullopt);
}

TEST(Url, FileUrlsRoundTripThroughFilePath) {
    // Raw bytes that are not UTF-8 are included because file names on disk may hold them. They
    // must survive the trip through escapes, although Percent::decode refuses the same bytes.
    constexpr std::string_view paths[] = {
        "/tmp/My Files/r\xc3\xa9sum\xc3\xa9 1.pdf",
        "/home/\xe5\xbc\xa0\xe4\xb8\x89/\xf0\x9f\x93\x8b notes.txt",
        "/tmp/100% done?#1 [draft].txt",
        "/tmp/semi;colon=equals&plus+@at:colon",
        "/tmp/not-utf8-\xff\xfe",
        "/tmp/folder/",
        "/",
    };
    for (const auto path : paths) {
        const Url url = Url::fileUrl(path);
        EXPECT_TRUE(url.isFileUrl()) << path;
        // Compared byte for byte, so the trailing slash of "/tmp/folder/" has to come back as
        // well.
        EXPECT_EQ(url.filePath(), path);
        EXPECT_EQ(url.host(), std::nullopt);
        // What we write reads back as the same URL.
        EXPECT_EQ(Url::parse(url.absoluteString()), url) << url.absoluteString();
    }
    // Escaping works on bytes, so "é" (C3 A9) becomes "%C3%A9" with upper-case digits.
    // lastPathComponent() decodes them again.
    const Url resume = Url::fileUrl(paths[0]);
    EXPECT_EQ(resume.absoluteString(), "file:///tmp/My%20Files/r%C3%A9sum%C3%A9%201.pdf");
    EXPECT_EQ(resume.lastPathComponent(), "r\xc3\xa9sum\xc3\xa9 1.pdf");
    EXPECT_EQ(resume.pathExtension(), "pdf");
    // "?" and "#" have to be escaped in a file name; left bare, they would start a query and a
    // fragment and cut the path short.
    EXPECT_EQ(Url::fileUrl("/tmp/100% done?#1.txt").absoluteString(), "file:///tmp/100%25%20done%3F%231.txt");

    // A relative path is completed with the working directory at the time of the call, so this
    // expectation holds only while nothing changes that directory in between.
    EXPECT_EQ(Url::fileUrl("relative/x.txt").filePath(),
              (std::filesystem::current_path() / "relative/x.txt").string());
    EXPECT_EQ(parsed("file://localhost/etc/hosts").filePath(), "/etc/hosts");
}

TEST(Url, StandardizedPath) {
    struct Case {
        std::string_view url;
        std::string_view path;
    };
    // A trailing slash is dropped unless the path is the root itself. In "/a/b/../../../x" the
    // first two ".." remove "b" and "a", the third finds nothing left to remove, and the result is
    // "/x". Query and fragment play no part.
    constexpr Case cases[] = {
        {"file:///a/b/../c/./d.txt", "/a/c/d.txt"},
        {"file:///a/b/", "/a/b"},
        {"file:///a/b/..", "/a"},
        {"file:///", "/"},
        {"file:///..", "/"},
        {"file:///a/b/../../../x", "/x"},
        {"file:///a/My%20Docs/../x", "/a/x"},
        // Escaped dots are dots once decoded, so they cannot climb out unnoticed.
        {"file:///root/%2E%2E/etc/passwd", "/etc/passwd"},
        {"file:///root/%2e/x", "/root/x"},
        {"file:///a/b%20c/d", "/a/b c/d"},
        {"http://h/a/./b/../c?q#f", "/a/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.url).standardizedPath(), c.path) << c.url;
    }
}

TEST(Url, LastPathComponentAndExtension) {
    struct Case {
        std::string_view url;
        std::string_view last;
        std::string_view extension;
    };
    // A leading dot marks a hidden name and not an extension, so ".bashrc" has none while
    // ".config.json" has "json". The root is its own last component, an empty path has an empty
    // one, and a trailing slash is skipped. The dots in the query and fragment of the "tar.gz" row
    // must not be mistaken for the file's.
    constexpr Case cases[] = {
        {"file:///a/b/report.final.PDF", "report.final.PDF", "PDF"},
        {"file:///a/b/", "b", ""},
        {"file:///a/archive", "archive", ""},
        {"file:///a/.bashrc", ".bashrc", ""},
        {"file:///a/.config.json", ".config.json", "json"},
        {"file:///a/name.", "name.", ""},
        {"file:///", "/", ""},
        {"http://h", "", ""},
        {"http://h/a%20b.tar.gz?x=1.zip#y.png", "a b.tar.gz", "gz"},
        {"http://h/dir.d/file", "file", ""},
    };
    for (const auto& c : cases) {
        const Url url = parsed(c.url);
        EXPECT_EQ(url.lastPathComponent(), c.last) << c.url;
        EXPECT_EQ(url.pathExtension(), c.extension) << c.url;
    }
}

TEST(Url, DeletingAndAppendingPathComponents) {
    struct Case {
        std::string_view url;
        std::string_view parent;
    };
    // The parent keeps its trailing slash, which makes it usable as a base for resolving. Deleting
    // from the root changes nothing, and a query or fragment stays attached.
    constexpr Case parents[] = {
        {"file:///a/b/c.txt", "file:///a/b/"},
        {"file:///a/b/", "file:///a/"},
        {"file:///a", "file:///"},
        {"file:///", "file:///"},
        {"http://h/a?q#f", "http://h/?q#f"},
    };
    for (const auto& c : parents) {
        EXPECT_EQ(parsed(c.url).deletingLastPathComponent().absoluteString(), c.parent) << c.url;
    }

    const Url root = Url::fileUrl("/data/root");
    // Slashes in the argument separate segments and stay as they are, while other reserved
    // characters are escaped. Exactly one slash joins the two parts, whether the base ends with
    // one, the argument starts with one, or the base path is empty.
    EXPECT_EQ(root.appendingPath("ab/cd ef.png").absoluteString(), "file:///data/root/ab/cd%20ef.png");
    EXPECT_EQ(root.appendingPath("ab/cd ef.png").filePath(), "/data/root/ab/cd ef.png");
    EXPECT_EQ(parsed("file:///data/root/").appendingPath("x#1").absoluteString(), "file:///data/root/x%231");
    EXPECT_EQ(parsed("http://h").appendingPath("a").absoluteString(), "http://h/a");
    // The new segment goes in before the query: "/p" and "/a" make "/p/a", followed by "?q".
    EXPECT_EQ(parsed("http://h/p?q").appendingPath("/a").absoluteString(), "http://h/p/a?q");
}

TEST(Url, EqualityIsOfTheTextAsWritten) {
    EXPECT_EQ(parsed("http://a/b"), parsed("http://a/b"));
    // These two name the same resource but differ as text, so they are unequal. Code that wants to
    // ignore case has to compare scheme() and host() instead.
    EXPECT_NE(parsed("http://a/b"), parsed("HTTP://a/b"));
    EXPECT_EQ(parsed("HTTP://A/b").scheme(), parsed("http://a/b").scheme());
    EXPECT_EQ(parsed("HTTP://A/b").absoluteString(), "HTTP://A/b");
}

TEST(Percent, EncodesEverythingOutsideTheUnreservedSet) {
    EXPECT_EQ(Percent::encode("a b/\xc3\xbc~-._"), "a%20b%2F%C3%BC~-._");
    // The second argument lists further characters to leave bare, here the slash, so that a whole
    // path can be encoded in one call.
    EXPECT_EQ(Percent::encode("a b/c", "/"), "a%20b/c");
    EXPECT_EQ(Percent::encode("100%"), "100%25");
    EXPECT_EQ(Percent::encode("nul\0x"sv), "nul%00x");
    EXPECT_EQ(Percent::encode(""), "");
}

TEST(Percent, DecodesStrictly) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> decoded;
    };
    // "+" stays a plus sign and is not read as a space. The decoded bytes must form valid UTF-8 as
    // a whole, so "%C3" is refused although its hex digits are fine. Empty text decodes to empty
    // text, not to nullopt.
    constexpr Case cases[] = {
        {"a%20b+%2b", "a b++"},
        {"%c3%bc%C3%BC", "\xc3\xbc\xc3\xbc"},
        {"plain", "plain"},
        {"", ""},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"ab%", std::nullopt},
        {"%zz", std::nullopt},
        {"%C3", std::nullopt},        // truncated sequence
        {"%FF", std::nullopt},        // never valid in UTF-8
        {"%C0%AF", std::nullopt},     // overlong "/"
        {"%ED%A0%80", std::nullopt},  // surrogate
        {"%F4%90%80%80", std::nullopt}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Percent::decode(c.text), c.decoded) << c.text;
    }
}

} // namespace
} // namespace orvel
