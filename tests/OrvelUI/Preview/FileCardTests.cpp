/*
 * Points a file card at a real temporary file to check its name, type and size texts and that each
 * button hands the path to the injected actions object. It then moves the same card to a path with
 * no file.
 */
#include "OrvelUI/Preview/FileCard.h"
#include "PreviewTestSupport.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(FileCards, ShowTheFileAndActOnIt) {
    QTemporaryDir folder;
    const QString path = folder.filePath("notes.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1500, 'x'));
    // Closing writes the buffered bytes out, so the size read below is the full 1500, shown as
    // "1.5 kB".
    file.close();

    test::RecordingFileActions actions;
    FileCard card(nullptr, &actions);
    card.setSource(path);
    EXPECT_EQ(card.nameText(), "notes.txt");
    EXPECT_EQ(card.typeText(), "plain text document");
    EXPECT_EQ(card.sizeText(), "1.5 kB");
    EXPECT_EQ(card.showInFolderButton()->text(), "Show in Folder");
    card.openButton()->click();
    card.showInFolderButton()->click();
    // Comparing whole lists also proves that one click makes exactly one call.
    EXPECT_EQ(actions.opened, std::vector<QString>{path});
    EXPECT_EQ(actions.shown, std::vector<QString>{path});

    // A file that has gone: its name stays, nothing can be done with it.
    card.setSource(folder.filePath("gone.pdf"));
    EXPECT_EQ(card.nameText(), "gone.pdf");
    EXPECT_TRUE(card.sizeText().isEmpty());
    EXPECT_FALSE(card.openButton()->isEnabled());
    EXPECT_FALSE(card.showInFolderButton()->isEnabled());
}

} // namespace
} // namespace orvel
