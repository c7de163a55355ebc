/*
 * Checks the cipher that seals clip payloads with AES-256-GCM. A sealed payload is a 12-byte
 * nonce, the ciphertext, which is as long as the plain bytes, and a 16-byte tag, and the tests
 * build, cut and damage payloads by these offsets. Keys made from one repeated byte and bytes from
 * a seeded generator keep the inputs the same on each run; the nonces and the generated keys are
 * random, so those are compared with each other and not with fixed values.
 */
#include "OrvelServices/Lock/KeychainCipher.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

namespace orvel {
namespace {

Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    // Reads two digits per byte. An odd digit at the end is left out, an empty string gives no
    // bytes, and std::stoi throws if a pair does not start with a hex digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

Bytes pattern(std::size_t size, unsigned seed) {
    // The standard fixes the output of mt19937 for a given seed, so the same size and seed give
    // the same bytes again. Tests rely on this when they call pattern() twice instead of keeping a
    // copy.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(random());
    }
    return bytes;
}

// The same fill byte gives the same key, so two ciphers made with one value can open each other's
// payloads, and ciphers made with different values cannot.
KeychainCipher cipherWith(std::uint8_t fill) {
    KeychainCipher::Key key;
    key.fill(fill);
    return KeychainCipher(key);
}

TEST(KeychainCipher, SealAddsExactly28BytesAndRoundTrips) {
    const KeychainCipher cipher = cipherWith(0x42);
    // The calls go through the base interface, so the overrides are what gets tested.
    const ClipCipher& clipCipher = cipher;
    // The sizes include nothing at all, the lengths around the 16-byte AES block, and 8 MiB. GCM
    // does not pad, so 15, 16 and 17 bytes become 43, 44 and 45.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                   std::size_t{17}, std::size_t{65'537}, std::size_t{8} << 20}) {
        const Bytes plain = pattern(size, static_cast<unsigned>(size));
        const auto sealed = clipCipher.seal(plain);
        ASSERT_TRUE(sealed.has_value()) << size;
        EXPECT_EQ(sealed->size(), size + 28) << size;
        const auto opened = clipCipher.open(*sealed);
        ASSERT_TRUE(opened.has_value()) << size << ": " << message(opened.error());
        EXPECT_TRUE(*opened == plain) << size;
    }
}

TEST(KeychainCipher, EverySealUsesAFreshNonce) {
    const KeychainCipher cipher = cipherWith(7);
    const Bytes plain = pattern(64, 1);
    const auto first = cipher.seal(plain);
    const auto second = cipher.seal(plain);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Compares just the nonces, the first 12 bytes. Two payloads could differ elsewhere and still
    // share a nonce, and GCM loses its protection when a nonce is used twice with one key.
    EXPECT_FALSE(std::equal(first->begin(), first->begin() + 12, second->begin()));
    EXPECT_EQ(cipher.open(*first), cipher.open(*second));
}

// Standard AES-256-GCM test vectors (96-bit IV, no associated data), in the sealed
// layout: a payload sealed here opens with any conforming implementation, and back.
TEST(KeychainCipher, OpensStandardGcmVectors) {
    struct Case {
        std::string_view key, nonce, plain, ciphertext, tag;
    };
    constexpr Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16"
         "aedf5"
         "aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f"
         "61e63"
         "93ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const Case& c : cases) {
        const auto cipher = KeychainCipher::fromBytes(fromHex(c.key));
        ASSERT_TRUE(cipher.has_value());
        // Joins the parts in the sealed order: nonce, ciphertext, tag. Changing that order in the
        // cipher would break this test, and payloads sealed before the change would no longer
        // open.
        Bytes sealed = fromHex(c.nonce);
        const Bytes body = fromHex(c.ciphertext);
        const Bytes tag = fromHex(c.tag);
        sealed.insert(sealed.end(), body.begin(), body.end());
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        const auto opened = cipher->open(sealed);
        ASSERT_TRUE(opened.has_value()) << c.plain;
        EXPECT_EQ(*opened, fromHex(c.plain));
    }
}

