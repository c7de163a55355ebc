// The AI settings pane over a real AI controller and settings file: provider choice, the key rows
// against key stores that work, fail or alter what they hold, key tests against a fake provider
// server on 127.0.0.1, the model and server fields, and the AI palette while AI needs setting up.
#include "../OrvelAI/FakeAIServer.h"
#include "OrvelServices/LibraryTestSupport.h"

#include "OrvelAI/Keys/InMemoryAIKeyStore.h"
#include "OrvelPlatform/Appearance/Appearance.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/AI/AIPaneState.h"
#include "OrvelServices/Bridge/BrowserBridge.h"
#include "OrvelServices/Bridge/MCPPrompt.h"
#include "OrvelServices/Bridge/MCPRequests.h"
#include "OrvelServices/Preferences/Preferences.h"
#include "OrvelUI/Settings/KeyStatusRow.h"
#include "OrvelUI/Settings/SettingsBlocks.h"
#include "OrvelUI/Settings/SettingsContext.h"
#include "OrvelUI/Settings/SettingsPanes.h"
#include "OrvelUI/Shared/LinkButton.h"
#include "OrvelUI/Shared/PrimaryButton.h"
#include "OrvelUI/Shared/SecondaryButton.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/ToggleSwitch.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel {
namespace {

using namespace std::chrono_literals;
using P = AIProviderID;
using O = AIKeyCheck::Outcome;
using Server = test::FakeAIServer;

// A key store that can refuse writes, hand back something else than was written, or fail reads.
class ScriptedKeyStore final : public AIKeyStore {
public:
    std::optional<std::string> apiKey(AIProviderID id) override {
        if (altered) {
            return std::string("sk-something-else");
        }
        return inner.apiKey(id);
    }
    std::expected<std::optional<std::string>, AIKeyStoreError> lookup(AIProviderID id) override {
        if (lookupError) {
            return std::unexpected(AIKeyStoreError(*lookupError));
        }
        auto found = apiKey(id);
        if (afterRead) {
            afterRead(); // the answer is read; it comes back only now
        }
        return found;
    }
    std::expected<void, AIKeyStoreError> setAPIKey(std::optional<std::string_view> key, AIProviderID id) override {
        if (setError) {
            return std::unexpected(AIKeyStoreError(*setError));
        }
        return inner.setAPIKey(key, id);
    }

    InMemoryAIKeyStore inner;
    std::optional<KeychainError> setError;
    std::optional<KeychainError> lookupError;
    bool altered = false;
    std::function<void()> afterRead;
};


class AIPaneTest : public testing::Test {
protected:
    void SetUp() override {
        Appearance::setCurrent(&appearance);
        defaults = std::make_unique<UserDefaults>(std::string(UserDefaults::standardDomain), folder.path());
        preferences = std::make_unique<Preferences>(*defaults);
        keys = std::make_shared<ScriptedKeyStore>();
        ai = std::make_unique<AIController>(*defaults, keys);
    }
    void TearDown() override {
        host.reset();
        state.reset();
        ai.reset();
        Appearance::setCurrent(nullptr);
    }

    // OpenAI (or another provider) reached at the fake server, with a model the server lists.
    void reachServer(P id) {
        AIProviderSettings settings = ai->settings();
        settings.provider = id;
        settings.baseURLs[id] = *Url::parse(server.baseURL());
        settings.models[id] = "gpt-test";
        settings.smartModels[id] = "";
        ai->setSettings(settings);
    }
    AIPaneState& makeState() {
        state = std::make_unique<AIPaneState>(*ai);
        state->appeared();
        return *state;
    }
    bool idle(P id) { return state->testing() != id && state->keyStatus(id).has_value(); }

