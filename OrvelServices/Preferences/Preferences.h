#pragma once

#include "OrvelCore/Settings/HistoryMode.h"
#include "OrvelCore/Settings/LockRule.h"
#include "OrvelCore/Settings/PanelPosition.h"
#include "OrvelCore/Search/RetentionPolicy.h"
#include "OrvelCore/Settings/RowButtons.h"
#include "OrvelCore/Settings/SensitiveHandling.h"
#include "OrvelCore/Settings/Shortcut.h"
#include "OrvelCore/Text/StackSeparator.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class UserDefaults;

// The user's settings. Each is read once from the settings domain when the object is made
// (an absent or unusable stored value gives the setting's default) and written back under
// its own key on every assignment, even of an unchanged value; observers hear of a setting
// only when it really changes. The domain is never read again, so a change made to the file
// from outside while Tavra runs is not seen. Main thread only.
class Preferences final : public QObject {
    Q_OBJECT

public:
    // The settings in their fixed order; each one's key is its name.
    enum class Setting {
        historyMode,
        retention,
        trashDays,
        panelPosition,
        hideFromScreenSharing,
        shortcut,
        rowButtons,
        showExcerpts,
        notchShelf,
        excludedBundleIDs,
        sensitiveHandling,
        sensitiveExpiryMinutes,
        linkPreviews,
        useChromeSourceInfo,
        copyOnlyBundleIDs,
        restorePreviousClipboard,
        captureWhenPasteboardAsks,
        stackSeparator,
        watchScreenshots,
        extraScreenshotFolders,
        desktopCleanup,
        ocr,
        relockMinutes,
        relockOnSleep,
        lockRules,
        mcpEnabled,
        betaUpdates,
        onboardingCompleted,
        lastSeenVersion,
    };
    Q_ENUM(Setting)
    static constexpr std::size_t settingCount = 29;
    static const std::array<Setting, settingCount>& allSettings();
    static std::string_view key(Setting);
    // Stored beside excludedBundleIDs once that list holds the Linux password managers.
    static constexpr std::string_view passwordManagersAddedKey = "excludedBundleIDsHasLinuxDefaults";

    using HistoryMode = orvel::HistoryMode;
    using PanelPosition = orvel::PanelPosition;
    using SensitiveHandling = orvel::SensitiveHandling;
    using RowButtons = orvel::RowButtons;
    using StackSeparator = orvel::StackSeparator;
    using LockRule = orvel::LockRule;
    using Shortcut = orvel::Shortcut;
    using IdentifierSet = std::set<std::string>;

    // Duration settings are stored as the user set them; the *Seconds() readers clamp them
    // to [0, longestPeriodDays] so that a negative or huge stored number can neither
    // overflow nor reach far into the future.
    static constexpr std::int64_t longestPeriodDays = 36'500;

    // The domain must outlive the preferences.
    explicit Preferences(UserDefaults& defaults, QObject* parent = nullptr);
    ~Preferences() override;

    HistoryMode historyMode() const { return historyMode_; }
    const RetentionPolicy& retention() const { return retention_; }
    std::int64_t trashDays() const { return trashDays_; }
    PanelPosition panelPosition() const { return panelPosition_; }
    bool hideFromScreenSharing() const { return hideFromScreenSharing_; }
    const Shortcut& shortcut() const { return shortcut_; }
    RowButtons rowButtons() const { return rowButtons_; }
    bool showExcerpts() const { return showExcerpts_; }
    bool notchShelf() const { return notchShelf_; }
    const IdentifierSet& excludedBundleIDs() const { return excludedBundleIDs_; }
    SensitiveHandling sensitiveHandling() const { return sensitiveHandling_; }
    std::int64_t sensitiveExpiryMinutes() const { return sensitiveExpiryMinutes_; }
    bool linkPreviews() const { return linkPreviews_; }
    bool useChromeSourceInfo() const { return useChromeSourceInfo_; }
    const IdentifierSet& copyOnlyBundleIDs() const { return copyOnlyBundleIDs_; }
    bool restorePreviousClipboard() const { return restorePreviousClipboard_; }
    bool captureWhenPasteboardAsks() const { return captureWhenPasteboardAsks_; }
    StackSeparator stackSeparator() const { return stackSeparator_; }
    bool watchScreenshots() const { return watchScreenshots_; }
    const std::vector<std::string>& extraScreenshotFolders() const { return extraScreenshotFolders_; }
    bool desktopCleanup() const { return desktopCleanup_; }
    bool ocr() const { return ocr_; }
    std::int64_t relockMinutes() const { return relockMinutes_; }
    bool relockOnSleep() const { return relockOnSleep_; }
    const std::vector<LockRule>& lockRules() const { return lockRules_; }
    // Stored rules that could not be read: skipped, and written back with the others.
    const std::vector<UnreadableLockRule>& unreadableLockRules() const { return unreadableLockRules_; }
    bool mcpEnabled() const { return mcpEnabled_; }
    bool betaUpdates() const { return betaUpdates_; }
    bool onboardingCompleted() const { return onboardingCompleted_; }
    const std::optional<std::string>& lastSeenVersion() const { return lastSeenVersion_; }

