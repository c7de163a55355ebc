// Files read whole from places others can write: only regular files within the limit, and the
// open never waits.
#include "OrvelCore/Base/OutsideFile.h"
#include "support/FifoRelease.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Reason = OutsideFile::Refusal::Reason;

// Gives each test a folder of its own, with a random number in the name to keep runs apart.
// Removing the tree deletes links themselves and not what they point to, so the link to /dev/zero
// does no harm.
class OutsideFileTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tavra-outside-" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(OutsideFileTest, OnlyRegularFilesWithinTheLimitAreRead) {
    // "12345678" fills this exactly and is read; "123456789" is one byte more and is refused.
    constexpr std::uint64_t limit = 8;
    // make puts something at the path it is given, or nothing for the missing file. Rows with
    // contents leave reason and described empty, and the loop does not look at them.
    struct Case {
        std::string_view name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> contents; // none: refused
        Reason reason;
        std::string_view described;
    };
    const auto text = [](std::string body) {
        // The body is captured by copy because the returned function runs later, after text() has
        // ended.
        return [body](const fs::path& at) { std::ofstream(at, std::ios::binary) << body; };
    };
    const Case cases[] = {
        {"at the limit", text("12345678"), "12345678", {}, {}},
        {"empty", text(""), "", {}, {}},
        {"through a link", [&](const fs::path& at) {
             // A link is judged by its target: this one leads to a regular file and is read, while
             // the one to /dev/zero is refused as a device.
             std::ofstream(root_ / "target") << "linked";
             fs::create_symlink(root_ / "target", at);
         }, "linked", {}, {}},
        {"past the limit", text("123456789"), std::nullopt, Reason::tooLarge, "it is larger than 8 bytes"},
        {"missing", [](const fs::path&) {}, std::nullopt, Reason::missing, "No such file or directory"},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, std::nullopt,
         Reason::notRegular, "it is a FIFO"},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, std::nullopt, Reason::notRegular,
         "it is a folder"},
        {"a device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, std::nullopt,
         Reason::notRegular, "it is a device"},
        {"a socket", [](const fs::path& at) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address starts zeroed and the copy stops one byte short, so the path keeps its
             // closing zero byte.
             std::strncpy(address.sun_path, at.c_str(), sizeof address.sun_path - 1);
             // bind() creates the entry in the folder, and it stays after the descriptor is
             // closed. A failed assertion leaves just this function, and the loop goes on to the
             // read.
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }, std::nullopt, Reason::unopenable, "No such device or address"}, // open() itself refuses
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root_ / std::to_string(n++);
        c.make(file);
        std::expected<std::string, OutsideFile::Refusal> read;
        // Opening a FIFO for reading normally waits for a writer, so the read must finish without
        // that kind of help for every row.
        EXPECT_FALSE(test::neededFifoRelease(file, [&] { read = OutsideFile::read(file, limit); }));
        if (c.contents) {
            // Stops the test on a refusal, because there would be no value to dereference on the
            // next line.
            ASSERT_TRUE(read) << read.error().describe();
            EXPECT_EQ(*read, *c.contents);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().reason, c.reason);
            EXPECT_EQ(read.error().describe(), c.described);
        }
    }
}

} // namespace
} // namespace orvel
