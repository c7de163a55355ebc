// The result list, the empty states and the snippet list, driven with real mouse events over a
// real library, offscreen. Snapshots go to $TAVRA_SNAPSHOT_DIR (else the temporary folder) for
// people to look at; the tests assert only a few probes.

#include "OrvelServices/LibraryTestSupport.h"
#include "ModelCheck.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelUI/Panel/ClipRowDelegate.h"
#include "OrvelUI/Panel/EmptyStateView.h"
#include "OrvelUI/Panel/PanelActions.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelUI/Panel/ResultList.h"
#include "OrvelUI/Panel/SnippetList.h"
#include "OrvelUI/Shared/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

namespace orvel {
namespace {

using test::LibraryTest;

// Drops the callback it is given, so whatever the model puts off with this timer does not happen
// during a test.
class NoTimer final : public RelockTimer {
public:
    void start(double, std::function<void()>) override {}
    void stop() override {}
};

// Creates the folder, parents included, so callers can save into the returned path at once. An
// existing folder is fine.
QString snapshotDir() {
    const QByteArray dir = qgetenv("TAVRA_SNAPSHOT_DIR");
    const QString path = dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/tavra-rows") : QString::fromUtf8(dir);
    QDir().mkpath(path);
    return path;
}

// Compares red, green and blue one by one and ignores alpha. With the default tolerance 200
// matches 203 but not 204.
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Sets a real list and view model over the test library and records the clips that reach the
// paste, copy and preview actions. A test adds its clips first and then calls open(), which loads
// them and builds the list. Clicks go through the viewport, and the outcome is read from the model
// or the recorded ids.
class ResultListTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Appearance::setCurrent(&appearance);
        PanelViewModel::Environment environment;
        environment.clock = &clock;
        // A fixed time zone and locale keep day sections and time texts the same on each machine.
        environment.calendar = [] { return *Calendar::make("Europe/Berlin"); };
        environment.localeID = "en_US";
        environment.toastTimer = std::make_unique<NoTimer>();
        model = std::make_unique<PanelViewModel>(*library, std::move(environment));
        // Starts from the inert set and replaces three actions with recorders. The lambdas hold
        // `this`, so the fixture must outlive the list.
        actions = PanelActions::inert();
        actions.paste = [this](const ClipHeader& clip) { pasted.push_back(clip.id); };
        actions.copy = [this](const ClipHeader& clip) { copied.push_back(clip.id); };
        actions.togglePreview = [this](const ClipHeader& clip) { previewed.push_back(clip.id); };
    }
    void TearDown() override {
        // The list goes before the model it refers to. The current appearance is cleared last,
        // because it points at a member of this fixture and would dangle in the next test.
        list.reset();
        model.reset();
        Appearance::setCurrent(nullptr);
    }

    // A text clip last used `minutesAgo` before the fake clock's now.
    std::int64_t add(std::string title, double minutesAgo, std::string kind = "text", std::string meta = "{}") {
        test::ClipRow row;
        row.kind = std::move(kind);
        row.title = title;
        row.previewText = title;
        // Minutes are turned into seconds before the fake now, with creation and last use at the
        // same moment.
        row.createdAt = row.lastUsedAt = clock.now().secondsSinceReferenceDate - 60 * minutesAgo;
        row.meta = std::move(meta);
        row.ftsBody = title;
        return test::insertClip(*side, row);
    }
    // `count` clips, a minute apart, newest first in the returned order.
    std::vector<std::int64_t> addMany(int count, double firstMinutesAgo = 1) {
        // Clip i is firstMinutesAgo + i minutes old and titled "clip i". So ids[0] is the newest,
        // and a higher index stands further down the list.
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(add("clip " + std::to_string(i), firstMinutesAgo + i));
        }
        return ids;
    }
    // Order matters: the added clips are loaded and pending work is settled before the model
    // opens, and the list is built over the filled model. Row positions are dependable only after
    // the resize, the show and a turn of the event loop, so rowRect() and click() come after this
    // call.
    void open(QSize size = {600, 400}) {
        loaded();
        library->reloadCollections();
        settle();
        model->willOpen();
        list = std::make_unique<ResultList>(*model, actions, nullptr);
        list->rowDelegate()->setContextSource([this] {
            // The same clock, time zone and locale as the model's environment, so that the rows'
            // times agree with the sections they stand in.
            return ClipRowFacts::Context{
                .now = clock.now(), .calendar = *Calendar::make("Europe/Berlin"), .localeID = "en_US", .languageName = {}};
        });
        list->resize(size);
        list->show();
        test::checkModel(list->model());
        QCoreApplication::processEvents();
    }
    QRect rowRect(std::int64_t id) const {
        // ASSERT cannot be used in a function that returns a value, so an unlisted clip is
        // reported here and gives an empty rectangle.
        const auto row = list->rowOf(id);
        EXPECT_TRUE(row.has_value()) << "clip " << id << " not listed";
        return row ? list->visualRect(list->model()->index(*row, 0)) : QRect();
    }
    // A point inside the row's text, clear of its buttons.
    QPoint inside(std::int64_t id) const { return rowRect(id).topLeft() + QPoint(120, rowRect(id).height() / 2); }
    void click(std::int64_t id, Qt::KeyboardModifiers modifiers = {}) {
        // Item views take mouse events on their viewport, and visualRect() gives viewport
        // coordinates, so the point needs no mapping.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, inside(id));
    }
    // The selection has two parts, the focused clip and the set of several, and a clip in either
    // counts. Walking the results leaves out ids that are no longer listed.
    std::set<std::int64_t> marked() const {
        std::set<std::int64_t> ids;
        for (const ClipHeader& clip : model->results()) {
            if (model->selectedID() == clip.id || model->selectedIDs().contains(clip.id)) {
                ids.insert(clip.id);
            }
        }
        return ids;
    }

    FixedAppearance appearance{ColorScheme::light, false};
    std::unique_ptr<PanelViewModel> model;
    PanelActions actions;
    // Declared after the model it refers to, so it would be destroyed first even without
    // TearDown().
    std::unique_ptr<ResultList> list;
    std::vector<std::int64_t> pasted, copied, previewed;
};