    // The pane as the settings window shows it.
    QWidget& showPane() {
        SettingsContext context(*preferences);
        context.ai = ai.get();
        host = std::make_unique<QWidget>();
        host->resize(560, 900);
        auto* column = new QVBoxLayout(host.get());
        column->addWidget(SettingsPanes::make(SettingsSection::ai, context));
        host->show();
        QCoreApplication::processEvents();
        return *host;
    }
    template <class Widget> Widget* find(std::string_view text) {
        QCoreApplication::processEvents();
        for (Widget* found : host->findChildren<Widget*>()) {
            if (found->text().toStdString() == text && found->isVisibleTo(host.get())) {
                return found;
            }
        }
        return nullptr;
    }
    bool shows(std::string_view text) { return find<QLabel>(text) != nullptr; }
    std::vector<std::string> groupTitles() {
        QCoreApplication::processEvents();
        std::vector<std::string> titles;
        for (const SettingsGroup* group : host->findChildren<SettingsGroup*>()) {
            if (group->isVisibleTo(host.get())) {
                titles.push_back(group->shownTitle().toStdString());
            }
        }
        return titles;
    }
    QLineEdit* rowField(std::string_view title) {
        QCoreApplication::processEvents();
        for (SettingRow* row : host->findChildren<SettingRow*>()) {
            if (row->title().toStdString() == title && row->isVisibleTo(host.get())) {
                return qobject_cast<QLineEdit*>(row->control());
            }
        }
        return nullptr;
    }
    QLineEdit* keyField() {
        QCoreApplication::processEvents();
        for (QLineEdit* field : host->findChildren<QLineEdit*>()) {
            if (field->echoMode() == QLineEdit::Password && field->isVisibleTo(host.get())) {
                return field;
            }
        }
        return nullptr;
    }
    KeyStatusRow* statusRow() {
        for (KeyStatusRow* row : host->findChildren<KeyStatusRow*>()) {
            if (row->isVisibleTo(host.get())) {
                return row;
            }
        }
        return nullptr;
    }
    AIProviderSettings stored() { return AIController::storedSettings(*defaults); }

    test::TempFolder folder;
    FixedAppearance appearance{ColorScheme::light};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Preferences> preferences;
    std::shared_ptr<ScriptedKeyStore> keys;
    std::unique_ptr<AIController> ai;
    std::unique_ptr<AIPaneState> state;
    std::unique_ptr<QWidget> host;
    Server server;
};

// ---- The key rows ----

TEST_F(AIPaneTest, TestingAKeyAgainstTheServerGivesValidInvalidOrUnreachable) {
    int closedPort = 0;
    {
        Server gone;
        closedPort = gone.port();
    }
    struct Case {
        std::string label;
        std::optional<Server::Script> script; // none: nobody listens
        AIKeyCheck expected;
    };
    const Case cases[] = {
        {"valid", Server::json(200, R"({"data":[{"id":"gpt-test"},{"id":"other"}]})"),
         {O::valid, "The key works, and gpt-test is available."}},
        {"invalid", Server::json(401, R"({"error":{"message":"bad key"}})"),
         {O::invalid, "OpenAI rejected this key (401). Check that you copied all of it, and that it hasn\u2019t been "
                      "revoked."}},
        {"unreachable", std::nullopt, {O::unreachable, "Couldn\u2019t reach OpenAI: The server refused the connection."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reachServer(P::openAI);
        if (c.script) {
            server.script("/v1/models", *c.script);
        } else {
            AIProviderSettings settings = ai->settings();
            settings.baseURLs[P::openAI] = *Url::parse("http://127.0.0.1:" + std::to_string(closedPort) + "/v1");
            ai->setSettings(settings);
        }
        AIPaneState& pane = makeState();
        pane.setDraft(P::openAI, "  sk-typed-key\n");
        pane.testDraft(P::openAI);
        EXPECT_EQ(pane.testing(), P::openAI) << "the checking row shows while the test runs";
        EXPECT_FALSE(pane.canTestDraft(P::openAI));
        EXPECT_TRUE(pane.canSave(P::openAI)) << "only Test waits for the test";
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle(P::openAI); }, 10000));
        EXPECT_EQ(pane.keyStatus(P::openAI), c.expected);
        EXPECT_FALSE(pane.savedKey(P::openAI)) << "a test stores nothing";
    }
    const auto requests = server.recorded();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.path, "/v1/models");
        EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer sk-typed-key") << "the typed key, trimmed";
        EXPECT_TRUE(request.body.empty()) << "no clipboard content";
    }
}

