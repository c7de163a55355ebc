#pragma once

#include <QObject>
#include <QPointer>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelAI/Keys/AIKeyCheck.h"
#include "OrvelAI/Vocabulary/AIModelTier.h"
#include "OrvelAI/Vocabulary/AIProviderID.h"
#include "OrvelPlatform/Qt/MainThread.h"
#endif

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvel {

class AIController;

// What the AI settings pane shows and does, apart from drawing it: the provider choice, why the
// chosen provider cannot run now, and per provider the API-key entry, the masked saved key,
// the last outcome of a test, save or removal, and the model and server fields. Lives while the
// pane is shown. Keyring calls, key tests and availability probes run on threads of their own
// and come back here on the main thread; what arrives after the pane has gone is dropped.
class AIPaneState final : public QObject {
    Q_OBJECT

public:
    explicit AIPaneState(AIController& ai, QObject* parent = nullptr);
    // Stops key tests still running; their answers go nowhere.
    ~AIPaneState() override;

    AIController* ai() const { return ai_; }
    // The provider the pane shows: the controller's, as of the last change heard.
    AIProviderID provider() const { return provider_; }

    // The pane came into view: the availability of the chosen provider is asked and its saved key read.
    void appeared();

    // ---- the chosen provider ----
    const std::optional<std::string>& availability() const { return availability_; }
    void loadAvailability();
    void setProvider(AIProviderID id);

    // ---- the key group ----
    std::string draft(AIProviderID id) const;
    // Typing: the text is kept and the provider's last status goes.
    void setDraft(AIProviderID id, std::string text);
    std::optional<std::string> savedKey(AIProviderID id) const;
    bool isReplacing(AIProviderID id) const { return replacing_.contains(id); }
    std::optional<AIKeyCheck> keyStatus(AIProviderID id) const;
    std::optional<AIProviderID> testing() const { return testing_; }
    // Whether the stored key is shown (rather than the entry field).
    bool showsSavedKey(AIProviderID id) const { return savedKeys_.contains(id) && !replacing_.contains(id); }
    // Whether "Save" can be pressed: the draft holds more than spaces and tabs.
    bool canSave(AIProviderID id) const;
    // Whether the entry row's "Test" can be pressed.
    bool canTestDraft(AIProviderID id) const;

    void refreshSavedKey(AIProviderID id);
    void saveKey(AIProviderID id);
    void runTest(AIProviderID id, std::string key);
    void testSavedKey(AIProviderID id);
    void testDraft(AIProviderID id);
    void beginReplace(AIProviderID id);
    void cancelReplace(AIProviderID id);
    void removeKey(AIProviderID id);

    // ---- the models group ----
    std::string model(AIProviderID id, AIModelTier tier) const;
    // Stored as typed, an empty field as the empty text.
    void setModel(AIProviderID id, AIModelTier tier, std::string text);
    std::string server(AIProviderID id) const;
    // Stored only as an absolute http or https URL; otherwise nothing is written and the
    // server note says why.
    void setServer(AIProviderID id, std::string_view text);
    // The sentence under the server field: why the last typed address was not saved, else why
    // the provider's key would not be sent to the stored one; none when all is well.
    std::optional<std::string> serverNote(AIProviderID id) const;

signals:
    // Anything shown changed (statuses, saved keys, the test marker, availability, settings).
    void changed();
    // The chosen provider is another one: the groups below the picker are rebuilt.
    void providerChanged();

private:
    void settingsDidChange();
    // The provider's status becomes a failure with that message.
    void fail(AIProviderID id, std::string message);
    // Reads the provider's key off the main thread; a keyring that cannot answer is a failure.
    void lookUpKey(AIProviderID id, std::function<void(AIPaneState&, std::optional<std::string>)> found);

    QPointer<AIController> ai_;
    AIProviderID provider_;
    std::map<AIProviderID, std::string> keyDrafts_;
    std::map<AIProviderID, std::string> savedKeys_;
    std::set<AIProviderID> replacing_;
    std::map<AIProviderID, AIKeyCheck> keyStatus_;
    std::optional<AIProviderID> testing_;
    std::optional<std::string> availability_;
    std::map<AIProviderID, std::string> serverRefusals_;
    std::uint64_t availabilityGeneration_ = 0;
    // Moves as each write of a provider's key starts and as it ends.
    std::map<AIProviderID, std::uint64_t> keyWrites_;
    std::stop_source stop_;
    MainThreadReply<AIPaneState> reply_;
};

} // namespace orvel