// ---- Clicks ----

TEST_F(ResultListTest, ClicksChangeTheSelectionByTheirModifiers) {
    const std::vector<std::int64_t> ids = addMany(6);
    open();
    using Set = std::set<std::int64_t>;
    // The set stays empty while a single row is selected. Ctrl therefore has to bring the focused
    // row along: focus on ids[0] and a click on ids[2] give {ids[0], ids[2]}. Shift takes the
    // whole stretch between focus and click, in either direction. In each case the focus ends on
    // the clicked row.
    const struct {
        const char* name;
        std::optional<std::int64_t> focused; // before the click
        Set multi;                           // before the click
        std::int64_t clicked;
        Qt::KeyboardModifiers modifiers;
        std::optional<std::int64_t> focusedAfter;
        Set multiAfter;
    } cases[] = {
        {"plain click leaves one row", ids[0], {ids[0], ids[1], ids[2]}, ids[4], {}, ids[4], {}},
        {"ctrl adds a second row", ids[0], {}, ids[2], Qt::ControlModifier, ids[2], {ids[0], ids[2]}},
        {"ctrl on the only selected row", ids[1], {}, ids[1], Qt::ControlModifier, ids[1], {}},
        {"ctrl removes from a selection", ids[0], {ids[0], ids[1], ids[2]}, ids[1], Qt::ControlModifier, ids[1],
         {ids[0], ids[2]}},
        {"shift with nothing selected is a plain click", std::nullopt, {}, ids[3], Qt::ShiftModifier, ids[3], {}},
        {"shift two rows below extends", ids[1], {}, ids[3], Qt::ShiftModifier, ids[3], {ids[1], ids[2], ids[3]}},
        {"shift upwards extends", ids[4], {}, ids[2], Qt::ShiftModifier, ids[2], {ids[2], ids[3], ids[4]}},
        {"ctrl wins over shift", ids[0], {}, ids[3], Qt::ControlModifier | Qt::ShiftModifier, ids[3],
         {ids[0], ids[3]}},
    };
    for (const auto& c : cases) {
        // Clearing the set, moving the focus and then filling the set gives each case its own
        // start, with nothing left from the click before.
        model->setSelectedIDs({});
        model->setSelectedID(c.focused);
        model->setSelectedIDs(c.multi);
        click(c.clicked, c.modifiers);
        EXPECT_EQ(model->selectedID(), c.focusedAfter) << c.name;
        EXPECT_EQ(model->selectedIDs(), c.multiAfter) << c.name;
    }
    EXPECT_TRUE(pasted.empty()) << "single clicks never paste";
}

TEST_F(ResultListTest, ADoubleClickSelectsAndPastesTheRow) {
    const std::vector<std::int64_t> ids = addMany(4);
    open();
    // Two rows are selected beforehand, so the test also shows that a double click drops a
    // selection of several.
    model->setSelectedIDs({ids[0], ids[1]});
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, inside(ids[2]));
    EXPECT_EQ(model->selectedID(), ids[2]);
    EXPECT_TRUE(model->selectedIDs().empty());
    // The paste may arrive after the click has returned, so it is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pasted.empty(); }));
    // One more turn of the loop lets a second paste show up, which the exact comparison below
    // would catch.
    QCoreApplication::processEvents();
    EXPECT_EQ(pasted, std::vector<std::int64_t>{ids[2]});
}

