#include "OrvelCore/Base/HugePages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace orvel {
namespace {

// The VmFlags of the mapping that holds `address`, from /proc/self/smaps.
std::string flagsAt(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(' ') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            inside = begin <= target && target < end;
            continue;
        }
        if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    return {};
}

TEST(HugePages, OnlyWholeAlignedStretchesOfLargeRegionsAreAdvised) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    constexpr std::size_t size = 16 * mib;
    void* mapping = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(mapping);
    const auto aligned = (reinterpret_cast<std::uintptr_t>(bytes) + 2 * mib - 1) & ~(2 * mib - 1);
    const auto offset = static_cast<std::size_t>(aligned - reinterpret_cast<std::uintptr_t>(bytes));

    // Too small: a region under 4 MiB is left alone, wherever it lies.
    HugePages::advise(bytes + offset, 3 * mib);
    EXPECT_EQ(flagsAt(bytes + offset).find(" hg"), std::string::npos);

    // From an unaligned start: the aligned stretches inside are advised, the edges are not.
    HugePages::advise(bytes + offset + 100, 8 * mib);
    EXPECT_EQ(flagsAt(bytes + offset).find(" hg"), std::string::npos) << "before the first whole stretch";
    EXPECT_NE(flagsAt(bytes + offset + 2 * mib).find(" hg"), std::string::npos);
    EXPECT_NE(flagsAt(bytes + offset + 6 * mib).find(" hg"), std::string::npos);
    EXPECT_EQ(flagsAt(bytes + offset + 8 * mib).find(" hg"), std::string::npos) << "past the end of the region";

    HugePages::advise(nullptr, size); // nothing to advise
    ::munmap(mapping, size);
}

} // namespace
} // namespace orvel