TEST_F(AIPaneTest, SavingStoresTheTrimmedKeyShowsItMaskedAndTestsIt) {
    reachServer(P::openAI);
    server.script("/v1/models", Server::json(200, R"({"data":[{"id":"gpt-test"}]})"));
    AIPaneState& pane = makeState();

    // Blank drafts cannot be saved; one of line breaks enables Save but saving does nothing.
    pane.setDraft(P::openAI, " \t ");
    EXPECT_FALSE(pane.canSave(P::openAI));
    pane.setDraft(P::openAI, "\n\n");
    EXPECT_TRUE(pane.canSave(P::openAI));
    pane.saveKey(P::openAI);
    EXPECT_FALSE(pane.testing()) << "nothing was started";
    EXPECT_FALSE(keys->inner.apiKey(P::openAI));
    EXPECT_EQ(pane.draft(P::openAI), "\n\n");

    const std::string key = "sk-proj-" + std::string(28, 'k') + "WXYZ"; // 40 characters
    pane.setDraft(P::openAI, "  " + key + " \n");
    pane.saveKey(P::openAI);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.savedKey(P::openAI).has_value(); }, 5000));
    EXPECT_EQ(keys->inner.apiKey(P::openAI), key);
    EXPECT_EQ(pane.draft(P::openAI), "");
    EXPECT_TRUE(pane.showsSavedKey(P::openAI));
    EXPECT_EQ(pane.savedKey(P::openAI), "sk-proj-\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022WXYZ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(P::openAI); }, 10000));
    EXPECT_EQ(pane.keyStatus(P::openAI), (AIKeyCheck{O::valid, "The key works, and gpt-test is available."}));
    ASSERT_EQ(server.recorded().size(), 1u);
    EXPECT_EQ(server.recorded()[0].headers.find("Authorization")->second, "Bearer " + key);

    // A new pane reads the saved key back, masked.
    const std::optional<std::string> shown = pane.savedKey(P::openAI);
    AIPaneState& again = makeState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.savedKey(P::openAI).has_value(); }, 5000));
    EXPECT_EQ(again.savedKey(P::openAI), shown);
}

// The pane reads the saved key when it appears; a save that lands before that read answers
// keeps the key it saved.
TEST_F(AIPaneTest, AReadOlderThanASaveDoesNotHideTheSavedKey) {
    reachServer(P::openAI);
    server.script("/v1/models", Server::json(200, R"({"data":[{"id":"gpt-test"}]})"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> readDone = false;
    keys->afterRead = [released, &readDone] {
        released.wait();
        readDone = true;
    };
    AIPaneState& pane = makeState(); // its read of the key (none yet) waits
    QSignalSpy changes(&pane, &AIPaneState::changed);
    pane.setDraft(P::openAI, "sk-proj-" + std::string(28, 'k') + "WXYZ");
    pane.saveKey(P::openAI);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.savedKey(P::openAI).has_value(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(P::openAI); }, 10000));

    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readDone.load(); }, 5000));
    const qsizetype before = changes.size();
    // Time for the old read's answer to arrive; the saved key stays shown.
    (void)QTest::qWaitFor([&] { return changes.size() > before; }, 200);
    EXPECT_TRUE(pane.savedKey(P::openAI).has_value());
}

TEST_F(AIPaneTest, KeyStoreFailuresBecomeStatusLinesAndKeepTheDraft) {
    reachServer(P::openAI);
    AIPaneState& pane = makeState();
    struct Case {
        std::string label;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"locked keyring", [&] { keys->setError = KeychainError::unavailable; },
         "Couldn\u2019t save the key to your keyring: The keyring is unavailable: it is locked, or no Secret Service "
         "is running."},
        {"read-back differs", [&] { keys->altered = true; },
         "The keyring accepted the key but Tavra couldn\u2019t read it back. Try again, or check your keyring "
         "manager."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        keys->setError.reset();
        keys->altered = false;
        c.arrange();
        pane.setDraft(P::openAI, "sk-draft-key");
        EXPECT_FALSE(pane.keyStatus(P::openAI)) << "typing clears the status";
        pane.saveKey(P::openAI);
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.keyStatus(P::openAI).has_value(); }, 5000));
        EXPECT_EQ(pane.keyStatus(P::openAI), (AIKeyCheck{O::invalid, c.message}));
        EXPECT_EQ(pane.draft(P::openAI), "sk-draft-key");
        EXPECT_FALSE(pane.testing()) << "no test after a failed save";
    }
    EXPECT_TRUE(server.recorded().empty());

    // A keyring that cannot be read is said so, not taken for "no key".
    keys->lookupError = KeychainError::unavailable;
    pane.refreshSavedKey(P::openAI);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return pane.keyStatus(P::openAI) && pane.keyStatus(P::openAI)->message.starts_with("Couldn\u2019t read");
    }, 5000));
    EXPECT_EQ(pane.keyStatus(P::openAI)->outcome, O::invalid);
}

