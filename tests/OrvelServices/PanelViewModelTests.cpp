/*
 * Tests a panel view model against a clip library kept in SQLite, with some plain tests of its
 * value types that need no library. Clips go straight into the database, loaded() comes next, and
 * willOpen() or libraryDidChange() then makes the model list them. Deletes, undos, pins and
 * captures are answered later, so settle() has to run before their outcome is read. The fixture's
 * clock and the toast timer are moved by hand, which lets day headings and toast lifetimes be
 * checked to the second without waiting.
 */
#include "LibraryTestSupport.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"

#include <gmock/gmock.h>

#include <map>
#include <set>

namespace orvel {
namespace {

using test::LibraryTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A one-shot timer on a clock the test moves by hand.
struct ManualTime {
    double now = 0;
    // A moment on the same clock as now, not a remaining time; empty means that no shot is
    // pending.
    std::optional<double> due;
    std::function<void()> fire;

    void advance(double seconds) {
        now += seconds;
        // The tolerance absorbs rounding when several steps add up to the due time. Steps of 1.0,
        // 1.2, 0.99 and 0.01 need not sum to exactly the double that 1.0 + 2.2 gives.
        if (due && *due <= now + 1e-9) {
            // The callback is moved out and the pending shot cleared before the call, so a
            // callback that starts the timer again keeps its new shot. Clearing afterwards would
            // wipe it out.
            auto shot = std::move(fire);
            due.reset();
            fire = nullptr;
            shot();
        }
    }
};

// Hands the model's one-shot timer over to a ManualTime, which has room for one pending shot. The
// object refers to that time without owning it, so the ManualTime has to outlive the timer.
class ManualTimer final : public RelockTimer {
public:
    explicit ManualTimer(ManualTime& time) : time_(time) {}
    // Starting again overwrites both the due time and the callback, so an earlier shot can no
    // longer fire. Started at 1.0 for 2.2 seconds, the shot is due at 3.2.
    void start(double seconds, std::function<void()> fire) override {
        time_.due = time_.now + seconds;
        time_.fire = std::move(fire);
    }
    // With due empty, a later advance() moves the clock and calls nothing.
    void stop() override {
        time_.due.reset();
        time_.fire = nullptr;
    }

private:
    ManualTime& time_;
};

// Sets just these three fields; whatever else a PaletteItem holds keeps its default.
PaletteItem item(std::string id, std::string title, std::optional<std::string> subtitle) {
    PaletteItem entry;
    entry.id = std::move(id);
    entry.title = std::move(title);
    entry.subtitle = std::move(subtitle);
    return entry;
}

// The text must be one that fromIso8601() accepts, because the result is dereferenced directly.
Date at(std::string_view iso) {
    return *Date::fromIso8601(iso);
}

class PanelTest : public LibraryTest {
protected:
    // The base has to be set up first, since makeModel() uses the library and the clock that come
    // from it.
    void SetUp() override {
        LibraryTest::SetUp();
        model = makeModel();
    }

    // The fixed time zone and locale make the headings independent of the machine that runs the
    // tests. The calendar is passed as a function, so the model can ask for it again at a later
    // opening.
    std::unique_ptr<PanelViewModel> makeModel() {
        PanelViewModel::Environment environment;
        environment.clock = &clock;
        environment.calendar = [] { return *Calendar::make("Europe/Berlin"); };
        environment.localeID = "en_US";
        environment.toastTimer = std::make_unique<ManualTimer>(toastTime);
        return std::make_unique<PanelViewModel>(*library, std::move(environment));
    }

    struct Clip {
        std::string title;
        std::string kind = "text";
        double secondsAgo = 0;
        bool pinned = false;
        bool isProtected = false;
    };
    // Takes an age and turns it into a moment: with secondsAgo 60 the clip is created and last
    // used 60 seconds before the fixture's clock. The title also serves as preview and as search
    // text, so queries in the tests can be written against titles. The model does not list the
    // clip until the library has loaded it and the model has been refreshed.
    std::int64_t add(const Clip& clip) {
        // Static, so it goes on rising over the whole run of the program and no two pinned clips
        // added here share an order value.
        static double pinOrder = 0;
        const double when = clock.now().secondsSinceReferenceDate - clip.secondsAgo;
        test::ClipRow row;
        row.kind = clip.kind;
        row.title = clip.title;
        row.previewText = clip.title;
        row.createdAt = when;
        row.lastUsedAt = when;
        row.pinned = clip.pinned;
        row.pinnedOrder = clip.pinned ? std::optional(++pinOrder) : std::nullopt;
        row.isProtected = clip.isProtected;
        row.ftsBody = clip.title;
        return test::insertClip(*side, row);
    }
    // `count` text clips a second apart, the newest `secondsAgo` old.
    void addMany(int count, std::string_view word, double secondsAgo = 0) {
        sql("BEGIN");
        for (int i = 0; i < count; ++i) {
            // The age grows with the index, so number 0 is the newest. With secondsAgo 100 and a
            // count of 15 the clips are 100 to 114 seconds old.
            add({std::string(word) + " " + std::to_string(i), "text", secondsAgo + i});
        }
        sql("COMMIT");
    }
    // Ten clips, one a minute, newest first: "row 0" to "row 9".
    std::vector<std::int64_t> tenRows() {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 10; ++i) {
            // The ages run from 1 second for row 0 to 541 seconds for row 9, so ids[n] belongs to
            // row n as long as nothing is captured, pinned or deleted.
            ids.push_back(add({"row " + std::to_string(i), "text", 60.0 * i + 1}));
        }
        // Loading precedes the opening because the model lists what the library holds at that
        // moment.
        loaded();
        model->willOpen();
        return ids;
    }

    // Headings as "# Title", clips by title.
    std::vector<std::string> shownRows() const {
        std::vector<std::string> shown;
        for (const ListRow& row : model->rows()) {
            // A row is either a heading or a clip, and the accessor of the other sort has nothing
            // to give, so isHeader() must be asked first.
            shown.push_back(row.isHeader() ? "# " + row.sectionHeader()->title : row.clipHeader()->title);
        }
        return shown;
    }
    std::set<std::int64_t> resultIDs() const {
        std::set<std::int64_t> ids;
        for (const ClipHeader& header : model->results()) {
            ids.insert(header.id);
        }
        return ids;
    }
    std::optional<std::string> toastText() const {
        return model->toast() ? std::optional(model->toast()->message) : std::nullopt;
    }
    // Empty both without a toast and for a toast without an action, so tests that expect no action
    // check the toast's text as well.
    std::optional<std::string> toastAction() const {
        return model->toast() ? model->toast()->actionTitle : std::nullopt;
    }
    // Turns row numbers of the original list into clip ids. The result is a set because the
    // model's multi-selection is compared without regard to order.
    std::set<std::int64_t> idsAt(const std::vector<std::int64_t>& ids, std::initializer_list<int> rows) {
        std::set<std::int64_t> chosen;
        for (const int row : rows) {
            chosen.insert(ids[static_cast<std::size_t>(row)]);
        }
        return chosen;
    }

