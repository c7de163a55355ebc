#pragma once

// Catches a read that waits in open() on a FIFO: while `call` runs past the deadline, the FIFO is
// opened for writing, which lets such an open return (the reader then sees an empty file), so
// the faulty code fails its test instead of hanging it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace orvel::test {

// True when `call` had to be released from the FIFO at `fifo`.
template <class Call>
bool neededFifoRelease(const std::filesystem::path& fifo, Call&& call,
                       std::chrono::milliseconds deadline = std::chrono::seconds(3)) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> released = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, deadline, [&] { return done; }))
            return;
        // Still inside the call: open the writing end until the call is over.
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
        }
    });
    call();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    guard.join();
    return released;
}

} // namespace orvel::test
