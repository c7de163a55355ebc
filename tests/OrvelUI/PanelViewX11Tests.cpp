// The panel's root view as a real window under Xvfb and openbox (scripts/x11-session.sh): the
// global shortcut opens it on the history with the first row selected, and each key typed with
// xdotool narrows the list at once. Input comes from xdotool, as a user's would.
#include "PanelX11Support.h"

#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/X11GlobalHotKeys.h"
#include "OrvelUI/Panel/OrvelPanel.h"
#include "OrvelUI/Panel/PanelView.h"
#include "OrvelUI/Shared/SearchField.h"

#include <QApplication>
#include <QListView>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvel {
namespace {

constexpr int deadlineMs = 5000;

using test::run;
using test::xdotool;

class PanelViewX11Test : public test::DesktopPanelTest {
protected:
    void SetUp() override {
        DesktopPanelTest::SetUp();
        stored("invoice march", 1000);
        stored("invite list", 2000);
        stored("meeting notes", 3000);
        stored("inventory", 4000);
        loaded();
        useRealDesktop();
        controller->prewarm();
        ASSERT_TRUE(probe.showFocused());
    }
    // Clip titles in the order the list shows them.
    std::vector<std::string> shownTitles() const {
        std::vector<std::string> titles;
        for (const ClipHeader& clip : model->results()) {
            titles.push_back(clip.title);
        }
        return titles;
    }

    test::ProbeWindow<> probe{QSize(400, 200)};
};

TEST_F(PanelViewX11Test, TheShortcutOpensTheHistoryWithTheFirstRowSelectedAndEveryKeyNarrowsIt) {
    X11GlobalHotKeys hotKeys;
    ASSERT_TRUE(hotKeys.registerHotKey(KeyCodes::ansiV, KeyCodes::superMask | KeyCodes::shiftMask,
                                       [&] { controller->toggle(); }));
    // Active in Qt's eyes too, not only the window manager's: the focus widget follows Qt's.
    test::openWithShortcut(*controller, *model, deadlineMs);
    OrvelPanel& panel = controller->panel();

    auto* view = qobject_cast<PanelView*>(panel.content());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shownContent(), PanelView::Content::results);
    auto* list = view->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->isVisible() && list->model()->rowCount() > 0; }, deadlineMs));
    // The newest clip is the first row and the selected one.
    ASSERT_FALSE(model->results().empty());
    EXPECT_EQ(model->results().front().title, "inventory");
    ASSERT_TRUE(model->selectedID().has_value());
    EXPECT_EQ(*model->selectedID(), model->results().front().id);
    EXPECT_EQ(QApplication::focusWidget(), view->searchField());

    // One key at a time: each one's narrowing shows before the next key is pressed.
    struct Step {
        const char* key;
        std::string query;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Step steps[] = {
        {"i", "i", {"inventory", "invite list", "invoice march"}, {}},
        {"n", "in", {"inventory", "invite list", "invoice march"}, {}},
        {"v", "inv", {"inventory", "invite list", "invoice march"}, {"meeting notes"}},
        {"o", "invo", {"invoice march"}, {"meeting notes", "invite list"}},
    };
    std::size_t before = model->results().size();
    for (const Step& step : steps) {
        xdotool({QStringLiteral("key"), QString::fromLatin1(step.key)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->query() == step.query && model->querySettled(); }, deadlineMs))
            << model->query();
        EXPECT_EQ(view->searchField()->text().toStdString(), step.query);
        const std::vector<std::string> titles = shownTitles();
        const auto shows = [&](const std::string& title) {
            return std::find(titles.begin(), titles.end(), title) != titles.end();
        };
        for (const std::string& title : step.present) {
            EXPECT_TRUE(shows(title)) << step.query << ": " << title;
        }
        for (const std::string& title : step.absent) {
            EXPECT_FALSE(shows(title)) << step.query << ": " << title;
        }
        // A longer query never widens the list.
        EXPECT_LE(titles.size(), before) << step.query;
        before = titles.size();
        ASSERT_TRUE(model->selectedID().has_value());
        EXPECT_EQ(*model->selectedID(), model->results().front().id) << step.query;
        EXPECT_EQ(list->model()->rowCount() > 0, !titles.empty());
    }
    EXPECT_TRUE(probe.edit->text().isEmpty());

    // Nothing matching: the view says so.
    xdotool({QStringLiteral("key"), QStringLiteral("z")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->query() == "invoz" && model->querySettled(); }, deadlineMs));
    EXPECT_EQ(view->shownContent(), PanelView::Content::noMatches);
}

} // namespace
} // namespace orvel
