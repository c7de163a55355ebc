// The two command-line probes' own steps, in process: the AI probe over scripted providers,
// the keychain probe over keyrings in memory that fail in chosen ways.

#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelServices/AI/AIProbe.h"
#include "OrvelServices/AI/KeychainProbe.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace orvel {
namespace {

// Plays a fixed script as a provider and remembers what it was asked. The whole script sits in the
// channel before the stream is handed back, so no test needs a second thread or a wait.
class PlayingProvider final : public AIProvider {
public:
    PlayingProvider(std::vector<AIStreamEvent> events, std::optional<AIError> failure)
        : events_(std::move(events)), failure_(std::move(failure)) {}
    AIProviderID id() const override { return AIProviderID::onDevice; }
    AIAvailability availability() override { return AIAvailability::available(); }
    AIEventStream stream(const AIRequest& request) override {
        // Recorded before the script plays, so a stream that ends in an error still leaves its
        // request behind, and an empty list proves that no request came.
        requests.push_back(request);
        auto channel = AIEventChannel::make();
        for (const AIStreamEvent& event : events_) {
            channel.sink.yield(event);
        }
        // The failure comes after the scripted events, not instead of them: a script of "Par" with
        // an error gives the reader "Par" first and the error next.
        failure_ ? channel.sink.fail(*failure_) : channel.sink.finish();
        return std::move(channel.stream);
    }
    std::vector<AIRequest> requests;

private:
    std::vector<AIStreamEvent> events_;
    std::optional<AIError> failure_;
};

TEST(AIProbe, PrintsTheRawAnswerThenItsTiming) {
    PlayingProvider provider({AIStreamEvent::delta("  <text>Short"), AIStreamEvent::delta(" text.</text>"),
                              AIStreamEvent::done()},
                             std::nullopt);
    std::ostringstream out;
    // The tests here tell three results apart: 0 for a full answer, 1 for a failed stream or an
    // unavailable model, 2 for an unknown action. The pattern below must match the whole output,
    // and fixes only the form of the elapsed time, such as 0.0, because the measured value varies.
    EXPECT_EQ(AIProbe::run("summarize", " An English paragraph. ", provider, out), 0);
    // Not cleaned, and the timing on its own line.
    EXPECT_TRUE(std::regex_match(out.str(), std::regex("  <text>Short text\\.</text>\n"
                                                       "\\[Summarize \u00B7 on-device \u00B7 [0-9]+\\.[0-9] s\\]\n")))
        << out.str();
    ASSERT_EQ(provider.requests.size(), 1u);
    // The spaces around the paragraph must still be there: the probe passes its text on as given.
    EXPECT_EQ(provider.requests[0],
              (AIRequest{AIAction::summarize, " An English paragraph. ", std::nullopt, std::nullopt, AIModelTier::fast}));
}

TEST(AIProbe, AFailedStreamPrintsItsSentence) {
    PlayingProvider provider({AIStreamEvent::delta("Par")}, AIError::rateLimited());
    std::ostringstream out;
    EXPECT_EQ(AIProbe::run("shorten", "Text.", provider, out), 1);
    // The part already printed stays, the sentence follows it with no line break between, and no
    // timing line is written.
    EXPECT_EQ(out.str(), "Par" "failed: Too many requests. Try again in a moment.\n");
}

TEST(AIProbe, AnUnknownActionNeverReachesTheModel) {
    // One provider serves all three names, so the check after the loop covers every round.
    PlayingProvider provider({}, std::nullopt);
    // A wrong case, a near name and no name at all. The empty one leaves its gap in the message:
    // "unknown action ; try: ...".
    for (const std::string name : {"Summarize", "summary", ""}) {
        std::ostringstream out;
        EXPECT_EQ(AIProbe::run(name, "Text.", provider, out), 2);
        EXPECT_EQ(out.str(), "unknown action " + name +
                                 "; try: improve_writing, fix_grammar, change_tone, shorten, expand, summarize, "
                                 "translate, explain_code, extract_json, extract_table, generate_reply\n");
    }
    EXPECT_TRUE(provider.requests.empty());
}

TEST(AIProbe, TheOnDeviceModelIsUnavailableOnLinux) {
    std::ostringstream out;
    // This overload is given no provider and uses the on-device one, whose absence ends with 1,
    // like a failed stream.
    EXPECT_EQ(AIProbe::run("summarize", "Text.", out), 1);
    EXPECT_EQ(out.str(), "on-device AI unavailable: On-device AI isn't available on Linux.\n");
}

// Reads give back another text than was stored.
class AlteringKeychain final : public Keychain {
public:
    // The answer is the same whatever was saved. Saving and removing go through to the inner
    // keychain and succeed, so the comparison is the one step that can go wrong.
    std::expected<Bytes, KeychainError> read(std::string_view, std::string_view) override {
        const std::string_view other = "sk-something-else";
        return Bytes(other.begin(), other.end());
    }
    std::expected<void, KeychainError> add(std::string_view s, std::string_view a, std::string_view l,
                                           ByteView d) override {
        return inner.add(s, a, l, d);
    }
    std::expected<void, KeychainError> update(std::string_view s, std::string_view a, ByteView d) override {
        return inner.update(s, a, d);
    }
    std::expected<void, KeychainError> remove(std::string_view s, std::string_view a) override {
        return inner.remove(s, a);
    }
    MemoryKeychain inner;
};

TEST(KeychainProbe, ReportsTheRoundTripInOneLine) {
    using Op = MemoryKeychain::Operation;
    // Builds a keychain in which one kind of operation fails with the given error and the others
    // work, so each case breaks a single step of the round trip.
    const auto failing = [](Op which, KeychainError error) {
        auto keychain = std::make_shared<MemoryKeychain>();
        // The rule runs after this lambda has returned, so it must copy the operation and the
        // error; references would dangle.
        keychain->setFailureRule([=](Op op, std::string_view, std::string_view) -> std::optional<KeychainError> {
            return op == which ? std::optional(error) : std::nullopt;
        });
        return keychain;
    };
    const std::string unavailable =
        "keychain error -25291: The keyring is unavailable: it is locked, or no Secret Service is running.";
    struct Case {
        std::string label;
        std::shared_ptr<Keychain> keychain;
        std::string report;
    };
    // A failed read is reported as nil, without its error, while a failed save or remove is
    // reported by the error itself. That is why two cases share the same error but expect
    // different lines.
    const Case cases[] = {
        {"working", std::make_shared<MemoryKeychain>(), "keychain ok: saved, read back, removed"},
        {"read fails", failing(Op::read, KeychainError::unavailable), "keychain: saved but read back nil"},
        {"read differs", std::make_shared<AlteringKeychain>(),
         "keychain: saved but read back Optional(\"sk-something-else\")"},
        {"save fails", failing(Op::add, KeychainError::unavailable), unavailable},
        {"remove fails", failing(Op::remove, KeychainError::failed),
         "keychain error -26276: The keyring could not complete the request."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeychainProbe::run(c.keychain), c.report) << c.label;
    }
    // The probe keeps nothing behind when it works, and only its own service is touched.
    auto memory = std::make_shared<MemoryKeychain>();
    (void)KeychainProbe::run(memory);
    EXPECT_EQ(memory->itemCount(), 0u);
    // Three characters for "sk-" and 23 from the set in the pattern below make 26.
    EXPECT_EQ(KeychainProbe::dummyKey.size(), 26u);
    EXPECT_TRUE(std::regex_match(std::string(KeychainProbe::dummyKey), std::regex("sk-[a-z0-9-]{23}")));
}

} // namespace
} // namespace orvel