TEST_F(AIPaneTest, ReplaceCancelAndRemoveMoveBetweenTheSavedRowAndTheEntryRow) {
    reachServer(P::anthropic);
    (void)keys->inner.setAPIKey("sk-ant-0123456789", P::anthropic); // 17 characters
    AIPaneState& pane = makeState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showsSavedKey(P::anthropic); }, 5000));
    EXPECT_EQ(pane.savedKey(P::anthropic), "sk-a\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20226789");

    pane.beginReplace(P::anthropic);
    EXPECT_FALSE(pane.showsSavedKey(P::anthropic));
    pane.setDraft(P::anthropic, "sk-half");
    pane.cancelReplace(P::anthropic);
    EXPECT_TRUE(pane.showsSavedKey(P::anthropic));
    EXPECT_EQ(pane.draft(P::anthropic), "");
    EXPECT_FALSE(pane.keyStatus(P::anthropic));

    pane.removeKey(P::anthropic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.savedKey(P::anthropic).has_value(); }, 5000));
    EXPECT_FALSE(pane.showsSavedKey(P::anthropic));
    EXPECT_EQ(pane.keyStatus(P::anthropic), (AIKeyCheck{O::valid, "Removed from your keyring."}));
    EXPECT_FALSE(keys->inner.apiKey(P::anthropic));

    // A failed removal keeps the saved row.
    (void)keys->inner.setAPIKey("sk-ant-0123456789", P::anthropic);
    pane.refreshSavedKey(P::anthropic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.showsSavedKey(P::anthropic); }, 5000));
    keys->setError = KeychainError::failed;
    pane.removeKey(P::anthropic);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.keyStatus(P::anthropic)->outcome == O::invalid; }, 5000));
    EXPECT_EQ(pane.keyStatus(P::anthropic)->message,
              "Couldn\u2019t remove the key: The keyring could not complete the request.");
    EXPECT_TRUE(pane.showsSavedKey(P::anthropic));
}

// ---- Server addresses and keys over plain http ----

TEST_F(AIPaneTest, ServerFieldKeepsOnlyWebAddressesAndKeysNeverGoOverPlainHttpToAnotherMachine) {
    reachServer(P::openAI);
    AIPaneState& pane = makeState();
    const std::string before = pane.server(P::openAI);

    for (const std::string_view typed : {"api.example.com", "ftp://api.example.com", "file:///etc/passwd", "http://"}) {
        pane.setServer(P::openAI, typed);
        EXPECT_EQ(pane.server(P::openAI), before) << typed;
        ASSERT_TRUE(pane.serverNote(P::openAI)) << typed;
        EXPECT_TRUE(pane.serverNote(P::openAI)->starts_with("Not saved: ")) << typed;
    }
    EXPECT_EQ(stored().baseURL(P::openAI).absoluteString(), before);

    // Plain http to another machine is stored, but the key is not sent there, and the row says why.
    pane.setServer(P::openAI, "http://api.example.invalid/v1");
    EXPECT_EQ(stored().baseURL(P::openAI).absoluteString(), "http://api.example.invalid/v1");
    const std::string refusal = "OpenAI's address must start with https:// to send your key.";
    EXPECT_EQ(pane.serverNote(P::openAI), refusal);
    pane.setDraft(P::openAI, "sk-secret");
    pane.testDraft(P::openAI);
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle(P::openAI); }, 5000));
    EXPECT_EQ(pane.keyStatus(P::openAI), (AIKeyCheck{O::unreachable, refusal}));

    pane.setServer(P::openAI, " https://api.example.invalid/v1 ");
    EXPECT_FALSE(pane.serverNote(P::openAI));
    pane.setServer(P::openAI, server.baseURL());
    EXPECT_FALSE(pane.serverNote(P::openAI)) << "plain http to this computer is fine";
    EXPECT_TRUE(server.recorded().empty()) << "the refused test sent nothing";

    // LM Studio runs without a key: a distant plain address matters only once a key is saved.
    pane.setServer(P::lmStudio, "http://192.168.1.20:1234/v1");
    EXPECT_FALSE(pane.serverNote(P::lmStudio));
    (void)keys->inner.setAPIKey("lm-key-0123", P::lmStudio);
    pane.refreshSavedKey(P::lmStudio);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.savedKey(P::lmStudio).has_value(); }, 5000));
    EXPECT_EQ(pane.serverNote(P::lmStudio), "LM Studio's address must start with https:// to send your key.");
}

