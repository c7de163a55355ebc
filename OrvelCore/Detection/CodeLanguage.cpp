// TextDetector::codeLanguage: a line-based gate that decides whether a text is code,
// then ordered signature tests that name the language.
#include "OrvelCore/Detection/TextDetector.h"

#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Base/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_set>

namespace orvel::TextDetector {
namespace {

constexpr std::size_t sampleCharacterLimit = 8000;
constexpr std::size_t jsonTestByteLimit = 1'000'000;
// Lines beyond this earn no points but still count as non-empty lines, which lowers the average.
constexpr std::size_t scoredLineLimit = 200;
constexpr std::size_t sqlCharacterLimit = 2000;
constexpr std::size_t shellLineCharacterLimit = 1000;
constexpr std::size_t shellMaxSplits = 8;

// Any argument after one of these is enough to call a line shell, as in "git status".
constexpr std::array<std::string_view, 48> strongShellCommandList = {
    "git",   "npm",      "npx",       "pnpm",    "yarn",  "brew",   "curl",   "wget",   "docker", "kubectl",
    "pip",   "pip3",     "xcrun",     "xcodebuild", "sudo", "ssh",  "scp",    "cargo",  "gh",     "terraform",
    "aws",   "gcloud",   "helm",      "psql",    "mysql", "redis-cli", "launchctl", "defaults", "chmod", "chown",
    "mkdir", "grep",     "rg",        "tar",     "bun",   "deno",   "python3", "swift", "node",   "export",
    "rsync", "ffmpeg",   "jq",        "sed",     "awk",   "tail",   "head",   "killall"};

// Many of these are also everyday English words, so isShellLine() asks for a flag or shell syntax
// as well.
constexpr std::array<std::string_view, 15> weakShellCommandList = {
    "cd", "ls", "rm", "mv", "cp", "cat", "echo", "find", "make", "go", "open", "python", "kill", "touch", "man"};

constexpr std::array<std::string_view, 8> sqlOpenings = {"SELECT ",       "INSERT INTO ",  "UPDATE ", "DELETE FROM ",
                                                         "CREATE TABLE ", "CREATE INDEX ", "WITH ",   "ALTER TABLE "};

// Compared with upper-cased text, so new entries must be in upper case too.
constexpr std::array<std::string_view, 8> sqlClauseMarkers = {" FROM ", "\nFROM ", " VALUES", " SET ",
                                                              "\nSET ",  " TABLE ", "(",       " AS "};

// Matched case-sensitively anywhere in the sample. Each entry found counts once, however often it
// occurs.
constexpr std::array<std::string_view, 37> codeKeywords = {
    "func ",   "let ",   "var ",        "const ",  "function ",   "return ", "import ", "export ",
    "class ",  "struct ", "def ",       "elif ",   "public ",     "private ", "static ", "#include",
    "package ", "fn ",   "impl ",       "=> {",    "SELECT ",     "INSERT INTO", "CREATE TABLE", "<div",
    "</",      "interface ", "async ",  "await ",  "guard ",      "if (",    "for (",  "while (",
    "} else",  "self.",  "this.",       "console.log", "print("};

constexpr std::array<std::string_view, 8> lineOperators = {"=>", "->", "::", " == ", " != ", ":=", "&&", "||"};

using CommandSet = std::unordered_set<std::string_view>;

// Built on first use; the language makes that initialisation thread-safe. The views point at
// string literals, so they never dangle.
const CommandSet& strongShellCommands() {
    static const CommandSet set(strongShellCommandList.begin(), strongShellCommandList.end());
    return set;
}

const CommandSet& weakShellCommands() {
    static const CommandSet set(weakShellCommandList.begin(), weakShellCommandList.end());
    return set;
}

template <typename List>
bool containsAny(std::string_view text, const List& needles) {
    return std::any_of(std::begin(needles), std::end(needles),
                       [&](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// A braced list cannot deduce the template's List, hence this overload. The explicit template
// argument in the call selects the template and keeps this function from calling itself.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> needles) {
    return containsAny<std::initializer_list<std::string_view>>(text, needles);
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return text.starts_with(p); });
}

// Patterns compiled once; a matcher is made per call, so threads never share one.
// The CSS pattern keeps the meaning of ^\s*[.#]?[a-zA-Z-]+\s*\{[^}]*:[^}]*; but takes the
// first ":" and the first ";" after it without backtracking, so a long block cannot make it
// run for minutes.
const icu::RegexPattern* compiled(const char* source) {
    // The caller keeps the released pattern in a static for the life of the process, so it is
    // never freed. A pattern that fails to compile gives null, which matchesSomewhere() treats as
    // no match.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), 0, status));
    return U_SUCCESS(status) ? pattern.release() : nullptr;
}

const icu::RegexPattern* cssPattern() {
    // ".a { color: red; }" matches up to the semicolon, while "a { color: red }" does not, because
    // a closing brace comes before any semicolon.
    static const icu::RegexPattern* pattern = compiled(R"((?m)^\s*+[.#]?[a-zA-Z-]++\s*+\{[^}:]*+:[^};]*+;)");
    return pattern;
}

const icu::RegexPattern* yamlPattern() {
    // The key must start its line and be followed by a colon and white space: "name: x" matches,
    // "key-1: x" and indented keys do not.
    static const icu::RegexPattern* pattern = compiled(R"((?m)^[a-zA-Z_]+:\s)");
    return pattern;
}

bool matchesSomewhere(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    if (pattern == nullptr) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) {
        return false;
    }
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool isShellLine(std::string_view line) {
    // Checked before the line is split into characters, so a very long line costs no large vector.
    if (CharacterClasses::exceedsCharacters(line, shellLineCharacterLimit)) {
        return false;
    }
    std::vector<std::string_view> chars = CharacterClasses::characters(line);
    // A line that ends like a sentence is taken as prose, so "make it work!" is turned down
    // although it starts with a command name.
    if (chars.empty() || chars.back() == "." || chars.back() == "?" || chars.back() == "!") {
        return false;
    }
    std::size_t start = 0;
    // Skips a copied prompt, so "$ git status" is judged as "git status".
    if (chars.size() >= 2 && chars[0] == "$" && chars[1] == " ") {
        start = 2;
    }
    // A path such as "./run" or "~/bin/x" is accepted at once, even without arguments.
    if (chars.size() >= start + 2 && (chars[start] == "." || chars[start] == "~") && chars[start + 1] == "/") {
        return true;
    }
    // At most 8 splits at spaces, empty pieces dropped (they use up no split).
    std::vector<std::string> pieces;
    std::string current;
    std::size_t i = start;
    for (; i < chars.size(); ++i) {
        if (chars[i] != " ") {
            current.append(chars[i]);
            continue;
        }
        if (!current.empty()) {
            pieces.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            current.clear();
            if (pieces.size() == shellMaxSplits) {
                // The break skips the loop's own increment, so the space that ended the eighth
                // piece is stepped over here.
                ++i;
                break;
            }
        }
    }
    // After eight splits the rest of the line becomes one ninth piece, spaces included. If the
    // loop above ran to the end, this adds nothing and current holds the last word.
    for (; i < chars.size(); ++i) {
        current.append(chars[i]);
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    // A command name on its own, such as "git", is too weak a sign.
    if (pieces.size() < 2) {
        return false;
    }
    const std::string& command = pieces.front();
    bool hasFlag = false;
    bool hasSyntax = false;
    for (std::size_t p = 1; p < pieces.size(); ++p) {
        hasFlag = hasFlag || pieces[p].starts_with("-");
        hasSyntax = hasSyntax || containsAny(pieces[p], {"/", "~", "="});
    }
    if (!hasSyntax) {
        // These operators include their spaces, which the splitting removed, so they are looked
        // for in the whole line.
        hasSyntax = containsAny(line, {" | ", " > ", " && "});
    }
    if (strongShellCommands().contains(command)) {
        return true;
    }
    // "echo hello" fails here, while "echo hello > out" passes because of " > ".
    return weakShellCommands().contains(command) && (hasFlag || hasSyntax);
}

// Needs both an opening and a clause marker: "select *\nfrom t" passes through "SELECT " and
// "\nFROM ", but "Update me\nlater" has only the opening. Upper-casing makes the test blind to
// case.
bool isSQL(std::string_view text) {
    const std::string head = Text::uppercased(Text::prefixCharacters(text, sqlCharacterLimit));
    return std::any_of(sqlOpenings.begin(), sqlOpenings.end(), [&](auto o) { return head.starts_with(o); }) &&
           containsAny(head, sqlClauseMarkers);
}

// Lines split at line feeds that are characters of their own: a CR LF pair is one
// character and does not end a line.
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            lines.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The remainder is added even when empty, so the result always holds at least one line.
    lines.push_back(text.substr(begin));
    return lines;
}

// Expects a text that already passed as code and only names the language. The first match wins, so
// the order is part of the logic: moving a broad test up would take texts from the narrower ones
// below it.
std::string signatureLanguage(std::string_view sample) {
    const auto has = [&](std::initializer_list<std::string_view> needles) { return containsAny(sample, needles); };
    if (isJSON(sample)) {
        return "json";
    }
    // "func " alone does not settle it, since Go uses the word too; a second sign from the other
    // group is required.
    if (has({"import SwiftUI", "import Foundation", "guard let", "func "}) && has({"let ", "var ", "->"})) {
        return "swift";
    }
    if (has({"fn ", "let mut ", "impl ", "pub fn", "use std"})) {
        return "rust";
    }
    if (has({"package main", ":= ", "func main()"})) {
        return "go";
    }
    // Lines ending in a semicolon or an opening brace rule Python out, since "self." and "print("
    // also occur in languages with braces.
    if (has({"def ", "elif ", "import numpy", "self.", "print("}) && !has({";\n", "{\n"})) {
        return "python";
    }
    if (has({"#include", "std::", "int main("})) {
        return "cpp";
    }
    if (has({"public class", "System.out", "@Override"})) {
        return "java";
    }
    if (has({"fun ", "val "}) && has({"{"})) {
        return "kotlin";
    }
    if (has({"SELECT ", "INSERT INTO", "CREATE TABLE", "UPDATE ", " FROM "})) {
        return "sql";
    }
    if (has({"<!DOCTYPE", "<html", "<div", "</"})) {
        return "html";
    }
    // Must stay ahead of the JavaScript test, which accepts every text that has "=>" or "const ".
    if (has({"interface ", ": string", ": number", "as const", "type "}) && has({"=>", "const "})) {
        return "typescript";
    }
    if (has({"const ", "let ", "=>", "function ", "console.log", "require("})) {
        return "javascript";
    }
    // ICU patterns run on UTF-16 text, so the conversion waits until the cheaper substring tests
    // have failed.
    const icu::UnicodeString unicodeSample = icu::UnicodeString::fromUTF8(sample);
    if (matchesSomewhere(cssPattern(), unicodeSample)) {
        return "css";
    }
    if (!has({"{", ";"}) && matchesSomewhere(yamlPattern(), unicodeSample)) {
        return "yaml";
    }
    if (has({"#!/bin/", "echo ", "export ", "fi\n", "then\n"})) {
        return "shell";
    }
    return "code";
}

} // namespace

// Works through JSON, a shell test for single lines, SQL and finally a score per line; a text that
// passes none of them gives nullopt. All of them look only at the sample, cut at a character
// boundary.
std::optional<std::string> codeLanguage(std::string_view text) {
    const std::string_view sample = Text::prefixCharacters(text, sampleCharacterLimit);
    const std::string_view t = Text::trimmed(sample);
    if (t.empty()) {
        return std::nullopt;
    }
    if (text.size() <= jsonTestByteLimit && isJSON(t)) {
        return "json";
    }
    const std::vector<std::string_view> lines = linesOf(t);
    // A single line is never scored: it is shell or nothing, so "let x = 1" is not reported as
    // code.
    if (lines.size() == 1) {
        return isShellLine(t) ? std::optional<std::string>("shell") : std::nullopt;
    }
    if (isSQL(t)) {
        return "sql";
    }

    std::int64_t punctuation = 0;
    std::int64_t structure = 0;
    std::int64_t nonEmptyLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view u = Text::trimmedSpacesAndTabs(line);
        if (u.empty()) {
            continue;
        }
        ++nonEmptyLines;
        if (i >= scoredLineLimit) {
            continue;
        }
        if (u.ends_with(";") || u.ends_with("{") || u == "}" || u == "})") {
            ++punctuation;
        }
        // One line can earn three structure points: "    // a => b" scores for the comment mark,
        // the indent and the operator. The indent is read from the untrimmed line.
        if (startsWithAny(u, {"//", "# ", "/*", "* "})) {
            ++structure;
        }
        if (line.starts_with("    ") || line.starts_with("\t")) {
            ++structure;
        }
        if (containsAny(u, lineOperators)) {
            ++structure;
        }
    }
    const auto keywordHits = static_cast<std::int64_t>(
        std::count_if(codeKeywords.begin(), codeKeywords.end(),
                      [&](std::string_view k) { return sample.find(k) != std::string_view::npos; }));
    // For "if (a) {", "  b();" and "}" all three lines count as punctuation and "if (" is one
    // keyword, so the score is 2*3 + 0 + 2*1 = 8, about 2.7 per line.
    const std::int64_t score = 2 * punctuation + structure + 2 * keywordHits;
    const double perLine = static_cast<double>(score) / static_cast<double>(std::max<std::int64_t>(nonEmptyLines, 1));
    // The second condition ignores length, so code spread thinly among long comments or prose
    // still passes.
    if (perLine >= 1.0 || (punctuation >= 2 && keywordHits >= 1)) {
        return signatureLanguage(sample);
    }
    return std::nullopt;
}

} // namespace orvel::TextDetector
