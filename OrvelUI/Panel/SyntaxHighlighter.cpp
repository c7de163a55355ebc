/*
 * Splits a text into runs of one token role each. A Painter keeps a role for each UTF-16 unit, the
 * rules for the language paint over it in a fixed order, and neighbouring units with equal roles
 * are then merged. A later rule overwrites an earlier one, so the order of the paint calls decides
 * what wins. Quoted literals and block comments are found by hand-written forward scans, the rest
 * by ICU patterns; both give half-open ranges in UTF-16 units. The display name of a language is
 * worked out separately from its id.
 */
#include "OrvelUI/Panel/SyntaxHighlighter.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace orvel::SyntaxHighlighter {
namespace {

constexpr Logger logger{"highlight"};

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// What "." refuses without the dot-all option: the line terminators.
bool isLineTerminator(char16_t c) {
    // The first range takes in line feed, vertical tab, form feed and carriage return.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// "\s": White_Space, one code unit is enough since no supplementary character is white space.
bool isRegexSpace(char16_t c) { return u_isUWhiteSpace(c) != 0; }

// Units taken by the code point at `at`.
std::size_t codePointLength(std::u16string_view text, std::size_t at) {
    // A surrogate without its partner counts as one unit, so a scan still advances through
    // malformed text. The position must lie inside the text.
    return isHighSurrogate(text[at]) && at + 1 < text.size() && isLowSurrogate(text[at + 1]) ? 2 : 1;
}

struct Scan {
    bool closed = false;
    // Past the closing quote when closed, else where the literal could go no further.
    std::size_t end = 0;
};

// `q(?:\\.|[^q\\\n])*q` (without `\n` in the class when the literal may span lines) from the quote
// at `at`. Neither branch can take the quote, so the greedy loop stops at the only place where a
// closing quote could follow and no backtracking can find another end: one forward pass decides.
Scan scanQuoted(std::u16string_view text, std::size_t at, char16_t quote, bool endsAtLineFeed) {
    // For "a\"b" the scan passes a at 1, jumps from the backslash at 2 over the escaped quote to
    // 4, passes b and meets the closing quote at 5, so the end is 6.
    std::size_t i = at + 1;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == quote) return {true, i + 1};
        if (c == u'\\') {
            // An escape needs a character to take. A backslash at the end of the text or before a
            // line terminator fails the literal, even one that may span lines.
            if (i + 1 >= text.size() || isLineTerminator(text[i + 1])) return {false, i};
            i += 1 + codePointLength(text, i + 1);
            continue;
        }
        // Just the line feed stops it here; a bare carriage return is taken like any other
        // character, as the pattern's class allows.
        if (endsAtLineFeed && c == u'\n') return {false, i};
        i += codePointLength(text, i);
    }
    return {false, i};
}

// Starts that cannot match: a quote inside a literal that failed from an earlier start was taken
// there as the second unit of an escape, so a literal from it continues exactly as that one did
// and fails at the same place. Remembering the place keeps the whole search linear.
struct FailedUntil {
    std::size_t until = 0;
    // In an unclosed "a\"b the scan from 0 fails at 5, so the escaped quote at 3 is covered and
    // not scanned again. A quote exactly at the failing place is not covered and gets its own
    // scan.
    bool covers(std::size_t at) const { return at < until; }
};

} // namespace

// Comments do not nest: the first close after an opening ends it. An opening that is never closed
// yields no range.
std::vector<Range> blockComments(std::u16string_view text) {
    std::vector<Range> ranges;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find(u"/*", pos);
        if (open == std::u16string_view::npos) break;
        const std::size_t close = text.find(u"*/", open + 2);
        // No close after this opening means none after any later opening either.
        if (close == std::u16string_view::npos) break;
        ranges.push_back({open, close + 2});
        pos = close + 2;
    }
    return ranges;
}

