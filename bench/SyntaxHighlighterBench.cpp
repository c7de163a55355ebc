/*
 * Times the syntax highlighter on text padded to the largest size it accepts, so the figures
 * describe the upper end of its input range. One group repeats an ordinary snippet per language,
 * and the other feeds strings shaped to strain pattern matching. Both groups build their input
 * before the timed loop and pass it with a language name to the same highlight call. The inputs
 * share one length, or fall one byte short of it, so times can be compared between cases.
 */
#include "OrvelUI/Panel/SyntaxHighlighter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace {

// This is used below as a byte count. The samples and units are plain ASCII, so bytes and
// characters are the same number here.
constexpr std::size_t largest = orvel::SyntaxHighlighter::characterLimit;

std::string filled(const std::string& unit, std::size_t characters = largest) {
    std::string out;
    while (out.size() + unit.size() <= characters) out += unit;
    // The loop never lets the text pass the requested size, so this unsigned subtraction cannot
    // wrap.
    out.append(characters - out.size(), ' ');
    return out;
}

// The table is built on the first call and lives until exit, so the returned reference stays
// valid. A language without an entry makes at() throw std::out_of_range.
const std::string& sample(const std::string& language) {
    static const std::map<std::string, std::string> samples{
        {"javascript", "import { x } from 'y';\n// note\nexport async function load(url) {\n  const r = await "
                       "fetch(`${url}/a`);\n  if (r.ok) return r.json(); /* done */\n  throw new Error(\"failed\", 42);\n}\n"},
        {"python", "@decorator\ndef load(self, url: str) -> None:\n    # note\n    value = obj.field + 3.14\n"
                   "    return Result(\"text\", 'more')\n"},
        {"sql", "SELECT id, name FROM users u LEFT JOIN orders o ON o.user_id = u.id -- join\n"
                "WHERE u.age > 30 AND name IN ('a', 'b') ORDER BY id LIMIT 10;\n"},
        {"json", "{\"name\": \"Ann\", \"age\": 42, \"tags\": [\"a\", \"b\"], \"ok\": true, \"n\": -1.5e3, \"x\": null},\n"},
        {"swift", "#if DEBUG\n@MainActor final class Model: ObservableObject {\n  @Published var items: [Item] = []\n"
                  "  func load() async throws { let x = try await api.fetch(\"q\") } // c\n}\n#endif\n"},
        {"go", "package main\nfunc main() {\n\tfor i := range items { fmt.Println(\"x\", i) } // c\n}\n"},
        {"rust", "pub fn new(v: &str) -> Self { let mut s = Self::default(); s.push(\"x\"); s } // c\n"},
        {"shell", "if [ -f \"$FILE\" ]; then echo 'found' # c\n  git status; fi\n"},
        {"code", "const x = y.z(1, \"s\"); // c\n"},
    };
    return samples.at(language);
}

void highlightLargest(benchmark::State& state, const std::string& language) {
    const std::string text = filled(sample(language));
    for (auto _ : state) benchmark::DoNotOptimize(orvel::SyntaxHighlighter::highlight(text, language));
}

// Inputs built to make a backtracking engine work hard, each the largest allowed size, to be
// compared with the plain text of the same size above.
void highlightPathological(benchmark::State& state, const std::string& text, const std::string& language) {
    for (auto _ : state) benchmark::DoNotOptimize(orvel::SyntaxHighlighter::highlight(text, language));
}

const std::string unclosedComments = filled("/* x ");
// The prefix takes 5 bytes and the run of letters the other largest - 5, which leaves no room for
// a closing quote.
const std::string longString = "x = \"" + std::string(largest - 5, 'a');
// Here the run is one letter shorter, so the closing quote fits: 5 + (largest - 6) + 1 = largest.
const std::string closedLongString = "x = \"" + std::string(largest - 6, 'a') + "\"";
// Each unit is a quote followed by an escaped quote, so a string opened by one unit is first
// closed by the quote that starts the next.
const std::string escapedQuotes = filled("\"\\\"");
const std::string unclosedBackquotes = filled("`\\`");
const std::string longLine = [] {
    std::string line = filled("const value = obj.call(arg, 42) + other.Field ");
    return line;
}();
// The opening takes 7 bytes and the end 2, so the total is 7 + (largest - 10) + 2, one byte under
// the limit.
const std::string jsonLongString = "{\"k\": \"" + std::string(largest - 10, 'a') + "\"}";
// The escaped quote keeps a string open into the next unit, whose own opening quote then ends it.
const std::string jsonUnclosed = filled(": \"\\\"");

// The second argument only names the case in the report. The string is what selects both the
// sample and the highlighting, so it must be a key of the table in sample().
BENCHMARK_CAPTURE(highlightLargest, javascript, std::string("javascript"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, python, std::string("python"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, sql, std::string("sql"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, json, std::string("json"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, swift, std::string("swift"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, go, std::string("go"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, rust, std::string("rust"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, shell, std::string("shell"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightLargest, code, std::string("code"))->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(highlightPathological, unclosedComments, unclosedComments, std::string("code"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, unclosedLongString, longString, std::string("code"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, closedLongString, closedLongString, std::string("code"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, escapedQuotes, escapedQuotes, std::string("code"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, unclosedBackquotes, unclosedBackquotes, std::string("code"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, longLine, longLine, std::string("code"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, jsonLongString, jsonLongString, std::string("json"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(highlightPathological, jsonUnclosed, jsonUnclosed, std::string("json"))
    ->Unit(benchmark::kMillisecond);

} // namespace