    // How often each of the model's signals fired since the counter was made.
    struct Signals {
        // Signals sent before construction are not counted, so a test makes the counter after its
        // setup. The connections last as long as the model, not the counter, and the slots write
        // through this, so the model must send nothing once the counter is gone.
        explicit Signals(PanelViewModel& model) {
            const auto count = [&](auto signal, const char* name) {
                QObject::connect(&model, signal, &model, [this, name] { ++fired[name]; });
            };
            count(&PanelViewModel::resultsChanged, "results");
            count(&PanelViewModel::groupsChanged, "groups");
            count(&PanelViewModel::rowsChanged, "rows");
            count(&PanelViewModel::totalMatchesChanged, "totalMatches");
            count(&PanelViewModel::selectedIDChanged, "selectedID");
            count(&PanelViewModel::selectedIDsChanged, "selectedIDs");
            count(&PanelViewModel::queryChanged, "query");
            count(&PanelViewModel::filterChanged, "filter");
            count(&PanelViewModel::toastChanged, "toast");
        }
        // An entry appears when its signal first fires, which is why an empty map proves silence.
        // Reading a name with [] adds a zero entry too, so a check for emptiness has to come
        // before such reads.
        std::map<std::string, int> fired;
    };

    // Declared ahead of the model and therefore destroyed after it, because the timer that the
    // model owns keeps a reference to this object.
    ManualTime toastTime;
    std::unique_ptr<PanelViewModel> model;
};

// ---- Value types ----

TEST(PanelFilter, EqualityHashAndSymbols) {
    EXPECT_EQ(PanelFilter::kind(ClipKind::image), PanelFilter::kind(ClipKind::image));
    EXPECT_NE(PanelFilter::kind(ClipKind::image), PanelFilter::kind(ClipKind::video));
    EXPECT_EQ(PanelFilter::collection(4), PanelFilter::collection(4));
    EXPECT_NE(PanelFilter::collection(4), PanelFilter::collection(5));
    EXPECT_NE(PanelFilter::all(), PanelFilter::snippets());
    const std::hash<PanelFilter> hash;
    EXPECT_EQ(hash(PanelFilter::collection(4)), hash(PanelFilter::collection(4)));
    // Equal hashes would be legal for different filters; the check is there to notice a hash that
    // leaves the clip kind out.
    EXPECT_NE(hash(PanelFilter::kind(ClipKind::text)), hash(PanelFilter::kind(ClipKind::link)));

    struct Case {
        PanelFilter scope;
        std::string_view symbol;
    };
    // The symbol of a collection does not depend on its id: 77 belongs to no collection, and no
    // library is asked.
    const Case cases[] = {
        {PanelFilter::all(), "square.grid.2x2"},
        {PanelFilter::kind(ClipKind::text), "text.alignleft"},
        {PanelFilter::kind(ClipKind::link), "link"},
        {PanelFilter::kind(ClipKind::email), "envelope"},
        {PanelFilter::kind(ClipKind::color), "paintpalette"},
        {PanelFilter::kind(ClipKind::code), "chevron.left.forwardslash.chevron.right"},
        {PanelFilter::kind(ClipKind::image), "photo"},
        {PanelFilter::kind(ClipKind::screenshot), "camera.viewfinder"},
        {PanelFilter::kind(ClipKind::video), "film"},
        {PanelFilter::kind(ClipKind::file), "doc"},
        {PanelFilter::collection(77), "folder"},
        {PanelFilter::snippets(), "text.quote"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scope.symbol(), c.symbol);
    }
}

// A clip's id is "c" and its number; a heading's is "h", the section's index, a dash and the
// title. The index is what separates two headings of one title: March as section 3 gives
// "h3-March" and as section 5 "h5-March".
TEST(ListRow, IdentifiersKeepSectionsOfOneTitleApart) {
    ClipHeader seven;
    seven.id = 7;
    EXPECT_EQ(ListRow::clip(seven).id(), "c7");
    EXPECT_EQ(ListRow::header("Yesterday", 1).id(), "h1-Yesterday");
    EXPECT_NE(ListRow::header("March", 3).id(), ListRow::header("March", 5).id());
}

TEST(PaletteState, FiltersByTitleThenSubtitleIgnoringCase) {
    PaletteState palette;
    palette.items = {
        item("copy", "copy text", std::nullopt),
        item("qr", "Show QR Code", "for a phone"),
        item("ai", "Summarize", "Sends it away"),
    };
    struct Case {
        std::string query;
        std::vector<std::string> kept;
    };
    // The query is matched as one run of characters, spaces included, and not word by word: "r c"
    // is found across the gap in "Show QR Code". The kept entries stay in their original order,
    // and an empty query keeps the whole list.
    const Case cases[] = {
        {"", {"copy", "qr", "ai"}},
        {"COPY", {"copy"}},          // capitals match a lower-case title
        {"away", {"ai"}},            // by the subtitle when the title does not hold it
        {" ", {"copy", "qr", "ai"}}, // a space counts and every entry here holds one
        {"r c", {"qr"}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        palette.query = c.query;
        std::vector<std::string> kept;
        for (const PaletteItem& item : palette.filteredItems()) {
            kept.push_back(item.id);
        }
        EXPECT_EQ(kept, c.kept) << "'" << c.query << "'";
    }
    // Only the third entry loses its spaces; "copy text" and "Show QR Code" still match the single
    // space, which leaves two.
    palette.items[2].subtitle.reset();
    palette.items[2].title = "Summarise";
    palette.query = " ";
    EXPECT_EQ(palette.filteredItems().size(), 2u); // "Summarise" has no space and no subtitle now
}

// An optional that is empty and one that holds "" both look like no text. Equality and hash must
// each take in whether a value is present, or the two rows would pass for the same.
TEST(SnippetRow, AnAbsentAbbreviationDiffersFromAnEmptyOne) {
    const Uuid id = Uuid::random();
    const SnippetRow absent{id, "Sig", "Regards", std::nullopt};
    const SnippetRow empty{id, "Sig", "Regards", ""};
    EXPECT_NE(absent, empty);
    EXPECT_EQ(absent, (SnippetRow{id, "Sig", "Regards", std::nullopt}));
    EXPECT_NE(std::hash<SnippetRow>{}(absent), std::hash<SnippetRow>{}(empty));
}

// ---- Query, scopes and lists ----

TEST_F(PanelTest, AnEmptyLibraryShowsNothingAndOffersAllAndSnippets) {
    model->willOpen();
    EXPECT_THAT(model->results(), IsEmpty());
    EXPECT_THAT(model->groups(), IsEmpty());
    EXPECT_THAT(model->rows(), IsEmpty());
    EXPECT_EQ(model->totalMatches(), 0);
    EXPECT_FALSE(model->selectedID());
    EXPECT_TRUE(model->isLibraryEmpty());
    // Scopes for clip kinds appear once the library has clips of that kind, so an empty library is
    // left with the two that do not depend on clips.
    EXPECT_THAT(model->scopes(), ElementsAre(PanelFilter::all(), PanelFilter::snippets()));
    EXPECT_EQ(model->openCount(), 1);
}

TEST_F(PanelTest, QueriesAndScopesChooseTheClips) {
    const std::int64_t report = add({"alpha report", "text", 10});
    const std::int64_t link = add({"https://example.com/alpha", "link", 20});
    const std::int64_t mail = add({"bob@example.com", "email", 30});
    const std::int64_t image = add({"Image 640x480", "image", 40});
    const std::int64_t notes = add({"beta notes", "text", 50});
    auto work = store->createCollection("Work", "💼", std::nullopt, std::nullopt);
    // The last argument is a saved search, so this collection finds its clips by query, whereas
    // "Work" gets its one clip through setMembership().
    auto links = store->createCollection("Links", std::nullopt, std::nullopt, "is:link");
    ASSERT_TRUE(work && links);
    ASSERT_TRUE(store->setMembership(std::vector{notes}, work->id, true));
    loaded();
    model->willOpen();

    struct Case {
        std::string query;
        PanelFilter scope;
        std::set<std::int64_t> found;
    };
    // Kinds add up rather than exclude each other: "is:image" within the link scope finds the link
    // and the image. Text narrows instead: "alpha" within the saved "is:link" search leaves out
    // the report, although its title matches.
    const Case cases[] = {
        {"", PanelFilter::all(), {report, link, mail, image, notes}},
        {"alpha", PanelFilter::all(), {report, link}},
        {"", PanelFilter::kind(ClipKind::link), {link}},
        {"is:image", PanelFilter::kind(ClipKind::link), {link, image}}, // the typed kind and the scope's
        {"", PanelFilter::collection(work->id), {notes}},
        {"", PanelFilter::collection(links->id), {link}},      // the saved search
        {"alpha", PanelFilter::collection(links->id), {link}}, // saved and typed merged
        {"notes", PanelFilter::collection(9999), {notes}},     // gone: the typed query alone
        {"zzzz", PanelFilter::all(), {}},
    };
    for (const Case& c : cases) {
        // The cases share one model, and the query is set while the previous case's scope still
        // applies. The results are therefore read after both calls.
        model->setQuery(c.query);
        model->setFilter(c.scope);
        EXPECT_EQ(resultIDs(), c.found) << "'" << c.query << "' in " << model->title(c.scope);
        EXPECT_EQ(model->totalMatches(), static_cast<std::int64_t>(c.found.size()));
        // The checks depend on the outcome: an empty result must have neither heading nor focus,
        // while a query with text puts its hits under a single relevance heading. Queries without
        // text are not checked for a heading.
        if (c.found.empty()) {
            EXPECT_THAT(model->rows(), IsEmpty()) << "no Best matches heading over nothing";
            EXPECT_FALSE(model->selectedID());
        } else if (model->searchQuery().hasText()) {
            EXPECT_EQ(model->rows().front().id(), "h0-Best matches");
        }
    }

    // Kinds without clips, such as video, are left out. The order is not that of the clips: image
    // stands before email although the mail is the newer clip. The two collections follow the
    // kinds, and snippets come last.
    EXPECT_THAT(model->scopes(),
                ElementsAre(PanelFilter::all(), PanelFilter::kind(ClipKind::text),
                            PanelFilter::kind(ClipKind::link), PanelFilter::kind(ClipKind::image),
                            PanelFilter::kind(ClipKind::email), PanelFilter::collection(work->id),
                            PanelFilter::collection(links->id), PanelFilter::snippets()));
    EXPECT_EQ(model->title(PanelFilter::collection(work->id)), "💼 Work");
    EXPECT_EQ(model->title(PanelFilter::collection(links->id)), "Links");
    // An id that no collection has still gets a title, so a filter left over from a removed
    // collection can be shown.
    EXPECT_EQ(model->title(PanelFilter::collection(9999)), "Collection");
    EXPECT_EQ(model->title(PanelFilter::kind(ClipKind::email)), "Emails");

    struct Placeholder {
        PanelFilter scope;
        std::string text;
    };
    const Placeholder placeholders[] = {
        {PanelFilter::all(), "Search everything"},
        {PanelFilter::kind(ClipKind::link), "Search links"},
        {PanelFilter::kind(ClipKind::screenshot), "Search screenshots"},
        {PanelFilter::collection(work->id), "Search in 💼 Work"},
        {PanelFilter::collection(9999), "Search in Collection"},
        {PanelFilter::snippets(), "Search snippets"},
    };
    for (const Placeholder& p : placeholders) {
        // Screenshots have a placeholder although the library holds none, so the text depends on
        // the filter and not on the offered scopes.
        model->setFilter(p.scope);
        EXPECT_EQ(model->searchPlaceholder(), p.text);
    }
}

TEST_F(PanelTest, RowLimitsKeepTheFullCount) {
    addMany(1000, "clip");
    loaded();
    model->willOpen();
    EXPECT_EQ(model->results().size(), 1000u);
    EXPECT_EQ(model->totalMatches(), 1000);

    // This clip is 5000 seconds old, against 999 for the oldest so far, so it sorts last and is
    // the one the limit of 1000 cuts off. The total still counts it: 1001.
    addMany(1, "clip", 5000);
    loaded();
    model->libraryDidChange();
    EXPECT_EQ(model->results().size(), 1000u);
    EXPECT_EQ(model->totalMatches(), 1001);
    EXPECT_EQ(model->results().back().title, "clip 999"); // the oldest one is beyond the limit
    std::size_t clipRows = 0;
    for (const ListRow& row : model->rows()) {
        // Headings are left out of the count, because the limit applies to clips.
        clipRows += row.isHeader() ? 0 : 1;
    }
    EXPECT_EQ(clipRows, 1000u);

    addMany(499, "clip", 6000);
    loaded();
    // By now 1000 + 1 + 499 = 1500 clips hold the word. A search goes by its own limit, not the
    // 1000 of the plain list, and here the total equals the number of rows returned.
    model->setQuery("clip");
    EXPECT_EQ(model->results().size(), ClipLibrary::searchResultLimit);
    EXPECT_EQ(model->totalMatches(), static_cast<std::int64_t>(ClipLibrary::searchResultLimit));
    // The extra row is the one heading that search results share.
    EXPECT_EQ(model->rows().size(), ClipLibrary::searchResultLimit + 1);
}

// The clock stands at 23:55 in Berlin, then at 00:05 the next day.
TEST_F(PanelTest, SectionsFollowTheDaysAcrossMidnight) {
    clock.set(at("2024-03-05T22:55:00Z").secondsSinceReferenceDate); // Tuesday 23:55
    const double now = clock.now().secondsSinceReferenceDate;
    // Turns a fixed moment into the age that add() expects: at 22:55 UTC, 22:50 gives 300 seconds.
    const auto ago = [&](std::string_view iso) { return now - at(iso).secondsSinceReferenceDate; };
    // Pinned and from June 2023: it must show up under "Pinned" and must not produce a heading for
    // its month.
    const std::int64_t pinned = add({"pinned", "text", ago("2023-06-01T10:00:00Z"), true});
    add({"just before midnight", "text", ago("2024-03-05T22:50:00Z")});
    add({"monday noon", "text", ago("2024-03-04T11:00:00Z")});
    add({"saturday", "text", ago("2024-03-02T11:00:00Z")});
    add({"in january", "text", ago("2024-01-10T11:00:00Z")});
    add({"last november", "text", ago("2023-11-10T11:00:00Z")});
    loaded();

    model->willOpen();
    // The headings grow coarser with age. Saturday is three days back and goes by its weekday,
    // January lies in the current year and goes by its month, and November of the year before
    // carries the year as well.
    EXPECT_THAT(shownRows(), ElementsAre("# Pinned", "pinned", "# Today", "just before midnight",
                                         "# Yesterday", "monday noon", "# Saturday", "saturday", "# January",
                                         "in january", "# November 2023", "last november"));
    EXPECT_EQ(model->rows()[0].id(), "h0-Pinned");
    EXPECT_EQ(model->rows()[1].id(), "c" + std::to_string(pinned));
    EXPECT_EQ(model->rows()[2].id(), "h1-Today");

    // Ten minutes move the local date on by one day, though the clips stay as they are. The clip
    // from 23:50 falls under "Yesterday", and Monday noon, now two days back, takes its weekday
    // name.
    clock.advance(600); // Wednesday 00:05
    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# Pinned", "pinned", "# Yesterday", "just before midnight",
                                         "# Monday", "monday noon", "# Saturday", "saturday", "# January",
                                         "in january", "# November 2023", "last november"));
    // insert() reports false for an id already in the set, so a repeated row id fails the check
    // and is named in the message.
    std::set<std::string> ids;
    for (const ListRow& row : model->rows()) {
        EXPECT_TRUE(ids.insert(row.id()).second) << row.id();
    }

