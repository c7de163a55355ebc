/*
 * Compares the AI value types with literal tables, row by row, and drives the event channel from
 * one or two threads. The provider, action and tone tables hold their rows in the order of the
 * arrays they are compared with, so an added, removed or moved enumerator fails here until its row
 * follows. A value then goes through its lookups and back from its raw string, which pins the
 * spelling used for decoding. The channel tests follow events from sink to stream through a
 * finish, a failure, a vanished producer and a consumer's stop, and also check that a dropped
 * stream stops its producer.
 */
#include "OrvelAI/Vocabulary/AIAction.h"
#include "OrvelAI/Vocabulary/AIError.h"
#include "OrvelAI/Vocabulary/AIEventChannel.h"
#include "OrvelAI/Vocabulary/AIModelTier.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelAI/Vocabulary/AITone.h"
#include "support/TextFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_set>

namespace orvel {
namespace {

using namespace std::chrono_literals;

using Next = std::expected<std::optional<AIStreamEvent>, AIError>;
// A pull from the stream has three outcomes: an event, the end or an error. The end is a success
// holding an empty optional, so has_value() is true for it and the inner optional alone tells it
// from an event.
const Next ended = Next(std::optional<AIStreamEvent>());
Next event(AIStreamEvent e) { return Next(std::optional(std::move(e))); }
// std::unexpected selects the error side, so the result compares unequal to an event and to the
// end.
Next failure(AIError e) { return Next(std::unexpected(std::move(e))); }

// One expected row per provider. The limit is in the provider's own unit, which
// InputLengthCountsCharactersOrUtf16Units pins down: UTF-16 units for orvelCloud, characters for
// the others tested there.
struct ProviderCase {
    AIProviderID id;
    std::string_view raw;
    std::string_view title;
    std::size_t limit;
    // Rows fill these six flags by position, so two swapped values still compile. Needing and
    // accepting a key are separate: lmStudio takes one without needing it. Running here and being
    // offered differ too: orvelCloud runs here but is not offered.
    bool needsKey, acceptsKey, local, offDevice, offered, runsHere;
};

// The order has to match allAIProviderIDs. That onDevice comes first and orvelCloud last also
// matters, because the offered list is checked as everything between those two.
constexpr ProviderCase providerCases[] = {
    {AIProviderID::onDevice, "onDevice", "On-device AI", 6'000, false, false, true, false, false, false},
    {AIProviderID::openAI, "openAI", "OpenAI", 100'000, true, true, false, true, true, true},
    {AIProviderID::anthropic, "anthropic", "Anthropic", 100'000, true, true, false, true, true, true},
    {AIProviderID::gemini, "gemini", "Google Gemini", 100'000, true, true, false, true, true, true},
    {AIProviderID::openRouter, "openRouter", "OpenRouter", 100'000, true, true, false, true, true, true},
    {AIProviderID::ollama, "ollama", "Ollama", 24'000, false, false, true, false, true, true},
    {AIProviderID::lmStudio, "lmStudio", "LM Studio", 24'000, false, true, true, false, true, true},
    {AIProviderID::orvelCloud, "orvelCloud", "Tavra Cloud", 32'000, false, false, false, true, false, true},
};

TEST(AIProviderID, TableOfEveryProvider) {
    // A fatal check, because the loop uses one index for both arrays and would read past the
    // shorter one if their sizes differed.
    ASSERT_EQ(std::size(providerCases), allAIProviderIDs.size());
    for (std::size_t i = 0; i < std::size(providerCases); ++i) {
        const ProviderCase& c = providerCases[i];
        // Adds the row's raw name to a failure message, which would otherwise show just the
        // values.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAIProviderIDs[i], c.id); // declaration order
        EXPECT_EQ(rawValue(c.id), c.raw);
        EXPECT_EQ(aiProviderIDFromRaw(c.raw), c.id);
        EXPECT_EQ(title(c.id), c.title);
        EXPECT_EQ(inputLimit(c.id), c.limit);
        EXPECT_EQ(needsAPIKey(c.id), c.needsKey);
        EXPECT_EQ(acceptsAPIKey(c.id), c.acceptsKey);
        EXPECT_EQ(isLocal(c.id), c.local);
        EXPECT_EQ(sendsContentOffDevice(c.id), c.offDevice);
        EXPECT_EQ(runsOnThisSystem(c.id), c.runsHere);
        EXPECT_EQ(isOffered(c.id), c.offered);
        // The JSON library writes a plain enum as its number unless a conversion is supplied, so
        // this also proves that the name is what gets stored.
        EXPECT_EQ(nlohmann::json(c.id), nlohmann::json(c.raw));
        EXPECT_EQ(decodeAIProviderID(nlohmann::json(c.raw)), c.id);
    }
    const std::vector<AIProviderID> offered(offeredAIProviderIDs.begin(), offeredAIProviderIDs.end());
    // Eight providers without the first and the last leave six. A new provider that is not
    // offered, placed between them, would break this slice even if its own row were right.
    EXPECT_EQ(offered, std::vector<AIProviderID>(allAIProviderIDs.begin() + 1, allAIProviderIDs.end() - 1));
    // Outside the table (never produced by decoding).
    EXPECT_EQ(inputLimit(static_cast<AIProviderID>(42)), 100'000u);
}

// Decoding neither folds case nor trims spaces, and it reports two different errors: dataCorrupted
// for a string that names no provider, typeMismatch for a value that is no string.
TEST(AIProviderID, DecodingIsExact) {
    for (std::string_view raw : {"OpenAI", "claude", "", " openAI", "ORVELCLOUD"}) {
        EXPECT_EQ(aiProviderIDFromRaw(raw), std::nullopt) << raw;
        EXPECT_EQ(decodeAIProviderID(nlohmann::json(raw)), std::unexpected(DecodingError::dataCorrupted));
    }
    EXPECT_EQ(decodeAIProviderID(nlohmann::json(3)), std::unexpected(DecodingError::typeMismatch));
    // A default-constructed json is null, which counts as a wrong type and not as an absent value.
    EXPECT_EQ(decodeAIProviderID(nlohmann::json()), std::unexpected(DecodingError::typeMismatch));
}

TEST(AIProviderID, InputLengthCountsCharactersOrUtf16Units) {
    // Three emoji take two UTF-16 units each and the two joiners between them one each: 3 * 2 + 2
    // = 8.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character, 8 UTF-16 units
    const std::string emoji = "\U0001F600";                                   // outside the basic plane
    struct Case {
        std::string text;
        AIProviderID id;
        std::size_t length;
        // The limit itself still fits: 6,000 characters pass for onDevice and 6,001 do not.
        bool withinLimit;
    };
    // The rows sit on the edges where the unit decides the result. 16,000 emoji make 32,000 UTF-16
    // units, exactly orvelCloud's limit, and one more makes 32,002. The same 16,001 emoji count as
    // 16,001 characters for ollama, well below its 24,000.
    const Case cases[] = {
        {test::repeat("a", 6'000), AIProviderID::onDevice, 6'000, true},
        {test::repeat("a", 6'001), AIProviderID::onDevice, 6'001, false},
        {test::repeat("e\u0301", 6'000), AIProviderID::onDevice, 6'000, true}, // combining marks count once
        {test::repeat(emoji, 16'000), AIProviderID::orvelCloud, 32'000, true},
        {test::repeat(emoji, 16'001), AIProviderID::orvelCloud, 32'002, false},
        {test::repeat(emoji, 16'001), AIProviderID::openAI, 16'001, true},
        {test::repeat(emoji, 16'001), AIProviderID::ollama, 16'001, true},
        {family, AIProviderID::anthropic, 1, true},
        {family, AIProviderID::orvelCloud, 8, true},
        {"", AIProviderID::gemini, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << rawValue(c.id) << " " << c.length);
        EXPECT_EQ(inputLength(c.text, c.id), c.length);
        EXPECT_EQ(inputLength(c.text, c.id) <= inputLimit(c.id), c.withinLimit);
    }
}

// The three strings and two flags are filled by position. The raw name is the decoded form, the
// title is a separate text, and the symbol is compared as an opaque name.
struct ActionCase {
    AIAction action;
    std::string_view raw, title, symbol;
    bool needsOptions, structured;
};

// Keep this in the order of allAIActions; rows are matched by index and not looked up by action.
constexpr ActionCase actionCases[] = {
    {AIAction::improveWriting, "improve_writing", "Improve Writing", "wand.and.stars", false, false},
    {AIAction::fixGrammar, "fix_grammar", "Fix Spelling & Grammar", "textformat.abc", false, false},
    {AIAction::changeTone, "change_tone", "Change Tone", "theatermasks", true, false},
    {AIAction::shorten, "shorten", "Make Shorter", "arrow.down.right.and.arrow.up.left", false, false},
    {AIAction::expand, "expand", "Make Longer", "arrow.up.left.and.arrow.down.right", false, false},
    {AIAction::summarize, "summarize", "Summarize", "text.alignleft", false, false},
    {AIAction::translate, "translate", "Translate", "character.bubble", true, false},
    {AIAction::explainCode, "explain_code", "Explain Code", "curlybraces", false, false},
    {AIAction::extractJSON, "extract_json", "Extract as JSON", "curlybraces.square", false, true},
    {AIAction::extractTable, "extract_table", "Extract as Table", "tablecells", false, true},
    {AIAction::generateReply, "generate_reply", "Draft a Reply", "arrowshape.turn.up.left", false, false},
};

TEST(AIAction, TableOfEveryAction) {
    // Stops the test on a size mismatch before the shared index can leave either array.
    ASSERT_EQ(std::size(actionCases), allAIActions.size());
    for (std::size_t i = 0; i < std::size(actionCases); ++i) {
        const ActionCase& c = actionCases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAIActions[i], c.action);
        EXPECT_EQ(rawValue(c.action), c.raw);
        EXPECT_EQ(aiActionFromRaw(c.raw), c.action);
        EXPECT_EQ(title(c.action), c.title);
        EXPECT_EQ(symbol(c.action), c.symbol);
        EXPECT_EQ(needsOptions(c.action), c.needsOptions);
        EXPECT_EQ(producesStructuredOutput(c.action), c.structured);
        EXPECT_EQ(decodeAIAction(nlohmann::json(c.raw)), c.action);
    }
    // Near misses: the enumerator's own spelling and the title's capital letter are both refused,
    // so neither can stand in for the raw name.
    for (std::string_view raw : {"improveWriting", "Summarize", "extractJSON", ""}) {
        EXPECT_EQ(aiActionFromRaw(raw), std::nullopt) << raw;
    }
}

// The lists are compared element by element, so the order of the suggestions is fixed as well as
// their content.
TEST(AIAction, SuggestedActionsByKindAndSubkind) {
    using A = AIAction;
    const std::vector<A> code = {A::explainCode, A::extractJSON, A::summarize};
    const std::vector<A> link = {A::summarize, A::translate};
    const std::vector<A> email = {A::generateReply, A::improveWriting, A::summarize, A::translate};
    const std::vector<A> other = {A::improveWriting, A::fixGrammar, A::summarize, A::translate, A::changeTone};
    struct Case {
        ClipKind kind;
        std::optional<TextSubkind> subkind;
        // A reference to one of the four lists above, which must therefore outlive the cases. Rows
        // that expect the same suggestions share one list.
        const std::vector<A>& expected;
    };
    // A json subkind or the code kind gives the code list; otherwise link and email have their own
    // lists and the remaining kinds here share the last. Other subkinds change nothing: an email
    // with uuid still gets the email list, and text with jwt the general one.
    const Case cases[] = {
        {ClipKind::code, std::nullopt, code},
        {ClipKind::text, TextSubkind::json, code},
        {ClipKind::link, TextSubkind::json, code}, // the JSON subkind wins over the kind
        {ClipKind::link, std::nullopt, link},
        {ClipKind::email, std::nullopt, email},
        {ClipKind::email, TextSubkind::uuid, email},
        {ClipKind::text, std::nullopt, other},
        {ClipKind::text, TextSubkind::jwt, other},
        {ClipKind::image, std::nullopt, other},
        {ClipKind::color, std::nullopt, other},
        {ClipKind::file, std::nullopt, other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(suggestedAIActions(c.kind, c.subkind), c.expected)
            << rawValue(c.kind) << " " << (c.subkind ? rawValue(*c.subkind) : "none");
    }
}

TEST(AITone, TableOfEveryTone) {
    struct Case {
        AITone tone;
        std::string_view raw, title;
    };
    constexpr Case cases[] = {
        {AITone::friendly, "friendly", "Friendly"},       {AITone::professional, "professional", "Professional"},
        {AITone::casual, "casual", "Casual"},             {AITone::confident, "confident", "Confident"},
        {AITone::concise, "concise", "Concise"},          {AITone::empathetic, "empathetic", "Empathetic"},
    };
    // Fatal for the same reason as in the other tables: both arrays are read with one index.
    ASSERT_EQ(std::size(cases), allAITones.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(allAITones[i], cases[i].tone);
        EXPECT_EQ(rawValue(cases[i].tone), cases[i].raw);
        EXPECT_EQ(title(cases[i].tone), cases[i].title);
        EXPECT_EQ(aiToneFromRaw(cases[i].raw), cases[i].tone);
    }
    // The default is a choice of its own and not the first tone declared, which is friendly.
    EXPECT_EQ(defaultAITone, AITone::professional);
    EXPECT_EQ(aiToneFromRaw("Friendly"), std::nullopt);

    EXPECT_EQ(rawValue(AIModelTier::fast), "fast");
    EXPECT_EQ(rawValue(AIModelTier::smart), "smart");
    EXPECT_EQ(aiModelTierFromRaw("smart"), AIModelTier::smart);
    // Tier names are case-sensitive too, like the tones above.
    EXPECT_EQ(aiModelTierFromRaw("Fast"), std::nullopt);
    EXPECT_EQ(decodeAIModelTier(nlohmann::json("fast")), AIModelTier::fast);
}

TEST(AIRequest, ResolvesToneAndTargetLanguage) {
    // The fields are given in order: action, input, tone, target language, model. With no tone
    // set, the resolved tone is the default one.
    AIRequest request{AIAction::changeTone, "Hallo", std::nullopt, std::nullopt, AIModelTier::fast};
    EXPECT_EQ(request.resolvedTone(), AITone::professional);
    request.tone = AITone::casual;
    EXPECT_EQ(request.resolvedTone(), AITone::casual);

    // The text is English and so is the first preferred language. The automatic choice passes over
    // en-US and gives fr-CA, keeping its region.
    const std::vector<std::string> preferred = {"en-US", "fr-CA"};
    // A full sentence, which gives language detection more to work with than a word or two would.
    const std::string english = "The quick brown fox jumps over the lazy dog and then runs far into the forest.";
    AIRequest translate{AIAction::translate, english, std::nullopt, "fr", AIModelTier::fast};
    // An explicit target needs no preferred languages, so an empty list does no harm here.
    EXPECT_EQ(translate.resolvedTargetLanguage({}), "fr");
    EXPECT_EQ(translate.resolvedTargetLanguage(preferred), "fr");
    translate.targetLanguage = " x ";
    EXPECT_EQ(translate.resolvedTargetLanguage(preferred), " x "); // neither trimmed nor checked
    translate.targetLanguage = "";
    EXPECT_EQ(translate.resolvedTargetLanguage(preferred), "fr-CA"); // empty means automatic
    // An absent target and an empty one resolve alike, although the equality check below treats a
    // changed target as a different request.
    translate.targetLanguage.reset();
    EXPECT_EQ(translate.resolvedTargetLanguage(preferred), "fr-CA");

    // Equality and hash cover every field.
    const AIRequest base{AIAction::translate, "x", AITone::casual, "de", AIModelTier::fast};
    // Index 0 stays equal to base and the other five each change one field.
    std::vector<AIRequest> variants(6, base);
    variants[1].action = AIAction::summarize;
    variants[2].input = "y";
    variants[3].tone.reset();
    variants[4].targetLanguage = "";
    variants[5].model = AIModelTier::smart;
    std::unordered_set<AIRequest> set(variants.begin(), variants.end());
    // Base equals variants[0], so inserting it must add nothing and the set stays at six. A field
    // left out of both equality and hash would merge its variant with variants[0] and give five.
    set.insert(base);
    EXPECT_EQ(set.size(), variants.size());
}

// Pins the exact text shown for an error, and its kind apart from the text, since different errors
// can share a kind.
TEST(AIError, EverySentence) {
    struct Case {
        AIError error;
        std::string_view kind;
        std::string_view text;
    };
    // An http error shows its message if it has one and falls back to the status code if the
    // message is empty. A credit balance does not appear in the text, whether known or not. An
    // unexpected response is a provider error with a ready-made sentence, not a kind of its own.
    const Case cases[] = {
        {AIError::notConfigured(AIProviderID::lmStudio), "notConfigured",
         "LM Studio isn't set up yet. Choose a model in Settings \u203A AI."},
        {AIError::notConfigured(AIProviderID::openAI), "notConfigured",
         "OpenAI isn't set up yet. Choose a model in Settings \u203A AI."},
        {AIError::missingAPIKey(AIProviderID::gemini), "missingAPIKey",
         "Add your Google Gemini API key in Settings \u203A AI."},
        {AIError::missingAPIKey(AIProviderID::anthropic), "missingAPIKey",
         "Add your Anthropic API key in Settings \u203A AI."},
        {AIError::unavailable("Load a model in LM Studio first."), "unavailable", "Load a model in LM Studio first."},
        {AIError::insufficientCredits(12), "insufficientCredits", "You're out of Tavra Cloud AI credits."},
        {AIError::insufficientCredits(std::nullopt), "insufficientCredits", "You're out of Tavra Cloud AI credits."},
        {AIError::http(502, ""), "http", "The request failed (HTTP 502)."},
        {AIError::http(502, "Bad gateway upstream"), "http", "Bad gateway upstream"},
        {AIError::provider("Ollama returned an empty response."), "provider", "Ollama returned an empty response."},
        {AIError::unexpectedResponse(AIProviderID::anthropic), "provider", "Unexpected response from Anthropic."},
        {AIError::rateLimited(), "rateLimited", "Too many requests. Try again in a moment."},
        {AIError::dailyCap(), "dailyCap", "You've reached today's Tavra Cloud AI limit. It resets tomorrow."},
        {AIError::cancelled(), "cancelled", "Cancelled."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.error.kind()), c.kind);
        // The locale is passed in, so the result does not depend on the settings of the machine
        // that runs the test.
        EXPECT_EQ(c.error.errorDescription("en_US"), c.text);
    }
    // The hosted service's own sentences: fixed, and never the generic ones.
    const std::string cloud = AIError::notConfigured(AIProviderID::orvelCloud).errorDescription("en_US");
    // Checks fragments instead of the whole sentence, so the wording may change as long as it
    // names the service and avoids the generic text.
    EXPECT_FALSE(cloud.empty());
    EXPECT_EQ(cloud.find("isn't set up yet. Choose a model"), std::string::npos);
    EXPECT_NE(cloud.find("Tavra Cloud"), std::string::npos);
    const std::string token = AIError::invalidToken().errorDescription("en_US");
    EXPECT_NE(token.find("token"), std::string::npos);
    EXPECT_NE(token.find("Settings"), std::string::npos);
}

// The locale changes the separator alone: de_DE gives 100.000 where en_US gives 100,000, while the
// sentence stays English. 999 has nothing to group and shows no separator.
TEST(AIError, InputLimitUsesTheLocalesDigitGrouping) {
    struct Case {
        std::string_view locale;
        std::int64_t limit;
        std::string_view text;
    };
    constexpr Case cases[] = {
        {"en_US", 100'000, "This item is too long for AI actions (limit 100,000 characters)."},
        {"en_US", 6'000, "This item is too long for AI actions (limit 6,000 characters)."},
        {"en_US", 999, "This item is too long for AI actions (limit 999 characters)."},
        {"de_DE", 100'000, "This item is too long for AI actions (limit 100.000 characters)."},
        {"de_DE", 32'000, "This item is too long for AI actions (limit 32.000 characters)."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIError::inputTooLarge(c.limit).errorDescription(c.locale), c.text) << c.locale;
    }
}

// Two errors are equal if both the case and its payload match. The http pairs vary one payload
// field at a time, so a comparison that skipped the status or the message would fail.
TEST(AIError, EqualityCoversCaseAndPayload) {
    EXPECT_EQ(AIError::http(500, "x"), AIError::http(500, "x"));
    EXPECT_NE(AIError::http(500, "x"), AIError::http(501, "x"));
    EXPECT_NE(AIError::http(500, "x"), AIError::http(500, ""));
    EXPECT_NE(AIError::missingAPIKey(AIProviderID::openAI), AIError::missingAPIKey(AIProviderID::gemini));
    EXPECT_NE(AIError::missingAPIKey(AIProviderID::openAI), AIError::notConfigured(AIProviderID::openAI));
    EXPECT_NE(AIError::insufficientCredits(1), AIError::insufficientCredits(2));
    // The payload text is the same on both sides, so the case must make the difference.
    EXPECT_NE(AIError::unavailable("a"), AIError::provider("a"));
}

TEST(AIEventChannel, DeliversEventsThenTheEnd) {
    auto [stream, sink] = AIEventChannel::make();
    // The sink moves into the thread's lambda and lives as long as that lambda. The lambda is
    // mutable because a captured value would otherwise be const.
    std::thread producer([sink = std::move(sink)]() mutable {
        sink.yield(AIStreamEvent::delta("Hel"));
        sink.yield(AIStreamEvent::delta("lo"));
        sink.yield(AIStreamEvent::done(AIUsage{1, 99}));
        // The done event is an ordinary event and does not close the stream; this call does. A
        // sink destroyed without it would end the stream as cancelled.
        sink.finish();
    });
    std::vector<AIStreamEvent> received;
    for (;;) {
        auto next = stream.next();
        // Checked before the value is read, because dereferencing an expected that holds an error
        // is undefined.
        ASSERT_TRUE(next.has_value());
        if (!*next) {
            break;
        }
        // The first star opens the expected and the second the optional inside it.
        received.push_back(**next);
    }
    producer.join();
    const std::vector<AIStreamEvent> expected = {AIStreamEvent::delta("Hel"), AIStreamEvent::delta("lo"),
                                                 AIStreamEvent::done(AIUsage{1, 99})};
    EXPECT_EQ(received, expected);
    EXPECT_EQ(stream.next(), ended); // stays ended
}

TEST(AIEventChannel, EventsBeforeAFailureAreDeliveredFirst) {
    // Both ends stay on one thread. The events are sent before anything reads them, so the channel
    // has to keep them until the consumer asks.
    auto [stream, sink] = AIEventChannel::make();
    sink.yield(AIStreamEvent::delta("a"));
    sink.fail(AIError::rateLimited());
    sink.yield(AIStreamEvent::delta("late")); // after the end: dropped
    EXPECT_EQ(stream.next(), event(AIStreamEvent::delta("a")));
    // The failure waits behind the queued event and does not overtake or discard it.
    EXPECT_EQ(stream.next(), failure(AIError::rateLimited()));
}

TEST(AIEventChannel, DroppingTheConsumerRequestsStop) {
    // Atomic because a stop callback runs on the thread that requests the stop, while the test
    // reads the flag from its own. It is declared outside the block so that it outlives the
    // producer.
    std::atomic<bool> stopped = false;
    // Declared outside the block so that the join comes after the stream is gone. Joined inside
    // it, the producer would loop without end, since a dropped consumer is what makes yield return
    // false.
    std::thread producer;
    {
        auto [stream, sink] = AIEventChannel::make();
        producer = std::thread([sink = std::move(sink), &stopped]() mutable {
            const std::stop_token token = sink.stopToken();
            // Registered before the first yield. If the stop had already been requested, the
            // constructor would run the callback at once, so the request cannot be missed.
            const std::stop_callback onStop(token, [&] { stopped = true; });
            while (sink.yield(AIStreamEvent::delta("x"))) {
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_TRUE(token.stop_requested());
        });
        // Waits for a first event, which proves that the producer is running and has registered
        // its callback before the stream is dropped.
        ASSERT_TRUE(stream.next().has_value());
    } // the consumer end goes away here
    // Also settles the flag: the callback's destructor waits for a call still running on another
    // thread, so after the join its value is final.
    producer.join();
    EXPECT_TRUE(stopped);
}

TEST(AIEventChannel, AProducerThatVanishesEndsTheStreamAsCancelled) {
    // Kept as one object so that the sink alone can be moved out and destroyed while the stream
    // stays usable.
    auto channel = AIEventChannel::make();
    { const AIEventSink gone = std::move(channel.sink); }
    // A sink destroyed without finish or fail gives an error and not a normal end, so a consumer
    // can tell a cut-off answer from a complete one.
    EXPECT_EQ(channel.stream.next(), failure(AIError::cancelled()));
}

TEST(AIEventChannel, AConsumerStopEndsTheWait) {
    auto [stream, sink] = AIEventChannel::make();
    // The consumer's own stop, passed to next(), is separate from the token that the sink hands to
    // a producer.
    std::stop_source consumer;
    std::thread canceller([&] {
        // Gives the main thread time to be waiting inside next() before the stop arrives.
        std::this_thread::sleep_for(20ms);
        consumer.request_stop();
    });
    // No event is sent and the sink stays alive in this scope, so neither data nor a vanished
    // producer can end the wait; the stop request does.
    EXPECT_EQ(stream.next(consumer.get_token()), failure(AIError::cancelled()));
    canceller.join();
}

} // namespace
} // namespace orvel