TEST(KeychainCipher, RejectsShortWrongKeyedAndDamagedInput) {
    const KeychainCipher cipher = cipherWith(1);
    const Bytes plain = pattern(100, 3);
    const Bytes sealed = *cipher.seal(plain);

    // Flips a single bit in a copy, so the cases stay independent. With 100 plain bytes the
    // payload has 128: offset 0 is in the nonce, 62 in the ciphertext and 127 in the tag.
    auto flipped = [&](std::size_t at) {
        Bytes copy = sealed;
        copy[at] ^= 0x01;
        return copy;
    };
    Bytes truncated(sealed.begin(), sealed.end() - 1);
    Bytes extended = sealed;
    extended.push_back(0);

    struct Case {
        std::string_view name;
        Bytes input;
        CipherError error;
    };
    // The length decides the error. Under 28 bytes there is no room for nonce and tag, so the size
    // is reported; from 28 on the tag is checked and fails. The payload one byte short still has
    // 127 bytes and so counts as failed authentication.
    const Case cases[] = {
        {"empty", {}, CipherError::incorrectParameterSize},
        {"27 bytes", Bytes(27, 0), CipherError::incorrectParameterSize},
        {"28 zero bytes", Bytes(28, 0), CipherError::authenticationFailure},
        {"nonce changed", flipped(0), CipherError::authenticationFailure},
        {"ciphertext changed", flipped(12 + 50), CipherError::authenticationFailure},
        {"tag changed", flipped(sealed.size() - 1), CipherError::authenticationFailure},
        {"one byte short", truncated, CipherError::authenticationFailure},
        {"one byte more", extended, CipherError::authenticationFailure},
    };
    for (const Case& c : cases) {
        const auto opened = cipher.open(c.input);
        ASSERT_FALSE(opened.has_value()) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name;
    }

    // A wrong key gives the same error as damaged data, so callers cannot tell the two apart by
    // it.
    const auto wrongKey = cipherWith(2).open(sealed);
    ASSERT_FALSE(wrongKey.has_value());
    EXPECT_EQ(wrongKey.error(), CipherError::authenticationFailure);
    EXPECT_FALSE(message(wrongKey.error()).empty());

    // The 27-byte case holds for a sealed empty payload cut short too.
    const Bytes sealedEmpty = *cipher.seal({});
    EXPECT_EQ(cipher.open(ByteView(sealedEmpty).first(27)).error(), CipherError::incorrectParameterSize);
}

TEST(KeychainCipher, KeysFromBytesMustBe32BytesLong) {
    // 31 and 33 sit right beside the valid length, and 16 is a valid AES key size that this cipher
    // still refuses.
    for (const std::size_t size : {0, 16, 31, 33, 64}) {
        const auto cipher = KeychainCipher::fromBytes(Bytes(size, 9));
        ASSERT_FALSE(cipher.has_value()) << size;
        EXPECT_EQ(cipher.error(), CipherError::incorrectKeySize) << size;
    }
    // Same bytes, same key: what one seals the other opens.
    const auto fromBytes = KeychainCipher::fromBytes(Bytes(32, 9));
    ASSERT_TRUE(fromBytes.has_value());
    EXPECT_EQ(cipherWith(9).open(*fromBytes->seal(pattern(10, 5))), pattern(10, 5));
}

TEST(KeychainCipher, GeneratedKeysAreRandom) {
    const auto first = KeychainCipher::generateKey();
    const auto second = KeychainCipher::generateKey();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const KeychainCipher cipher(*first);
    // Beyond the keys being unequal, this shows that the difference matters: what the first key
    // sealed does not open with the second.
    EXPECT_FALSE(KeychainCipher(*second).open(*cipher.seal(pattern(5, 1))).has_value());
}

} // namespace
} // namespace orvel
