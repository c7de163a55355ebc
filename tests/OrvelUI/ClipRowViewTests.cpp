// The result row, the tile, the actions record and the scope bar, drawn offscreen over a real
// library. Snapshots go to $TAVRA_SNAPSHOT_DIR (else the temporary folder) for people to look
// at; the tests assert only a few probes.

#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelUI/Panel/ClipRowDelegate.h"
#include "OrvelUI/Panel/ClipTile.h"
#include "OrvelUI/Panel/KeyHint.h"
#include "OrvelUI/Panel/PanelActions.h"
#include "OrvelUI/Panel/PanelDrag.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ScopeBar.h"
#include "OrvelUI/Panel/SectionHeader.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include <nlohmann/json.hpp>

#include <fstream>

namespace orvel {
namespace {

using test::LibraryTest;
using test::TempFolder;

// Drops the callback it is given, so nothing timed reaches the model through it and a toast can be
// read however long a test waits.
class NoTimer final : public RelockTimer {
public:
    void start(double, std::function<void()>) override {}
    void stop() override {}
};

QString snapshotDir() {
    // qgetenv returns an empty array both for an unset and for an empty variable, so both lead to
    // the temporary folder. mkpath also succeeds when the folder is already there, which lets each
    // test call this freely.
    const QByteArray dir = qgetenv("TAVRA_SNAPSHOT_DIR");
    const QString path = dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavra-rows") : QString::fromUtf8(dir);
    QDir().mkpath(path);
    return path;
}

// Compares channel by channel and ignores alpha, so it suits pixels read from an image filled with
// an opaque colour first. The default tolerance leaves room for rounding while painting.
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Source-over blending onto an opaque colour, rounded per channel. With alpha 0.35, a channel of
// 200 over 100 gives 70 + 65 = 135.
QColor over(QColor top, double alpha, QColor below) {
    const auto mix = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

// Puts a panel model with a held clock, calendar and locale on top of the library fixture. Tests
// insert rows with add(), then call open() so that the model sees them.
class RowViewTest : public LibraryTest {
protected:
    void SetUp() override {
        // The base has to run first, since the model below is built on its library and clock. The
        // drag record is shared by the whole process, so it is emptied here and again in TearDown
        // to keep one test's drag out of the next.
        LibraryTest::SetUp();
        lastPanelDrag().reset();
        PanelViewModel::Environment environment;
        environment.clock = &clock;
        // The calendar is fixed to one zone so that age labels do not depend on the machine
        // running the test.
        environment.calendar = [] { return *Calendar::make("Europe/Berlin"); };
        environment.localeID = "en_US";
        environment.toastTimer = std::make_unique<NoTimer>();
        model = std::make_unique<PanelViewModel>(*library, std::move(environment));
    }
    void TearDown() override { lastPanelDrag().reset(); }

    // Each call makes a clip one minute older than the one before: the first is 60 s old, the
    // second 120 s. Insertion order is therefore newest first. The return value is the new clip's
    // id.
    std::int64_t add(std::string kind, std::string title, nlohmann::json meta = nlohmann::json::object(),
                     std::function<void(test::ClipRow&)> more = {}) {
        test::ClipRow row;
        row.kind = std::move(kind);
        row.title = title;
        row.previewText = title;
        row.createdAt = row.lastUsedAt = clock.now().secondsSinceReferenceDate - 60 * double(++added);
        row.meta = meta.dump();
        row.ftsBody = title;
        // Runs after the defaults are filled in, so a test can override any of them. The search
        // body was already taken from the title and does not follow a changed preview text.
        if (more) {
            more(row);
        }
        return test::insertClip(*side, row);
    }
    // A failure is reported with EXPECT because a function that returns a value cannot use ASSERT.
    // The caller then goes on with -1 as the id.
    std::int64_t collection(std::string name, std::optional<std::string> emoji = std::nullopt) {
        auto made = store->createCollection(name, emoji, std::nullopt, std::nullopt);
        EXPECT_TRUE(made) << made.error().description();
        return made ? made->id : -1;
    }
    // The order matters: clips and collections have to be loaded and settled before the model
    // opens, or it would start from old contents. It may be called again after more rows or
    // collections are added, as the scope bar test does.
    void open() {
        loaded();
        library->reloadCollections();
        settle();
        model->willOpen();
    }
    // An absent toast becomes nullopt, so one comparison covers both the message and the case that
    // nothing was shown.
    std::optional<std::string> toastText() const {
        return model->toast() ? std::optional(model->toast()->message) : std::nullopt;
    }

    int added = 0;
    // Declared in the derived class, so it is destroyed before the members of the base fixture
    // that it was built on.
    std::unique_ptr<PanelViewModel> model;
};

// ---- The actions record ----

TEST(PanelActions, ClosuresDoNothingOnceTheControllerIsGone) {
    int copies = 0;
    int drags = 0;
    // On the heap so that the test can end the owner's life early; the closures themselves capture
    // only locals that outlive it.
    auto owner = std::make_unique<QObject>();
    PanelActions raw;
    raw.copy = [&](const ClipHeader&) { ++copies; };
    raw.dragProvider = [&](const ClipHeader& clip) {
        ++drags;
        auto data = std::make_unique<QMimeData>();
        data->setText(QString::fromStdString(clip.title));
        return data;
    };
    // Wraps the closures so that they check whether the owner still exists before they run. The
    // ones left empty in the raw record become callable too, so callers need no test for an empty
    // function.
    const PanelActions actions = PanelActions::guarded(owner.get(), raw);
    const PanelActions copied = actions; // every copy reaches the same controller
    ClipHeader clip;
    clip.title = "hello";
    copied.copy(clip);
    EXPECT_EQ(copied.dragProvider(clip)->text(), "hello");
    EXPECT_EQ(copies, 1);
    // A closure the controller left out is present and does nothing.
    copied.paste(clip);
    copied.closeOverlay();

    owner.reset();
    // Neither counter may move from here on, which shows that the raw closures are not reached.
    // The drag provider still has to return an object, since its callers use the result without a
    // null check.
    copied.copy(clip);
    const auto data = copied.dragProvider(clip);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(drags, 1);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->formats().isEmpty());

    const PanelActions inert = PanelActions::inert();
    // The inert record gives the same guarantees without an owner: actions can be called, and the
    // drag data is present but empty.
    inert.togglePreview(clip);
    EXPECT_TRUE(inert.dragProvider(clip)->formats().isEmpty());
}

// ---- The drag record ----

TEST(PanelDrag, ARecordIsTakenOnceAndOnlyWithinAMinute) {
    // The record outlives a single test, so start from a known empty one.
    lastPanelDrag().reset();
    EXPECT_EQ(takeRecentPanelDrag(Date{100}), std::nullopt);

    recordPanelDrag(7, Date{100});
    // The limit is exclusive: 59.9 s after the drag is accepted, 60 s is not.
    EXPECT_EQ(takeRecentPanelDrag(Date{159.9}), 7);
    EXPECT_EQ(takeRecentPanelDrag(Date{159.9}), std::nullopt) << "the record was consumed";

    recordPanelDrag(8, Date{100});
    EXPECT_EQ(takeRecentPanelDrag(Date{160}), std::nullopt) << "60 s is too late";
    EXPECT_FALSE(lastPanelDrag().has_value()) << "a late drop empties the record too";

    QMimeData data;
    EXPECT_EQ(panelDragClipID(data), std::nullopt);
    tagPanelDrag(data, 42);
    EXPECT_EQ(panelDragClipID(data), 42);
    // The whole payload must be one number that fits: the empty text, trailing characters, a
    // leading blank and a 20-digit value beyond 64 bits are refused. setData replaces the earlier
    // payload, so the valid 42 cannot linger.
    for (const char* bad : {"", "4x2", "99999999999999999999", " 42"}) {
        data.setData(PanelDrag::mimeType, QByteArray(bad));
        EXPECT_EQ(panelDragClipID(data), std::nullopt) << bad;
    }
}

// ---- The tile ----

TEST(ClipTile, ChoosesItsContentByKindAndWhatExists) {
    TempFolder folder;
    auto assets = AssetStore::open(folder / "assets");
    ASSERT_TRUE(assets);
    const std::string asset = "ab/shot.png";
    // The asset path has a subfolder, which must exist before the stream can create the file. The
    // content is a single letter and no image, so the choice rests on the file's existence and not
    // on decoding it.
    std::filesystem::create_directories(assets->root() / "ab");
    std::ofstream(assets->root() / asset) << "x";
    const std::filesystem::path file = folder / "on-disk.png";
    std::ofstream(file) << "x";

    using enum ClipTile::Content;
    // An expected symbol or source left out defaults to empty and is compared as well, so a choice
    // must not carry a symbol next to a file or the reverse.
    struct Case {
        const char* name;
        ClipKind kind;
        std::function<void(ClipHeader&)> set;
        ClipTile::Content content;
        std::string symbol = {};
        std::filesystem::path source = {};
    };
    // Order of preference for a screenshot: the lock first, even with an asset present, then the
    // asset, then the original file, then the symbol. Videos and files take their path unchecked,
    // so a moved file still gets a file icon.
    const Case cases[] = {
        {"locked screenshot", ClipKind::screenshot, [&](ClipHeader& c) { c.isLocked = true; c.previewAsset = asset; },
         lock, "lock.fill"},
        {"screenshot asset", ClipKind::screenshot, [&](ClipHeader& c) { c.previewAsset = asset; }, thumbnail, "",
         assets->root() / asset},
        {"asset gone, file there", ClipKind::screenshot,
         [&](ClipHeader& c) { c.previewAsset = "cd/gone.png"; c.metadata.firstFilePath = file.string(); }, thumbnail, "",
         file},
        {"asset and file gone", ClipKind::screenshot,
         [&](ClipHeader& c) { c.previewAsset = "cd/gone.png"; c.metadata.firstFilePath = "/nonexistent/x.png"; }, symbol,
         "camera.viewfinder"},
        {"link without favicon", ClipKind::link, [](ClipHeader&) {}, symbol, "link"},
        {"link with favicon", ClipKind::link, [&](ClipHeader& c) { c.metadata.faviconAsset = asset; }, favicon, "",
         assets->root() / asset},
        {"video asset", ClipKind::video, [&](ClipHeader& c) { c.previewAsset = asset; }, thumbnail, "",
         assets->root() / asset},
        {"video path, not tested for existence", ClipKind::video,
         [](ClipHeader& c) { c.metadata.firstFilePath = "/moved/away.mov"; }, fileIcon, "", "/moved/away.mov"},
        {"bare video", ClipKind::video, [](ClipHeader&) {}, symbol, "film"},
        {"file", ClipKind::file, [](ClipHeader& c) { c.metadata.firstFilePath = "/tmp/a.txt"; }, fileIcon, "", "/tmp/a.txt"},
        {"code", ClipKind::code, [](ClipHeader&) {}, symbol, "chevron.left.forwardslash.chevron.right"},
        {"email", ClipKind::email, [](ClipHeader&) {}, symbol, "envelope"},
        {"colour", ClipKind::color, [](ClipHeader& c) { c.metadata.colorHex = "#FF8800"; }, colour},
    };
    for (const Case& c : cases) {
        ClipHeader clip;
        clip.kind = c.kind;
        c.set(clip);
        const ClipTile::Choice choice = ClipTile{clip, &*assets, 36}.choose();
        EXPECT_EQ(choice.content, c.content) << c.name;
        EXPECT_EQ(choice.symbol, c.symbol) << c.name;
        EXPECT_EQ(choice.file, c.source) << c.name;
    }
    // Thumbnails are asked for at twice the tile's side: 36 gives 72, and 36.7 gives 73.4, which
    // becomes 73.
    EXPECT_EQ((ClipTile{{}, nullptr, 36}.thumbnailPixels()), 72);
    EXPECT_EQ((ClipTile{{}, nullptr, 36.7}.thumbnailPixels()), 73);

    EXPECT_EQ(ClipTile::parseHex("#FF8800"), QColor(255, 136, 0));
    // With eight digits the last pair is alpha, 0x80 = 128; QColor's own text form puts alpha
    // first. The leading "#" is optional, but the digit count must be six or eight.
    EXPECT_EQ(ClipTile::parseHex("ff880080").alpha(), 128);
    for (const char* bad : {"#FF88", "#GG8800", "", "#", "FF8800800"}) {
        EXPECT_FALSE(ClipTile::parseHex(bad).isValid()) << bad;
    }
}

// ---- The row ----

struct Drawn {
    QImage image;
    std::vector<int> tops; // each row's top
};

TEST_F(RowViewTest, RowsOfEveryKindDrawnSelectedAndHoveredInBothAppearances) {
    using json = nlohmann::json;
    // Title and preview differ on purpose: the preview holds the further lines that make this the
    // tall row among those measured below.
    const std::int64_t text = add("text", "Meeting notes for Thursday", {{"lineCount", 5}, {"characterCount", 300}},
                                  [](test::ClipRow& r) { r.previewText = "Meeting notes for Thursday\nSecond line of the notes\nthird"; });
    add("text", "   \n  ", {{"characterCount", 5}});
    add("link", "https://example.org/articles/42", {{"linkTitle", "An article about tiles"}},
        [](test::ClipRow& r) { r.sourceAppName = "Browser"; r.pinned = true; r.pinnedOrder = 1; });
    add("email", "someone@example.org");
    add("color", "#3D7BD9", {{"colorHex", "#3D7BD9"}});
    add("code", "for (auto& row : rows) { paint(row); }", {{"codeLanguage", "cpp"}, {"characterCount", 40}});
    add("image", "Image", {{"fileSize", 2'400'000}});
    add("screenshot", "Screenshot", {{"fileSize", 800'000}},
        [](test::ClipRow& r) { r.locked = true; r.isProtected = true; });
    add("video", "Talk recording.mov", {{"durationSeconds", 3725}, {"fileSize", 12'500'000}});
    add("file", "quarterly-report-final-version-2024-draft.pdf", {{"pageCount", 1}, {"fileNames", json::array({"a.pdf"})}});
    // 540 s ahead of the held clock, so the row is drawn as one that expires in nine minutes.
    add("text", "sk-live-0123456789abcdef", {{"sensitiveKind", "apiKey"}},
        [this](test::ClipRow& r) { r.expiresAt = clock.now().secondsSinceReferenceDate + 540; });
    open();
    // At least, not exactly: rows may hold entries without a clip, which is why later loops test
    // clipHeader() for null.
    ASSERT_GE(model->rows().size(), 11u);
    model->setSelectedID(text);

    int copied = 0;
    PanelActions actions = PanelActions::inert();
    actions.copy = [&](const ClipHeader&) { ++copied; };
    ClipRowDelegate delegate(*model, actions, nullptr);
    // Ages are measured from the same held clock that stamped the rows. Language names are left
    // empty here; the next test covers them through the delegate's own context.
    delegate.setContextSource([this] {
        return ClipRowFacts::Context{.now = clock.now(), .calendar = *Calendar::make("Europe/Berlin"), .localeID = "en_US", .languageName = {}};
    });

    constexpr int width = 600;
    // Works in two passes, because the image must exist before anything is painted: the first adds
    // up the row heights, the second paints the rows one below the other inside a 10-pixel margin.
    const auto draw = [&](ColorScheme scheme, std::optional<std::size_t> hovered) {
        delegate.setColorScheme(scheme);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, width, 0);
        Drawn drawn;
        int height = 0;
        for (std::size_t i = 0; i < model->rows().size(); ++i) {
            // The items hold no data. They serve to make an index with the right row number, and
            // the delegate finds the clip for that row in the panel model.
            QStandardItemModel dummy(int(model->rows().size()), 1);
            height += delegate.sizeHint(option, dummy.index(int(i), 0)).height();
        }
        drawn.image = QImage(width + 20, height + 20, QImage::Format_ARGB32_Premultiplied);
        // An opaque page colour underneath lets the probes compare plain rows and blended edges
        // with exact theme colours.
        drawn.image.fill(Theme::surface.resolve(scheme));
        QPainter painter(&drawn.image);
        QStandardItemModel dummy(int(model->rows().size()), 1);
        int y = 10;
        for (std::size_t i = 0; i < model->rows().size(); ++i) {
            const QModelIndex index = dummy.index(int(i), 0);
            option.rect = QRect(10, y, width, delegate.sizeHint(option, index).height());
            option.state = QStyle::State_Enabled;
            // An empty optional is unequal to every index, so passing none draws no hovered row.
            if (hovered == i) {
                option.state |= QStyle::State_MouseOver;
            }
            // Recorded while painting, so the probes find a row wherever the order and the mixed
            // heights put it.
            drawn.tops.push_back(y);
            delegate.paint(&painter, option, index);
            y += option.rect.height();
        }
        return drawn;
    };
    // Rows are looked up by clip because the model decides their order, for example where the
    // pinned link goes.
    std::size_t textRow = 0;
    std::size_t hoverRow = 0;
    for (std::size_t i = 0; i < model->rows().size(); ++i) {
        const ClipHeader* clip = model->rows()[i].clipHeader();
        if (clip && clip->id == text) {
            textRow = i;
        }
        if (clip && clip->kind == ClipKind::email) {
            hoverRow = i;
        }
    }
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Drawn drawn = draw(scheme, hoverRow);
        const QString name = scheme == ColorScheme::light ? "light" : "dark";
        ASSERT_TRUE(drawn.image.save(snapshotDir() + "/rows-" + name + ".png"));
        const QColor page = Theme::surface.resolve(scheme);
        // Selected and focused: the chip fill inside the accent ring; hovered: the control fill.
        const QColor selectedFill = drawn.image.pixelColor(10 + 4, drawn.tops[textRow] + 30);
        EXPECT_TRUE(near(selectedFill, Theme::accentSoft.resolve(scheme))) << name.toStdString() << " " << selectedFill.name().toStdString();
        const QColor hoverFill = drawn.image.pixelColor(10 + 4, drawn.tops[hoverRow] + 22);
        EXPECT_TRUE(near(hoverFill, Theme::surfaceMuted.resolve(scheme))) << hoverFill.name().toStdString();
        // A plain row leaves the page showing.
        const std::size_t plainRow = hoverRow + 1 < model->rows().size() ? hoverRow + 1 : hoverRow - 1;
        // The neighbour is the next row, or the one before if the hovered row is last; the check
        // for at least 11 rows above keeps both indices in range.
        EXPECT_TRUE(near(drawn.image.pixelColor(10 + 4, drawn.tops[plainRow] + 22), page));
        // The ring: accent at 35 % over the fill, on the row's left edge.
        const QColor ring = drawn.image.pixelColor(10, drawn.tops[textRow] + 30);
        // The expected edge is 35 % accent and 65 % fill, worked out by over(). It is allowed a
        // wider tolerance than the flat fills.
        EXPECT_TRUE(near(ring, over(Theme::accent.resolve(scheme), 0.35, Theme::accentSoft.resolve(scheme)), 12))
            << ring.name().toStdString();
    }
    // The 62-point row of a text with lines, 44 for the others.
    QStandardItemModel dummy(int(model->rows().size()), 1);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, width, 0);
    // Measured with a rectangle of zero height, so the result comes from the row's content and not
    // from the space offered.
    EXPECT_EQ(delegate.sizeHint(option, dummy.index(int(textRow), 0)).height(), 62);
    EXPECT_EQ(delegate.sizeHint(option, dummy.index(int(hoverRow), 0)).height(), 44);
    (void)copied;
}

// Rows name a code language as the preview does, with the context the panel really uses.
TEST_F(RowViewTest, CodeRowsShowTheLanguageByItsDisplayName) {
    struct Case {
        std::string_view id;
        std::string_view shown;
    };
    constexpr Case cases[] = {{"python", "Python"}, {"typescript", "TypeScript"}, {"cpp", "C++"}, {"json", "JSON"}};
    for (const Case& c : cases) {
        // 17 characters keep the row short, and a short row is the one that shows its facts in the
        // subtitle.
        add("code", "def f(): return 1", {{"codeLanguage", c.id}, {"characterCount", 17}});
    }
    open();
    // No context source is set, so the delegate builds its own context with its own language
    // names.
    ClipRowDelegate delegate(*model, PanelActions::inert(), nullptr);
    ASSERT_EQ(library->headers().size(), std::size(cases));
    for (const ClipHeader& clip : library->headers()) {
        // A clip without a language would look for the empty id, find nothing and stop at the
        // assertion instead of reading past the table.
        const auto c = std::ranges::find(cases, clip.metadata.codeLanguage.value_or(""), &Case::id);
        ASSERT_NE(c, std::end(cases));
        const std::string subtitle = delegate.facts(clip).subtitle;
        EXPECT_TRUE(subtitle.ends_with(" \u00B7 " + std::string(c->shown))) << subtitle;
        // Looks for the raw id behind the separator. The search is case-sensitive, so "Python"
        // does not count as "python".
        EXPECT_EQ(subtitle.find(" \u00B7 " + std::string(c->id)), std::string::npos) << subtitle;
    }
}

TEST_F(RowViewTest, RowButtonsAreHitTestedAndRunAfterTheClick) {
    const std::int64_t textID = add("text", "plain words");
    const std::int64_t lockedID = add("image", "Image", nlohmann::json::object(), [](test::ClipRow& r) { r.locked = true; });
    open();
    model->setSelectedID(textID);

    // Entries combine the action with the clip's id, so one comparison proves which action ran,
    // for which clip and how often.
    std::vector<std::string> calls;
    PanelActions actions = PanelActions::inert();
    actions.copy = [&](const ClipHeader& c) { calls.push_back("copy " + std::to_string(c.id)); };
    actions.togglePreview = [&](const ClipHeader& c) { calls.push_back("preview " + std::to_string(c.id)); };
    actions.openAI = [&](const ClipHeader& c) { calls.push_back("ai " + std::to_string(c.id)); };
    ClipRowDelegate delegate(*model, actions, nullptr);

    const QRect row(0, 0, 600, 44);
    const auto clipOf = [&](std::int64_t id) { return *library->header(id); };
    // Reduces the slots to their buttons in order, leaving out the geometry that the click test
    // below uses.
    const auto shown = [&](std::int64_t id, bool hovered) {
        std::vector<ClipRowDelegate::Button> buttons;
        for (const auto& slot : delegate.buttonSlots(clipOf(id), row, hovered)) {
            buttons.push_back(slot.button);
        }
        return buttons;
    };
    using enum ClipRowDelegate::Button;
    EXPECT_EQ(shown(textID, false), (std::vector{ai, preview, copy})) << "the focused row shows its buttons";
    EXPECT_EQ(shown(lockedID, false), std::vector<ClipRowDelegate::Button>{}) << "not hovered, not focused";
    EXPECT_EQ(shown(lockedID, true), std::vector{copy}) << "a locked clip offers only Copy";
    model->setRowButtons(RowButtons::hover);
    EXPECT_TRUE(shown(textID, false).empty());
    model->setRowButtons(RowButtons::never);
    EXPECT_TRUE(shown(textID, true).empty());
    // Back to the mode that shows buttons on hover, which the click below needs; under never there
    // would be no slot to press.
    model->setRowButtons(RowButtons::hoverAndSelection);

    // A press and release on the Copy button, through the delegate as a view delivers them.
    const auto placed = delegate.buttonSlots(clipOf(textID), row, true);
    // Copy is the last slot, as the list above shows. The slots were asked for as hovered,
    // matching the mouse-over state given to the delegate below.
    const QPoint centre = placed.back().rect.center();
    QStandardItemModel items(int(model->rows().size()), 1);
    std::size_t at = 0;
    for (std::size_t i = 0; i < model->rows().size(); ++i) {
        // The event is addressed by row number, and the text clip's row has to be searched for
        // because not each row need hold a clip.
        if (model->rows()[i].clipHeader() && model->rows()[i].clipHeader()->id == textID) {
            at = i;
        }
    }
    QStyleOptionViewItem option;
    option.rect = row;
    option.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    // For a press the list of held buttons includes the left one; for its release it no longer
    // does, as in real mouse input.
    QMouseEvent press(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(delegate.editorEvent(&press, &items, option, items.index(int(at), 0)));
    EXPECT_TRUE(delegate.editorEvent(&release, &items, option, items.index(int(at), 0)));
    EXPECT_TRUE(calls.empty()) << "the action waits for the next turn of the event loop";
    // Waiting runs the event loop, which lets the postponed action happen. An action that does not
    // come ends the test here, before the comparison.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, std::vector<std::string>{"copy " + std::to_string(textID)});

    // The corner of the button's square is outside its circle.
    EXPECT_EQ(delegate.buttonAt(clipOf(textID), row, true, placed.back().rect.topLeft()), std::nullopt);
    // A press on the text is the list's (selection, drag), not the delegate's.
    QMouseEvent pressText(QEvent::MouseButtonPress, QPoint(100, 20), QPoint(100, 20), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
    // False leaves the event to the view. Returning true here would keep the list from selecting
    // or dragging the row.
    EXPECT_FALSE(delegate.editorEvent(&pressText, &items, option, items.index(int(at), 0)));
}

// ---- Headers and key hints ----

TEST(SectionHeaderAndKeyHint, DrawnInCapitalsAndOnAKeycap) {
    // The widget is checked for its texts, while the pixels below come from the static paint
    // functions, which need no widget.
    SectionHeader header(QStringLiteral("Yesterday"));
    header.resize(300, int(SectionHeader::height()));
    EXPECT_EQ(header.title(), "Yesterday");
    KeyHint hint(QStringLiteral("Ctrl+↩"), QStringLiteral("Paste"));
    EXPECT_EQ(hint.accessibleName(), "Ctrl+↩ Paste");
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        QImage image(320, 70, QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::windowBackground.resolve(scheme));
        QPainter painter(&image);
        SectionHeader::paint(painter, QRect(0, 0, 300, int(SectionHeader::height())), "Yesterday", scheme);
        KeyHint::paint(painter, QPointF(10, 40), 22, QStringLiteral("Ctrl+↩"), QStringLiteral("Paste"), scheme);
        // Painting must be finished before the image is saved and its pixels are read.
        painter.end();
        image.save(snapshotDir() + (scheme == ColorScheme::light ? "/hints-light.png" : "/hints-dark.png"));
        // The keycap's face is the surface colour.
        const QRectF cap = KeyHint::keycapRect(QStringLiteral("Ctrl+↩"), QPointF(10, 40), 22);
        // Three pixels in from the left at mid-height lies past the cap's edge and before the
        // glyphs, so the face colour is what is found there.
        EXPECT_TRUE(near(image.pixelColor(int(cap.left()) + 3, int(cap.center().y())), Theme::surface.resolve(scheme)));
        EXPECT_GE(cap.width(), 19);
        EXPECT_GE(cap.height(), 18);
    }
}

// ---- The scope bar ----

TEST_F(RowViewTest, ScopeChipsFollowTheModelAndOnlyTheActiveOneHasATitle) {
    add("text", "words");
    add("link", "https://example.org");
    open();
    {
        // A bar of its own scope, gone before collections are added, so the checks after it start
        // with a fresh one.
        ScopeBar bar(*model);
        std::vector<std::string> titles;
        for (const ScopeBar::Chip& chip : bar.chips()) {
            titles.push_back(chip.title.toStdString());
            // An equality of two conditions: the active chip must differ from the fixed width, and
            // an inactive one must have exactly that width.
            EXPECT_EQ(chip.rect.width() == ScopeBar::chipWidth, !chip.isActive) << chip.title.toStdString();
            EXPECT_EQ(chip.rect.height(), ScopeBar::chipHeight);
        }
        // The kinds present are the two inserted above; All and Snippets appear without any clip
        // of their own.
        EXPECT_EQ(titles, (std::vector<std::string>{"All", "Text", "Links", "Snippets"}));
        EXPECT_TRUE(bar.collectionsButtonRect().isEmpty()) << "no collections, no menu";
        EXPECT_EQ(bar.chips()[0].toolTip(), "All · Tab for the next");
        EXPECT_EQ(bar.chips()[1].toolTip(), "Text");
    }
    const std::int64_t work = collection("Work", "💼");
    collection("Later");
    // Opened again so that the library and the model pick up the new collections.
    open();
    ScopeBar bar(*model);
    ASSERT_FALSE(bar.collectionsButtonRect().isEmpty());
    // Choosing a collection as the scope is what gives it a chip: five now, and four again once
    // the scope returns to All.
    model->setFilter(PanelFilter::collection(work));
    const auto chips = bar.chips();
    ASSERT_EQ(chips.size(), 5u);
    EXPECT_EQ(chips.back().title, "💼 Work");
    EXPECT_TRUE(chips.back().isActive);
    EXPECT_GT(bar.collectionsButtonRect().left(), chips.back().rect.right());

    // The menu ticks the scope's collection; choosing it again goes back to All.
    auto menu = bar.collectionsMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "💼 Work");
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    // Triggering the ticked entry clears the scope instead of setting it again, so the
    // collection's chip goes away with it.
    menu->actions()[0]->trigger();
    EXPECT_EQ(model->filter(), PanelFilter::all());
    EXPECT_EQ(bar.chips().size(), 4u);

    // A click on a chip picks its scope.
    const QPointF text = bar.chips()[1].rect.center();
    QMouseEvent press(QEvent::MouseButtonPress, text, text, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, text, text, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The events go through the widget's normal delivery, so the bar's own mouse handling picks
    // the scope, not a call from the test.
    QApplication::sendEvent(&bar, &press);
    QApplication::sendEvent(&bar, &release);
    EXPECT_EQ(model->filter(), PanelFilter::kind(ClipKind::text));
    // The drawing below probes the chip's fill, and a highlight still on its way would give a
    // colour from between two chips.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.isSettled(); })) << "the highlight glides to the chosen chip";

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        bar.setColorScheme(scheme);
        // The bar was not sized before; without this the image might not cover the chips being
        // probed.
        bar.resize(bar.sizeHint());
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::windowBackground.resolve(scheme));
        bar.render(&image);
        image.save(snapshotDir() + (scheme == ColorScheme::light ? "/scopebar-light.png" : "/scopebar-dark.png"));
        // The active chip is the raised capsule; the rest of the row the control fill.
        const QRectF active = bar.chips()[1].rect;
        // The probe sits near the top left of the chip, clear of its title. A tolerance of 6
        // allows for soft edges on the rounded shape.
        EXPECT_TRUE(near(image.pixelColor(int(active.left()) + 4, int(active.top()) + 3),
                         Theme::surfaceRaised.resolve(scheme), 6));
        const QRectF inactive = bar.chips()[0].rect;
        EXPECT_TRUE(near(image.pixelColor(int(inactive.left()) + 2, int(inactive.top()) + 2),
                         Theme::surfaceMuted.resolve(scheme), 6));
    }
}