TEST_F(AIPaneTest, ModelNamesAndTheProviderAreWrittenIntoTheStoredSettings) {
    AIPaneState& pane = makeState();
    std::vector<P> heard;
    QObject::connect(&pane, &AIPaneState::providerChanged, [&] { heard.push_back(pane.provider()); });
    pane.setProvider(P::lmStudio);
    pane.setProvider(P::ollama);
    pane.setModel(P::ollama, AIModelTier::fast, "llama-local");
    pane.setModel(P::ollama, AIModelTier::smart, "");
    EXPECT_EQ(heard, (std::vector<P>{P::lmStudio, P::ollama}));
    const AIProviderSettings settings = stored();
    EXPECT_EQ(settings.provider, P::ollama);
    EXPECT_EQ(settings.models.at(P::ollama), "llama-local");
    EXPECT_EQ(settings.smartModels.at(P::ollama), "") << "an emptied field is kept as the empty text";
    EXPECT_EQ(settings.model(P::ollama, AIModelTier::smart), "llama-local") << "and falls back when used";

    // Another writer of the settings is followed.
    AIProviderSettings elsewhere = ai->settings();
    elsewhere.provider = P::gemini;
    ai->setSettings(elsewhere);
    EXPECT_EQ(pane.provider(), P::gemini);
    EXPECT_EQ(heard, (std::vector<P>{P::lmStudio, P::ollama, P::gemini}));
}

// A fresh install, and one whose earlier version stored the on-device choice, runs on a model
// server of this computer; every other stored choice stays.
TEST_F(AIPaneTest, AFreshOrOnDeviceInstallStartsOnALocalServer) {
    EXPECT_EQ(makeState().provider(), P::ollama);
    EXPECT_FALSE(ai->needsSetup());
    EXPECT_FALSE(ai->settings().sendsContentOffDevice(ai->settings().provider));

    const std::string earlier = R"({"provider":"onDevice","models":{"openAI":"my-model"}})";
    defaults->set(AIController::settingsKey, DefaultsValue(Bytes(earlier.begin(), earlier.end())));
    const AIController reread(*defaults, keys);
    EXPECT_EQ(reread.settings().provider, P::ollama);
    EXPECT_EQ(reread.settings().models.at(P::openAI), "my-model");
    EXPECT_FALSE(reread.needsSetup());
}

// The line under the provider says what keeps it from running; once the key is saved it goes.
TEST_F(AIPaneTest, SavingTheMissingKeyClearsTheLineAskingForIt) {
    reachServer(P::openAI);
    server.script("/v1/models", Server::json(200, R"({"data":[{"id":"gpt-test"}]})"));
    AIPaneState& pane = makeState();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.availability().has_value(); }, 5000));
    EXPECT_NE(pane.availability()->find("API key"), std::string::npos) << *pane.availability();

    pane.setDraft(P::openAI, "sk-proj-" + std::string(28, 'k') + "WXYZ");
    pane.saveKey(P::openAI);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.savedKey(P::openAI).has_value() && idle(P::openAI); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pane.availability().has_value(); }, 5000))
        << "still says: " << pane.availability().value_or("");

    pane.removeKey(P::openAI);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane.availability().has_value(); }, 5000))
        << "a removed key is not asked for again";
}

// ---- The pane as drawn ----