    void setHistoryMode(HistoryMode value);
    void setRetention(RetentionPolicy value);
    void setTrashDays(std::int64_t value);
    void setPanelPosition(PanelPosition value);
    void setHideFromScreenSharing(bool value);
    void setShortcut(Shortcut value);
    void setRowButtons(RowButtons value);
    void setShowExcerpts(bool value);
    void setNotchShelf(bool value);
    void setExcludedBundleIDs(IdentifierSet value);
    void setSensitiveHandling(SensitiveHandling value);
    void setSensitiveExpiryMinutes(std::int64_t value);
    void setLinkPreviews(bool value);
    void setUseChromeSourceInfo(bool value);
    void setCopyOnlyBundleIDs(IdentifierSet value);
    void setRestorePreviousClipboard(bool value);
    void setCaptureWhenPasteboardAsks(bool value);
    void setStackSeparator(StackSeparator value);
    void setWatchScreenshots(bool value);
    void setExtraScreenshotFolders(std::vector<std::string> value);
    void setDesktopCleanup(bool value);
    void setOcr(bool value);
    void setRelockMinutes(std::int64_t value);
    void setRelockOnSleep(bool value);
    void setLockRules(std::vector<LockRule> value);
    void setMcpEnabled(bool value);
    void setBetaUpdates(bool value);
    void setOnboardingCompleted(bool value);
    void setLastSeenVersion(std::optional<std::string> value);

    // Changes in place (one limit of the policy, one rule, one identifier). Observers are
    // told before and after and the whole value is written, even when nothing changed.
    void modifyRetention(const std::function<void(RetentionPolicy&)>& change);
    void modifyExcludedBundleIDs(const std::function<void(IdentifierSet&)>& change);
    void modifyCopyOnlyBundleIDs(const std::function<void(IdentifierSet&)>& change);
    void modifyExtraScreenshotFolders(const std::function<void(std::vector<std::string>&)>& change);
    void modifyLockRules(const std::function<void(std::vector<LockRule>&)>& change);
    // The user's removal of a stored rule that could not be read.
    void removeUnreadableLockRule(std::size_t index);

    // Safe durations for the services: relock period, trash period, lifetime of a flagged clip.
    double relockSeconds() const;
    double trashSeconds() const;
    double sensitiveExpirySeconds() const;

signals:
    // Only for a real change (or an in-place modification): before the new value is stored,
    // and after it is stored and written to the domain.
    void aboutToChange(orvel::Preferences::Setting setting);
    void changed(orvel::Preferences::Setting setting);

private:
    template <class T> void assign(Setting setting, T& field, T value);
    template <class T, class Change> void modify(Setting setting, T& field, const Change& change);
    void writeThrough(Setting setting);
    void addPasswordManagersOnce();

    UserDefaults& defaults_;

    HistoryMode historyMode_ = HistoryMode::persistent;
    RetentionPolicy retention_ = RetentionPolicy::defaultPolicy();
    std::int64_t trashDays_ = 30;
    PanelPosition panelPosition_ = PanelPosition::center;
    bool hideFromScreenSharing_ = true;
    Shortcut shortcut_ = Shortcut::defaultShortcut();
    RowButtons rowButtons_ = RowButtons::hoverAndSelection;
    bool showExcerpts_ = true;
    bool notchShelf_ = true;
    IdentifierSet excludedBundleIDs_;
    SensitiveHandling sensitiveHandling_ = SensitiveHandling::expire;
    std::int64_t sensitiveExpiryMinutes_ = 10;
    bool linkPreviews_ = false;
    bool useChromeSourceInfo_ = true;
    IdentifierSet copyOnlyBundleIDs_;
    bool restorePreviousClipboard_ = false;
    bool captureWhenPasteboardAsks_ = false;
    StackSeparator stackSeparator_ = StackSeparator::newline;
    bool watchScreenshots_ = true;
    std::vector<std::string> extraScreenshotFolders_;
    bool desktopCleanup_ = false;
    bool ocr_ = true;
    std::int64_t relockMinutes_ = 5;
    bool relockOnSleep_ = true;
    std::vector<LockRule> lockRules_;
    std::vector<UnreadableLockRule> unreadableLockRules_;
    bool mcpEnabled_ = false;
    bool betaUpdates_ = false;
    bool onboardingCompleted_ = false;
    std::optional<std::string> lastSeenVersion_;
};

} // namespace orvel
