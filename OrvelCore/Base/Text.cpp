/*
 * Measures, cuts, trims, converts and case-maps UTF-8 text, counting in bytes, code points, UTF-16
 * units or grapheme clusters. Code point work goes through decode(), which reports a length of at
 * least one byte even for ill-formed input, so loops built on it move on. Work on user-perceived
 * characters steps a GraphemeCursor, which borrows an ICU iterator through CharacterBreaks only
 * once it meets non-ASCII text. Case mapping and normalization repair the text before ICU sees it
 * and return the repaired text when ICU fails. Functions that answer with a view point into the
 * caller's bytes and copy nothing.
 */
#include "OrvelCore/Base/Text.h"

#include "OrvelCore/Base/Ascii.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>
#include <vector>

namespace orvel::Text {
namespace {

// The same character twice, as a code point and as its UTF-8 bytes; the two must stay in step,
// because decode() reports the first and repairUtf8() writes the second.
constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char utf8Replacement[] = "\xEF\xBF\xBD";

// The cast matters where char is signed: there a byte such as 0xC3 is negative and would pass a
// plain "< 0x80" test.
bool isAsciiByte(char byte) { return static_cast<unsigned char>(byte) < 0x80; }

// One step of a byte walk. The valid flag is what tells a U+FFFD really written in the text from
// one that stands for ill-formed bytes.
struct Decoded {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};

// Strict UTF-8 (no overlongs, surrogates or values above U+10FFFF). An ill-formed
// sequence covers its maximal subpart, the unit Unicode recommends replacing by one
// U+FFFD and the one ICU uses, so byte walks here and ICU's grapheme walks agree.
Decoded decode(std::string_view text, std::size_t at) {
    // Needs at < text.size(); nothing here checks it, so callers test their position first.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    int trailing = 0;
    char32_t value = 0;
    // The range allowed for the next trailing byte. Only the first trailing byte is ever narrowed,
    // which is enough to shut out overlong forms, surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0; // overlong
        } else if (lead == 0xED) {
            high = 0x9F; // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90; // overlong
        } else if (lead == 0xF4) {
            high = 0x8F; // above U+10FFFF
        }
    } else {
        // A stray trailing byte, 0xC0, 0xC1 or 0xF5 and above can start nothing, so it is an
        // ill-formed unit of one byte.
        return {replacementCharacter, 1, false};
    }
    std::size_t length = 1;
    for (int i = 0; i < trailing; ++i) {
        if (at + length >= text.size()) {
            return {replacementCharacter, length, false};
        }
        const auto byte = static_cast<unsigned char>(text[at + length]);
        if (byte < low || byte > high) {
            // The offending byte is not counted, so the next step decodes it afresh: E2 82 41
            // gives one U+FFFD of length 2 and then "A".
            return {replacementCharacter, length, false};
        }
        // Each trailing byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (byte & 0x3F);
        ++length;
        low = 0x80;
        high = 0xBF;
    }
    return {value, length, true};
}