TEST_F(ResultListTest, HeadersTakeNoClickAndNoMenu) {
    const std::vector<std::int64_t> ids = addMany(3);
    open();
    // The header clicked below is row 0, so make sure the list really starts with one.
    ASSERT_TRUE(model->rows().front().isHeader());
    // With a clip selected first, a header click that cleared or moved the selection would be
    // noticed.
    model->setSelectedID(ids[1]);
    const QRect header = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, header.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, header.center());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, header.center(), list->viewport()->mapToGlobal(header.center()));
    // sendEvent() delivers the event before it returns; the turn of the loop after it gives a menu
    // the chance to open.
    QApplication::sendEvent(list->viewport(), &menu);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->selectedID(), ids[1]);
    EXPECT_TRUE(pasted.empty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(ResultListTest, ADragAsksTheProviderForThePressedClipOnly) {
    const std::vector<std::int64_t> ids = addMany(3);
    std::vector<std::int64_t> dragged;
    // An empty provider: the list asks for the data and starts no drag without any.
    actions.dragProvider = [&](const ClipHeader& clip) {
        dragged.push_back(clip.id);
        return std::unique_ptr<QMimeData>();
    };
    // The provider is set before open(), because that is where the list receives the actions.
    open();
    const auto drag = [&](QPoint from) {
        // Press, move, release. The move covers three times the system's drag distance, since a
        // shorter one still counts as a click. It is built by hand so that it reports the left
        // button as held down.
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, from + QPoint(0, 3 * QApplication::startDragDistance()),
                         list->viewport()->mapToGlobal(from), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from);
    };
    drag(inside(ids[1]));
    EXPECT_EQ(dragged, std::vector<std::int64_t>{ids[1]});
    EXPECT_EQ(model->selectedID(), ids[1]) << "the press selected the row first";
    drag(list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(dragged.size(), 1u) << "a header starts no drag";
}

// ---- The row menu from the list ----

TEST_F(ResultListTest, ARightClickOutsideTheSelectionSelectsTheClickedRowAlone) {
    const std::vector<std::int64_t> ids = addMany(5);
    open();
    // Returns the open menu, or null if none opened. The menu does not block, so after a turn of
    // the loop it is the active popup.
    const auto rightClick = [&](std::int64_t id) -> QMenu* {
        const QPoint at = inside(id);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        QCoreApplication::processEvents();
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto titles = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions()) {
            out << (action->isSeparator() ? QStringLiteral("---") : action->text());
        }
        return out;
    };

    // Outside the multi-selection: the clicked clip alone becomes the selection.
    model->setSelectedID(ids[0]);
    // Three clips are selected and the fourth is clicked, so a menu that acted on the old
    // selection would hit the wrong ones.
    model->setSelectedIDs({ids[0], ids[1], ids[2]});
    QMenu* menu = rightClick(ids[3]);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(model->selectedID(), ids[3]);
    EXPECT_TRUE(model->selectedIDs().empty());
    // Checks both parts of the selection at once: no row but the clicked one is marked.
    EXPECT_EQ(marked(), std::set<std::int64_t>{ids[3]});
    EXPECT_TRUE(titles(menu).contains("Delete"));
    // Delete trashes the clicked clip, never the three that were selected before.
    for (QAction* action : menu->actions()) {
        if (action->text() == "Delete") {
            action->trigger();
        }
    }
    menu->close();
    settle();
    // The clip leaves the library some time after trigger() has returned, so wait for its header
    // to go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !library->header(ids[3]).has_value(); }));
    EXPECT_TRUE(library->header(ids[0]) && library->header(ids[1]) && library->header(ids[2]));

    // Inside the multi-selection: the selection stays and is the target.
    model->setSelectedID(ids[0]);
    model->setSelectedIDs({ids[0], ids[1]});
    menu = rightClick(ids[1]);
    ASSERT_NE(menu, nullptr);
    // The clicked clip belongs to the selection, so the set must come through the right click
    // unchanged.
    EXPECT_EQ(model->selectedIDs(), (std::set<std::int64_t>{ids[0], ids[1]}));
    menu->close();
}

// ---- Scrolling ----

