#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel::test {

// How a companion program's run ended, as its parent saw it through pipes.
struct ProgramRun {
    std::string output;
    std::string errors;
    std::optional<int> exitStatus;  // nothing: killed by a signal or still running at the deadline
};

struct RunOptions {
    // The read end of standard output is closed before the program writes; standard input
    // then stays open until the program has ended, so only the failed write can end it.
    bool closeOutput = false;
    std::chrono::milliseconds deadline{20'000};
};

// Runs the program with the given bytes on standard input (closed after them), gathering
// standard output and standard error until it exits.
inline ProgramRun runProgram(const std::string& program, const std::string& input, RunOptions options = {}) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The writer meets a program that stopped reading as EPIPE, not as a signal.
    ::signal(SIGPIPE, SIG_IGN);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (options.closeOutput) {
        ::close(out[0]);
        out[0] = -1;
    }
    // The writer never dies of a program that stops reading.
    std::thread writer([fd = in[1], input, keepOpen = options.closeOutput, child] {
        std::size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (keepOpen) {
            ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);
        }
        ::close(fd);
    });

    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    for (;;) {
        pollfd fds[2] = {{.fd = out[0], .events = POLLIN, .revents = 0}, {.fd = err[0], .events = POLLIN, .revents = 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0) {
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            ADD_FAILURE() << program << " did not end in time";
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && fds[i].revents != 0) {
                char buffer[65'536];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    (i == 0 ? out[0] : err[0]) = -1;
                } else {
                    (i == 0 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    writer.join();
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}

} // namespace orvel::test
