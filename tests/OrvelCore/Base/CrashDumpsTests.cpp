// No core file from a process that holds secrets; the process stays open to the desktop portal.
#include "OrvelCore/Base/CrashDumps.h"
#include "support/CoreLimit.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel {
namespace {

TEST(CrashDumps, TheCoreLimitIsZeroAndTheProcessStaysDumpable) {
    int report[2], release[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(release[1]);
        test::raiseSoftCoreLimit();
        CrashDumps::forbid();
        const char dumpable = static_cast<char>('0' + ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
        [[maybe_unused]] const auto sent = ::write(report[1], &dumpable, 1);
        char ignored;
        [[maybe_unused]] const auto got = ::read(release[0], &ignored, 1); // until the parent has looked
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
    char dumpable = '?';
    ASSERT_EQ(::read(report[0], &dumpable, 1), 1);
    EXPECT_EQ(test::softCoreLimit(child), "0");
    EXPECT_EQ(dumpable, '1');
    ::close(release[1]);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

} // namespace
} // namespace orvel
