/*
 * Extracts text from RTF in a single pass, character by character. The main loop keeps a stack of
 * group states and passes backslash sequences on to the control-word and symbol handlers.
 * Code-page bytes gather in one buffer and finished UTF-8 in another; the first must be flushed
 * before anything is appended to the second, or the text would come out of order. The result is
 * repaired as UTF-8 at the end.
 */
#include "OrvelTransfer/DraftBuilder.h"

#include "OrvelCore/Base/Text.h"

#include <unicode/ucnv.h>

#include <array>
#include <algorithm>
#include <charconv>
#include <memory>

// A small RTF reader for the text of rich-text clips: groups, control words and symbols,
// \'hh bytes in the document's ANSI code page, \uN with its \ucN fallback, and the
// destinations that hold no document text (font and colour tables, pictures, ...) skipped.
namespace orvel::DraftBuilder {
namespace {

// Destinations whose contents are not part of the text.
constexpr std::array<std::string_view, 22> skippedDestinations = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
    "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "fldinst", "themedata",
    "colorschememapping", "latentstyles", "datastore", "listtable", "listoverridetable",
};

struct Symbol {
    std::string_view word;
    std::string_view text;
};
constexpr std::array<Symbol, 11> symbols = {{
    {"par", "\n"}, {"line", "\n"}, {"sect", "\n"}, {"row", "\n"}, {"tab", "\t"}, {"cell", "\t"},
    {"emdash", "\u2014"}, {"endash", "\u2013"}, {"bullet", "\u2022"}, {"lquote", "\u2018"}, {"rquote", "\u2019"},
}};

// Bounds the group stack: input nested deeper than this yields no text at all.
constexpr std::size_t maximumDepth = 1000;

// The settings that RTF scopes to a group. They are copied at an opening brace and restored at the
// closing one, so a change inside a group ends with it.
struct GroupState {
    bool skipping = false;
    int unicodeSkip = 1; // characters that stand in for each \uN
};

// Lets a unique_ptr close the ICU converter on every way out.
struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Serves one document: position, buffers and code page carry over from call to call and are not
// reset, so each document needs a Reader of its own.
class Reader {
public:
    explicit Reader(std::string_view rtf) : rtf_(rtf) {}

