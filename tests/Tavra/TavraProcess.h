/*
 * Starts the built `tavra` as a child process in an environment that keeps it away from the user's
 * own files, and collects what it printed and how it ended. A test creates a TavraHome, takes an
 * environment from it and hands that to runTavra, or to a QProcess of its own when the child must
 * stay alive or be answered meanwhile. The home owns the temporary folder, so it has to outlive
 * each process started on it.
 */
#pragma once

#include "OrvelStore/StoreTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvel::test {

// A home of its own for a started `tavra`: XDG folders in a temporary folder, no display
// unless the test passes one on, and ORVEL_DATA_DIR only when given.
class TavraHome {
public:
    const std::filesystem::path& root() const { return folder_.path(); }
    std::filesystem::path dataHome() const { return folder_ / "xdg-data"; }
    // Only puts the path together; nothing is created here.
    std::filesystem::path realDataFolder() const { return dataHome() / "Tavra"; }

    QProcessEnvironment environment(const std::optional<std::string>& scratch, bool withDisplay = false) const {
        // Starts empty, so just the variables named below reach the child. Those missing from the
        // test's own environment stay unset instead of becoming empty.
        QProcessEnvironment env;
        const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "LANG"}) {
            if (inherited.contains(name)) {
                env.insert(name, inherited.value(name));
            }
        }
        if (withDisplay) {
            for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
                if (inherited.contains(name)) {
                    env.insert(name, inherited.value(name));
                }
            }
        }
        env.insert("HOME", QString::fromStdString((root() / "home").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(dataHome().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((root() / "xdg-config").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((root() / "xdg-cache").string()));
        if (scratch) {
            env.insert("ORVEL_DATA_DIR", QString::fromStdString(*scratch));
        }
        return env;
    }

private:
    TempFolder folder_;
};

struct TavraRun {
    std::string out;
    std::string err;
    int status = -1;
};

inline QString tavraProgram() {
    // The build has to define TAVRA_PROGRAM as a string literal, since QStringLiteral needs one at
    // compile time.
    return QStringLiteral(TAVRA_PROGRAM);
}

// Runs `tavra` to its end (at most a minute).
inline TavraRun runTavra(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(tavraProgram(), arguments);
    EXPECT_TRUE(process.waitForStarted(5000));
    // Blocks without running the event loop, so a child that waits for an answer from this thread
    // would run into the limit. After the kill, the second wait collects the process before its
    // output is read; the check below then fails too, as a killed process counts as a crash.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(2000);
        ADD_FAILURE() << "tavra did not end: " << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString(),
            process.exitCode()};
}

} // namespace orvel::test
