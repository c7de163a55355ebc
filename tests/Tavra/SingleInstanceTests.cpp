// One running copy per data folder, on the session bus of scripts/x11-session.sh.

#include "TavraProcess.h"

#include "OrvelServices/App/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::TavraHome;

// Asks the bus itself, so it also sees names held by other processes; the signal test uses it both
// to wait for a start and to check the release.
bool nameHasOwner(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

// Waits (running the event loop, so calls to this process are answered) until the process ends.
bool finishes(QProcess& process, std::chrono::milliseconds limit = 20s) {
    // qWaitFor takes its limit as int milliseconds, so 20s becomes 20000. When time runs out this
    // returns false and the child is still running.
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, static_cast<int>(std::chrono::milliseconds(limit).count()));
}

TEST(SingleInstance, ScratchFoldersGetNamesOfTheirOwn) {
    const QString real = SingleInstance::busName(std::nullopt);
    const QString a = SingleInstance::busName("/tmp/a");
    EXPECT_EQ(real, "com.velmorecraft.tavra");
    EXPECT_TRUE(a.startsWith("com.velmorecraft.tavra.scratch_")) << a.toStdString();
    // The path is normalised before it becomes a name: the ".." step and the trailing slash both
    // vanish, so one folder cannot get two names.
    EXPECT_EQ(a, SingleInstance::busName("/tmp/x/../a/"));
    EXPECT_NE(a, SingleInstance::busName("/tmp/b"));
}

TEST(SingleInstance, ASecondStartTellsTheFirstAndExitsZero) {
    TavraHome home;
    const std::string scratch = (home.root() / "data").string();
    // The test process plays the first copy and holds the name before the child starts; both must
    // derive it from the same scratch path or they would never meet.
    SingleInstance first(SingleInstance::busName(scratch));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::owned);
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activated, [&] { ++activations; });

    QProcess second;
    second.setProcessEnvironment(home.environment(scratch, true));
    second.start(test::tavraProgram(), {});
    // runTavra would not do here: it blocks without running the event loop, while the child's call
    // has to be answered by `first` in this very thread.
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(activations, 1);
    // The second start left before opening anything.
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

TEST(SingleInstance, APanelStartTogglesTheRunningPanelInsteadOfOpeningAgain) {
    TavraHome home;
    const std::string scratch = (home.root() / "data").string();
    SingleInstance first(SingleInstance::busName(scratch));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::owned);
    int activations = 0;
    int panels = 0;
    QObject::connect(&first, &SingleInstance::activated, [&] { ++activations; });
    QObject::connect(&first, &SingleInstance::panelRequested, [&] { ++panels; });

    // Two rounds show that each start sends one request: the count is 1 after the first and 2
    // after the second, matching the round number.
    for (int run = 1; run <= 2; ++run) {
        QProcess second;
        second.setProcessEnvironment(home.environment(scratch, true));
        second.start(test::tavraProgram(), {QStringLiteral("--panel")});
        ASSERT_TRUE(finishes(second));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(panels, run);
    }
    // A panel start must arrive as panelRequested alone, not as an activation as well.
    EXPECT_EQ(activations, 0);
    EXPECT_FALSE(std::filesystem::exists(scratch));
}

// The parameter is the number of the signal to send.
class RunningTavra : public ::testing::TestWithParam<int> {};

TEST_P(RunningTavra, QuitsThroughItsEventLoopOnSignal) {
    TavraHome home;
    const std::string scratch = (home.root() / "data").string();
    const QString name = SingleInstance::busName(scratch);
    QProcess first;
    first.setProcessEnvironment(home.environment(scratch, true));
    first.start(test::tavraProgram(), {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameHasOwner(name); }, 20000))
        << first.readAllStandardError().toStdString();
    // The name is taken first, the history opened after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(std::filesystem::path(scratch) / "orvel.sqlite"); }, 20000));

    // Another copy on the same folder only asks the first to open again.
    const auto second = test::runTavra({}, home.environment(scratch, true));
    // The blocking runTavra is fine in this test, as the name belongs to another process that
    // answers by itself.
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), GetParam());
    ASSERT_TRUE(finishes(first, 10s));
    // A signal left to its default action would end the process and be reported as CrashExit;
    // NormalExit means it was handled and the program returned by itself.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(nameHasOwner(name));
}

// The default action of each of these signals is to end the process, so each needs handling to
// reach exit code 0.
INSTANTIATE_TEST_SUITE_P(Signals, RunningTavra, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
} // namespace orvel
