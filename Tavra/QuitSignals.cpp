#include "Tavra/QuitSignals.h"

#include "OrvelCore/Base/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvel {
namespace {

const Logger log("app");

// One pipe per process: the handlers are process-wide.
int pipeEnds[2] = {-1, -1};

static_assert(SIGTERM == 15 && SIGINT == 2 && SIGHUP == 1);

void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // Nothing else is safe here; a full pipe already holds a pending quit.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log.error("no quit signal pipe: {}", pipeEnds[0] >= 0 ? "already installed" : std::strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (const int signal : quitSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            log.error("could not handle signal {}: {}", signal, std::strerror(errno));
            installed_ = false;
        }
    }
}

QuitSignals::~QuitSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : quitSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    delete notifier_;
    notifier_ = nullptr;
    if (pipeEnds[0] >= 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        pipeEnds[0] = pipeEnds[1] = -1;
    }
}

void QuitSignals::drain() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        last = byte;
    }
    if (last != 0) {
        log.notice("quitting on signal {}", last);
        emit quitRequested(last);
    }
}

} // namespace orvel