TEST_F(AIPaneTest, GroupsFollowTheProviderAndTheNoteSaysWhereContentGoes) {
    QWidget& pane = showPane();
    std::vector<std::string> offered;
    for (const QRadioButton* choice : pane.findChildren<QRadioButton*>()) {
        offered.push_back(choice->text().toStdString());
    }
    EXPECT_EQ(offered,
              (std::vector<std::string>{"OpenAI", "Anthropic", "Google Gemini", "OpenRouter", "Ollama", "LM Studio"}))
        << "never the hosted service, never a model that cannot run here";
    EXPECT_TRUE(find<QRadioButton>("Ollama")->isChecked());

    // Ollama on this computer, as a fresh install has it: content stays here.
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"AI PROVIDER", "MODELS", "AI TOOLS"}));
    EXPECT_TRUE(shows("Clipboard content never leaves your computer with this provider."));

    // OpenAI: the key group and the models, and the note names the receiver.
    find<QRadioButton>("OpenAI")->click();
    EXPECT_EQ(stored().provider, P::openAI);
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"AI PROVIDER", "OPENAI KEY", "MODELS", "AI TOOLS"}));
    EXPECT_TRUE(shows("Items you run actions on are sent to OpenAI. Everything else stays on your computer."));
    EXPECT_TRUE(shows("Stored in your keyring on this computer. Requests go directly from your computer to OpenAI. "
                      "Test sends no clipboard content: it only asks OpenAI for its model list."));
    ASSERT_NE(keyField(), nullptr);
    EXPECT_EQ(keyField()->placeholderText(), "Paste your OpenAI API key");
    EXPECT_EQ(rowField("Fast")->text(), "gpt-6-luna");
    EXPECT_EQ(rowField("Smart")->text(), "gpt-6-sol");
    EXPECT_EQ(rowField("Server")->text().toStdString(), ai->settings().baseURL(P::openAI).absoluteString());

    // Ollama: no key group; a distant server turns the note into the sentence naming Ollama.
    find<QRadioButton>("Ollama")->click();
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"AI PROVIDER", "MODELS", "AI TOOLS"}));
    EXPECT_TRUE(shows("Clipboard content never leaves your computer with this provider."));
    QLineEdit* serverField = rowField("Server");
    serverField->selectAll();
    QTest::keyClicks(serverField, "http://192.168.1.20:11434");
    EXPECT_EQ(stored().baseURL(P::ollama).absoluteString(), "http://192.168.1.20:11434");
    EXPECT_TRUE(shows("Items you run actions on are sent to Ollama. Everything else stays on your computer."));
    QTest::keyClicks(serverField, " nonsense");
    EXPECT_EQ(stored().baseURL(P::ollama).absoluteString(), "http://192.168.1.20:11434")
        << "text that is no address leaves the stored one";
    EXPECT_TRUE(shows("Not saved: enter the server\u2019s full address, starting with http:// or https://."));

    // LM Studio: both groups, and an empty Smart field.
    find<QRadioButton>("LM Studio")->click();
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"AI PROVIDER", "LM STUDIO KEY", "MODELS", "AI TOOLS"}));
    EXPECT_EQ(rowField("Smart")->text(), "");

    // The hosted service, set by other code: no choice is marked, no key group, the models stay.
    AIProviderSettings hosted = ai->settings();
    hosted.provider = P::orvelCloud;
    ai->setSettings(hosted);
    EXPECT_EQ(groupTitles(), (std::vector<std::string>{"AI PROVIDER", "MODELS", "AI TOOLS"}));
    for (const QRadioButton* choice : pane.findChildren<QRadioButton*>()) {
        EXPECT_FALSE(choice->isChecked()) << choice->text().toStdString();
    }
    EXPECT_TRUE(shows("Items you run actions on are sent to Tavra Cloud. Everything else stays on your computer."));

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.setColorScheme(scheme);
        const QImage image = pane.grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
}