TEST_F(ResultListTest, TheSelectionIsScrolledJustIntoViewAndReopeningShowsTheTop) {
    const std::vector<std::int64_t> ids = addMany(40);
    // Low enough that 40 rows do not fit; the scroll bar check below confirms it.
    open({600, 300});
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // A fully visible row moves nothing.
    model->setSelectedID(ids[2]);
    EXPECT_EQ(bar->value(), 0);

    // Past the bottom edge: the row ends at the bottom edge, not in the middle.
    const int visible = list->viewport()->height();
    std::int64_t below = 0;
    // Finds the first row that starts below the visible part. Rectangles are in viewport
    // coordinates, so a top at or past the viewport's height is out of sight.
    for (const std::int64_t id : ids) {
        if (rowRect(id).top() >= visible) {
            below = id;
            break;
        }
    }
    ASSERT_NE(below, 0);
    model->setSelectedID(below);
    QCoreApplication::processEvents();
    const QRect shown = rowRect(below);
    EXPECT_GT(bar->value(), 0);
    // QRect::bottom() is the last pixel row inside, so a row that ends flush with the edge has
    // visible - 1. The two checks together allow one pixel either way.
    EXPECT_LE(shown.bottom(), visible);
    EXPECT_GE(shown.bottom(), visible - 2) << "scrolled just into view, not centred";

    // Far down, then the panel opens again: the first row is at the top.
    model->setSelectedID(ids.back());
    QCoreApplication::processEvents();
    // The bar counts pixels, so this is more than one full view down, far enough for the jump back
    // to the top to show.
    EXPECT_GT(bar->value(), visible);
    model->willOpen();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);

    // No selection scrolls nothing.
    bar->setValue(200);
    model->setSelectedID(std::nullopt);
    // 200 is a place no selection asked for, so it stays only if clearing the selection leaves the
    // bar alone.
    EXPECT_EQ(bar->value(), 200);
}

TEST_F(ResultListTest, ARefreshKeepsTheSelectionAndTheScrollPosition) {
    const std::vector<std::int64_t> ids = addMany(60);
    open({600, 300});
    QScrollBar* bar = list->verticalScrollBar();
    model->setSelectedID(ids[30]);
    QCoreApplication::processEvents();
    // The selection was scrolled to the bottom edge; half a view further it stands in the middle.
    bar->setValue(bar->value() + list->viewport()->height() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    const QRect before = rowRect(ids[30]);
    // The row must be wholly in view at the start, or a comparison of its position would say
    // nothing about what the user sees.
    ASSERT_TRUE(list->viewport()->rect().contains(before));
    // What the view holds on to across changes (a pressed row button, its current row).
    const QPersistentModelIndex held = list->model()->index(*list->rowOf(ids[30]), 0);

    // What the application does when the library's revision moves.
    const auto refresh = [&] {
        // Pending library work is finished before the model is told, so that it reads the new
        // state.
        settle();
        model->libraryDidChange();
    };
    // rowShift is the number of pixels the selected row is expected to have moved down; the scroll
    // bar must not have moved in any case.
    const auto expectStill = [&](const char* what, int rowShift) {
        QCoreApplication::processEvents();
        EXPECT_EQ(model->selectedID(), ids[30]) << what;
        EXPECT_EQ(bar->value(), scrolled) << what;
        EXPECT_EQ(rowRect(ids[30]), before.translated(0, rowShift)) << what;
        // A persistent index follows its row through announced inserts and removals but is lost
        // when a model resets. It shows that the list changes row by row and is not rebuilt.
        EXPECT_TRUE(held.isValid()) << what;
        EXPECT_EQ(held.row(), list->rowOf(ids[30]).value_or(-1)) << what;
    };
    // A clip far below the view goes: nothing on screen moves.
    const std::size_t count = model->rows().size();
    // Clip 55 stands 25 places below the selected clip 30. trash() takes several ids at once,
    // hence the array.
    const std::int64_t gone[] = {ids[55]};
    ASSERT_EQ(library->trash(gone).size(), 1u);
    refresh();
    // One row fewer: the section header stays because other clips remain under it.
    ASSERT_EQ(model->rows().size(), count - 1);
    expectStill("after a removal below", 0);

    // A clip in the view changes in place.
    library->toggleProtected(ids[31]);
    refresh();
    const auto edited = list->rowOf(ids[31]);
    // Makes sure the edit reached the model, or the check that nothing moved would pass without a
    // change.
    ASSERT_TRUE(edited && model->rows()[std::size_t(*edited)].clipHeader()->isProtected);
    expectStill("after an edit", 0);

    // A new copy arrives at the top: the rows below it move down by one row, the view does not jump.
    const int rowHeight = before.height();
    ingestText("a new copy");
    refresh();
    // One row went and one came, so the count is back where it started.
    ASSERT_EQ(model->rows().size(), count);
    // The scroll value is unchanged, so a row inserted above pushes the selected one down by
    // exactly one row height.
    expectStill("after a new copy", rowHeight);
}

// ---- Accessibility and hover ----

TEST_F(ResultListTest, RowsAreAccessibleItemsWithCopyAndQuickPreview) {
    const std::vector<std::int64_t> ids = addMany(3);
    open();
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::List);
    // Headers are children too, so a child's index equals its row number and rowOf() can be used
    // to find it.
    ASSERT_EQ(table->childCount(), int(model->rows().size()));
    EXPECT_EQ(table->child(0)->role(), QAccessible::Heading);
    // A header may have no action interface or one with an empty list; either way it offers
    // nothing to do.
    EXPECT_TRUE(table->child(0)->actionInterface() == nullptr || table->child(0)->actionInterface()->actionNames().isEmpty());

    const int row = *list->rowOf(ids[1]);
    QAccessibleInterface* item = table->child(row);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(table->indexOfChild(item), row);
    // Only the start is compared: the kind and the title that addMany() gave to ids[1].
    EXPECT_TRUE(item->text(QAccessible::Name).startsWith("Text: clip 1, ")) << item->text(QAccessible::Name).toStdString();
    EXPECT_FALSE(item->state().selected);
    model->setSelectedID(ids[1]);
    // The same interface object is asked before and after the change, so it has to look up the
    // selection when asked and not keep a copy.
    EXPECT_TRUE(item->state().selected);

    QAccessibleActionInterface* actionsOf = item->actionInterface();
    ASSERT_NE(actionsOf, nullptr);
    EXPECT_EQ(actionsOf->actionNames(), QStringList({"Copy", "Quick Preview"}));
    // Called by name, as a screen reader would, with no mouse or key event involved.
    actionsOf->doAction("Copy");
    actionsOf->doAction("Quick Preview");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copied.empty() && !previewed.empty(); }));
    EXPECT_EQ(copied, std::vector<std::int64_t>{ids[1]});
    EXPECT_EQ(previewed, std::vector<std::int64_t>{ids[1]});

    // The pointer's row answers for its place on screen.
    const QPoint centre = list->viewport()->mapToGlobal(rowRect(ids[2]).center());
    // childAt() takes screen coordinates, hence the mapping. Comparing pointers also demands that
    // a row hands out the same interface object each time.
    EXPECT_EQ(table->childAt(centre.x(), centre.y()), table->child(*list->rowOf(ids[2])));
}

