/*
 * Checks that a process killed in the middle of inserting loses no clip whose insertion had
 * already returned. A forked child inserts numbered clips and writes each number to a pipe; the
 * parent collects 300 of them, kills the child, drains the pipe and reopens the same folder. Both
 * sides build clip n with the same function, so the parent can work out the expected title from
 * the number alone.
 */
#include "StoreOpsSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace orvel {
namespace {

// Every tenth clip is large enough to go to the asset folder.
ClipDraft numberedDraft(std::uint32_t n) {
    std::string text = "clip number " + std::to_string(n) + " ";
    // The letter varies with n and pads the text to its size: 200 bytes stay in the database row,
    // 70,000 exceed the inline limit. The number at the front keeps the texts distinct, so no
    // insertion turns into a bump of an earlier clip.
    text.resize(n % 10 == 0 ? 70'000 : 200, static_cast<char>('a' + n % 26));
    return test::textDraft(text, n);
}

// Inserts numbered clips until killed, reporting each completed insertion on the pipe.
[[noreturn]] void insertUntilKilled(const std::filesystem::path& folder, int report) {
    // Opened after the fork, because an SQLite connection must not be carried from a parent into
    // its child.
    auto store = ClipStore::open(folder);
    if (!store) {
        ::_exit(2);
    }
    for (std::uint32_t n = 0;; ++n) {
        const ClipDraft draft = numberedDraft(n);
        if (!(*store)->insert(draft, Classifier::classify(draft))) {
            ::_exit(3);
        }
        // The report follows the finished insertion, so a number on the pipe stands for a clip
        // that must survive. The reverse does not hold: the last clip may be stored but
        // unreported, which is why extra headers are accepted below.
        if (::write(report, &n, sizeof n) != sizeof n) {
            ::_exit(4);
        }
    }
}

TEST(ClipStoreCrash, KilledDuringInsertReopensWithEveryCompletedInsert) {
    test::TempFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        insertUntilKilled(folder.path(), pipeEnds[1]);
    }
    ::close(pipeEnds[1]);

    std::set<std::uint32_t> completed;
    std::uint32_t n = 0;
    // A short read ends the loop as well, so a child that exits by itself does not leave the
    // parent waiting.
    while (completed.size() < 300 && ::read(pipeEnds[0], &n, sizeof n) == sizeof n) {
        completed.insert(n);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself with " << WEXITSTATUS(status);
    // Reports written before the kill still count.
    while (::read(pipeEnds[0], &n, sizeof n) == sizeof n) {
        completed.insert(n);
    }
    ::close(pipeEnds[0]);
    ASSERT_GE(completed.size(), 300u);

    auto reopened = ClipStore::open(folder.path());
    ASSERT_TRUE(reopened) << reopened.error().description();
    auto& store = **reopened;
    auto db = test::openSide(folder / "orvel.sqlite");
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step().value());
    EXPECT_EQ(check->text(0), "ok");
    // FTS5 takes its commands as inserts into a column named like the table; this one fails if the
    // index contradicts itself.
    EXPECT_TRUE(db->execute("INSERT INTO clip_fts(clip_fts) VALUES ('integrity-check')"));

    const auto headers = store.allHeaders().value();
    std::set<std::string> titles;
    for (const ClipHeader& header : headers) {
        titles.insert(header.title);
    }
    int missing = 0;
    for (const std::uint32_t number : completed) {
        const ClipDraft draft = numberedDraft(number);
        const std::string title = Classifier::classify(draft).title;
        missing += titles.contains(title) ? 0 : 1;
    }
    EXPECT_EQ(missing, 0);
    // The large ones still have their payload.
    for (const ClipHeader& header : headers) {
        if (header.byteSize > ClipStore::inlineLimit) {
            const auto items = store.items(header.id).value();
            ASSERT_EQ(items.size(), 1u) << header.title;
            EXPECT_EQ(static_cast<std::int64_t>(items[0].representations[0].data.size()), header.byteSize);
        }
    }
}

} // namespace
} // namespace orvel
