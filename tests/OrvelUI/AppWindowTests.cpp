#include "OrvelUI/App/OwnerPasswordDialog.h"
#include "OrvelUI/App/WindowKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace orvel {
namespace {

TEST(WindowKeysTest, CtrlWClosesAndCtrlMMinimizesOnlyTitledOrdinaryWindows) {
    WindowKeys keys;
    QCoreApplication::instance()->installEventFilter(&keys);
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        QString title;
        bool acts;
    };
    const Case cases[] = {
        {"titled window", Qt::Window, QStringLiteral("Settings"), true},
        {"titled dialog", Qt::Dialog, QStringLiteral("What’s New"), true},
        {"untitled window", Qt::Window, QString(), false},
        {"floating tool window", Qt::Tool | Qt::FramelessWindowHint, QStringLiteral("Tavra"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window(nullptr, c.flags);
        window.setWindowTitle(c.title);
        auto* field = new QLineEdit(&window);
        window.show();
        field->setFocus();

        QTest::keyClick(field, Qt::Key_M, Qt::ControlModifier);
        EXPECT_EQ(window.isMinimized(), c.acts);
        window.showNormal();
        // A text field's own keys still reach it.
        QTest::keyClicks(field, QStringLiteral("ab"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
        EXPECT_EQ(field->selectedText(), QStringLiteral("ab"));

        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(window.isVisible(), !c.acts);
    }
    QCoreApplication::instance()->removeEventFilter(&keys);
}

TEST(OwnerPasswordDialogTest, AsksWithTheReasonHidesTheTextAndWipesItAfterUse) {
    OwnerPasswordDialog dialog({"open a locked item", "ada", "Password: ", false});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tavra"));
    EXPECT_TRUE(dialog.isModal());
    bool headingShown = false;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        headingShown = headingShown || label->text() == QStringLiteral("Tavra wants to open a locked item");
    }
    EXPECT_TRUE(headingShown);
    EXPECT_EQ(dialog.field().echoMode(), QLineEdit::Password);

    QTest::keyClicks(&dialog.field(), QStringLiteral("s3cret p"));
    dialog.field().insert(QStringLiteral("ässword")); // typed keys are ASCII only in QTest
    const Password password = dialog.takePassword();
    EXPECT_EQ(password.view(), "s3cret pässword");
    EXPECT_TRUE(dialog.field().text().isEmpty());

    // PAM may ask for something that is shown as typed.
    OwnerPasswordDialog visible({"unlock", "ada", "Login: ", true});
    EXPECT_EQ(visible.field().echoMode(), QLineEdit::Normal);
}

} // namespace
} // namespace orvel