TEST_F(ResultListTest, TheHoverFillAndRowButtonsEaseInAndOut) {
    const std::vector<std::int64_t> ids = addMany(3);
    open();
    // In this mode buttons belong to the hovered row and the focused one, so both ways of showing
    // them can be followed.
    model->setRowButtons(RowButtons::hoverAndSelection);
    model->setSelectedID(ids[0]);
    ClipRowDelegate& rows = *list->rowDelegate();
    const QPoint over = inside(ids[2]);
    QMouseEvent move(QEvent::MouseMove, over, list->viewport()->mapToGlobal(over), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    // The hovered clip changes at once, while the levels run from 0 to 1 over time. They are read
    // before the animation has had time to end.
    EXPECT_EQ(rows.hoveredClip(), ids[2]) << "the pointer's row is the hovered one";
    EXPECT_LT(rows.hoverLevel(ids[2]), 1.0) << "the hover fill eases in";
    EXPECT_LT(rows.buttonsLevel(ids[2]), 1.0) << "and the buttons with it";
    // From here on the hover is set directly: the offscreen platform moves its own pointer.
    rows.setHoveredClip(ids[2]);
    // Compared exactly, so the animation must finish on 1.0 and not just near it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.hoverLevel(ids[2]) == 1.0 && rows.buttonsLevel(ids[2]) == 1.0; }));

    // The keyboard moves the focus: the buttons leave the old focused row and come to the new.
    model->setSelectedID(ids[1]);
    // Read right after the change: the old row has not lost its buttons yet and the new one does
    // not have them in full. The wait below sees both arrive.
    EXPECT_GT(rows.buttonsLevel(ids[0]), 0.0);
    EXPECT_LT(rows.buttonsLevel(ids[1]), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.buttonsLevel(ids[0]) == 0.0 && rows.buttonsLevel(ids[1]) == 1.0; }));

    rows.setHoveredClip(std::nullopt);
    EXPECT_GT(rows.hoverLevel(ids[2]), 0.0) << "and out again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.hoverLevel(ids[2]) == 0.0; }));

    // Reduce Motion, and hover fills when no buttons ever show, switch at once.
    appearance.setReduceMotion(true);
    rows.setHoveredClip(ids[2]);
    // No wait from here on: without the animation the level must be final as soon as
    // setHoveredClip() returns.
    EXPECT_EQ(rows.hoverLevel(ids[2]), 1.0);
    EXPECT_EQ(rows.buttonsLevel(ids[2]), 1.0);
    rows.setHoveredClip(std::nullopt);
    EXPECT_EQ(rows.hoverLevel(ids[2]), 0.0);
    appearance.setReduceMotion(false);
    model->setRowButtons(RowButtons::never);
    rows.setHoveredClip(ids[2]);
    EXPECT_EQ(rows.hoverLevel(ids[2]), 1.0);
    // The hover fill still appears in this mode, but the buttons stay at 0 even on the hovered
    // row.
    EXPECT_EQ(rows.buttonsLevel(ids[2]), 0.0);
}

