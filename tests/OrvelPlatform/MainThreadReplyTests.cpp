// Answers handed from worker threads back to the main thread.

#include "OrvelPlatform/Qt/MainThread.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace orvel {
namespace {

// Posted calls need an application object to be delivered, so one is made unless it exists
// already. QCoreApplication keeps referring to argc and argv, which is why they are static.
void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "OrvelPlatformTests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
}

TEST(MainThreadReply, RunsPostedCallsOnTheMainThreadInOrderAndNoneAfterTheReceiverWent) {
    ensureApplication();
    auto receiver = std::make_unique<QObject>();
    const MainThreadReply<QObject> reply(receiver.get());
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::thread worker([&, reply] {
        for (int i = 0; i < 100; ++i) {
            // The index is captured by value because the call runs after the loop has moved on.
            reply.post([&, i](QObject& target) {
                EXPECT_EQ(&target, receiver.get());
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    // Joining first puts all 100 calls in the queue before the checks. The vectors need no lock,
    // as the worker only posts and the calls run on the main thread.
    worker.join();
    EXPECT_TRUE(order.empty()) << "nothing runs until the main thread's event loop turns";
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[std::size_t(i)], i);
    }
    EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 100);

    // Posted while the receiver lived, delivered after it went: dropped.
    int late = 0;
    // The join makes sure the call is queued before the receiver is destroyed. Sending the posted
    // events afterwards gives it its chance to run.
    std::thread([&, reply] { reply.post([&](QObject&) { ++late; }); }).join();
    receiver.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(late, 0);
}

} // namespace
} // namespace orvel