// Assistive technology sees each painted chip as a tab: named, selected while it is the
// scope, and pressed to choose it. Hovering a chip eases its look in and out again.
TEST_F(RowViewTest, ScopeChipsAreAccessibleTabsAndHoverFades) {
    add("text", "words");
    add("link", "https://example.org");
    open();
    ScopeBar bar(*model);
    bar.resize(bar.sizeHint());
    // The chips are painted and are no widgets, so the bar has to offer its own accessible
    // children. The number of children is asserted before they are indexed.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    ASSERT_EQ(list->childCount(), 4);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i) {
        names << list->child(i)->text(QAccessible::Name);
        EXPECT_EQ(list->child(i)->role(), QAccessible::PageTab);
        // Child and index must agree in both directions, or a screen reader could report the wrong
        // tab as current.
        EXPECT_EQ(list->indexOfChild(list->child(i)), i);
    }
    EXPECT_EQ(names, QStringList({"All", "Text", "Links", "Snippets"}));
    EXPECT_TRUE(list->child(0)->state().selected);
    EXPECT_FALSE(list->child(2)->state().selected);
    QAccessibleActionInterface* press = list->child(2)->actionInterface();
    ASSERT_NE(press, nullptr);
    // Runs through the accessibility action and no mouse event, yet has to change the same model
    // filter as a click. Selection is then read again from the children to show that it follows
    // the filter.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(model->filter(), PanelFilter::kind(ClipKind::link));
    EXPECT_TRUE(list->child(2)->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);

    const QPointF over = bar.chips()[0].rect.center();
    QMouseEvent move(QEvent::MouseMove, over, over, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    // Checked before the event loop runs again, so the fade can only just have begun. The wait
    // then expects exactly 1.0, so the fade must end on its target and not merely near it.
    EXPECT_LT(bar.hoverLevel(0), 1.0) << "the hover look eases in";
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.hoverLevel(0) == 1.0; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    // Leaving starts a fade from the present level; a drop straight to zero would fail here.
    EXPECT_GT(bar.hoverLevel(0), 0.0) << "and out again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar.hoverLevel(0) == 0.0; }));
}