// ---- Snapshots ----

TEST_F(ResultListTest, SnapshotsOfTheListWithSectionsInBothAppearances) {
    // Two today, two yesterday, one last week: three sections.
    const std::int64_t first = add("Meeting notes for Thursday", 5);
    add("https://example.org/articles/42", 30, "link");
    // The age is in minutes: 60 * 26 is 26 hours, so this clip falls on an earlier day than the
    // first. The last one, at 60 * 24 * 6, is six days old.
    add("someone@example.org", 60 * 26, "email");
    const std::int64_t pinned = add("for (auto& row : rows) { paint(row); }", 60 * 27, "code");
    add("#3D7BD9", 60 * 24 * 6, "color", R"({"colorHex": "#3D7BD9"})");
    open({620, 400});
    int headers = 0;
    for (const ListRow& row : model->rows()) {
        headers += row.isHeader() ? 1 : 0;
    }
    EXPECT_GE(headers, 2);
    // One focused clip and one that is merely selected, so that the pictures show both strengths
    // of the fill.
    model->setSelectedIDs({first, pinned});
    model->setSelectedID(first);

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        list->rowDelegate()->setColorScheme(scheme);
        QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
        // Rendering with DrawChildren alone leaves out the widget's own background, so the image
        // is filled with the page colour first.
        image.fill(Theme::windowBackground.resolve(scheme));
        list->render(&image, {}, {}, QWidget::DrawChildren);
        const QString name = scheme == ColorScheme::light ? "light" : "dark";
        ASSERT_TRUE(image.save(snapshotDir() + "/result-list-" + name + ".png"));
        // The focused row wears the full chip fill, the other selected row the same at 60 %.
        const QRect focused = rowRect(first);
        // The probe is 12 pixels from the row's left edge: past the 8 pixels of inset and 4 into
        // the fill, clear of its border.
        EXPECT_TRUE(near(image.pixelColor(focused.left() + 8 + 4, focused.center().y()),
                         Theme::accentSoft.resolve(scheme)))
            << name.toStdString();
        // The list starts 8 px in from the sides: the page shows at the very left.
        EXPECT_TRUE(near(image.pixelColor(2, focused.center().y()), Theme::windowBackground.resolve(scheme)));
    }
}

// ---- Empty states ----

