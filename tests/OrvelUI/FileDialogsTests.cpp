// The file dialogs where the desktop has none of its own (offscreen: Qt's own dialog): where they
// open for a user without the usual folders, and that their columns have room.
#include "OrvelUI/Onboarding/FeedbackView.h"
#include "OrvelUI/Shared/FileDialogs.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace orvel {
namespace {

// What a dialog showed when it opened: its folder, its size and its name column's width.
struct Opened {
    std::string folder;
    QSize size;
    int nameColumn = 0;
};

// Runs `show` (which opens a modal file dialog and waits), notes what the dialog shows and
// cancels it.
std::optional<Opened> whatOpens(const std::function<void()>& show) {
    std::optional<Opened> seen;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        // The columns are laid out as the dialog shows: give it that turn first.
        QApplication::processEvents();
        Opened opened{QDir(dialog->directory()).absolutePath().toStdString(), dialog->size(), 0};
        if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
            opened.nameColumn = details->header()->sectionSize(0);
        }
        seen = opened;
        probe.stop();
        dialog->reject();
    });
    probe.start();
    show();
    return seen;
}

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid() && elsewhere.isValid());
        previousFolder = QDir::currentPath();
        // Started from some other folder, as a launcher or a terminal does.
        QDir::setCurrent(elsewhere.path());
    }
    void TearDown() override { QDir::setCurrent(previousFolder); }

    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QString previousFolder;
    test::ScopedEnv homeVariable{"HOME", home.path().toStdString()};
    test::ScopedEnv configHome{"XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toStdString()};
};

TEST_F(FileDialogsTest, WithoutTheUsualFoldersTheyOpenAtHomeNeverInTheWorkingFolder) {
    const auto opened = whatOpens([] { EXPECT_EQ(FeedbackView::chooseImageFile(nullptr), std::nullopt); });
    ASSERT_TRUE(opened) << "no file dialog opened";
    EXPECT_EQ(opened->folder, QDir(home.path()).absolutePath().toStdString());
    EXPECT_GE(opened->size.width(), FileDialogs::fallbackSize.width());
    EXPECT_GE(opened->size.height(), FileDialogs::fallbackSize.height());
    EXPECT_GE(opened->nameColumn, 300) << "the names are cut";

    // A suggested file in a folder that is not there opens at home with its name.
    EXPECT_EQ(FileDialogs::startPath(QStringLiteral("/nonexistent/folder/History.tavra")).toStdString(),
              QDir(home.path()).filePath(QStringLiteral("History.tavra")).toStdString());
    const auto saving = whatOpens([] {
        EXPECT_EQ(FileDialogs::saveFile(nullptr, QStringLiteral("Export History"),
                                        QStringLiteral("/nonexistent/folder/History.tavra")),
                  std::nullopt);
    });
    ASSERT_TRUE(saving);
    EXPECT_EQ(saving->folder, QDir(home.path()).absolutePath().toStdString());
}

TEST_F(FileDialogsTest, TheDocumentsFolderComesFirstWhenThereIsOne) {
    const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(FileDialogs::startFolder().toStdString(), documents.toStdString());
    EXPECT_EQ(FileDialogs::startFolder({QStringLiteral("/nonexistent/Screenshots")}).toStdString(),
              documents.toStdString());
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/.config")));
    EXPECT_EQ(FileDialogs::startFolder({home.path() + QStringLiteral("/.config/../")}).toStdString(),
              home.path().toStdString());
    const auto opened = whatOpens([] {
        EXPECT_EQ(FileDialogs::folder(nullptr, QStringLiteral("Choose a Folder"), FileDialogs::startFolder()),
                  std::nullopt);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->folder, documents.toStdString());

    // The feedback form's screenshots: their folder when it exists, else documents.
    const auto image = whatOpens([] { FeedbackView::chooseImageFile(nullptr); });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->folder, documents.toStdString());
    const QString screenshots = QDir(home.path()).filePath(QStringLiteral("Pictures/Screenshots"));
    ASSERT_TRUE(QDir().mkpath(screenshots));
    const auto again = whatOpens([] { FeedbackView::chooseImageFile(nullptr); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->folder, screenshots.toStdString());
}

} // namespace
} // namespace orvel