// Adds what a drop needs: one clip, one collection whose chip is visible, and a drag provider that
// records and tags each drag. Drops are sent as events, without the platform's drag loop.
class ScopeDropTest : public RowViewTest {
protected:
    void SetUp() override {
        RowViewTest::SetUp();
        clipID = add("text", "drag me");
        work = collection("Work");
        open();
        // A collection has a chip only while it is the scope, so the drop target would not exist
        // without this.
        model->setFilter(PanelFilter::collection(work));
        // The bar gets the test clock, the same one that stamps the drags, so advance() decides
        // whether a drop is in time.
        bar = std::make_unique<ScopeBar>(*model, &clock);
        bar->resize(bar->sizeHint());
        bar->show(); // drops reach only a shown widget
        // The list's drag goes through the controller's provider, which records and tags it.
        actions = PanelActions::guarded(model.get(), {});
        actions.dragProvider = [this](const ClipHeader& clip) {
            // Both halves are needed for a drop to count: the record holds the clip and the time
            // of the drag, and the tag ties the data to that clip.
            recordPanelDrag(clip.id, clock.now());
            auto data = std::make_unique<QMimeData>();
            data->setText(QString::fromStdString(clip.title));
            tagPanelDrag(*data, clip.id);
            return data;
        };
    }
    QPointF centreOf(PanelFilter scope) const {
        for (const ScopeBar::Chip& chip : bar->chips()) {
            if (chip.scope == scope) {
                return chip.rect.center();
            }
        }
        // Reports the failure and goes on with the point (0, 0), since a function returning a
        // value cannot use ASSERT.
        ADD_FAILURE() << "no such chip";
        return {};
    }
    // Returns whether the bar accepted the drop, not whether the clip was added; use member() or
    // the toast for that.
    bool dropOn(PanelFilter scope, const QMimeData& data) {
        // As a drag delivers it: enter, move, then the drop.
        const QPoint at = centreOf(scope).toPoint();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar.get(), &move);
        QDropEvent drop(centreOf(scope), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first so that a true result can only come from the bar accepting the drop.
        drop.setAccepted(false);
        QApplication::sendEvent(bar.get(), &drop);
        return drop.isAccepted();
    }
    // Reads the stored clip, not the model, and settles first because the add may still be under
    // way. A clip that no longer exists counts as no member.
    bool member() {
        settle();
        const auto header = storedHeader(clipID);
        return header && std::ranges::find(header->collectionIDs, work) != header->collectionIDs.end();
    }