TEST(EmptyStates, TextsOfEveryEmptyState) {
    // The shortcut and the search text are passed in and must appear in the message as given. The
    // search has an accented letter and quotes of its own, which stay as they are inside the curly
    // ones.
    const struct {
        EmptyStateView::Content content;
        const char* symbol;
        const char* title;
        const char* message;
    } cases[] = {
        {EmptyStateView::noHistory("Ctrl+Shift+V"), "tree", "Nothing here yet",
         "Copy something and it\u2019ll show up here. Press Ctrl+Shift+V anytime to bring it back."},
        {EmptyStateView::noMatches("inv\u00f6ice \"q\""), "magnifyingglass", "No matches",
         "No items match \u201Cinv\u00f6ice \"q\"\u201D."},
        {EmptyStateView::emptyScope(), "magnifyingglass", "No matches", "Nothing here yet."},
        {EmptyStateView::noSnippets(), "text.badge.plus", "No snippets yet",
         "Save text you type often. Press Ctrl+S on any item, or Ctrl+N here. Use {date}, {clipboard} and "
         "{cursor} to fill things in."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.content.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(c.content.title, QString::fromUtf8(c.title));
        EXPECT_EQ(c.content.message, QString::fromUtf8(c.message));
    }
}

TEST(EmptyStates, TheMessageWrapsWithin320AndStaysCentredAtAnySize) {
    EmptyStateView view(EmptyStateView::noSnippets());
    // A usual panel, a very large one, and one narrower than the message's limit of 320.
    for (const QSize size : {QSize(620, 380), QSize(1400, 1000), QSize(300, 500)}) {
        const EmptyStateView::Layout placed = view.layout(QRect(QPoint(0, 0), size));
        EXPECT_LE(placed.message.width(), 320);
        EXPECT_GT(placed.message.height(), QFontMetrics(view.font()).height()) << "the long message wraps";
        EXPECT_NEAR(placed.message.center().x(), size.width() / 2, 1);
        EXPECT_NEAR(placed.symbol.center().x(), size.width() / 2, 1);
        EXPECT_NEAR(placed.title.center().x(), size.width() / 2, 1);
        const int top = placed.symbol.top();
        const int bottom = placed.message.bottom();
        // The block from the top of the symbol to the bottom of the message is centred as a whole:
        // in a height of 380 its middle is at 190, give or take 2 for rounding.
        EXPECT_NEAR((top + bottom) / 2, size.height() / 2, 2) << "centred vertically";
        // QRect::bottom() is still inside the rectangle, hence the extra 1. A symbol ending at 99
        // and a title starting at 110 leave pixels 100 to 109, a gap of 10.
        EXPECT_EQ(placed.title.top() - placed.symbol.bottom() - 1, 10);
    }
    // Drawn in both appearances for people to look at; the symbol is in the accent colour.
    view.resize(620, 380);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        view.setColorScheme(scheme);
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::windowBackground.resolve(scheme));
        view.render(&image, {}, {}, QWidget::DrawChildren);
        const QString name = scheme == ColorScheme::light ? "light" : "dark";
        ASSERT_TRUE(image.save(snapshotDir() + "/empty-snippets-" + name + ".png"));
        // The layout for the view's own rectangle tells where in the picture to look for the
        // symbol.
        const QRect symbol = view.layout(view.rect()).symbol;
        bool accent = false;
        // The symbol covers just part of its rectangle, so search until one pixel has the accent
        // colour. The tolerance is 6 here, wider than the usual 3.
        for (int x = symbol.left(); x <= symbol.right() && !accent; ++x) {
            for (int y = symbol.top(); y <= symbol.bottom() && !accent; ++y) {
                accent = near(image.pixelColor(x, y), Theme::accent.resolve(scheme), 6);
            }
        }
        EXPECT_TRUE(accent) << name.toStdString();
    }
}

// ---- The snippet list ----

class SnippetListTest : public ResultListTest {
protected:
    // The model is loaded and opened before the filter is set, so that opening it cannot undo the
    // switch to snippets.
    void SetUp() override {
        ResultListTest::SetUp();
        loaded();
        model->willOpen();
        model->setFilter(PanelFilter::snippets());
    }
    void show(std::vector<SnippetRow> rows) {
        // The rows are in the model before the list is built. Later calls to setSnippetRows() or
        // setQuery() must reach the existing list by themselves.
        model->setSnippetRows(std::move(rows));
        snippets = std::make_unique<SnippetList>(*model, [this](const SnippetRow& row) { pastedSnippets.push_back(row.name); });
        snippets->resize(620, 380);
        snippets->show();
        test::checkModel(snippets->list()->model());
        QCoreApplication::processEvents();
    }
    QPoint centreOf(int row) const {
        return snippets->list()->visualRect(snippets->list()->model()->index(row, 0)).center();
    }
    // isVisible() is true only while the parent is shown as well, so this says something only
    // after show().
    bool showsEmptyState() const { return snippets->emptyState()->isVisible(); }
    // Reads the rows the list displays at the moment, after the query has narrowed them, in their
    // order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const SnippetRow& row : snippets->rows()) {
            out.push_back(row.name);
        }
        return out;
    }
    void TearDown() override {
        // The list refers to the model, which the base class destroys, so it has to go first.
        snippets.reset();
        ResultListTest::TearDown();
    }

    std::unique_ptr<SnippetList> snippets;
    std::vector<std::string> pastedSnippets;
};

// Shared by the tests below. The ids are random for each run, so tests compare with these objects
// and not with fixed values. The last field is the abbreviation, which this one lacks.
const SnippetRow signature{Uuid::random(), "Signature", "Best regards,\nAda\nLondon", std::nullopt};
const SnippetRow address{Uuid::random(), "Address", "1 Main Street", std::string("addr")};