    std::optional<std::string> run() {
        if (!rtf_.starts_with("{\\rtf"))
            return std::nullopt;
        std::vector<GroupState> stack;
        GroupState state;
        std::size_t pendingSkip = 0; // fallback characters of a \uN still to drop
        while (pos_ < rtf_.size()) {
            const char c = rtf_[pos_++];
            if (c == '{') {
                flushBytes();
                if (stack.size() >= maximumDepth)
                    return std::nullopt;
                // The inner group starts from the outer one's state, so whatever is nested in a
                // skipped destination is skipped as well.
                stack.push_back(state);
                pendingSkip = 0;
            } else if (c == '}') {
                flushBytes();
                if (stack.empty())
                    break;
                state = stack.back();
                stack.pop_back();
                pendingSkip = 0;
                if (stack.empty())
                    break; // the document's closing brace
            } else if (c == '\\') {
                controlSequence(state, pendingSkip);
            } else if (c == '\r' || c == '\n') {
                // Bare line breaks only wrap the RTF source; line breaks in the text come from
                // words such as \par.
                continue;
            } else if (pendingSkip > 0) {
                --pendingSkip;
            } else if (!state.skipping) {
                if (static_cast<unsigned char>(c) >= 0x80)
                    bytes_.push_back(c); // 8-bit text in the code page, as \'hh would give it
                else {
                    flushBytes();
                    out_.push_back(c);
                }
            }
        }
        // Input that ends without its closing brace still gives the text read so far.
        flushBytes();
        return Text::repairUtf8(out_);
    }

private:
    void controlSequence(GroupState& state, std::size_t& pendingSkip) {
        if (pos_ >= rtf_.size())
            return;
        const char c = rtf_[pos_];
        // A backslash before a non-letter forms a control symbol of just that one character, with
        // no number or delimiter to read.
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            symbol(c, state, pendingSkip);
            return;
        }
        const std::size_t start = pos_;
        while (pos_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[pos_])))
            ++pos_;
        const std::string_view word = rtf_.substr(start, pos_ - start);
        std::optional<long> parameter;
        const std::size_t numberStart = pos_;
        if (pos_ < rtf_.size() && (rtf_[pos_] == '-' || std::isdigit(static_cast<unsigned char>(rtf_[pos_])))) {
            ++pos_;
            while (pos_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[pos_])))
                ++pos_;
            long value = 0;
            // A lone "-" or a number too large for long leaves the parameter absent, and the word
            // is then handled as if it had none.
            if (std::from_chars(rtf_.data() + numberStart, rtf_.data() + pos_, value).ec == std::errc())
                parameter = value;
        }
        // One space after a control word is its delimiter and not text: "\tab  x" with two spaces
        // gives a tab, one space and "x".
        if (pos_ < rtf_.size() && rtf_[pos_] == ' ')
            ++pos_;
        word_(word, parameter, state, pendingSkip);
    }

    void word_(std::string_view word, std::optional<long> parameter, GroupState& state, std::size_t& pendingSkip) {
        if (word == "ansicpg" && parameter) {
            codePage_ = *parameter;
            return;
        }
        if (word == "uc" && parameter) {
            // The clamp keeps a negative count from turning into a huge one when it is later
            // converted to size_t.
            state.unicodeSkip = static_cast<int>(std::clamp<long>(*parameter, 0, 10));
            return;
        }
        if (std::ranges::find(skippedDestinations, word) != skippedDestinations.end()) {
            // Only the group state is marked, so skipping ends by itself when the closing brace
            // restores the outer state.
            state.skipping = true;
            return;
        }
        if (state.skipping)
            return;
        if (word == "u" && parameter) {
            flushBytes();
            long value = *parameter;
            // RTF writes the number as a signed 16-bit value, so units above 32767 appear
            // negative: -10179 becomes 55357, which is 0xD83D.
            if (value < 0)
                value += 65536;
            appendUnit(static_cast<char16_t>(value));
            pendingSkip = static_cast<std::size_t>(state.unicodeSkip);
            return;
        }
        for (const auto& s : symbols)
            if (s.word == word) {
                flushBytes();
                out_.append(s.text);
                return;
            }
        if (word == "ldblquote" || word == "rdblquote") {
            flushBytes();
            out_.append(word == "ldblquote" ? "\u201C" : "\u201D");
        }
    }

    void symbol(char c, GroupState& state, std::size_t& pendingSkip) {
        if (c == '*') {
            state.skipping = true; // an optional destination this reader does not know
            return;
        }
        if (c == '\'') {
            const auto hex = rtf_.substr(pos_, 2);
            // Both characters are consumed even when they are not hex digits, so a broken escape
            // does not leak into the text.
            pos_ += hex.size();
            unsigned value = 0;
            // Comparing the end pointer demands two hex digits: for "4g" the parse stops after
            // one, and the byte is dropped.
            const bool ok = hex.size() == 2 &&
                            std::from_chars(hex.data(), hex.data() + 2, value, 16).ptr == hex.data() + 2;
            if (pendingSkip > 0) {
                --pendingSkip;
                return;
            }
            if (ok && !state.skipping)
                bytes_.push_back(static_cast<char>(value));
            return;
        }
        if (state.skipping)
            return;
        if (pendingSkip > 0) {
            --pendingSkip;
            return;
        }
        flushBytes();
        switch (c) {
        case '\\': case '{': case '}': out_.push_back(c); break;
        case '~': out_.append("\u00A0"); break;
        case '_': out_.append("\u2011"); break;
        case '\n': case '\r': out_.push_back('\n'); break;
        default: break; // "\-" (optional hyphen) and unknown symbols carry no text
        }
    }

    void appendUnit(char16_t unit) {
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            highSurrogate_ = unit;
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate_) {
            const char16_t pair[] = {*highSurrogate_, unit};
            out_.append(Text::fromUtf16(std::u16string_view(pair, 2)));
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            Text::appendCodePoint(out_, unit);
        } else {
            out_.append("\uFFFD");
        }
        highSurrogate_.reset();
    }

    // Converts the collected code-page bytes, together, so double-byte pages work too.
    void flushBytes() {
        if (bytes_.empty())
            return;
        UErrorCode status = U_ZERO_ERROR;
        const std::string name = "windows-" + std::to_string(codePage_);
        std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(name.c_str(), &status));
        // A code page that ICU cannot open falls back to windows-1252; the status is cleared first
        // because ICU calls do nothing when handed a failure.
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            converter.reset(ucnv_open("windows-1252", &status));
        }
        // Room for two units per byte and a few more: 3 bytes get 10 units. If the conversion
        // still fails, the raw bytes are kept as repaired UTF-8.
        std::u16string units(bytes_.size() * 2 + 4, u'\0');
        const int32_t length = U_SUCCESS(status)
                                   ? ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                                   bytes_.data(), static_cast<int32_t>(bytes_.size()), &status)
                                   : 0;
        if (U_SUCCESS(status))
            out_.append(Text::fromUtf16(std::u16string_view(units.data(), static_cast<std::size_t>(length))));
        else
            out_.append(Text::repairUtf8(bytes_));
        bytes_.clear();
    }

    // A view, not a copy: the document's bytes must outlive the Reader.
    std::string_view rtf_;
    std::size_t pos_ = 0;
    std::string out_;
    // Bytes stay here across escapes until a flush, because a character may span two of them: in
    // code page 932, \'82\'a0 is one character.
    std::string bytes_;
    long codePage_ = 1252;
    std::optional<char16_t> highSurrogate_;
};

} // namespace

std::optional<std::string> rtfText(ByteView bytes) { return Reader(asText(bytes)).run(); }

} // namespace orvel::DraftBuilder