TEST_F(AIPaneTest, TheKeyRowsAsAUserMeetsThem) {
    reachServer(P::openAI);
    // The server takes its time, so the checking row can be seen.
    Server::Script slow = Server::json(200, R"({"data":[{"id":"gpt-test"}]})");
    slow.pieces[0].pauseBefore = 400ms;
    server.script("/v1/models", slow);
    showPane();
    PrimaryButton* save = find<PrimaryButton>("Save");
    SecondaryButton* test = find<SecondaryButton>("Test");
    ASSERT_NE(save, nullptr);
    ASSERT_NE(test, nullptr);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(test->isEnabled());
    EXPECT_EQ(find<LinkButton>("Cancel"), nullptr) << "nothing stored to go back to";

    QTest::keyClicks(keyField(), "sk-live-0123456789abcdefWXYZ");
    EXPECT_TRUE(save->isEnabled());
    QTest::keyClick(keyField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows("Checking with OpenAI\u2026"); }, 5000));
    EXPECT_FALSE(find<SecondaryButton>("Test")->isEnabled()) << "the saved row's Test waits for the test";
    EXPECT_TRUE(find<SecondaryButton>("Remove")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusRow() != nullptr; }, 10000));
    EXPECT_EQ(statusRow()->message(), "The key works, and gpt-test is available.");
    EXPECT_EQ(statusRow()->check().outcome, O::valid);
    EXPECT_TRUE(shows("Saved. Only the start and the last four characters are shown."));
    // 28 characters: the first 7, eight bullets, the last 4.
    EXPECT_TRUE(shows("sk-live\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022WXYZ"));
    EXPECT_EQ(keyField(), nullptr) << "the saved row replaces the entry row";

    find<SecondaryButton>("Replace")->click();
    ASSERT_NE(keyField(), nullptr);
    ASSERT_NE(find<LinkButton>("Cancel"), nullptr);
    EXPECT_EQ(statusRow(), nullptr) << "Replace clears the status";
    find<LinkButton>("Cancel")->click();
    EXPECT_TRUE(shows("Saved. Only the start and the last four characters are shown."));

    find<SecondaryButton>("Remove")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusRow() != nullptr && keyField() != nullptr; }, 5000));
    EXPECT_EQ(statusRow()->message(), "Removed from your keyring.");
    EXPECT_FALSE(keys->inner.apiKey(P::openAI));
}

TEST_F(AIPaneTest, WithoutAnAIControllerThePaneSaysSo) {
    SettingsContext context(*preferences);
    std::unique_ptr<QWidget> pane(SettingsPanes::make(SettingsSection::ai, context));
    bool said = false;
    for (const QLabel* label : pane->findChildren<QLabel*>()) {
        said = said || label->text() == QStringLiteral("AI settings can\u2019t be changed in this window.");
    }
    EXPECT_TRUE(said);
}

TEST(KeyStatusRowLook, EachOutcomeHasItsSymbolAndColour) {
    struct Case {
        O outcome;
        std::string_view symbol;
        ThemeColor colour;
    };
    const Case cases[] = {
        {O::valid, "checkmark.circle.fill", {0x2F7D4F, 0x63C38C}},
        {O::warning, "exclamationmark.triangle.fill", {0x9A6208, 0xE7B04F}},
        {O::invalid, "xmark.octagon.fill", {0xC0392B, 0xF07A6A}},
        {O::unreachable, "wifi.exclamationmark", {0x9A6208, 0xE7B04F}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyStatusRow::look(c.outcome).symbol, c.symbol);
        EXPECT_EQ(KeyStatusRow::look(c.outcome).colour, c.colour);
    }
}

// ---- The AI palette while AI needs setting up ----

TEST_F(AIPaneTest, WhileAICannotRunHereItsEntriesOpenTheAISettings) {
    int opened = 0;
    ai->openAISettings = [&] { ++opened; };
    ClipHeader clip;
    clip.id = 1;
    clip.kind = ClipKind::text;
    // Only code can choose the model of another system now; it cannot run here.
    AIProviderSettings elsewhere = ai->settings();
    elsewhere.provider = P::onDevice;
    ai->setSettings(elsewhere);
    const std::vector<PaletteItem> items = ai->paletteItems(clip, "Some text");
    ASSERT_FALSE(items.empty());
    EXPECT_TRUE(ai->needsSetup());
    for (const PaletteItem& item : items) {
        EXPECT_EQ(item.subtitle, std::string(AIController::setupSubtitle)) << item.id;
        EXPECT_EQ(item.subtitle->find("Apple"), std::string::npos);
        EXPECT_FALSE(item.leavesDevice);
    }
    items.front().run();
    EXPECT_EQ(opened, 1);
    // Every other way in (the row menu runs requests directly) leads there too.
    ai->run(AIRequest{AIAction::summarize, "Some text", std::nullopt, std::nullopt, AIModelTier::fast});
    EXPECT_EQ(opened, 2);

    AIProviderSettings settings = ai->settings();
    settings.provider = P::openAI;
    ai->setSettings(settings);
    EXPECT_FALSE(ai->needsSetup());
    for (const PaletteItem& item : ai->paletteItems(clip, "Some text")) {
        EXPECT_EQ(item.subtitle, "Sends this item to OpenAI") << item.id;
    }
}