// Goes from left to right and continues behind each closed literal, so a quote of another kind
// inside one does not open a second.
std::vector<Range> stringLiterals(std::u16string_view text) {
    constexpr std::array<char16_t, 3> quotes{u'"', u'\'', u'`'};
    // One record for each kind of quote, because a failed scan for one kind says nothing about
    // where another kind would close.
    std::array<FailedUntil, 3> failed{};
    std::vector<Range> ranges;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        std::size_t kind = 0;
        while (kind < quotes.size() && quotes[kind] != c) ++kind;
        if (kind == quotes.size() || failed[kind].covers(pos)) {
            ++pos;
            continue;
        }
        // Only the backtick literal may span lines. With "ab, a line feed and then "cd", the scan
        // from 0 fails at 3, and the quote at 4 gives the range 4 to 8.
        const Scan scan = scanQuoted(text, pos, c, c != u'`');
        if (scan.closed) {
            ranges.push_back({pos, scan.end});
            pos = scan.end;
        } else {
            failed[kind].until = scan.end;
            // Moves on by one unit and not to the failing place, since a literal with a different
            // quote may begin in between.
            ++pos;
        }
    }
    return ranges;
}

// Takes a string as a value if a colon and optional white space come before it. In {"a": "b"} the
// colon at 4 leads to the quote at 6 and the range 6 to 9; the colon itself is left out.
std::vector<Range> jsonStringValues(std::u16string_view text) {
    FailedUntil failed;
    std::vector<Range> ranges;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != u':') {
            ++pos;
            continue;
        }
        std::size_t quote = pos + 1;
        while (quote < text.size() && isRegexSpace(text[quote])) ++quote;
        if (quote >= text.size() || text[quote] != u'"' || failed.covers(quote)) {
            ++pos;
            continue;
        }
        const Scan scan = scanQuoted(text, quote, u'"', false);
        // Continuing behind the string keeps colons inside the value from being looked at.
        if (scan.closed) {
            ranges.push_back({quote, scan.end});
            pos = scan.end;
        } else {
            failed.until = scan.end;
            ++pos;
        }
    }
    return ranges;
}

// Takes a string as a key if a colon follows it, with white space allowed between. The range ends
// at the closing quote, so the colon keeps its own role: {"a": "b"} gives 1 to 4.
std::vector<Range> jsonKeys(std::u16string_view text) {
    FailedUntil failed;
    std::vector<Range> ranges;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != u'"' || failed.covers(pos)) {
            ++pos;
            continue;
        }
        const Scan scan = scanQuoted(text, pos, u'"', false);
        if (!scan.closed) {
            failed.until = scan.end;
            ++pos;
            continue;
        }
        std::size_t colon = scan.end;
        while (colon < text.size() && isRegexSpace(text[colon])) ++colon;
        if (colon < text.size() && text[colon] == u':') {
            ranges.push_back({pos, scan.end});
            pos = colon + 1;
        } else {
            // Escaped quotes inside lead to the same end; the closing quote may open a key itself.
            failed.until = scan.end - 1;
            // In "b","c":1 the scan from 0 ends at 3 without a colon, and so does the one from 2
            // at 5. The quote at 4 is not covered and starts the key at 4 to 7. Jumping to the end
            // of a string that is no key could miss such a start.
            ++pos;
        }
    }
    return ranges;
}

