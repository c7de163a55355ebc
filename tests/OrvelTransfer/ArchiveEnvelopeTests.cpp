/*
 * Tests the password-sealed envelope in its three forms: whole buffers, files, and a sealer fed
 * piece by piece. An envelope is a header with magic, round count, salt and nonce, then ciphertext
 * as long as the plain text, then a tag. The key is derived from the password with the count and
 * salt of the header, so a bad envelope fails in one of two ways: as a corrupt archive if the
 * header is refused, or as a wrong password if the tag doesn't match. Further tests cover
 * progress, cancelling, and that a failed file call leaves no output.
 */
#include "OrvelTransfer/ArchiveEnvelope.h"

#include "OrvelCore/Base/Sha256.h"
#include "OrvelTransfer/TransferCancelled.h"

#include "TransferTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvel {
namespace {

namespace E = ArchiveEnvelope;
namespace fs = std::filesystem;
using test::TempFolder;

// Made by data/make_envelope_vector.py with Python's hashlib and the `cryptography` package.
Bytes hexFile(const char* name) {
    // Reads up to the first white space, so the digits must stand in one run. A file that can't be
    // opened gives no bytes.
    std::ifstream in(std::string(TAVRA_TEST_DATA_DIR) + "/" + name);
    std::string hex;
    in >> hex;
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The same text in two encodings: an accented letter as one code point, such as U+00E8, or as a
// plain letter followed by a combining accent, such as U+0300. The bytes differ until both are
// normalized to NFC.
const std::string precomposed = "Cr\u00E8me br\u00FBl\u00E9e";
const std::string decomposed = "Cre\u0300me bru\u0302le\u0301e";

std::string openFailure(const std::expected<Bytes, TransferError>& opened) {
    if (opened)
        return "opened";
    return description(opened.error());
}

// Compares the whole error, so a corrupt archive doesn't pass for a wrong password.
bool isWrongPassword(const std::expected<Bytes, TransferError>& opened) {
    return !opened && opened.error() == TransferError(ImportError::wrongPassword());
}

TEST(ArchiveEnvelope, OpensAVectorSealedByAnotherImplementation) {
    const Bytes sealed = hexFile("envelope-vector.hex");
    const Bytes plain = hexFile("envelope-vector-plain.hex");
    // The ciphertext has no padding: header, plain length and tag add up exactly.
    ASSERT_EQ(sealed.size(), E::headerLength + plain.size() + E::tagLength);
    EXPECT_EQ(E::open(sealed, precomposed), plain);
    EXPECT_EQ(E::open(sealed, decomposed), plain) << "the password is compared in NFC";
    // Normalizing joins two spellings of an accent but doesn't drop it, so the word without
    // accents is another password.
    EXPECT_TRUE(isWrongPassword(E::open(sealed, "Creme brulee")));
}

TEST(ArchiveEnvelope, EveryAlteredFieldReadsAsAWrongPassword) {
    const Bytes sealed = hexFile("envelope-vector.hex");
    struct Case { std::string_view name; std::size_t offset; std::uint8_t value; };
    // The salt starts at offset 13, the nonce at 29 and the ciphertext at 41. Byte 12 is the
    // lowest of the count: 310,000 is 0x0004BAF0, so 0xF1 makes it 310,001. That is within the
    // accepted range, so a different key is derived and the tag fails.
    const Case cases[] = {
        {"salt", 13, 0xFF},
        {"nonce", 29 + 11, 0x00},
        {"ciphertext", 41 + 5, 0x55},
        {"tag", sealed.size() - 1, static_cast<std::uint8_t>(sealed.back() ^ 1)},
        {"count, still accepted", 12, 0xF1}, // 310,000 -> 310,001
    };
    for (const auto& c : cases) {
        Bytes altered = sealed;
        altered[c.offset] = c.value;
        // Most of the values are fixed and could happen to equal the byte they replace; the case
        // would then test nothing.
        ASSERT_NE(altered, sealed) << c.name;
        EXPECT_TRUE(isWrongPassword(E::open(altered, precomposed))) << c.name << ": " << openFailure(E::open(altered, precomposed));
    }
}

TEST(ArchiveEnvelope, MalformedHeadersAreRefusedBeforeAnyKeyIsDerived) {
    const Bytes sealed = hexFile("envelope-vector.hex");
    const auto withCount = [&](std::uint32_t count) {
        Bytes altered = sealed;
        // The count is stored in bytes 9 to 12, highest byte first: 309,999 becomes 00 04 BA EF.
        altered[9] = static_cast<std::uint8_t>(count >> 24);
        altered[10] = static_cast<std::uint8_t>(count >> 16);
        altered[11] = static_cast<std::uint8_t>(count >> 8);
        altered[12] = static_cast<std::uint8_t>(count);
        return altered;
    };
    Bytes badMagic = sealed;
    badMagic[0] = 'X';
    struct Case { std::string_view name; Bytes bytes; std::string_view message; };
    // 56 bytes is one short of the smallest envelope, 41 of header and 16 of tag around an empty
    // text. 309,999 and 10,000,001 lie just outside the accepted counts.
    const Case cases[] = {
        {"56 bytes", Bytes(sealed.begin(), sealed.begin() + 56), E::truncatedMessage},
        {"empty", {}, E::truncatedMessage},
        {"changed magic", badMagic, E::truncatedMessage},
        {"309,999 rounds", withCount(309'999), E::unsupportedSettingsMessage},
        {"10,000,001 rounds", withCount(10'000'001), E::unsupportedSettingsMessage},
        {"zero rounds", withCount(0), E::unsupportedSettingsMessage},
    };
    for (const auto& c : cases) {
        const auto opened = E::open(c.bytes, precomposed);
        ASSERT_FALSE(opened) << c.name;
        // The error must be the corrupt archive with its exact message; a wrong password here
        // would mean that a key had been derived.
        EXPECT_EQ(opened.error(), TransferError(ImportError::corruptArchive(std::string(c.message)))) << c.name;
    }
    // The upper bound is inclusive: the count is taken, the key derived, and the tag fails.
    EXPECT_TRUE(isWrongPassword(E::open(withCount(10'000'000), precomposed)));
}

TEST(ArchiveEnvelope, SealingUsesFreshSaltAndNonceAndTheDefaultCount) {
    const Bytes plain = test::randomBytes(1000, 7);
    const auto first = E::seal(plain, "secret");
    const auto second = E::seal(plain, "secret");
    ASSERT_TRUE(first && second);
    // Same text and password, yet different output, since each call draws its own salt and nonce.
    EXPECT_NE(*first, *second);
    // 0x000927C0 is 600,000, the count used when the caller gives none.
    EXPECT_EQ(Bytes(first->begin() + 9, first->begin() + 13), (Bytes{0x00, 0x09, 0x27, 0xC0}));
    EXPECT_EQ(E::open(*first, "secret"), plain);
    EXPECT_EQ(E::open(*second, "secret"), plain);

    // Sealed with the decomposed password and opened with the precomposed one below, so sealing
    // has to normalize too. The minimum count keeps the derivation short.
    const auto empty = E::seal({}, decomposed, E::minimumIterations);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 57u);
    EXPECT_EQ(E::open(*empty, precomposed), Bytes{});
    EXPECT_TRUE(E::isSealed(*empty));
    // The eight letters alone are not enough to count as an envelope.
    EXPECT_FALSE(E::isSealed(asBytes("ORVELENC")));
}

// RFC 7914, section 11: PBKDF2-HMAC-SHA256, the first 32 bytes of each derived key.
TEST(ArchiveEnvelope, KeyDerivationMatchesThePublishedVectorsAndReportsAsItGoes) {
    struct Case { std::string_view password; std::string_view salt; std::uint32_t rounds; std::string_view hex; };
    constexpr Case cases[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80'000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    for (const auto& c : cases) {
        std::vector<double> seen;
        const auto key = E::deriveKey(c.password, asBytes(c.salt), c.rounds, [&](double f) { seen.push_back(f); });
        ASSERT_TRUE(key) << c.password;
        EXPECT_EQ(Sha256::hex(key->bytes()), c.hex) << c.password;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 1.0);
        // Integer division counts the full intervals, and the 1 is added on top, so even a
        // derivation shorter than one interval reports once, with 1.0.
        EXPECT_EQ(seen.size(), 1 + c.rounds / E::roundsPerReport) << "one report every roundsPerReport rounds";
        EXPECT_TRUE(std::ranges::is_sorted(seen));
    }
}

// The file forms' progress runs through the derivation and the bytes, reaching 1 once, at the
// end; a callback that throws stops either step at once and leaves no output behind.
TEST(ArchiveEnvelope, FileFormsReportProgressAndStopWhenCancelled) {
    TempFolder temp;
    // Three full chunks and a rest of 77 bytes, so the bytes are handled in four pieces.
    const Bytes plain = test::randomBytes(3 * E::chunkSize + 77, 11);
    test::writeFile(temp / "plain", plain);
    // Progress counts both steps in bytes, each round weighing bytesPerRound. The derivation's
    // share is its weight divided by the total; if rounds and bytes weighed the same, it would end
    // at 0.5.
    const auto roundsShare = [](std::int64_t bytes) {
        const double rounds = E::minimumIterations * E::bytesPerRound;
        return rounds / (rounds + static_cast<double>(bytes));
    };
    const double derived = roundsShare(static_cast<std::int64_t>(plain.size()));

    std::vector<double> sealing;
    ASSERT_TRUE(E::sealFile(temp / "plain", temp / "sealed", "pw", E::minimumIterations,
                            [&](double f) { sealing.push_back(f); }));
    std::vector<double> opening;
    ASSERT_TRUE(E::openFile(temp / "sealed", temp / "opened", "pw", [&](double f) { opening.push_back(f); }));
    EXPECT_EQ(test::readFile(temp / "opened"), plain);
    for (const auto* seen : {&sealing, &opening}) {
        ASSERT_FALSE(seen->empty());
        EXPECT_TRUE(std::ranges::is_sorted(*seen));
        EXPECT_EQ(std::ranges::count(*seen, 1.0), 1);
        EXPECT_EQ(seen->back(), 1.0);
        // The margin of 1e-9 here and below keeps a report that falls right on the border between
        // the steps out of both counts.
        const auto duringRounds = std::ranges::count_if(*seen, [&](double f) { return f < derived - 1e-9; });
        EXPECT_GE(duringRounds, E::minimumIterations / E::roundsPerReport);
        // Of the four pieces the last one reaches 1 and is not counted, which leaves three.
        const auto duringBytes = std::ranges::count_if(*seen, [&](double f) { return f > derived + 1e-9 && f < 1; });
        EXPECT_GE(duringBytes, 3) << "a report after each chunk";
    }

    struct Case { std::string_view name; double stopAt; };
    // One stop lies halfway through the derivation and one halfway through the bytes, so the
    // second cancels when output is already being written.
    const Case cases[] = {{"deriving the key", derived / 2}, {"writing the bytes", derived + (1 - derived) / 2}};
    for (const auto& c : cases) {
        // Throws at the first report at or past the mark, as reports need not hit it exactly.
        const auto stop = [&](double f) {
            if (f >= c.stopAt)
                throw TransferCancelled{};
        };
        EXPECT_THROW((void)E::sealFile(temp / "plain", temp / "sealed-again", "pw", E::minimumIterations, stop),
                     TransferCancelled)
            << c.name;
        EXPECT_FALSE(fs::exists(temp / "sealed-again")) << c.name;
        EXPECT_THROW((void)E::openFile(temp / "sealed", temp / "opened-again", "pw", stop), TransferCancelled) << c.name;
        EXPECT_FALSE(fs::exists(temp / "opened-again")) << c.name;
    }
}

TEST(ArchiveEnvelope, KeyDerivationFailureIsAnArchiveFailure) {
    // Zero is not a valid number of rounds for PBKDF2. The failure must come back as an error
    // value, not as a key or an exception.
    const auto key = E::deriveKey("x", asBytes("salt"), 0);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().kind, ExportError::Case::archiveFailed);
    EXPECT_TRUE(key.error().text.starts_with("key derivation failed (")) << key.error().text;
}

TEST(ArchiveEnvelope, FileFormsStreamAndInteroperateWithTheByteForms) {
    TempFolder temp;
    // More than one chunk and a partial last one, so the streaming crosses chunk borders in both
    // directions.
    const Bytes plain = test::randomBytes(2 * E::chunkSize + 123, 9);
    test::writeFile(temp / "plain", plain);

    ASSERT_TRUE(E::sealFile(temp / "plain", temp / "sealed", "pw", E::minimumIterations));
    // The owner alone may read or write the files, both the sealed one and the plain one below.
    EXPECT_EQ(test::permissions(temp / "sealed"), 0600);
    const Bytes sealed = test::readFile(temp / "sealed");
    EXPECT_EQ(E::open(sealed, "pw"), plain);

    ASSERT_TRUE(E::openFile(temp / "sealed", temp / "opened", "pw"));
    EXPECT_EQ(test::readFile(temp / "opened"), plain);
    EXPECT_EQ(test::permissions(temp / "opened"), 0600);

    // The other direction: an envelope sealed in memory is opened by the file form.
    const auto byteSealed = E::seal(plain, "pw", E::minimumIterations);
    test::writeFile(temp / "byte-sealed", *byteSealed);
    ASSERT_TRUE(E::openFile(temp / "byte-sealed", temp / "opened2", "pw"));
    EXPECT_EQ(test::readFile(temp / "opened2"), plain);
}

// A stream sealed piece by piece is the envelope of the whole: open() takes it, whatever the
// pieces' sizes, so an export sealed as it is written reads like one sealed at once.
TEST(ArchiveEnvelope, AStreamSealedInPiecesOpensAsTheWhole) {
    const Bytes plain = test::randomBytes(300'000, 3);
    // One byte at a time; 7, which leaves a last piece of one byte (42,857 * 7 = 299,999); 4096,
    // which leaves 992; and 1,048,576, more than the whole text, so it goes in as one piece.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        auto sealer = E::StreamSealer::begin("pw", E::minimumIterations);
        ASSERT_TRUE(sealer);
        // The order is fixed: the header is there from the start, the pieces follow in sequence,
        // and the tag exists only after finish().
        Bytes out(sealer->header().begin(), sealer->header().end());
        for (std::size_t offset = 0; offset < plain.size(); offset += piece) {
            const ByteView chunk = ByteView(plain).subspan(offset, std::min(piece, plain.size() - offset));
            const std::size_t at = out.size();
            // Sealing doesn't change the length, so the output grows by exactly the chunk. The
            // pointer is taken after the resize, which may move the buffer.
            out.resize(at + chunk.size());
            ASSERT_TRUE(sealer->seal(chunk, out.data() + at));
        }
        const auto tag = sealer->finish();
        ASSERT_TRUE(tag);
        out.insert(out.end(), tag->begin(), tag->end());
        ASSERT_EQ(out.size(), E::headerLength + plain.size() + E::tagLength);
        const auto opened = E::open(out, "pw");
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
        EXPECT_FALSE(E::open(out, "other"));
    }
}

TEST(ArchiveEnvelope, FileFormsLeaveNoPlainFileUnlessTheTagChecks) {
    TempFolder temp;
    const Bytes plain = test::randomBytes(E::chunkSize + 5, 10);
    test::writeFile(temp / "plain", plain);
    ASSERT_TRUE(E::sealFile(temp / "plain", temp / "sealed", "pw", E::minimumIterations));
    Bytes altered = test::readFile(temp / "sealed");
    // The tag takes the last 16 bytes and the last chunk the 5 before it, so this flips a bit in
    // the second of those five.
    altered[altered.size() - 20] ^= 0x80; // in the last chunk, after a whole chunk was written
    test::writeFile(temp / "altered", altered);

    struct Case { std::string_view name; fs::path sealed; std::string password; TransferError error; };
    const Case cases[] = {
        {"wrong password", temp / "sealed", "nope", ImportError::wrongPassword()},
        {"altered ciphertext", temp / "altered", "pw", ImportError::wrongPassword()},
    };
    for (const auto& c : cases) {
        const auto opened = E::openFile(c.sealed, temp / "out", c.password);
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), c.error) << c.name;
        // The first chunk could be decrypted long before the tag is reached, but nothing may be
        // left under the output name once the tag fails.
        EXPECT_FALSE(fs::exists(temp / "out")) << c.name;
    }

    // One byte less than the smallest envelope; the file form refuses it with the same message as
    // the byte form.
    test::writeFile(temp / "truncated", ByteView(altered).first(56));
    const auto truncated = E::openFile(temp / "truncated", temp / "out", "pw");
    ASSERT_FALSE(truncated);
    EXPECT_EQ(truncated.error(), TransferError(ImportError::corruptArchive(std::string(E::truncatedMessage))));

    // An existing output is never replaced.
    test::writeFile(temp / "existing", std::string_view("keep"));
    const auto clash = E::openFile(temp / "sealed", temp / "existing", "pw");
    ASSERT_FALSE(clash);
    // A clash is an error of the file system and not of the archive, so the variant must hold a
    // FileError.
    ASSERT_TRUE(std::holds_alternative<FileError>(clash.error()));
    EXPECT_EQ(std::get<FileError>(clash.error()).code, std::errc::file_exists);
    EXPECT_FALSE(E::sealFile(temp / "plain", temp / "existing", "pw", E::minimumIterations));
    // Neither the opening nor the sealing attempt has touched the content.
    EXPECT_EQ(test::readFile(temp / "existing"), Bytes({'k', 'e', 'e', 'p'}));

    // A FIFO in place of the input fails at once.
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
    // blocking open would hang the test.
    EXPECT_FALSE(E::sealFile(temp / "fifo", temp / "never", "pw", E::minimumIterations));
    EXPECT_FALSE(E::openFile(temp / "fifo", temp / "never", "pw"));
    EXPECT_FALSE(fs::exists(temp / "never"));
}

} // namespace
} // namespace orvel