// ---- AI tools ----

// Asks the bridge socket one line on a thread of its own and keeps the reply line.
class SocketRequest {
public:
    SocketRequest(const std::filesystem::path& socket, std::string line) {
        thread_ = std::thread([this, socket, line = std::move(line)] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            socket.string().copy(address.sun_path, sizeof address.sun_path - 1);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
                char buffer[4096];
                pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
                while (reply_.find('\n') == std::string::npos && ::poll(&entry, 1, 8000) == 1) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) {
                        break;
                    }
                    reply_.append(buffer, static_cast<std::size_t>(n));
                }
            }
            if (fd >= 0) {
                ::close(fd);
            }
            done_ = true;
        });
    }
    ~SocketRequest() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    SocketRequest(const SocketRequest&) = delete;
    SocketRequest& operator=(const SocketRequest&) = delete;

    // Runs the event loop (the bridge answers on it) until the reply has come.
    nlohmann::json reply() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return done_.load(); }, 10000));
        if (thread_.joinable()) {
            thread_.join();
        }
        return nlohmann::json::parse(reply_, nullptr, false);
    }

private:
    std::thread thread_;
    std::string reply_;
    std::atomic<bool> done_{false};
};

class AllowingPrompt final : public MCPPrompt {
public:
    void ask(const std::string& message, Answered answered) override {
        messages.push_back(message);
        answered(Answer::allowOnce);
    }
    std::vector<std::string> messages;
};

// The switch the refusal points to is in this pane, and the running bridge follows it at once:
// a request over the real socket is refused while it is off and answered once it is on.
TEST_F(AIPaneTest, TheAIToolsSwitchLetsTheRunningBridgeAnswerAtOnce) {
    const test::ScopedEnv dataDir("ORVEL_DATA_DIR", (folder / "data").string());
    std::filesystem::create_directories(folder / "data");
    BrowserBridge bridge(*preferences, NativeHostManifests::Settings{.configHome = folder / "config",
                                                                     .home = folder / "home",
                                                                     .hostProgram = "/opt/tavra/tavra-nmhost",
                                                                     .extraOrigins = {},
                                                                     .firefoxExtensionIDs = {}});
    AllowingPrompt prompt;
    MCPRequests requests(*preferences, prompt);
    bridge.setHandleMCP([&requests](const nlohmann::json& request, const BridgePeer& peer,
                                    BrowserBridge::ReplyHandler reply) { requests.handle(request, peer, std::move(reply)); });
    bridge.start();
    ASSERT_GE(bridge.listenFD(), 0);
    const std::filesystem::path socket = folder / "data" / "bridge.sock";
    const std::string search = R"({"type":"mcp.search","query":"alpha","client":"Editor"})"
                               "\n";

    showPane();
    SettingRow* row = nullptr;
    for (SettingRow* candidate : host->findChildren<SettingRow*>()) {
        if (candidate->title() == QStringLiteral("Allow AI tools to read your history")) {
            row = candidate;
        }
    }
    ASSERT_NE(row, nullptr) << "the AI pane has no switch for AI tools";
    auto* toggle = qobject_cast<ToggleSwitch*>(row->control());
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());

    EXPECT_EQ(SocketRequest(socket, search).reply(), nlohmann::json({{"error", MCPRequests::accessOff}}));
    EXPECT_TRUE(prompt.messages.empty());

    toggle->click();
    EXPECT_TRUE(preferences->mcpEnabled());
    EXPECT_TRUE(defaults->object("mcpEnabled")->boolean() && *defaults->object("mcpEnabled")->boolean());
    const nlohmann::json answered = SocketRequest(socket, search).reply();
    EXPECT_FALSE(answered.contains("error") && answered["error"] == MCPRequests::accessOff) << answered.dump();
    ASSERT_EQ(prompt.messages.size(), 1u);
    EXPECT_EQ(prompt.messages[0], "Editor wants to search your clipboard history for \u201Calpha\u201D");

    toggle->click();
    EXPECT_EQ(SocketRequest(socket, search).reply(), nlohmann::json({{"error", MCPRequests::accessOff}}));
    bridge.stop();
}

} // namespace
} // namespace orvel