    // Across New Year a month of the year just ended gains its year.
    sql("DELETE FROM clip");
    clock.set(at("2024-12-31T22:55:00Z").secondsSinceReferenceDate);
    // Six weeks old and in the same year as the clock, so the month stands alone until the local
    // year changes.
    add({"in november", "text",
         clock.now().secondsSinceReferenceDate - at("2024-11-20T11:00:00Z").secondsSinceReferenceDate});
    loaded();
    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# November", "in november"));
    clock.advance(600);
    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# November 2024", "in november"));
}

// An opening lists again without searching only while the list could not read differently.
TEST_F(PanelTest, AnOpeningFollowsTheTimeZoneWithAnUnmovedLibrary) {
    clock.set(at("2024-03-05T22:30:00Z").secondsSinceReferenceDate); // 23:30 in Berlin, 01:30 in Moscow
    // Two hours before the clock is 21:30 in Berlin, on the same day as 23:30. In Moscow it is
    // 23:30, while the clock there already shows 01:30 of the next day.
    add({"evening", "text", 2 * 3600.0});
    loaded();
    std::string zone = "Europe/Berlin";
    PanelViewModel::Environment environment;
    environment.clock = &clock;
    // The zone is captured by reference, so a later assignment to it changes what the model gets
    // the next time it asks for the calendar.
    environment.calendar = [&zone] { return *Calendar::make(zone); };
    environment.localeID = "en_US";
    environment.toastTimer = std::make_unique<ManualTimer>(toastTime);
    model = std::make_unique<PanelViewModel>(*library, std::move(environment));

    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# Today", "evening"));
    zone = "Europe/Moscow";
    // Neither the clock nor the library has moved, only the zone. An opening that compared just
    // those two would go on showing "Today".
    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# Yesterday", "evening"));
    model->setFilter(PanelFilter::kind(ClipKind::link));
    EXPECT_THAT(shownRows(), IsEmpty());
    // The link scope has left an empty list behind. Opening returns to the scope of all clips, so
    // it must search again instead of keeping those rows.
    model->willOpen();
    EXPECT_THAT(shownRows(), ElementsAre("# Yesterday", "evening"));
}