TEST_F(SnippetListTest, TheEmptyStateShowsWithNoSnippetsOrNoneMatching) {
    show({});
    EXPECT_TRUE(showsEmptyState());
    EXPECT_EQ(snippets->emptyState()->content().title, "No snippets yet");

    model->setSnippetRows({signature, address});
    // The list was built empty and is not rebuilt: the change in the model alone must bring the
    // rows in and hide the empty state.
    EXPECT_FALSE(showsEmptyState());
    EXPECT_EQ(names(), (std::vector<std::string>{"Signature", "Address"}));
    model->setQuery("nothing like it");
    // The empty state serves this case too: there are snippets, but the query leaves none to list.
    EXPECT_TRUE(showsEmptyState());
    // An abbreviation in any letter case lists its snippet, though neither name nor body holds it.
    model->setQuery("ADDR");
    EXPECT_FALSE(showsEmptyState());
    EXPECT_EQ(names(), std::vector<std::string>{"Address"});
    model->setQuery("ada");
    // Matches inside the body and ignores letter case, as the name "Signature" does not hold the
    // query.
    EXPECT_EQ(names(), std::vector<std::string>{"Signature"});
}

TEST_F(SnippetListTest, AClickSelectsADoubleClickPastes) {
    show({signature, address});
    // Opening the list selects nothing, so the selection below can come only from the click.
    EXPECT_FALSE(model->selectedSnippetID().has_value());
    QTest::mouseClick(snippets->list()->viewport(), Qt::LeftButton, {}, centreOf(1));
    EXPECT_EQ(model->selectedSnippetID(), address.id);
    // Lets events run before the check, or a paste put in the queue by the click would go
    // unnoticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(pastedSnippets.empty()) << "a click only selects";
    QTest::mouseDClick(snippets->list()->viewport(), Qt::LeftButton, {}, centreOf(0));
    EXPECT_EQ(model->selectedSnippetID(), signature.id);
    // As in the clip list, the paste may come after the double click has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pastedSnippets.empty(); }));
    EXPECT_EQ(pastedSnippets, std::vector<std::string>{"Signature"});
    // The body shows on one line.
    EXPECT_EQ(SnippetList::bodyLine(signature), "Best regards, Ada London");
}

TEST_F(SnippetListTest, SnapshotsWithAndWithoutSelection) {
    show({signature, address, {Uuid::random(), "Meeting link", "https://example.org/meet/ada", std::string(";meet")}});
    // The address is row 1 in the order given to show(), which is why the probes compare row 1
    // with row 0.
    model->setSelectedSnippetID(address.id);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        snippets->setColorScheme(scheme);
        QImage image(snippets->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Theme::windowBackground.resolve(scheme));
        snippets->render(&image, {}, {}, QWidget::DrawChildren);
        const QString name = scheme == ColorScheme::light ? "light" : "dark";
        ASSERT_TRUE(image.save(snapshotDir() + "/snippets-" + name + ".png"));
        // centreOf() is relative to the list, while the picture is of the whole widget, so the
        // point is mapped. Only its height is used; the probes stand at x = 8 + 8 + 36 + 4 = 56.
        const QPoint selected = snippets->list()->mapTo(snippets.get(), centreOf(1));
        const QPoint plain = snippets->list()->mapTo(snippets.get(), centreOf(0));
        // Probes in the gap between the tile and the text: the chip fill on the selected row only.
        EXPECT_TRUE(near(image.pixelColor(8 + 8 + 36 + 4, selected.y()), Theme::accentSoft.resolve(scheme)))
            << name.toStdString();
        // The unselected row shows the page colour at the same x, so the fill seen on row 1 comes
        // from the selection.
        EXPECT_TRUE(near(image.pixelColor(8 + 8 + 36 + 4, plain.y()), Theme::windowBackground.resolve(scheme)));
    }
    // With nothing selected no row is highlighted.
    model->setSelectedSnippetID(std::nullopt);
    // The loop ended in the dark scheme, so the light one is set again to match the colours
    // compared below.
    snippets->setColorScheme(ColorScheme::light);
    QImage image(snippets->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::windowBackground.resolve(ColorScheme::light));
    snippets->render(&image, {}, {}, QWidget::DrawChildren);
    // The row that was selected before, probed at the same spot, must now show the bare page.
    const QPoint was = snippets->list()->mapTo(snippets.get(), centreOf(1));
    EXPECT_TRUE(near(image.pixelColor(8 + 8 + 36 + 4, was.y()), Theme::windowBackground.resolve(ColorScheme::light)));
}

} // namespace
} // namespace orvel