// Built on the first call and kept for the rest of the program, so references into it stay valid.
// The ids are lower-case and must be looked up that way. The words match with their case as
// written, apart from SQL, whose rule ignores case.
const std::map<std::string, std::set<std::string>, std::less<>>& keywords() {
    static const std::map<std::string, std::set<std::string>, std::less<>> table{
        {"swift",
         {"func", "let", "var", "if", "else", "guard", "return", "struct", "class", "enum", "protocol",
          "extension", "import", "for", "in", "while", "switch", "case", "default", "public", "private",
          "internal", "fileprivate", "static", "self", "try", "await", "async", "throws", "nil", "true",
          "false", "init", "some", "any", "where", "final", "override", "mutating", "defer", "do",
          "catch", "break", "continue", "actor", "nonisolated", "lazy", "weak", "unowned", "inout"}},
        {"javascript",
         {"const", "let", "var", "function", "return", "if", "else", "for", "while", "class", "new",
          "import", "export", "from", "async", "await", "try", "catch", "throw", "null", "undefined",
          "true", "false", "this", "typeof", "of", "in", "default", "switch", "case", "break", "yield",
          "extends", "super", "delete"}},
        {"typescript",
         {"const", "let", "function", "return", "if", "else", "for", "class", "interface", "type",
          "import", "export", "from", "async", "await", "extends", "implements", "public", "private",
          "protected", "readonly", "null", "undefined", "true", "false", "new", "as", "enum", "keyof",
          "namespace", "this", "of", "in"}},
        {"python",
         {"def", "class", "return", "if", "elif", "else", "for", "while", "in", "import", "from", "as",
          "with", "try", "except", "finally", "raise", "lambda", "None", "True", "False", "self",
          "async", "await", "yield", "pass", "not", "and", "or", "is", "global", "nonlocal", "break",
          "continue"}},
        {"go",
         {"func", "package", "import", "return", "if", "else", "for", "range", "type", "struct",
          "interface", "var", "const", "go", "defer", "chan", "map", "nil", "true", "false", "switch",
          "case", "default", "select", "break", "continue"}},
        {"rust",
         {"fn", "let", "mut", "impl", "struct", "enum", "trait", "pub", "use", "mod", "match", "if",
          "else", "for", "in", "while", "loop", "return", "self", "Self", "true", "false", "async",
          "await", "move", "ref", "where", "crate", "dyn"}},
        {"sql",
         {"SELECT", "FROM", "WHERE", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "JOIN",
          "LEFT", "RIGHT", "INNER", "ON", "GROUP", "BY", "ORDER", "LIMIT", "AND", "OR", "NOT", "NULL",
          "CREATE", "TABLE", "AS", "IS", "IN", "DISTINCT", "HAVING", "UNION", "WITH", "CASE", "WHEN",
          "THEN", "END", "PRIMARY", "KEY", "INDEX"}},
        {"shell",
         {"if", "then", "else", "fi", "for", "do", "done", "while", "case", "esac", "function",
          "export", "echo", "sudo", "cd", "git", "npm", "brew", "local", "return", "in"}},
    };
    return table;
}

// Expects an id already in lower case. Yaml and ruby have no entry in keywords(), so they get this
// comment style without keyword colouring.
bool usesHashComments(std::string_view lowercasedId) {
    return lowercasedId == "python" || lowercasedId == "shell" || lowercasedId == "yaml" ||
           lowercasedId == "ruby";
}

namespace {

// Holds a view of the text and no copy, so the string must stay alive and unchanged as long as the
// painter is in use.
class Painter {
public:
    explicit Painter(std::u16string_view text) : text_(text), roles_(text.size(), TokenRole::plainText) {}

    void paint(Range range, TokenRole role) {
        // Overwrites whatever role was there, and cuts off a range that reaches past the text.
        for (std::size_t i = range.start; i < range.end && i < roles_.size(); ++i) roles_[i] = role;
    }
    void paint(const std::vector<Range>& ranges, TokenRole role) {
        for (const Range& range : ranges) paint(range, role);
    }