    std::int64_t clipID = 0;
    std::int64_t work = 0;
    // Destroyed before the model in the base fixture, which it refers to.
    std::unique_ptr<ScopeBar> bar;
    PanelActions actions;
};

TEST_F(ScopeDropTest, ADragFromTheListOntoACollectionChipAddsTheClip) {
    const auto data = actions.dragProvider(*library->header(clipID));
    ASSERT_TRUE(lastPanelDrag().has_value());
    ASSERT_EQ(panelDragClipID(*data), clipID);
    // Refused by a kind chip, the record stays for the collection chip.
    EXPECT_FALSE(dropOn(PanelFilter::all(), *data));
    EXPECT_TRUE(lastPanelDrag().has_value());
    // 30 s is well inside the minute a record lasts, so the time spent on a refused target does
    // not spoil the drag.
    clock.advance(30);
    EXPECT_TRUE(dropOn(PanelFilter::collection(work), *data));
    EXPECT_TRUE(member());
    EXPECT_EQ(toastText(), "Added to Work");
    // A second drop of the same drag finds no record.
    EXPECT_FALSE(dropOn(PanelFilter::collection(work), *data));
}

TEST_F(ScopeDropTest, LateForeignAndFailedDropsAddNothing) {
    // Too late.
    auto data = actions.dragProvider(*library->header(clipID));
    // Exactly the limit, which already counts as too late.
    clock.advance(60);
    EXPECT_FALSE(dropOn(PanelFilter::collection(work), *data));
    EXPECT_FALSE(member());
    EXPECT_EQ(toastText(), std::nullopt);

    // A row drag abandoned, then a file dragged in from elsewhere: nothing is added.
    data = actions.dragProvider(*library->header(clipID));
    // The row drag just begun has left a fresh record. The file data has no tag, so the record
    // alone must not be enough to add the clip.
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile("/tmp/elsewhere.txt")});
    QDragEnterEvent enter(centreOf(PanelFilter::collection(work)).toPoint(), Qt::CopyAction, &file, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(bar.get(), &enter);
    EXPECT_FALSE(enter.isAccepted()) << "a foreign drag is not even offered the chip";
    EXPECT_FALSE(dropOn(PanelFilter::collection(work), file));
    EXPECT_FALSE(member());

    // Data naming another clip than the recorded drag.
    const std::int64_t other = add("text", "other");
    // The new clip was inserted after open(), so the library has to load again.
    loaded();
    data = actions.dragProvider(*library->header(clipID));
    QMimeData forged;
    tagPanelDrag(forged, other);
    // The record names one clip and the tag another. Neither is added, because the two have to
    // agree.
    EXPECT_FALSE(dropOn(PanelFilter::collection(work), forged));
    EXPECT_FALSE(member());

    // The store refuses (the clip is gone): a failure toast, never "Added to".
    data = actions.dragProvider(*library->header(clipID));
    // Deleted behind the library's back after the drag began, so record and tag still match and
    // the drop gets as far as the store.
    sql("DELETE FROM clip WHERE id = " + std::to_string(clipID));
    // Accepted although nothing will be added: the answer to the drop comes before the store's
    // result, and the failure shows up later as a toast, hence the wait.
    EXPECT_TRUE(dropOn(PanelFilter::collection(work), *data));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().has_value(); }));
    EXPECT_EQ(toastText(), "Could not add to Work");
}

} // namespace
} // namespace orvel