// The C0 controls, DEL and the C1 controls, which together make up general category Cc.
bool isControl(char32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// Hands out character break iterators. A visitor may call back into these helpers while
// an iteration is running, so each use takes its own iterator from a per-thread pool.
class CharacterBreaks {
public:
    // Takes a spare iterator or clones the prototype. A spare one still refers to the text it last
    // walked, so setText() has to come before any other use.
    CharacterBreaks() {
        auto& free = pool();
        if (free.empty()) {
            if (const icu::BreakIterator* model = prototype()) {
                iterator_.reset(model->clone());
            }
        } else {
            iterator_ = std::move(free.back());
            free.pop_back();
        }
    }
    // Returns the iterator for reuse, so a thread's pool grows only to the largest number of
    // iterators it had in use at once.
    ~CharacterBreaks() {
        if (iterator_) {
            pool().push_back(std::move(iterator_));
        }
    }
    // With the copy operations deleted there is no move either, so an iterator goes back to the
    // pool exactly once.
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // False when ICU could not be set up; callers then fall back to code points.
    bool setText(std::string_view text) {
        if (!iterator_) {
            return false;
        }
        UErrorCode status = U_ZERO_ERROR;
        UText ut = UTEXT_INITIALIZER;
        // ICU reads the caller's bytes in place, so the boundaries it reports are byte offsets
        // into this text, and the bytes must stay alive while the iterator is in use.
        utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &status);
        // The iterator keeps its own shallow clone of the UText, so ours can go.
        iterator_->setText(&ut, status);
        utext_close(&ut);
        return U_SUCCESS(status);
    }
    icu::BreakIterator* operator->() { return iterator_.get(); }

private:
    // Cloning a ready iterator is much cheaper than building one from the rules.
    static const icu::BreakIterator* prototype() {
        // Built once, on first use, and afterwards only cloned. A failed set-up is kept as null,
        // so later objects get no iterator and their callers work by code points.
        static const std::unique_ptr<icu::BreakIterator> instance = [] {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> made(
                icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            return U_SUCCESS(status) ? std::move(made) : nullptr;
        }();
        return instance.get();
    }
    static std::vector<std::unique_ptr<icu::BreakIterator>>& pool() {
        // One pool per thread, so taking and returning iterators needs no lock.
        thread_local std::vector<std::unique_ptr<icu::BreakIterator>> free;
        return free;
    }

    std::unique_ptr<icu::BreakIterator> iterator_;
};

// Walks character boundaries. Between two ASCII bytes the grapheme rules reduce to
// "break, except inside CR LF", so those steps skip ICU; the iterator is taken only
// when non-ASCII text is met.
class GraphemeCursor {
public:
    explicit GraphemeCursor(std::string_view text) : text_(text) {}

    // The first boundary after `at`, itself a boundary before the end.
    std::size_t following(std::size_t at) {
        // Needs at < text.size(). The byte after must be ASCII too before ICU can be skipped: in
        // "e" followed by a combining accent the cluster goes on past the "e".
        const std::size_t next = at + 1;
        if (isAsciiByte(text_[at]) && (next == text_.size() || isAsciiByte(text_[next]))) {
            return text_[at] == '\r' && next < text_.size() && text_[next] == '\n' ? next + 1 : next;
        }
        if (icu()) {
            const int32_t boundary = (*breaks_)->following(static_cast<int32_t>(at));
            return boundary == icu::BreakIterator::DONE ? text_.size() : static_cast<std::size_t>(boundary);
        }
        return at + decode(text_, at).length;
    }

    // The last boundary before `at`, itself a boundary after the start.
    std::size_t preceding(std::size_t at) {
        // Needs at > 0, or the subtraction wraps around.
        const std::size_t last = at - 1;
        if (isAsciiByte(text_[last]) && (last == 0 || isAsciiByte(text_[last - 1]))) {
            return text_[last] == '\n' && last > 0 && text_[last - 1] == '\r' ? last - 1 : last;
        }
        if (icu()) {
            const int32_t boundary = (*breaks_)->preceding(static_cast<int32_t>(at));
            return boundary == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(boundary);
        }
        // Without ICU, step back over at most three trailing bytes to a possible lead byte. The
        // sequence counts only if decoding it forward ends exactly at `at`; otherwise the step is
        // a single byte.
        std::size_t start = last;
        while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80 && at - start < 4) {
            --start;
        }
        return start + decode(text_, start).length == at ? start : last;
    }

private:
    bool icu() {
        // Set up at most once per cursor; a failure is remembered in usable_, so it is not tried
        // again at each step.
        if (!breaks_) {
            breaks_.emplace();
            // ICU's break iterators take 32-bit offsets.
            usable_ = text_.size() <= static_cast<std::size_t>(INT32_MAX) && (*breaks_).setText(text_);
        }
        return usable_;
    }

    std::string_view text_;
    std::optional<CharacterBreaks> breaks_;
    bool usable_ = false;
};

// Returns a view into text, empty when all of it is in the set. Ill-formed bytes decode as U+FFFD,
// which none of the sets used here holds, so they stop the trimming.
template <typename InSet>
std::string_view trimCodePoints(std::string_view text, InSet inSet) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded d = decode(text, begin);
        if (!inSet(d.codePoint)) {
            break;
        }
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // UTF-8 can't be decoded backwards, so find a likely lead byte, never going before begin,
        // and then check that decoding it forward ends exactly at end.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
            --start;
        }
        const Decoded d = decode(text, start);
        if (start + d.length != end) {
            break; // an ill-formed tail, which is no white space
        }
        if (!inSet(d.codePoint)) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool isAscii(std::string_view text) {
    for (char byte : text) {
        if (!isAsciiByte(byte)) {
            return false;
        }
    }
    return true;
}

enum class Case { lower, upper };

// ASCII text is mapped byte for byte without ICU. Other text may change length, as when
// upper-casing turns "ß" into "SS", so the reserved size is only a first guess.
std::string mapCase(std::string_view text, Case target) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            c = target == Case::lower ? Ascii::lower(c) : Ascii::upper(c);
        }
        return out;
    }
    const std::string valid = isValidUtf8(text) ? std::string(text) : repairUtf8(text);
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // "" is the root locale (nullptr would mean the process default).
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    if (target == Case::lower) {
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    }
    // If ICU fails, the caller gets the text with its case unchanged but its ill-formed sequences
    // already replaced.
    return U_SUCCESS(status) ? out : valid;
}

} // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (isAsciiByte(text[i])) {
            ++i;
            continue;
        }
        const Decoded d = decode(text, i);
        if (!d.valid) {
            return false;
        }
        i += d.length;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Well-formed stretches are copied whole. For "a", 0xFF, "b" the bad byte flushes "a", adds
    // U+FFFD and moves runStart to 2; the final append adds "b".
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decode(bytes, i);
        if (!d.valid) {
            out.append(bytes.substr(runStart, i - runStart));
            out.append(utf8Replacement);
            runStart = i + d.length;
        }
        i += d.length;
    }
    out.append(bytes.substr(runStart));
    return out;
}

std::size_t characterCount(std::string_view text) {
    GraphemeCursor cursor(text);
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = cursor.following(at)) {
        ++count;
    }
    return count;
}