    // Every match of an ICU pattern, in order. A pattern that does not compile is skipped, and an
    // engine error (a stack or time limit) ends the rule with what it found so far, logged.
    void paint(std::string_view name, const char16_t* pattern, int group, TokenRole role,
               uint32_t flags = 0) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError{};
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, parseError, status));
        if (U_FAILURE(status)) {
            logger.error("rule {} does not compile: {}", name, u_errorName(status));
            return;
        }
        // Wraps the text without copying it. ICU counts in UTF-16 units, so match positions are
        // indexes into roles_ as they are. The matcher refers to both this string and the compiled
        // pattern, so it is declared last and destroyed first.
        const icu::UnicodeString input(false, text_.data(), static_cast<int32_t>(text_.size()));
        std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
        if (U_FAILURE(status)) {
            logger.error("rule {} has no matcher: {}", name, u_errorName(status));
            return;
        }
        while (matcher->find(status) && U_SUCCESS(status)) {
            const int32_t start = matcher->start(group, status);
            const int32_t end = matcher->end(group, status);
            if (U_FAILURE(status)) break;
            // ICU reports -1 for a group that took no part in the match, so there is nothing to
            // paint.
            if (start < 0) continue;
            paint(Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end)}, role);
        }
        if (U_FAILURE(status)) {
            logger.error("rule {} ended early on a text of {} units: {}", name, text_.size(),
                      u_errorName(status));
        }
    }

    // The runs follow each other without gaps and cover the whole text, plain stretches included.
    // For "let x" in Swift that is a keyword run of 3 units from 0 and a plain one of 2 from 3. An
    // empty text gives no runs.
    std::vector<Run> runs() const {
        std::vector<Run> result;
        for (std::size_t i = 0; i < roles_.size(); ++i) {
            if (!result.empty() && result.back().role == roles_[i]) {
                ++result.back().length;
            } else {
                result.push_back({i, 1, roles_[i]});
            }
        }
        return result;
    }

private:
    std::u16string_view text_;
    std::vector<TokenRole> roles_;
};

// Joins the words into one alternation: "if" and "in" become \b(if|in)\b. The closing boundary
// makes the engine go on from "in" to "init" when the text holds the longer word, although the set
// lists the shorter one first.
std::u16string keywordPattern(const std::set<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) {
        if (!joined.empty()) joined += '|';
        for (const char c : word) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_';
            // Anything but an ASCII letter, digit or underscore is escaped, so that it stands for
            // itself in the pattern.
            if (!plain) joined += '\\';
            joined += c;
        }
    }
    return Text::toUtf16("\\b(" + joined + ")\\b");
}

// Strings are painted after numbers and literals, so a digit or "true" inside a recognised string
// takes the string's role. Keys come last and win wherever a range is found by both scans.
void applyJson(Painter& painter, std::u16string_view text) {
    painter.paint("number", u"\\b-?\\d+(\\.\\d+)?([eE][+-]?\\d+)?\\b", 0, TokenRole::number);
    painter.paint("literal", u"\\b(true|false|null)\\b", 0, TokenRole::keyword);
    painter.paint(jsonStringValues(text), TokenRole::string);
    painter.paint(jsonKeys(text), TokenRole::jsonKey);
}

