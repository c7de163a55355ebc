/*
 * Drives the window key filter and the owner password dialog with synthetic key events on the
 * test's own thread. For the prompt tests, PromptThread asks from a worker thread while answer()
 * runs the event loop. DialogDriver's timer ticks in that loop and plays queued steps on the
 * visible dialog, so a step has to be queued before answer() is waited on. Requests with the same
 * check number share one dialog, which stays up between questions until Escape or closeCheck()
 * ends the check.
 */
#include "OrvelUI/App/OwnerPasswordDialog.h"
#include "OrvelUI/App/WindowKeys.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvel {
namespace {

// The filter sits on the application, so it sees keys sent to the line edit and has to work out
// the window from there. Each case gets a fresh window, since Ctrl+W may have closed the previous
// one.
TEST(WindowKeysTest, CtrlWClosesAndCtrlMMinimizesOnlyTitledOrdinaryWindows) {
    WindowKeys keys;
    QCoreApplication::instance()->installEventFilter(&keys);
    struct Case {
        const char* name;
        Qt::WindowFlags flags;
        QString title;
        bool acts;
    };
    // The untitled case differs from the first by its title alone. The tool window does have a
    // title, so its flags are what must rule it out.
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
        // Undoes the minimizing, so that the typing and Ctrl+W below act on a normally shown
        // window in every case.
        window.showNormal();
        // A text field's own keys still reach it.
        QTest::keyClicks(field, QStringLiteral("ab"));
        // Ctrl+A is a chord the filter doesn't own: it must select "ab", neither swallowed nor
        // typed as a letter.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("ab"));
        EXPECT_EQ(field->selectedText(), QStringLiteral("ab"));

        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_EQ(window.isVisible(), !c.acts);
    }
    QCoreApplication::instance()->removeEventFilter(&keys);
}

TEST(OwnerPasswordDialogTest, AsksWithTheReasonHidesTheTextAndWipesItAfterUse) {
    // The fourth value sets whether the typed text is shown, the fifth is the failure text of an
    // earlier try, and the last is the check number.
    OwnerPasswordDialog dialog({"open a locked item", "ada", "Password: ", false, "", 0});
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
    OwnerPasswordDialog visible({"unlock", "ada", "Login: ", true, "", 0});
    EXPECT_EQ(visible.field().echoMode(), QLineEdit::Normal);
}

// The prompt as PamOwnerCheck drives it from its worker thread: a wrong password keeps the dialog,
// says why and takes another answer; Escape cancels; the end of the check closes it.
class PromptThread {
public:
    explicit PromptThread(PasswordRequest request) : request_(std::move(request)) {
        thread_ = std::thread([this] {
            const std::optional<Password> answer = OwnerPasswordDialog::ask(request_);
            if (answer) {
                typed_ = std::string(answer->view());
            }
            // Set last: the atomic store publishes typed_, so answer() can read it without a lock
            // once it sees true.
            done_ = true;
        });
    }
    // Joining runs no event loop, so answer() must have seen the reply first; a prompt still open
    // would block here.
    ~PromptThread() { thread_.join(); }
    PromptThread(const PromptThread&) = delete;
    PromptThread& operator=(const PromptThread&) = delete;

    // Runs the event loop until the question was answered; nullopt: cancelled.
    std::optional<std::string> answer() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return done_.load(); }, 5000));
        return typed_;
    }

private:
    PasswordRequest request_;
    std::optional<std::string> typed_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The first visible prompt, or null. A dialog that is closed but not yet deleted is passed over.
OwnerPasswordDialog* shownDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<OwnerPasswordDialog*>(window); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Acts on the shown dialog from inside the event loop ask() runs, one step once it is ready.
class DialogDriver {
public:
    using Ready = std::function<bool(OwnerPasswordDialog&)>;
    using Act = std::function<void(OwnerPasswordDialog&)>;

