#pragma once

#include <QObject>

#include <array>

class QSocketNotifier;

namespace orvel {

// Turns SIGTERM, SIGINT and SIGHUP (logout, `systemctl --user stop`, Ctrl+C) into a quit of the
// event loop, so the termination steps run. A signal handler may only write to a pipe; the read
// end wakes the event loop, which then quits normally.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<int, 3> quitSignals = {15, 2, 1}; // SIGTERM, SIGINT, SIGHUP

    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or a handler could not be set up; the default actions then stay.
    bool isInstalled() const { return installed_; }

signals:
    void quitRequested(int signal);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};

} // namespace orvel
