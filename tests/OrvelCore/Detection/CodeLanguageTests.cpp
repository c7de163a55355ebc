/*
 * Checks which language name TextDetector::codeLanguage gives a text, or that it gives none. Two
 * tables pair inputs with expected answers, and the first one mixes in prose and commands that
 * must stay unnamed. Another test builds texts one byte, character or line to either side of a
 * size limit, so that a single step flips the answer. The last test guards running time: its
 * expected answer is simple, but the detector has to reach it quickly.
 */
#include "OrvelCore/Detection/TextDetector.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

using std::nullopt;
using Expected = std::optional<std::string_view>;

using test::repeat;

TEST(CodeLanguage, ShortSamples) {
    // Near misses stand beside hits to pin the boundaries. "cd ~/src" counts as shell while "cd
    // src" does not, and a final full stop or a capital G turns "git status" into prose. SQL on
    // one line is refused, yet the same words are accepted once a line break separates them. An
    // empty optional means that no language may be named.
    const std::pair<std::string_view, Expected> cases[] = {
        {"git status", "shell"},
        {"sudo reboot", "shell"},
        {"./build.sh", "shell"},
        {"~/bin/tool", "shell"},
        {"cd ~/src", "shell"},
        {"$ ls -la", "shell"},
        {"cat a.txt | wc -l", "shell"},
        {"ls", nullopt},
        {"cd src", nullopt},
        {"git status.", nullopt},
        {"Is this code?", nullopt},
        {"Git status", nullopt},
        {"SELECT id FROM users", nullopt},
        {"[1, 2, 3]", "json"},
        {"  {\"a\": {\"b\": null}}\n", "json"},
        {"SELECT id\nFROM users", "sql"},
        {"\n\n  select id\n  from users where a = 1", "sql"},
        {"def f():\n    return 1", "python"},
        {"Dear Anna,\nthanks for the lovely evening", nullopt},
        {"one\ntwo\nthree", nullopt},
        {"git status\r\nls -la", "shell"},          // CR LF pairs keep it one line
        {"int x = 1;\r\nint y = 2;", nullopt},
        {"    x = 1;\n    y = 2;", "code"},           // no keyword, yet every line scores
        {"a = 1;\nb = 2;\nreturn a", "code"},         // two lines with ";" and one keyword
        {"a = 1\nb = 2\nreturn a", nullopt},
    };
    for (const auto& [text, language] : cases) {
        EXPECT_EQ(TextDetector::codeLanguage(text), language) << text;
    }
}

TEST(CodeLanguage, LongSamples) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"{\n  \"name\": \"tavra\",\n  \"tags\": [1, 2]\n}", "json"},
        {"import SwiftUI\n\nstruct V: View {\n    var body: some View {\n        Text(\"hi\")\n    }\n}", "swift"},
        {"fn main() {\n    let mut x = 1;\n    x += 1;\n}", "rust"},
        {"package main\n\nimport \"fmt\"\n\nfunc main() {\n    fmt.Println(\"hi\")\n}", "go"},
        {"def add(a, b):\n    return a + b\n\nprint(add(1, 2))", "python"},
        {"#include <iostream>\n\nint main() {\n    std::cout << \"hi\";\n    return 0;\n}", "cpp"},
        {"public class Main {\n    public static void main(String[] args) {\n        System.out.println(1);\n    }\n}",
         "java"},
        {"fun main() {\n    val x = 1\n    println(x)\n}", "kotlin"},
        {"UPDATE users\n   SET name = 'a';\n DELETE FROM t;", "sql"},
        {"<div class=\"a\">\n  <p>Hi</p>\n</div>", "html"},
        {"interface User {\n  name: string;\n}\nconst u: User = { name: \"a\" };", "typescript"},
        {"const add = (a, b) => {\n  return a + b;\n};\nconsole.log(add(1, 2));", "javascript"},
        {".btn {\n  color: red;\n}", "css"},
        {"# app\nserver:\n    host: localhost\n    port: 8080\n    # note", "yaml"},
        {"#!/bin/bash\nset -e;\nexport A=1;\necho done", "shell"},
    };
    for (const auto& [text, language] : cases) {
        EXPECT_EQ(TextDetector::codeLanguage(text), language) << text;
    }
}

TEST(CodeLanguage, RespectsItsLimits) {
    // JSON only within the 8,000-character sample.
    const std::string json8000 = "[" + repeat("0,", 3998) + "0 ]";
    // 1 + 2 * 3,998 + 3 = 8,000. The length is asserted because the two checks below mean
    // something only exactly at the edge. The refused text has its extra space inside the bracket,
    // where trimming the ends cannot shorten it back to 8,000.
    ASSERT_EQ(json8000.size(), 8000u);
    EXPECT_EQ(TextDetector::codeLanguage(json8000), "json");
    EXPECT_EQ(TextDetector::codeLanguage("[" + repeat("0,", 3998) + "0  ]"), nullopt);

    // The JSON test runs only when the whole text has at most 1,000,000 bytes.
    const std::string small = "[1, 2]";
    // The padding trails the document, so this text is far longer than the 8,000-character sample
    // and is still JSON. Only the total byte count differs from the next check.
    EXPECT_EQ(TextDetector::codeLanguage(small + std::string(1'000'000 - small.size(), ' ')), "json");
    EXPECT_EQ(TextDetector::codeLanguage(small + std::string(1'000'001 - small.size(), ' ')), nullopt);

    // A shell line has at most 1,000 characters.
    EXPECT_EQ(TextDetector::codeLanguage("git " + repeat("a", 996)), "shell");
    EXPECT_EQ(TextDetector::codeLanguage("git " + repeat("a", 997)), nullopt);

    // The SQL test reads the first 2,000 characters.
    const auto sql = [](std::size_t filler) {
        // "SELECT " and the line break with "FROM " take 7 + 6 characters. With 1,987 fillers the
        // first 2,000 characters end just after the space behind FROM; with 1,988 they end at its
        // M and the space is cut off.
        return "SELECT " + repeat("x", filler) + "\nFROM t\nWHERE a\nAND b";
    };
    EXPECT_EQ(TextDetector::codeLanguage(sql(1987)), "sql");
    EXPECT_EQ(TextDetector::codeLanguage(sql(1988)), nullopt);

    // Only the first 200 lines are scored.
    const auto tail = [](std::size_t proseLines) {
        return repeat("word\n", proseLines) + "return a;\nreturn b;";
    };
    EXPECT_EQ(TextDetector::codeLanguage(tail(198)), "code");
    EXPECT_EQ(TextDetector::codeLanguage(tail(199)), nullopt);
}

TEST(CodeLanguage, LongCssBlockStaysFast) {
    // Many "a{" lines full of colons and no ";" or "}": a backtracking pattern took about 50 s
    // on each. Ten of them overrun the test time limit many times over.
    for (const char name : std::string_view("abcdefghij")) {
        // The text has 23 + 1,990 * 4 = 7,983 bytes, just under the 8,000-character sample, so the
        // cut does not shorten the work. The two return lines give the expected "code".
        const std::string text = "return x;\nreturn y;\nhr\n" + repeat(std::string(1, name) + "{:\n", 1990);
        EXPECT_EQ(TextDetector::codeLanguage(text), "code") << name;
    }
}

} // namespace
} // namespace orvel