    DialogDriver() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            OwnerPasswordDialog* dialog = shownDialog();
            // The order matters: front() needs a non-empty queue, and the ready test needs a
            // dialog. A step that isn't ready stays at the front for the next tick.
            if (steps_.empty() || dialog == nullptr || !steps_.front().first(*dialog)) {
                return;
            }
            // Copied out because pop_front() destroys the stored step, and popped before it runs
            // so that an event loop inside the action can't start the same step again.
            const Act act = steps_.front().second;
            steps_.pop_front();
            act(*dialog);
        });
        timer_.start();
    }
    void then(Ready ready, Act act) { steps_.emplace_back(std::move(ready), std::move(act)); }

private:
    QTimer timer_;
    std::deque<std::pair<Ready, Act>> steps_;
};

TEST(OwnerPasswordDialogTest, AWrongPasswordKeepsTheDialogWithTheReasonUntilRightOrCancelled) {
    const QString wrong = QString::fromUtf8(PamOwnerCheck::wrongPasswordText.data(),
                                            static_cast<qsizetype>(PamOwnerCheck::wrongPasswordText.size()));
    // Being visible isn't enough: the dialog stays up during a check with its field disabled, and
    // keys typed then would be lost.
    const auto asking = [](OwnerPasswordDialog& dialog) { return !dialog.isChecking(); };
    const auto type = [](const QString& text, Qt::Key key) {
        return [text, key](OwnerPasswordDialog& dialog) {
            QTest::keyClicks(&dialog.field(), text);
            QTest::keyClick(&dialog.field(), key);
        };
    };
    DialogDriver driver;
    QStringList failuresShown;
    // A hidden label is noted as an empty string, so a first question without a failure and a
    // second with one give {"", wrong}.
    const auto noteFailure = [&failuresShown](OwnerPasswordDialog& dialog) {
        failuresShown << (dialog.failureLabel().isHidden() ? QString() : dialog.failureLabel().text());
    };

    PasswordRequest request{"paste a locked item", "ada", "Password: ", false, "", 41};
    driver.then(asking, [&](OwnerPasswordDialog& dialog) {
        noteFailure(dialog);
        type(QStringLiteral("wrong"), Qt::Key_Return)(dialog);
    });
    // The temporary lives until the end of this statement, so the worker is joined before the
    // dialog is inspected.
    EXPECT_EQ(PromptThread(request).answer(), "wrong");
    // Still up while PAM checks, saying so, the field off and emptied.
    OwnerPasswordDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog closed after a first answer";
    EXPECT_TRUE(dialog->isChecking());
    EXPECT_FALSE(dialog->field().isEnabled());
    EXPECT_TRUE(dialog->field().text().isEmpty());

    // The same check number with a failure text makes this a repeat question, which turns the
    // field back on.
    request.failure = wrong.toStdString();
    driver.then(asking, [&](OwnerPasswordDialog& again) {
        EXPECT_EQ(&again, dialog) << "one check, one dialog";
        EXPECT_TRUE(again.field().isEnabled());
        noteFailure(again);
        QTest::keyClicks(&again.field(), QStringLiteral("right"));
        again.allowButton().click();
    });
    EXPECT_EQ(PromptThread(request).answer(), "right");
    EXPECT_EQ(failuresShown, (QStringList{QString(), wrong}));
    OwnerPasswordDialog::closeCheck(41);
    EXPECT_TRUE(QTest::qWaitFor([] { return shownDialog() == nullptr; }, 5000)) << "the check is over";

    // Escape on the second question cancels the check and closes the dialog.
    request.check = 42;
    // A new check number with no failure starts afresh, as 41 did.
    request.failure.clear();
    driver.then(asking, type(QStringLiteral("wrong"), Qt::Key_Return));
    EXPECT_EQ(PromptThread(request).answer(), "wrong");
    request.failure = wrong.toStdString();
    driver.then(asking, [](OwnerPasswordDialog& again) { QTest::keyClick(&again.field(), Qt::Key_Escape); });
    // Cancelling leaves typed_ unset, which keeps it distinct from an empty password.
    EXPECT_EQ(PromptThread(request).answer(), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([] { return shownDialog() == nullptr; }, 5000));
    OwnerPasswordDialog::closeCheck(42); // after a cancel: nothing left to close
}

} // namespace
} // namespace orvel
