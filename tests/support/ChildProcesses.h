#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orvel::test {

// Other programs a test starts (xclip, a clipboard owner of its own) and the files it hands
// them. Every program still running is killed when this goes, before the next test starts.
class ChildProcesses {
public:
    ChildProcesses() { EXPECT_TRUE(folder_.isValid()); }
    ~ChildProcesses() { stopAll(); }
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // A new file in the test's temporary folder holding the data; its path.
    QString writeFile(const QByteArray& data) {
        const QString path = folder_.filePath(QString::number(++files_));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    QProcess& launch(const QString& program, const QStringList& arguments) {
        processes_.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes_.back();
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForStarted(2000)) << program.toStdString();
        return process;
    }

    void stopAll() {
        for (const auto& process : processes_) {
            stop(*process);
        }
    }

    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

private:
    QTemporaryDir folder_;
    int files_ = 0;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace orvel::test