void forEachCharacter(std::string_view text, const std::function<bool(std::string_view character)>& visit) {
    GraphemeCursor cursor(text);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = cursor.following(at);
        // The visitor gets a view into text, which must not change or be freed while the walk goes
        // on.
        if (!visit(text.substr(at, next - at))) {
            return;
        }
        at = next;
    }
}

std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    return text.substr(0, byteOffsetOfCharacter(text, count));
}

std::string_view suffixCharacters(std::string_view text, std::size_t count) {
    GraphemeCursor cursor(text);
    std::size_t start = text.size();
    // Walks back from the end, so the cost follows count and not the length of the text; a count
    // beyond the start gives the whole text.
    for (std::size_t i = 0; i < count && start > 0; ++i) {
        start = cursor.preceding(start);
    }
    return text.substr(start);
}

// Counts from the start on each call, so a loop that asks for one index after another does
// quadratic work; forEachCharacter() visits them in one pass.
std::size_t byteOffsetOfCharacter(std::string_view text, std::size_t index) {
    GraphemeCursor cursor(text);
    std::size_t at = 0;
    for (std::size_t i = 0; i < index && at < text.size(); ++i) {
        at = cursor.following(at);
    }
    return at;
}

std::size_t utf16Length(std::string_view text) { return utf16Offset(text, text.size()); }

std::size_t utf16Offset(std::string_view text, std::size_t byteOffset) {
    // An offset past the end counts as the end.
    const std::size_t end = std::min(byteOffset, text.size());
    std::size_t units = 0;
    for (std::size_t i = 0; i < end;) {
        if (isAsciiByte(text[i])) {
            ++i;
            ++units;
            continue;
        }
        const Decoded d = decode(text, i);
        units += d.codePoint > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    return units;
}

// In "a😀b", offset 1 gives byte 1 and offset 3 gives byte 5, but offset 2 gives nullopt because
// the count jumps from 1 to 3.
std::optional<std::size_t> byteOffset(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (units < utf16Offset && i < text.size()) {
        const Decoded d = decode(text, i);
        units += d.codePoint > 0xFFFF ? 2 : 1;
        i += d.length;
    }
    if (units != utf16Offset) {
        return std::nullopt; // inside a surrogate pair, or past the end
    }
    return i;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    // Enough in every case: no code point takes more UTF-16 units than it has UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (d.codePoint > 0xFFFF) {
            // U+1F600 leaves v = 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give
            // the pair D83D DE00.
            const char32_t v = d.codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(d.codePoint));
        }
        i += d.length;
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of the split in toUtf16(): D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i below skips the low half.
            appendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            appendCodePoint(out, unit); // a lone surrogate becomes U+FFFD there
        }
    }
    return out;
}

bool isWhitespaceOrNewline(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint == ' ' || (codePoint >= 0x09 && codePoint <= 0x0D);
    }
    // U+0085 has general category Cc, so the category test below would miss it.
    if (codePoint == 0x85) {
        return true;
    }
    const int8_t type = u_charType(static_cast<UChar32>(codePoint));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isSpaceOrTab(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint == ' ' || codePoint == '\t';
    }
    // This takes in the no-break space U+00A0, which is also in category Zs.
    return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t codePoint) {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

std::string_view trimmed(std::string_view text) { return trimCodePoints(text, isWhitespaceOrNewline); }

std::string_view trimmedIncludingControls(std::string_view text) {
    return trimCodePoints(text, [](char32_t c) { return isControl(c) || isWhitespaceOrNewline(c); });
}

std::string_view trimmedSpacesAndTabs(std::string_view text) { return trimCodePoints(text, isSpaceOrTab); }

std::string lowercased(std::string_view text) { return mapCase(text, Case::lower); }

std::string uppercased(std::string_view text) { return mapCase(text, Case::upper); }

std::string nfc(std::string_view text) {
    // ASCII text is its own NFC form, so it skips both validation and ICU.
    if (isAscii(text)) {
        return std::string(text);
    }
    const std::string valid = isValidUtf8(text) ? std::string(text) : repairUtf8(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return valid;
    }
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    // Text already in NFC is returned without a second buffer. An error in this check is not
    // final; the full normalization below still runs.
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        return valid;
    }
    // ICU functions do nothing when handed a failure status, so it is cleared before the next
    // call.
    status = U_ZERO_ERROR;
    std::string out;
    out.reserve(valid.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? out : valid;
}

DecodedCodePoint decodeCodePoint(std::string_view text, std::size_t byteOffset) {
    if (byteOffset >= text.size()) {
        // A length of 0 occurs only here, so a loop that adds the length must test for the end or
        // it will never finish.
        return {0, 0};
    }
    const Decoded d = decode(text, byteOffset);
    return {d.codePoint, d.length};
}

void appendCodePoint(std::string& out, char32_t codePoint) {
    // Surrogates and values above U+10FFFF have no UTF-8 form, so what is appended is well-formed
    // whatever the argument.
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = replacementCharacter;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        // U+00E9 splits into 3 and 0x29, giving C3 A9; the longer forms below add further groups
        // of six bits in the same way.
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

} // namespace orvel::Text
