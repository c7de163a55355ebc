#pragma once

#include <QObject>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelAI/Http/HttpSession.h"
#include "OrvelAI/Keys/AIKeyStore.h"
#include "OrvelAI/Providers/AIProviderFactory.h"
#include "OrvelAI/Settings/AIProviderSettings.h"
#include "OrvelAI/Vocabulary/AIRequest.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelServices/AI/AIPanel.h"
#include "OrvelServices/PanelModel/PaletteItem.h"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class UserDefaults;

// The one object through which the application uses AI actions: the user's AI settings
// (kept under "aiSettings" in the settings domain), the API-key store, the hosted service's
// token source, the AI palettes of a clip and the runs whose answers stream into the
// search panel. Main thread only; each run works on a thread of its own and hands every
// result back with a queued call.
class AIController final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view keychainService = "com.velmorecraft.tavra.ai";
    static constexpr std::string_view settingsKey = "aiSettings";

    struct TargetLanguage {
        std::string_view identifier;
        std::string_view title;
    };
    // The fixed list of the "Translate to…" palette, in its order.
    static const std::array<TargetLanguage, 17>& targetLanguages();

    // Reads the stored settings (nothing is written until the first assignment). Without a
    // key store, the keys live in the user's keyring under keychainService.
    explicit AIController(UserDefaults& defaults, std::shared_ptr<AIKeyStore> keys = nullptr,
                          QObject* parent = nullptr);
    // Stops every run still working; their results are dropped.
    ~AIController() override;

    // The settings as stored under settingsKey, as a controller made now would read them.
    static AIProviderSettings storedSettings(const UserDefaults& defaults);

    const AIProviderSettings& settings() const { return settings_; }
    // Stores and persists; observers hear of it only when the value differs.
    void setSettings(AIProviderSettings settings);
    void persistSettings();

    std::optional<std::int64_t> cloudBalance() const { return cloudBalance_; }

    const std::shared_ptr<AIKeyStore>& keys() const { return keys_; }
    void setKeys(std::shared_ptr<AIKeyStore> keys) { keys_ = std::move(keys); }
    const AICloudTokenSource& cloudToken() const { return cloudToken_; }
    // Called on a run's own thread when the hosted service builds a request.
    void setCloudToken(AICloudTokenSource source) { cloudToken_ = std::move(source); }
    std::shared_ptr<AIPanel> panel() const { return panel_.lock(); }
    void setPanel(std::weak_ptr<AIPanel> panel) { panel_ = std::move(panel); }
    // The session every provider sends through.
    const std::shared_ptr<const HttpSession>& session() const { return session_; }
    // How a run gets its provider from the factory of the moment; tests put scripted ones in.
    using ProviderMaker =
        std::function<std::shared_ptr<AIProvider>(const AIProviderFactory&, AIProviderID, AIModelTier)>;
    void setProviderMaker(ProviderMaker maker) { providerMaker_ = std::move(maker); }

    // Opens the settings on the AI section, the panel put away first; set by the application.
    std::function<void()> openAISettings;
    // Whether the chosen provider cannot run on this system (the on-device model), so every
    // AI entry says that AI needs setting up and opens the AI settings instead of running.
    bool needsSetup() const;
    // Marked for translation; the palette shows it through services::Tr::tr().
    static constexpr std::string_view setupSubtitle =
        QT_TRANSLATE_NOOP("OrvelServices", "AI needs setting up \u00B7 Choose a provider in Settings");

    // The AI actions palette of a clip: the suggested actions first, then the rest.
    std::vector<PaletteItem> paletteItems(const ClipHeader& clip, std::string_view text);
    // Change tone and translate open their sub-palette; every other action runs.
    void perform(AIAction action, std::string_view text);
    void showTonePalette(std::string_view text);
    void showLanguagePalette(std::string_view text);
    // Shows a running result in the panel and starts the work; returns at once (while AI
    // needs setting up, opens the AI settings instead). A run
    // already going in the panel is cancelled, and nothing it still sends reaches the new
    // result. Nothing happens without a panel.
    void run(AIRequest request);

    // The user-facing usage line of a finished hosted run ("1 credit · 41 left").
    static std::string usageText(std::int64_t charged, std::int64_t balance);

signals:
    void settingsChanged();
    void cloudBalanceChanged();

private:
    struct Workers;
    struct Pieces;

    bool leavesDevice() const;
    void openSetup();
    // A write into the panel's result on behalf of one run; dropped when a newer run
    // presented its result since, or when the result is gone.
    void writeResult(std::uint64_t generation, const std::function<void(AIResultState&)>& change);
    void setCloudBalance(std::int64_t balance);

    UserDefaults& defaults_;
    AIProviderSettings settings_;
    std::shared_ptr<AIKeyStore> keys_;
    AICloudTokenSource cloudToken_;
    std::weak_ptr<AIPanel> panel_;
    std::optional<std::int64_t> cloudBalance_;
    std::shared_ptr<const HttpSession> session_;
    ProviderMaker providerMaker_;

    std::uint64_t generation_ = 0; // of the run whose result the panel shows
    MainThreadReply<AIController> reply_; // the runs' answers
    std::shared_ptr<Workers> workers_;
};

} // namespace orvel