// Runs from weak guesses to strong ones. Words and numbers come first, strings cover what they
// contain, and comments cover strings and the rest.
void applyGeneric(Painter& painter, std::u16string_view text, const std::string& id) {
    painter.paint("number", u"\\b\\d+(\\.\\d+)?\\b", 0, TokenRole::number);
    painter.paint("type", u"\\b[A-Z][A-Za-z0-9_]+\\b", 0, TokenRole::type);
    // The lookahead requires the parenthesis without taking it, and group 1 leaves out the blank:
    // in "foo (" the units 0 to 2 are painted. A capitalised name before a parenthesis changes
    // from type to call here.
    painter.paint("call", u"\\b([a-zA-Z_][A-Za-z0-9_]*)\\s*(?=\\()", 1, TokenRole::functionCall);
    // Group 1 leaves out the dot. The boundary keeps the name whole; without it, ".foo(" could
    // match as ".fo", which no parenthesis follows.
    painter.paint("member", u"\\.([a-z_][A-Za-z0-9_]*)\\b(?!\\s*\\()", 1, TokenRole::member);

    const auto& table = keywords();
    // Looked up after the call and type rules, so that "if (" ends up as a keyword and not a call.
    // Plain "code" borrows the JavaScript words; an id without an entry goes without keywords.
    auto words = table.find(id);
    if (words == table.end() && id == "code") words = table.find("javascript");
    if (words != table.end()) {
        const std::u16string pattern = keywordPattern(words->second);
        painter.paint("keywords", pattern.c_str(), 0, TokenRole::keyword,
                      id == "sql" ? UREGEX_CASE_INSENSITIVE : 0);
    }

    // The lookbehind refuses an @ right after a word character or a double quote, so "a@b" is left
    // alone.
    painter.paint("attribute", u"(?<![\\w\"])@[A-Za-z_][A-Za-z0-9_]*", 0, TokenRole::attribute);
    painter.paint("directive", u"#(if|else|elseif|endif|available|selector|include|define|pragma)\\b", 0,
                  TokenRole::attribute);
    painter.paint(stringLiterals(text), TokenRole::string);
    // In a language with hash comments this also repaints "#if", which the directive rule has just
    // marked as an attribute.
    painter.paint("line comment", usesHashComments(id) ? u"#[^\\n]*" : u"//[^\\n]*", 0, TokenRole::comment);
    painter.paint(blockComments(text), TokenRole::comment);
    if (id == "sql") painter.paint("sql comment", u"--[^\\n]*", 0, TokenRole::comment);
}

} // namespace

// A missing language counts as "code". The runs index the returned UTF-16 text, which may be
// shorter than the input, so they must not be applied to the original string.
Highlight highlight(std::string_view text, const std::optional<std::string>& language) {
    Highlight result;
    // Cut before the conversion and the rules, so their work is bounded by the limit however long
    // the input is.
    result.text = Text::toUtf16(Text::prefixCharacters(text, characterLimit));
    if (result.text.empty()) return result;

    const std::string id = Text::lowercased(language.value_or("code"));
    Painter painter(result.text);
    if (id == "json") {
        applyJson(painter, result.text);
    } else {
        applyGeneric(painter, result.text, id);
    }
    result.runs = painter.runs();
    return result;
}

// Looks the id up regardless of case, with an empty one giving "Code". Other ids are capitalised
// word by word, so "RUBY" becomes "Ruby".
std::string languageDisplayName(std::string_view language) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> names{{
        {"javascript", "JavaScript"}, {"typescript", "TypeScript"}, {"json", "JSON"}, {"jwt", "JWT"},
        {"sql", "SQL"}, {"html", "HTML"}, {"css", "CSS"}, {"yaml", "YAML"}, {"cpp", "C++"},
        {"shell", "Shell"}, {"csharp", "C#"}, {"php", "PHP"}, {"graphql", "GraphQL"}, {"code", "Code"},
        {"", "Code"},
    }};
    const std::string lower = Text::lowercased(language);
    for (const auto& [id, name] : names) {
        if (lower == id) return std::string(name);
    }
    // Capitalised: the first letter of each word upper-case, the rest lower-case; words are
    // separated by spaces, tabs and line breaks.
    std::string result;
    // Separators are copied unchanged and start a new word. A hyphen is not one of them:
    // "objective-c" gives "Objective-c".
    bool wordStart = true;
    for (std::size_t at = 0; at < language.size();) {
        const auto [codePoint, length] = Text::decodeCodePoint(language, at);
        at += length;
        if (Text::isSpaceOrTab(codePoint) || Text::isNewline(codePoint)) {
            Text::appendCodePoint(result, codePoint);
            wordStart = true;
            continue;
        }
        Text::appendCodePoint(result, static_cast<char32_t>(wordStart ? u_totitle(static_cast<UChar32>(codePoint))
                                                                      : u_tolower(static_cast<UChar32>(codePoint))));
        wordStart = false;
    }
    return result;
}

} // namespace orvel::SyntaxHighlighter