TEST_F(PanelTest, TypingRefocusesTheFirstRowAndACaptureKeepsTheFocus) {
    const std::int64_t first = add({"apple one", "text", 10});
    const std::int64_t seven = add({"apple two", "text", 20});
    loaded();
    model->willOpen();
    model->setSelectedID(seven);

    model->setQuery("a");
    EXPECT_EQ(model->selectedID(), first); // force: back to the first row

    model->setQuery("");
    // Set after the query is cleared, because a changed query can move the focus.
    model->setSelectedID(seven);
    ingestText("a capture arriving");
    settle();
    model->libraryDidChange();
    EXPECT_EQ(model->results().front().title, "a capture arriving");
    // The focus follows the clip and not the row number: the capture pushes this clip from the
    // second row to the third.
    EXPECT_EQ(model->selectedID(), seven);
}

// Mended: the lists notify only when they changed by value, and an unchanged library is not
// searched again.
TEST_F(PanelTest, ARefreshThatFindsTheSameRowsTellsNobody) {
    tenRows();
    // Made after tenRows(), so the signals of the first opening do not count.
    Signals counted(*model);

    // None of these calls changes what is shown: the query is already empty, the filter already
    // covers all clips, and a refresh finds equal rows.
    model->refresh(false);
    model->libraryDidChange();
    model->setQuery("");
    model->setFilter(PanelFilter::all());
    library->reloadCollections(); // the revision moves, the rows stay
    model->libraryDidChange();
    EXPECT_THAT(counted.fired, IsEmpty());

    const std::int64_t focused = *model->selectedID();
    ingestText("new on top");
    settle();
    model->libraryDidChange();
    // One capture changes the rows, groups, results and total together, yet each signal may be
    // sent once. The focused clip stays the same, so its signal must stay silent.
    EXPECT_EQ(counted.fired["results"], 1);
    EXPECT_EQ(counted.fired["rows"], 1);
    EXPECT_EQ(counted.fired["groups"], 1);
    EXPECT_EQ(counted.fired["totalMatches"], 1);
    EXPECT_EQ(counted.fired["selectedID"], 0);
    EXPECT_EQ(model->selectedID(), focused);

    // Two days on, the sections would read differently; an unmoved revision is not searched.
    const std::vector<std::string> before = shownRows();
    clock.advance(2 * 86'400);
    model->libraryDidChange();
    EXPECT_EQ(shownRows(), before);
    // Unlike libraryDidChange(), refresh() builds the list again even though the revision has not
    // moved, so the new date reaches the headings.
    model->refresh(false);
    EXPECT_NE(shownRows(), before);
}

TEST_F(PanelTest, ScopeCountsFollowTheLibrary) {
    add({"one", "text", 10});
    add({"https://example.com", "link", 20});
    const std::int64_t member = add({"member", "text", 30});
    auto work = store->createCollection("Work", std::nullopt, std::nullopt, std::nullopt);
    auto smart = store->createCollection("Smart", std::nullopt, std::nullopt, "is:text");
    ASSERT_TRUE(work && smart);
    ASSERT_TRUE(store->setMembership(std::vector{member}, work->id, true));
    loaded();
    model->setSnippetRows({{Uuid::random(), "a", "b", std::nullopt}});

    // Three clips in all, two of them text. A kind without clips counts as 0, while the saved
    // search has no count at all, which is told apart from zero.
    EXPECT_EQ(model->count(PanelFilter::all()), 3u);
    EXPECT_EQ(model->count(PanelFilter::kind(ClipKind::text)), 2u);
    EXPECT_EQ(model->count(PanelFilter::kind(ClipKind::image)), 0u);
    EXPECT_EQ(model->count(PanelFilter::collection(work->id)), 1u);
    EXPECT_EQ(model->count(PanelFilter::collection(smart->id)), std::nullopt);
    EXPECT_EQ(model->count(PanelFilter::snippets()), 1u);

    ingestText("two");
    settle();
    // The model is not told of the change here, so the counts do not wait for libraryDidChange()
    // as the rows do.
    EXPECT_EQ(model->count(PanelFilter::kind(ClipKind::text)), 3u);
    EXPECT_EQ(model->count(PanelFilter::all()), 4u);
}

TEST_F(PanelTest, CyclingWrapsAndAGoneScopeCountsAsTheFirst) {
    add({"one", "text", 10});
    add({"https://example.com", "link", 20});
    loaded();
    model->willOpen();
    // The scopes in order are all, text, link and snippets. One step back from the first wraps to
    // snippets, and one step forward from there returns to the first.
    model->cycleFilter(false);
    EXPECT_EQ(model->filter(), PanelFilter::snippets());
    model->cycleFilter(true);
    EXPECT_EQ(model->filter(), PanelFilter::all());
    model->cycleFilter(true);
    EXPECT_EQ(model->filter(), PanelFilter::kind(ClipKind::text));

    model->setFilter(PanelFilter::kind(ClipKind::video)); // no video: not among the scopes
    EXPECT_THAT(model->results(), IsEmpty());
    // A filter that is not among the offered scopes is treated as index 0, so a step forward lands
    // on index 1, the text scope.
    model->cycleFilter(true);
    EXPECT_EQ(model->filter(), PanelFilter::kind(ClipKind::text));
    EXPECT_TRUE(model->selectedID());
    EXPECT_THAT(model->selectedIDs(), IsEmpty());
}

TEST_F(PanelTest, TheSnippetScopeListsSnippetsAndLeavesTheClipSelection) {
    const auto ids = tenRows();
    model->setSelectedID(ids[2]);
    const Uuid sig = Uuid::random(), addr = Uuid::random(), other = Uuid::random();
    model->setSnippetRows({
        {sig, "Signature", "Kind REGards", "sig"},
        {addr, "Address", "Main Street 1", "reg"},
        {other, "Other", "nothing", std::nullopt},
    });
    model->setFilter(PanelFilter::snippets());
    // Matching ignores case and looks into both body and abbreviation: "REG" is part of "Kind
    // REGards" and is the whole of "reg". Only the second counts for snippetMatchingQuery(), which
    // wants the complete abbreviation.
    model->setQuery("REG");
    EXPECT_THAT(model->results(), IsEmpty());
    EXPECT_THAT(model->rows(), IsEmpty());
    ASSERT_EQ(model->visibleSnippets().size(), 2u); // by the body, and by the abbreviation
    EXPECT_EQ(model->totalMatches(), 2);
    // Clips and snippets have separate selections, so the focused clip survives the empty clip
    // list of this scope.
    EXPECT_EQ(model->selectedID(), ids[2]);
    EXPECT_EQ(model->snippetMatchingQuery()->id, addr);

    model->setQuery("si");
    EXPECT_FALSE(model->snippetMatchingQuery()); // only the start of "sig"
    model->setQuery("SIG");
    EXPECT_EQ(model->snippetMatchingQuery()->id, sig);

    model->setQuery("");
    model->moveSnippetSelection(-1);
    EXPECT_EQ(model->selectedSnippetID(), sig);
    model->setSelectedSnippetID(std::nullopt);
    // With nothing selected, a step down lands on the first snippet and not on the second. The
    // step of 5 after it runs past the three snippets and stops at the last.
    model->moveSnippetSelection(1);
    EXPECT_EQ(model->selectedSnippetID(), sig);
    model->moveSnippetSelection(5);
    EXPECT_EQ(model->selectedSnippetID(), other);
    model->setQuery("main");
    EXPECT_EQ(model->selectedSnippet()->id, addr); // the focused one is hidden: the first visible

    model->setFilter(PanelFilter::all()); // leaving the scope refreshes the clips
    EXPECT_EQ(model->totalMatches(), 0);  // "main" is in no clip
    model->setQuery("");
    EXPECT_EQ(model->results().size(), 10u);
}

TEST_F(PanelTest, OpeningResetsTheTransientState) {
    const auto ids = tenRows();
    model->setQuery("row");
    model->setFilter(PanelFilter::kind(ClipKind::text));
    model->showToast("hello");
    model->showPalette("Actions for row", {item("copy", "Copy", std::nullopt)});
    EXPECT_EQ(model->overlay(), Overlay::palette);
    // Several clips and a focus away from the top are set up here, so that the checks after the
    // opening can tell a reset from a state that was like that before.
    model->setSelectedIDs({ids[1], ids[2]});
    model->setSelectedID(ids[2]);
    model->setRowButtons(RowButtons::never);

    model->willOpen();
    EXPECT_EQ(model->query(), "");
    EXPECT_EQ(model->filter(), PanelFilter::all());
    EXPECT_FALSE(model->toast());
    EXPECT_EQ(model->overlay(), Overlay::none);
    EXPECT_FALSE(model->palette());
    EXPECT_THAT(model->selectedIDs(), IsEmpty());
    EXPECT_EQ(model->selectedID(), ids[0]);
    // The row buttons are a setting and not part of the transient state, so opening leaves them as
    // they were.
    EXPECT_EQ(model->rowButtons(), RowButtons::never);
    // The first opening was made by tenRows().
    EXPECT_EQ(model->openCount(), 2);

    AIResultState running;
    running.title = "Summary";
    running.isRunning = true;
    model->setAIResult(running);
    model->setOverlay(Overlay::aiResult);
    int updates = 0;
    QObject::connect(model.get(), &PanelViewModel::aiResultChanged, [&] { ++updates; });
    // The callback edits the stored result in place, and the change is announced once for the
    // whole edit. This is how text can be appended while the result is running.
    model->updateAIResult([](AIResultState& result) { result.text += "part"; });
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(model->aiResult()->text, "part");
    // Closing the overlay also drops the result it showed, not just its visibility.
    model->closeOverlay();
    EXPECT_EQ(model->overlay(), Overlay::none);
    EXPECT_FALSE(model->aiResult());
}

// ---- Selection ----

TEST_F(PanelTest, MovingAndExtendingTheSelection) {
    const auto ids = tenRows();
    model->setSelectedID(std::nullopt);

    // One key press and the state expected after it: the focused row, the rows in the
    // multi-selection and the row where the range began. A plain move ends the range, so it
    // expects no selected rows and no anchor.
    struct Step {
        std::int64_t by;
        bool extend;
        int focus;
        std::initializer_list<int> selected;
        std::optional<std::size_t> anchor;
    };
    const Step fromNothing[] = {
        {1, true, 0, {0}, 0}, // Shift+Down with nothing focused: row 0 alone
    };
    for (const Step& step : fromNothing) {
        model->moveSelection(step.by, step.extend);
        EXPECT_EQ(model->selectedID(), ids[static_cast<std::size_t>(step.focus)]);
        EXPECT_EQ(model->selectedIDs(), idsAt(ids, step.selected));
        EXPECT_EQ(model->anchorIndex(), step.anchor);
    }

    model->setSelectedID(ids[3]);
    model->setSelectedIDs({});
    // Each step starts where the one before it ended. Going up 2 from row 9 fixes the anchor at 9
    // and selects 7 to 9; going down 5 from row 7 stops at 9, which shrinks the range to the
    // anchor itself.
    const Step fromRowThree[] = {
        {1, true, 4, {3, 4}, 3},           {1, true, 5, {3, 4, 5}, 3},
        {-1, true, 4, {3, 4}, 3},          {1, false, 5, {}, std::nullopt},
        {8, false, 9, {}, std::nullopt},                         // Page Down past the end: the last row
        {1, false, 9, {}, std::nullopt},                         // Down on the last row stays
        {-2, true, 7, {7, 8, 9}, 9},       {5, true, 9, {9}, 9}, // Shift+Down on the last row: anchor…last
        {-20, false, 0, {}, std::nullopt},
    };
    for (const Step& step : fromRowThree) {
        model->moveSelection(step.by, step.extend);
        EXPECT_EQ(model->selectedID(), ids[static_cast<std::size_t>(step.focus)]) << step.by;
        EXPECT_EQ(model->selectedIDs(), idsAt(ids, step.selected)) << step.by;
        EXPECT_EQ(model->anchorIndex(), step.anchor) << step.by;
    }

    // Page Down from nothing focused lands on the eighth row.
    model->setSelectedID(std::nullopt);
    // No focus counts as the place just before the first row, as with the step of 1 above that
    // reached row 0. A page therefore ends one index lower than its size.
    model->moveSelection(PanelViewModel::pageStep, false);
    EXPECT_EQ(model->selectedID(), ids[7]);
}

TEST_F(PanelTest, CommandClickAndSelectAll) {
    const auto ids = tenRows();
    const std::int64_t a = ids[0], b = ids[4];
    // The multi-selection is still empty, so the focused clip joins it together with the clicked
    // one. Otherwise the first click would lose the clip the user had already chosen.
    model->toggleSelection(b);
    EXPECT_EQ(model->selectedIDs(), (std::set{a, b}));
    EXPECT_EQ(model->selectedID(), b);
    EXPECT_EQ(model->selectedClips().size(), 2u);

    // Taking a clip out of the set still focuses it. The set then holds a while the focus is on b,
    // and a set of one does not count as a multi-selection.
    model->toggleSelection(b);
    EXPECT_EQ(model->selectedIDs(), (std::set{a}));
    EXPECT_EQ(model->selectedID(), b);
    ASSERT_EQ(model->selectedClips().size(), 1u);
    EXPECT_EQ(model->selectedClips().front().id, b); // one id in the set: the focused clip acts

    model->moveSelection(1, true);
    // The range just made has its anchor at row 4. Toggling a single clip breaks the range up, so
    // the anchor goes.
    model->toggleSelection(ids[7]);
    EXPECT_EQ(model->anchorIndex(), std::nullopt);

    model->selectAll();
    EXPECT_EQ(model->selectedIDs().size(), 10u);
    // Selecting all leaves the focus where it was, whereas selectLast() and selectFirst() move it
    // and clear the multi-selection.
    EXPECT_EQ(model->selectedID(), ids[7]);
    model->selectLast();
    EXPECT_EQ(model->selectedID(), ids[9]);
    EXPECT_THAT(model->selectedIDs(), IsEmpty());
    model->selectFirst();
    EXPECT_EQ(model->selectedID(), ids[0]);
}

// Mended: an anchor left from an earlier list never selects rows the user did not pass over.
TEST_F(PanelTest, AStaleAnchorNeverWidensARange) {
    const auto ids = tenRows();

    // The events after which an old anchor must not count. With the anchor still at 6, Shift+Down
    // from row 0 would select rows 1 to 6 instead of 0 and 1.
    struct Case {
        std::string name;
        std::function<void()> between; // after a Shift range over rows 6 to 8
        int focusBefore;               // then focus this row and press Shift+Down
        std::initializer_list<int> selected;
    };
    const Case cases[] = {
        {"a new query", [&] { model->setQuery("row"); }, 0, {0, 1}},
        {"a capture on top",
         [&] {
             ingestText("captured");
             settle();
             model->libraryDidChange();
         },
         1,
         {1, 2}},
        {"reopening", [&] { model->willOpen(); }, 0, {0, 1}},
        {"select first", [&] { model->selectFirst(); }, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        // The cases run on one model, so the query and both selections are reset before the next
        // range is made.
        model->setQuery("");
        model->setSelectedIDs({});
        model->setSelectedID(ids[6]);
        model->moveSelection(1, true);
        model->moveSelection(1, true);
        ASSERT_EQ(model->selectedIDs(), idsAt(ids, {6, 7, 8})) << c.name;

        c.between();
        // The row is looked up in the current results and not in ids, because the capture has
        // moved the ten rows down by one for the cases that follow it.
        model->setSelectedID(model->results()[static_cast<std::size_t>(c.focusBefore)].id);
        model->moveSelection(1, true);
        std::set<std::int64_t> expected;
        for (const int row : c.selected) {
            expected.insert(model->results()[static_cast<std::size_t>(row)].id);
        }
        EXPECT_EQ(model->selectedIDs(), expected) << c.name;
        EXPECT_EQ(model->anchorIndex(), static_cast<std::size_t>(c.focusBefore)) << c.name;
    }

    // An anchor beyond a shorter list: the range stays within the rows shown.
    model->setQuery("");
    model->setSelectedIDs({});
    model->setSelectedID(ids[8]);
    model->moveSelection(1, true);
    // Quoted, the query matches the phrase "row 1" and leaves a single row, while the range before
    // it was made near the end of the list. The range has to be cut to row 0.
    model->setQuery("\"row 1\"");
    ASSERT_EQ(model->results().size(), 1u);
    model->moveSelection(1, true);
    EXPECT_EQ(model->selectedIDs(), (std::set{model->results()[0].id}));
}

TEST_F(PanelTest, QuickPickNumbersTheFirstNineRows) {
    for (int i = 0; i < 5; ++i) {
        add({"five " + std::to_string(i), "text", 10.0 + i});
    }
    loaded();
    model->willOpen();
    for (int n = 1; n <= 5; ++n) {
        // The numbers start at 1 and the results at 0. quickPickNumber() and clip() must be
        // inverses of each other, or the digit shown beside a row would pick another clip.
        EXPECT_EQ(model->quickPickNumber(model->results()[static_cast<std::size_t>(n - 1)].id), n);
        EXPECT_EQ(model->clip(n)->id, model->results()[static_cast<std::size_t>(n - 1)].id);
    }
    // 6 and 9 are possible digits but lie past the five rows; 0, 10 and -1 lie outside the digits
    // 1 to 9 however long the list is.
    for (const int n : {0, 6, 9, 10, -1}) {
        EXPECT_FALSE(model->clip(n)) << n;
    }

    // These are older than the first five, so they follow them and make 20 rows, more than there
    // are digits.
    addMany(15, "more", 100);
    loaded();
    model->libraryDidChange();
    ASSERT_EQ(model->results().size(), 20u);
    EXPECT_EQ(model->quickPickNumber(model->results()[8].id), 9);
    EXPECT_FALSE(model->quickPickNumber(model->results()[9].id));
    EXPECT_EQ(model->clip(9)->id, model->results()[8].id);
    EXPECT_FALSE(model->clip(10));
}

// ---- Deleting and undo ----

TEST_F(PanelTest, DeletingReportsWhatTheStoreMoved) {
    struct Case {
        std::string name;
        std::vector<int> protectedRows;
        std::vector<int> chosen; // the first is focused; more than one: a multi-selection
        std::string message;
        std::string action;
        std::optional<int> focusAfter; // row of the focus among the rows left
        std::size_t left;
    };
    const std::string undo = "Undo Ctrl+Z";
    // After a delete the focus goes to the clip that takes the place of the first one removed.
    // Deleting rows 1 to 3 leaves 0 and 4, so row 4 is focused at index 1. If row 2 is protected
    // it stays and has index 1 itself. Deleting the last row has no successor, so the focus falls
    // back to index 3.
    const Case cases[] = {
        {"one", {}, {2}, "Deleted", undo, 2, 4},
        {"three", {}, {1, 2, 3}, "Deleted 3 items", undo, 1, 2},
        {"three, one protected", {2}, {1, 2, 3}, "Deleted 2 · 1 protected", undo, 1, 3},
        {"a protected one",
         {2},
         {2},
         "Protected items can’t be deleted",
         "Unprotect with Ctrl+Shift+P",
         2,
         5},
        {"the last row", {}, {4}, "Deleted", undo, 3, 4},
    };
    for (const Case& c : cases) {
        sql("DELETE FROM clip");
        std::vector<std::int64_t> ids;
        for (int i = 0; i < 5; ++i) {
            const bool isProtected = std::ranges::find(c.protectedRows, i) != c.protectedRows.end();
            ids.push_back(add({c.name + " " + std::to_string(i), "text", 10.0 * i + 1, false, isProtected}));
        }
        loaded();
        // Opening also hides the toast of the previous case, which the check right after
        // deleteSelected() relies on.
        model->willOpen();
        model->setSelectedID(ids[static_cast<std::size_t>(c.chosen.front())]);
        for (std::size_t i = 1; i < c.chosen.size(); ++i) {
            model->toggleSelection(ids[static_cast<std::size_t>(c.chosen[i])]);
        }
        // The toggles have moved the focus to the last clip chosen, so it is put back on the
        // first.
        model->setSelectedID(ids[static_cast<std::size_t>(c.chosen.front())]);

        model->deleteSelected();
        // The number of deleted clips is known once the store has answered, so no success may be
        // shown before that. The refusal of a protected clip is not held to this.
        if (c.message.starts_with("Deleted")) {
            EXPECT_FALSE(model->toast()) << c.name << ": announced before the store answered";
        }
        settle();
        EXPECT_EQ(toastText(), c.message) << c.name;
        EXPECT_EQ(toastAction(), c.action) << c.name;
        EXPECT_EQ(model->results().size(), c.left) << c.name;
        EXPECT_EQ(model->selectedID(), model->results()[static_cast<std::size_t>(*c.focusAfter)].id)
            << c.name;
        EXPECT_THAT(model->selectedIDs(), IsEmpty()) << c.name;
    }

    // The only row: nothing is left to focus.
    sql("DELETE FROM clip");
    add({"only", "text", 1});
    loaded();
    model->willOpen();
    model->deleteSelected();
    settle();
    EXPECT_THAT(model->results(), IsEmpty());
    EXPECT_FALSE(model->selectedID());
    EXPECT_EQ(toastText(), "Deleted");
}

// Mended: a store that refuses the trash is reported as a failure, not as protected clips.
TEST_F(PanelTest, ARefusedDeleteIsReportedAsAFailure) {
    const auto ids = tenRows();
    // Moving a clip to the trash sets deleted_at, so aborting that update makes the store fail
    // while the clips themselves are not protected.
    sql("CREATE TRIGGER refuse_trash BEFORE UPDATE OF deleted_at ON clip BEGIN SELECT RAISE(ABORT, 'no'); "
        "END");
    model->setSelectedID(ids[1]);
    model->deleteSelected();
    model->deleteSelected(); // pressed again before the answer: not asked twice
    settle();
    EXPECT_EQ(toastText(), "Couldn’t delete");
    EXPECT_FALSE(toastAction());
    EXPECT_EQ(model->results().size(), 10u);
    EXPECT_EQ(model->selectedID(), ids[1]);
    // A failed batch must not be remembered as trashed, or the undo that follows would try to
    // restore clips that never left the list.
    EXPECT_THAT(library->lastTrashed(), IsEmpty());
    model->undoDelete(); // nothing to undo
    settle();
    EXPECT_EQ(toastText(), "Couldn’t delete");
}

TEST_F(PanelTest, UndoBringsBackTheLastBatch) {
    const auto ids = tenRows();
    model->setSelectedID(ids[2]);
    model->toggleSelection(ids[3]);
    model->toggleSelection(ids[4]);
    model->setSelectedID(ids[2]);
    model->deleteSelected();
    settle();
    ASSERT_EQ(model->results().size(), 7u);

    // The focus is moved away first, so that finding it on ids[2] afterwards shows that the undo
    // put it there.
    model->setSelectedID(ids[0]);
    model->undoDelete();
    EXPECT_EQ(toastText(), "Deleted 3 items") << "Restored before the store answered";
    settle();
    EXPECT_EQ(model->results().size(), 10u);
    EXPECT_EQ(model->selectedID(), ids[2]);
    EXPECT_EQ(toastText(), "Restored");
    EXPECT_FALSE(toastAction());

    // The text would read "Restored" either way; the id changes with each new toast and so reveals
    // whether the second undo announced anything.
    const Uuid restoredToast = model->toast()->id;
    model->undoDelete(); // a second undo does nothing
    settle();
    EXPECT_EQ(model->toast()->id, restoredToast);

    // Restored clips hidden by the query: focused although not listed; Down then takes the first row.
    model->setSelectedID(ids[5]);
    model->deleteSelected();
    settle();
    model->setQuery("\"row 1\"");
    model->undoDelete();
    settle();
    EXPECT_EQ(model->selectedID(), ids[5]);
    // The focused id is remembered, but selected() looks for it among the listed clips and finds
    // none while the query hides it.
    EXPECT_FALSE(model->selected());
    model->moveSelection(1, false);
    EXPECT_EQ(model->selectedID(), model->results().front().id);
}

TEST_F(PanelTest, AFailedRestoreIsReportedAsAFailure) {
    const auto ids = tenRows();
    model->setSelectedID(ids[0]);
    model->deleteSelected();
    settle();
    // The condition limits the refusal to clearing deleted_at, so moving a clip to the trash still
    // works and just the restore fails.
    sql("CREATE TRIGGER refuse_restore BEFORE UPDATE OF deleted_at ON clip WHEN NEW.deleted_at IS NULL "
        "BEGIN SELECT RAISE(ABORT, 'no'); END");
    model->undoDelete();
    settle();
    EXPECT_EQ(toastText(), "Couldn’t restore");
    EXPECT_EQ(model->results().size(), 9u);

    // A trash emptied before the undo: nothing comes back, and nothing says it did.
    sql("DROP TRIGGER refuse_restore");
    model->setSelectedID(ids[1]);
    model->deleteSelected();
    settle();
    // Removes the trashed rows for good, so the undo meets no database error but finds nothing to
    // bring back.
    sql("DELETE FROM clip WHERE deleted_at IS NOT NULL");
    model->undoDelete();
    settle();
    // The delete in between replaced the earlier toast, so this text comes from the second undo.
    EXPECT_EQ(toastText(), "Couldn’t restore");
}

TEST_F(PanelTest, PinningPutsTheChosenClipsUnderPinned) {
    const auto ids = tenRows();
    model->setSelectedID(ids[4]);
    model->toggleSelection(ids[6]);
    model->togglePinSelected();
    settle();
    std::vector<std::string> shown = shownRows();
    shown.resize(3);
    EXPECT_THAT(shown, ElementsAre("# Pinned", "row 4", "row 6"));
    // Toggling had left the focus on row 6. After pinning it is on row 4, the first of the chosen
    // clips, and the multi-selection stays.
    EXPECT_EQ(model->selectedID(), ids[4]);
    EXPECT_EQ(model->selectedIDs(), (std::set{ids[4], ids[6]}));

    model->setSelectedIDs({});
    model->setSelectedID(ids[4]);
    // With the multi-selection cleared, the action applies to the focused clip alone. That clip is
    // already pinned, so it goes back among the dated rows and row 6 stays pinned.
    model->togglePinSelected();
    settle();
    shown = shownRows();
    shown.resize(3);
    EXPECT_THAT(shown, ElementsAre("# Pinned", "row 6", "# Today"));
}

TEST_F(PanelTest, ActionsOnAnEmptyListDoNothing) {
    model->willOpen();
    Signals counted(*model);
    model->moveSelection(1, true);
    model->deleteSelected();
    model->togglePinSelected();
    model->selectAll();
    // Without this wait, a request sent by mistake could change something after the checks.
    settle();
    EXPECT_FALSE(model->clip(1));
    EXPECT_THAT(counted.fired, IsEmpty());
}

// ---- Toasts ----

TEST_F(PanelTest, ANewerToastReplacesTheOlderAndLivesItsFullTime) {
    model->showToast("first");
    const Uuid firstID = model->toast()->id;
    toastTime.advance(1.0);
    model->showToast("first"); // the same text again is a new toast
    EXPECT_NE(model->toast()->id, firstID);
    model->showToast("second", "Undo Ctrl+Z");
    EXPECT_EQ(toastText(), "second");

    // The second toast appeared at 1.0 and is due at 3.2. The clock now goes to 2.2, when the
    // first would have expired, then to 3.19 and 3.2.
    toastTime.advance(1.2); // 2.2 s after the first
    EXPECT_EQ(toastText(), "second");
    toastTime.advance(0.99);
    EXPECT_EQ(toastText(), "second");
    toastTime.advance(0.01); // 2.2 s after the second
    EXPECT_FALSE(model->toast());

    // Opening hides a toast at once; its later shot changes nothing.
    model->showToast("third");
    model->willOpen();
    EXPECT_FALSE(model->toast());
    // Counting starts once the opening has hidden the toast, so a signal seen from here on could
    // come only from a leftover timer shot.
    Signals counted(*model);
    toastTime.advance(PanelViewModel::toastSeconds);
    EXPECT_EQ(counted.fired["toast"], 0);
}

} // namespace
} // namespace orvel
