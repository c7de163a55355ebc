#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvel {

// One worker thread that runs submitted jobs one at a time, in submission order.
// Destroying the queue runs the jobs already submitted, then stops the thread.
class SerialQueue {
public:
    using Job = std::move_only_function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    // Returns at once; the job runs later on the queue's thread.
    void async(Job job);
    // Whether the caller runs on the queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace orvel
