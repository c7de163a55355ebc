// Row texts and age labels with a held clock, calendar and locale.

#include "OrvelUI/Panel/AgeText.h"
#include "OrvelUI/Panel/ClipRowFacts.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel {
namespace {

// ICU writes a narrow no-break space before "PM" in recent data; compare with plain blanks.
std::string plain(std::string text) {
    // Sizes are in bytes: U+202F takes three in UTF-8 and U+00A0 two, so the replacement must
    // cover wide.size() bytes, not one. Searching again from the start still ends, because the
    // inserted blank matches neither sequence.
    for (const std::string_view wide : {std::string_view("\u202f"), std::string_view("\u00a0")}) {
        for (auto at = text.find(wide); at != std::string::npos; at = text.find(wide)) {
            text.replace(at, wide.size(), " ");
        }
    }
    return text;
}

// Dereferences the parse result unchecked, so the text must be a valid ISO 8601 instant. The
// literals passed here end in Z: they are UTC, and Berlin shows them one hour later in March and
// two hours later in July.
Date at(const char* iso) {
    return *Date::fromIso8601(iso);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid
// in whatever holds on to it.
const Calendar& berlin() {
    static const Calendar calendar = *Calendar::make("Europe/Berlin");
    return calendar;
}

// The form depends on calendar days in Berlin, not on elapsed hours: today and yesterday give the
// time alone, two and three days back add the weekday, and seven days back gives month and day.
TEST(AgeText, ChoosesTheFormByDaysBeforeTheGivenNow) {
    // Wednesday 2024-03-13 00:30 in Berlin: just after midnight, so 23:50 was yesterday.
    const Date now = at("2024-03-12T23:30:00Z");
    struct Case {
        const char* date;
        const char* locale;
        std::string expected;
    };
    // Dates are UTC, expected texts are Berlin time. For example 23:10Z is 00:10 on the 13th, the
    // same day as now, while 22:50Z is 23:50 on the 12th and so belongs to the day before.
    const Case cases[] = {
        {"2024-03-12T23:10:00Z", "en_US", "12:10 AM"},      // earlier today
        {"2024-03-12T22:50:00Z", "en_US", "11:50 PM"},      // yesterday evening, ten minutes ago
        {"2024-03-12T06:00:00Z", "en_US", "7:00 AM"},       // yesterday morning
        {"2024-03-11T06:00:00Z", "en_US", "Mon 7:00 AM"},   // two days before
        {"2024-03-10T14:41:00Z", "en_US", "Sun 3:41 PM"},   // 3 days before
        {"2024-03-06T12:00:00Z", "en_US", "Mar 6"},          // exactly 7 days before
        {"2023-03-13T12:00:00Z", "en_US", "Mar 13"},         // a year before: no year
        {"2024-03-15T09:05:00Z", "en_US", "Fri 10:05 AM"},   // the future, not today
        {"2024-03-10T14:41:00Z", "de_DE", "So., 15:41"},     // a 24-hour locale has no marker
        {"2024-03-12T22:50:00Z", "de_DE", "23:50"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain(ageText(at(c.date), now, berlin(), c.locale)), c.expected) << c.date << " " << c.locale;
    }
}

TEST(AgeText, TodayIsTheDayOfNowNotOfTheSystemClock) {
    // Both dates lie years before the machine's clock: a label judged by the system clock would
    // call neither today.
    const Date now = at("2019-07-04T10:00:00Z");
    // Summer time makes 08:15Z read 10:15. The three dates step back one day at a time, so the
    // third, a Tuesday, is the first to get its weekday.
    EXPECT_EQ(plain(ageText(at("2019-07-04T08:15:00Z"), now, berlin(), "en_US")), "10:15 AM");
    EXPECT_EQ(plain(ageText(at("2019-07-03T08:15:00Z"), now, berlin(), "en_US")), "10:15 AM");
    EXPECT_EQ(plain(ageText(at("2019-07-02T08:15:00Z"), now, berlin(), "en_US")), "Tue 10:15 AM");
}

// The common starting clip, to which the tests add metadata. Its 09:00Z is 10:00 in Berlin on the
// same day as the now of context(), which is why the expected subtitles carry a bare "10:00 AM".
ClipHeader clipOf(ClipKind kind, std::string title) {
    ClipHeader clip;
    clip.id = 7;
    clip.kind = kind;
    clip.title = std::move(title);
    clip.lastUsedAt = at("2024-03-12T09:00:00Z");
    return clip;
}

ClipRowFacts::Context context() {
    // The name lookup knows just "swift" and hands other ids back unchanged, so a test can tell a
    // looked-up name from a raw id.
    return {.now = at("2024-03-12T12:00:00Z"), .calendar = berlin(), .localeID = "en_US",
            .languageName = [](std::string_view id) { return id == "swift" ? "Swift" : std::string(id); }};
}

// A subtitle is the source, the age and then the facts, joined by " · ". A part that does not
// exist drops out together with its separator.
TEST(ClipRowFacts, FactsAndSubtitlesByKind) {
    struct Case {
        const char* name;
        ClipHeader clip;
        std::string subtitle;
    };
    std::vector<Case> cases;
    {
        ClipHeader video = clipOf(ClipKind::video, "Talk.mov");
        // 3725 s is 62 × 60 + 5. Minutes are not folded into hours, hence 62:05.
        video.metadata.durationSeconds = 3725;
        video.metadata.fileSize = 12'500'000;
        video.source.appName = "Files";
        cases.push_back({"long video", video, "Files · 10:00 AM · 62:05 · 12.5 MB"});
        ClipHeader shortVideo = clipOf(ClipKind::video, "Clip.mov");
        shortVideo.metadata.durationSeconds = 65;
        cases.push_back({"video without size", shortVideo, "10:00 AM · 1:05"});
    }
    {
        ClipHeader image = clipOf(ClipKind::image, "Image");
        // Units step by 1000, not 1024: 2048 bytes are 2.048 kB, shown with one decimal.
        image.byteSize = 2'048;
        cases.push_back({"image by byte size", image, "10:00 AM · 2.0 kB"});
        // A stored zero counts as an unknown size, so the byte size is used instead. Once that is
        // zero too, the fact disappears rather than reading as zero bytes.
        image.metadata.fileSize = 0;
        cases.push_back({"a zero file size falls back", image, "10:00 AM · 2.0 kB"});
        image.byteSize = 0;
        cases.push_back({"no size at all", image, "10:00 AM"});
    }
    {
        ClipHeader files = clipOf(ClipKind::file, "a.txt");
        files.metadata.fileNames = std::vector<std::string>{"a.txt", "b.txt", "c.txt"};
        // The page count is set to show that it gives way: with three names the number of files is
        // the fact.
        files.metadata.pageCount = 4;
        cases.push_back({"three files", files, "10:00 AM · 3 files"});
        ClipHeader pdf = clipOf(ClipKind::file, "a.pdf");
        pdf.metadata.fileNames = std::vector<std::string>{"a.pdf"};
        pdf.metadata.pageCount = 1;
        cases.push_back({"one page", pdf, "10:00 AM · 1 page"});
        pdf.metadata.pageCount = 12;
        cases.push_back({"pages", pdf, "10:00 AM · 12 pages"});
        ClipHeader big = clipOf(ClipKind::file, "b.iso");
        // 999,960 bytes are 999.96 kB, which one decimal would turn into "1000.0 kB". The unit has
        // to allow for the rounding, giving 1.0 MB.
        big.metadata.fileSize = 999'960;
        cases.push_back({"rounding steps up a unit", big, "10:00 AM · 1.0 MB"});
    }
    {
        ClipHeader link = clipOf(ClipKind::link, "https://example.org/a");
        link.source.appName = "Browser";
        link.source.url = *Url::parse("https://news.example.com/story");
        cases.push_back({"link: app, not page host; host fact", link, "Browser · 10:00 AM · from news.example.com"});
        // The link's title takes the place of the "from" host fact; the two are not shown side by
        // side.
        link.metadata.linkTitle = "A story";
        cases.push_back({"link title", link, "Browser · 10:00 AM · A story"});
        ClipHeader text = clipOf(ClipKind::text, "quote");
        text.source.appName = "Browser";
        text.source.url = *Url::parse("https://news.example.com/story");
        cases.push_back({"text from a page: its host", text, "news.example.com · 10:00 AM"});
    }
    {
        ClipHeader words = clipOf(ClipKind::text, "Some words");
        // No thousands separator here, unlike the line and character badges in the next test,
        // which do group their digits.
        words.metadata.wordCount = 1300;
        cases.push_back({"word count ungrouped", words, "10:00 AM · 1300 words"});
        words.metadata.wordCount = 12;
        words.metadata.isRichText = true;
        cases.push_back({"few words, formatted", words, "10:00 AM · Formatted"});
        ClipHeader colour = clipOf(ClipKind::color, "#FF8800");
        colour.metadata.colorHex = "#FF8800";
        cases.push_back({"colour", colour, "10:00 AM · #FF8800"});
        ClipHeader code = clipOf(ClipKind::code, "let a = 1");
        code.metadata.codeLanguage = "swift";
        cases.push_back({"code language name", code, "10:00 AM · Swift"});
        cases.push_back({"email has no facts", clipOf(ClipKind::email, "a@b.c"), "10:00 AM"});
    }
    // The excerpt setting is on, but none of these clips has a character or line count, so nothing
    // calls for the taller row that would drop the word count.
    for (const Case& c : cases) {
        EXPECT_EQ(plain(ClipRowFacts::make(c.clip, true, context()).subtitle), c.subtitle) << c.name;
    }
}

// There are two ways to a height of 62: a long single line wraps its title, or a text with more
// lines shows an excerpt line. In these cases a row does one or the other, and both need the
// setting on.
TEST(ClipRowFacts, ExcerptsHeightsAndBadges) {
    struct Case {
        const char* name;
        std::int64_t characters;
        std::optional<std::int64_t> lines;
        bool excerpt;
        bool setting;
        double height;
        bool excerptLine;
        bool wraps;
        std::optional<std::string> badge;
    };
    // The line badge counts what lies beyond the first line, so 1501 lines give "+1,500 lines". A
    // single line gets a character badge at 400 characters but none at 120.
    const Case cases[] = {
        {"one long line", 120, 1, false, true, 62, false, true, std::nullopt},
        {"400 characters", 400, 1, false, true, 62, false, true, "400 characters"},
        {"grouped count", 1234, 1, false, true, 62, false, true, "1,234 characters"},
        {"five lines", 300, 5, true, true, 62, true, false, "+4 lines"},
        {"two lines", 30, 2, true, true, 62, true, false, "+1 line"},
        {"many lines grouped", 30, 1501, true, true, 62, true, false, "+1,500 lines"},
        {"five lines, no excerpt, short", 80, 5, false, true, 44, false, false, std::nullopt},
        {"setting off", 1234, 5, true, false, 44, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        ClipHeader clip = clipOf(ClipKind::text, "Hello");
        clip.metadata.characterCount = c.characters;
        clip.metadata.lineCount = c.lines;
        // Gives the short rows a fact to show, so the last check of the loop can tell them from
        // the tall ones.
        clip.metadata.wordCount = 20;
        // The line count alone does not earn an excerpt line: five lines without excerpt text and
        // with 80 characters stay at 44.
        if (c.excerpt) {
            clip.excerpt = "second line";
        }
        const ClipRowFacts row = ClipRowFacts::make(clip, c.setting, context());
        EXPECT_EQ(row.height, c.height) << c.name;
        EXPECT_EQ(row.showsExcerptLine, c.excerptLine) << c.name;
        EXPECT_EQ(row.showsExcerpt && row.titleWraps, c.wraps) << c.name;
        EXPECT_EQ(row.moreBadge, c.badge) << c.name;
        // The word count shows only on a short row.
        EXPECT_EQ(row.facts.empty(), row.showsExcerpt) << c.name;
    }
}

TEST(ClipRowFacts, TitlesLockedNounsAndAccessibility) {
    ClipHeader blank = clipOf(ClipKind::text, " \n\t \n");
    blank.isPinned = true;
    // The last argument is the row's shortcut number, read out as "Ctrl+3" after the kind, title,
    // age and pinned state.
    const ClipRowFacts row = ClipRowFacts::make(blank, true, context(), 3);
    EXPECT_EQ(row.displayTitle, "Whitespace");
    EXPECT_EQ(plain(row.accessibilityText), "Text: Whitespace, 10:00 AM, pinned, Ctrl+3");

    EXPECT_EQ(ClipRowFacts::make(clipOf(ClipKind::text, "  padded  \n"), true, context()).displayTitle, "padded");
    // Trimming has to know Unicode blanks, here the no-break space, the line separator and, below,
    // the ideographic space. The blank between the letters is inside the title and stays.
    EXPECT_EQ(ClipRowFacts::make(clipOf(ClipKind::text, "\u00a0 \u2028 a b \u00a0\n"), true, context()).displayTitle,
              "a b");
    EXPECT_EQ(ClipRowFacts::make(clipOf(ClipKind::text, "\u00a0\u3000"), true, context()).displayTitle, "Whitespace");

    struct Locked {
        ClipKind kind;
        const char* title;
    };
    for (const Locked& c : {Locked{ClipKind::image, "Locked image"}, Locked{ClipKind::text, "Locked item"},
                            Locked{ClipKind::code, "Locked item"}, Locked{ClipKind::link, "Locked link"},
                            Locked{ClipKind::screenshot, "Locked screenshot"}, Locked{ClipKind::file, "Locked file"}}) {
        ClipHeader clip = clipOf(c.kind, "secret");
        clip.isLocked = true;
        // 500 characters would make an unlocked text row tall; a locked one keeps the short height
        // whatever its length.
        clip.metadata.characterCount = 500;
        const ClipRowFacts locked = ClipRowFacts::make(clip, true, context());
        EXPECT_EQ(locked.lockedTitle, c.title);
        EXPECT_EQ(locked.height, 44) << c.title;
        EXPECT_FALSE(isTextual(clip));
        // The 8 is the length of ": locked". Comparing just this prefix shows that the lock state
        // stands where the title would, and leaves the rest of the text open.
        EXPECT_EQ(plain(locked.accessibilityText).substr(0, std::string(title(c.kind)).size() + 8),
                  std::string(title(c.kind)) + ": locked");
    }
    // Runs over the whole list of kinds, so a kind added to it is expected to be non-textual until
    // it is named here.
    for (const ClipKind kind : allClipKinds) {
        const bool textual = kind == ClipKind::text || kind == ClipKind::code || kind == ClipKind::link ||
                             kind == ClipKind::email;
        EXPECT_EQ(isTextual(clipOf(kind, "x")), textual) << rawValue(kind);
    }
}

TEST(ClipRowFacts, ButtonsFollowTheSettingAndRowState) {
    using enum RowButtons;
    // hovered, selected, focused -> shows
    struct Case {
        RowButtons mode;
        bool hovered, selected, focused, shows;
    };
    // Under hoverAndSelection a row needs the pointer, or selection and focus together; selection
    // without focus is not enough. Under hover, selection and focus count for nothing.
    const Case cases[] = {
        {hoverAndSelection, false, true, true, true},   {hoverAndSelection, false, true, false, false},
        {hoverAndSelection, true, false, false, true},  {hover, false, true, true, false},
        {hover, true, false, false, true},              {never, true, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClipRowFacts::showsButtons(c.mode, c.hovered, c.selected, c.focused), c.shows);
    }
}

TEST(ClipRowFacts, ByteCountsAndDurations) {
    EXPECT_EQ(byteCountText(1), "1 byte");
    EXPECT_EQ(byteCountText(999), "999 bytes");
    EXPECT_EQ(byteCountText(1000), "1.0 kB");
    EXPECT_EQ(byteCountText(12'500'000), "12.5 MB");
    EXPECT_EQ(byteCountText(3'200'000'000), "3.2 GB");
    EXPECT_EQ(durationText(0), "0:00");
    // Seconds are rounded before they are split into minutes, so 59.6 becomes 60 and reads 1:00
    // instead of 0:60. Negative durations are held at zero.
    EXPECT_EQ(durationText(59.6), "1:00");
    EXPECT_EQ(durationText(3725), "62:05");
    EXPECT_EQ(durationText(-4), "0:00");
}

} // namespace
} // namespace orvel
