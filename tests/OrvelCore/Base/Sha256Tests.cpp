/*
 * Checks SHA-256 digests against known answers, and the one-shot and streamed ways of hashing
 * against each other. A hasher takes pieces through update() and gives the digest at finish(),
 * which also readies it for the next message. The known answers anchor the results, so the chunked
 * test needs just the two ways to agree.
 */
#include "OrvelCore/Base/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace orvel {
namespace {

constexpr std::string_view emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string_view input;
        std::string_view hex;
    };
    // The last input is 56 bytes long. With the padding byte and the 8-byte length it no longer
    // fits one 64-byte block, so the padding runs into a second.
    constexpr Case cases[] = {
        {"", emptyDigest},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha256::hexDigest(asBytes(c.input)), c.hex) << c.input;
        Sha256 hasher;
        hasher.update(c.input);
        EXPECT_EQ(Sha256::hex(hasher.finish()), c.hex) << c.input;
    }
}

TEST(Sha256, MillionTimesAStreamedInBlocks) {
    // 1000 is 15 blocks of 64 and 40 bytes over, so part of a block has to be carried from one
    // update to the next.
    const std::string block(1000, 'a');
    Sha256 hasher;
    for (int i = 0; i < 1000; ++i) {
        hasher.update(block);
    }
    EXPECT_EQ(Sha256::hex(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, StreamingInOddChunksEqualsOneShot) {
    // 10007 is prime, so each chunk size below except 1 and 10007 ends with a shorter piece.
    Bytes data(10007);
    // A fixed seed gives the same bytes on every run. The unsigned product wraps at 32 bits, and
    // the shift skips the low bits, which repeat soonest.
    std::uint32_t state = 12345;
    for (auto& byte : data) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    const Sha256::Digest expected = Sha256::digest(data);
    // The sizes sit around the 64-byte block and at 55, the most a block can hold together with
    // its padding.
    for (const std::size_t chunk : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 1000u, 10007u}) {
        Sha256 hasher;
        for (std::size_t offset = 0; offset < data.size(); offset += chunk) {
            hasher.update(ByteView(data).subspan(offset, std::min(chunk, data.size() - offset)));
            hasher.update(ByteView()); // empty updates change nothing
        }
        EXPECT_EQ(hasher.finish(), expected) << "chunk " << chunk;
    }
}

TEST(Sha256, HexIsLowerCaseAndSixtyFourDigits) {
    Sha256::Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Gives f0, f1, f2 and so on, so each byte has a letter digit that would show a wrong
        // case.
        digest[i] = static_cast<std::uint8_t>(0xf0 + i % 16);
    }
    const std::string hex = Sha256::hex(digest);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 8), "f0f1f2f3");
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
}

TEST(Sha256, FinishStartsANewMessageAndMovesKeepState) {
    Sha256 first;
    first.update("ab");
    Sha256 moved = std::move(first);
    // The "ab" taken before the move must still count, so adding "c" completes "abc".
    moved.update("c");
    EXPECT_EQ(Sha256::hex(moved.finish()), Sha256::hexDigest(asBytes("abc")));
    // After finish the hasher is ready for another message.
    EXPECT_EQ(Sha256::hex(moved.finish()), emptyDigest);
    moved.update("abc");
    EXPECT_EQ(Sha256::hex(moved.finish()), Sha256::hexDigest(asBytes("abc")));
}

} // namespace
} // namespace orvel
