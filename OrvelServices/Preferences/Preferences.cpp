/*
 * Loads the user's settings from the defaults store into fields and writes a setting back whenever
 * it is assigned or modified. Loading is forgiving: a value that is absent or has an unusable form
 * gives the setting's default, and lock rules are judged one by one. Setters go through assign and
 * in-place edits through modify; both change the field first and then call writeThrough, which
 * stores what the field holds. Signals before and after a change let listeners see the old and the
 * new value. The constructor fills the fields directly, and only the excluded apps and the last
 * seen version can be written back during it.
 */
#include "OrvelServices/Preferences/Preferences.h"

#include "OrvelCapture/DefaultExcludedApps.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/StrictJSON.h"
#include "OrvelCore/Model/JsonDecoding.h"
#include "OrvelPlatform/Settings/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

using Setting = Preferences::Setting;
using Json = nlohmann::json;

const Logger log("app");

// A real that is a whole number within 64 bits (7.0, not 7.5 or 1e300).
std::optional<std::int64_t> wholeNumber(double real) {
    // Goes through the JSON integer rule, so a real in the store and a number in JSON count as
    // whole under the same test.
    const auto number = JsonDecoding::readInteger(Json(real));
    return number ? std::optional(*number) : std::nullopt;
}

// Typed reads: the stored value when it has a usable form, else the default.

template <class Enum>
Enum readEnum(const UserDefaults& defaults, Setting setting, std::optional<Enum> (*fromRaw)(std::string_view),
              Enum fallback) {
    const auto value = defaults.object(Preferences::key(setting));
    // The text points into the value held above, which therefore has to stay alive until it is
    // parsed. A missing value, one that is not a string and a word the parser does not know all
    // end at the fallback.
    if (const std::string* text = value ? value->string() : nullptr) {
        if (const auto parsed = fromRaw(*text)) {
            return *parsed;
        }
    }
    return fallback;
}

// A boolean, or a number that is exactly 0 or 1.
bool readBool(const UserDefaults& defaults, Setting setting, bool fallback) {
    const auto value = defaults.object(Preferences::key(setting));
    if (!value) {
        return fallback;
    }
    if (const bool* flag = value->boolean()) {
        return *flag;
    }
    std::optional<std::int64_t> number;
    if (const std::int64_t* integer = value->integer()) {
        number = *integer;
    } else if (const double* real = value->real()) {
        number = wholeNumber(*real);
    }
    // An empty optional equals neither number, so a string or an array falls through to the
    // fallback, as do 2 and 0.5. A stored 1.0 reads as true.
    if (number == 0 || number == 1) {
        return *number == 1;
    }
    return fallback;
}

// A whole number within 64 bits: 7 and 7.0, not 7.5, 1e300 or "7".
std::int64_t readInt(const UserDefaults& defaults, Setting setting, std::int64_t fallback) {
    const auto value = defaults.object(Preferences::key(setting));
    if (!value) {
        return fallback;
    }
    if (const std::int64_t* integer = value->integer()) {
        return *integer;
    }
    if (const double* real = value->real()) {
        return wholeNumber(*real).value_or(fallback);
    }
    return fallback;
}

// An array whose every element is a string; nullopt otherwise.
std::optional<std::vector<std::string>> readStringArray(const UserDefaults& defaults, Setting setting) {
    const auto value = defaults.object(Preferences::key(setting));
    const DefaultsValue::Array* array = value ? value->array() : nullptr;
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const auto& element : *array) {
        const std::string* text = element.string();
        // One element of another type rejects the whole array, rather than giving a list that
        // silently lacks an entry.
        if (text == nullptr) {
            return std::nullopt;
        }
        strings.push_back(*text);
    }
    return strings;
}

Preferences::IdentifierSet readIdentifierSet(const UserDefaults& defaults, Setting setting,
                                             const Preferences::IdentifierSet& fallback) {
    const auto strings = readStringArray(defaults, setting);
    // A stored empty array gives an empty set, not the fallback, so a user who removed every entry
    // does not get the defaults back.
    if (!strings) {
        return fallback;
    }
    return {strings->begin(), strings->end()};
}

// Data holding UTF-8 JSON of the setting's type; any failure gives nullopt.
template <class T> std::optional<T> decodeJSON(const UserDefaults& defaults, Setting setting) {
    const auto value = defaults.object(Preferences::key(setting));
    const Bytes* data = value ? value->data() : nullptr;
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto json = StrictJSON::parse(asText(*data));
    if (!json) {
        return std::nullopt;
    }
    // The text may be valid JSON and still have the wrong shape for the type, which the conversion
    // reports by throwing. Caught here, a damaged value costs only that one setting and not the
    // construction of all the others.
    try {
        return json->get<T>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Stores the JSON form as data, or removes the key when it cannot be encoded.
template <class T> void writeJSON(UserDefaults& defaults, Setting setting, const T& value) {
    try {
        const Json json = value;
        // Ill-formed UTF-8 in a name becomes U+FFFD rather than losing the value.
        const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
        defaults.set(Preferences::key(setting), Bytes(text.begin(), text.end()));
    } catch (const std::exception&) {
        // With the key gone the next start reads the default, instead of an older value that no
        // longer matches the field.
        defaults.remove(Preferences::key(setting));
    }
}

DefaultsValue identifierArray(const Preferences::IdentifierSet& set) {
    return DefaultsValue::stringArray({set.begin(), set.end()});
}

// A stored value of another type than the setting's, in JSON, so that it can be kept (data as Base64).
Json jsonOf(const DefaultsValue& value) {
    switch (value.type()) {
    case DefaultsValue::Type::boolean: return *value.boolean();
    case DefaultsValue::Type::integer: return *value.integer();
    // JSON has no form for infinity or NaN, so those become null.
    case DefaultsValue::Type::real: return std::isfinite(*value.real()) ? Json(*value.real()) : Json();
    case DefaultsValue::Type::string: return *value.string();
    case DefaultsValue::Type::data: return Base64::encode(*value.data());
    case DefaultsValue::Type::array: {
        Json array = Json::array();
        for (const DefaultsValue& element : *value.array()) {
            // Arrays are converted element by element through this same function, so nested ones
            // keep their structure.
            array.push_back(jsonOf(element));
        }
        return array;
    }
    }
    // Reached only by a type that has no case above; it gives null.
    return {};
}

// Rule by rule: a rule that cannot be read is skipped (and logged once), never the others, so a
// copy a good rule covers is still locked. The bad ones are kept for writing back.
void readLockRules(const UserDefaults& defaults, std::vector<LockRule>& rules,
                   std::vector<UnreadableLockRule>& unreadable) {
    const auto value = defaults.object(Preferences::key(Setting::lockRules));
    // Nothing stored leaves both lists as the caller passed them.
    if (!value) {
        return;
    }
    LockRuleList list;
    if (const Bytes* data = value->data()) {
        list = LockRuleList::decode(asText(*data));
    } else {
        // A value of the wrong type becomes a single unreadable entry holding its JSON text. It
        // then travels with the other kept rules, so the next write of the rules does not erase
        // it.
        list.unreadable.push_back({jsonOf(*value).dump(-1, ' ', false, Json::error_handler_t::replace),
                                   "the stored rules are not data"});
    }
    for (std::size_t i = 0; i < list.unreadable.size(); ++i) {
        // Only the problem is logged, not the text of the rule.
        log.error("a lock rule could not be read ({}); it is skipped and kept in the settings",
                  list.unreadable[i].problem);
    }
    // Moved out only after the loop, which still reads the list.
    rules = std::move(list.rules);
    unreadable = std::move(list.unreadable);
}

double clampedSeconds(std::int64_t amount, std::int64_t unitSeconds) {
    // The limit is expressed in the caller's unit: for minutes it is the longest number of days
    // times 1,440, for days the number itself.
    const std::int64_t longest = Preferences::longestPeriodDays * 86'400 / unitSeconds;
    // Clamped before multiplying, so a huge stored amount cannot overflow the product. With a unit
    // of 60, 5 gives 300 seconds and -3 gives 0.
    return static_cast<double>(std::clamp<std::int64_t>(amount, 0, longest) * unitSeconds);
}

} // namespace

const std::array<Setting, Preferences::settingCount>& Preferences::allSettings() {
    // The array's size is fixed by settingCount. Too many entries do not compile, but too few do
    // and leave value-initialised ones at the end, so a new setting needs its line here as well as
    // in key(), writeThrough() and the constructor.
    static const std::array<Setting, settingCount> settings{
        Setting::historyMode,
        Setting::retention,
        Setting::trashDays,
        Setting::panelPosition,
        Setting::hideFromScreenSharing,
        Setting::shortcut,
        Setting::rowButtons,
        Setting::showExcerpts,
        Setting::notchShelf,
        Setting::excludedBundleIDs,
        Setting::sensitiveHandling,
        Setting::sensitiveExpiryMinutes,
        Setting::linkPreviews,
        Setting::useChromeSourceInfo,
        Setting::copyOnlyBundleIDs,
        Setting::restorePreviousClipboard,
        Setting::captureWhenPasteboardAsks,
        Setting::stackSeparator,
        Setting::watchScreenshots,
        Setting::extraScreenshotFolders,
        Setting::desktopCleanup,
        Setting::ocr,
        Setting::relockMinutes,
        Setting::relockOnSleep,
        Setting::lockRules,
        Setting::mcpEnabled,
        Setting::betaUpdates,
        Setting::onboardingCompleted,
        Setting::lastSeenVersion,
    };
    return settings;
}

// These names are what the store knows a setting by, for reading and writing alike. Changing one
// makes the values saved under the old name unreachable, and the setting falls back to its
// default. There is no default case, which lets a compiler warn about a setting without a name.
std::string_view Preferences::key(Setting setting) {
    switch (setting) {
    case Setting::historyMode: return "historyMode";
    case Setting::retention: return "retention";
    case Setting::trashDays: return "trashDays";
    case Setting::panelPosition: return "panelPosition";
    case Setting::hideFromScreenSharing: return "hideFromScreenSharing";
    case Setting::shortcut: return "shortcut";
    case Setting::rowButtons: return "rowButtons";
    case Setting::showExcerpts: return "showExcerpts";
    case Setting::notchShelf: return "notchShelf";
    case Setting::excludedBundleIDs: return "excludedBundleIDs";
    case Setting::sensitiveHandling: return "sensitiveHandling";
    case Setting::sensitiveExpiryMinutes: return "sensitiveExpiryMinutes";
    case Setting::linkPreviews: return "linkPreviews";
    case Setting::useChromeSourceInfo: return "useChromeSourceInfo";
    case Setting::copyOnlyBundleIDs: return "copyOnlyBundleIDs";
    case Setting::restorePreviousClipboard: return "restorePreviousClipboard";
    case Setting::captureWhenPasteboardAsks: return "captureWhenPasteboardAsks";
    case Setting::stackSeparator: return "stackSeparator";
    case Setting::watchScreenshots: return "watchScreenshots";
    case Setting::extraScreenshotFolders: return "extraScreenshotFolders";
    case Setting::desktopCleanup: return "desktopCleanup";
    case Setting::ocr: return "ocr";
    case Setting::relockMinutes: return "relockMinutes";
    case Setting::relockOnSleep: return "relockOnSleep";
    case Setting::lockRules: return "lockRules";
    case Setting::mcpEnabled: return "mcpEnabled";
    case Setting::betaUpdates: return "betaUpdates";
    case Setting::onboardingCompleted: return "onboardingCompleted";
    case Setting::lastSeenVersion: return "lastSeenVersion";
    }
    // Only a value outside the enumeration gets here; its key is empty.
    return {};
}

Preferences::Preferences(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {
    // A const view of the store, so the reads below cannot write to it by accident. The fields are
    // assigned directly and not through the setters, which would store every default.
    const UserDefaults& d = defaults_;
    historyMode_ = readEnum(d, Setting::historyMode, &historyModeFromRaw, HistoryMode::persistent);
    retention_ =
        decodeJSON<RetentionPolicy>(d, Setting::retention).value_or(RetentionPolicy::defaultPolicy());
    trashDays_ = readInt(d, Setting::trashDays, 30);
    panelPosition_ = readEnum(d, Setting::panelPosition, &panelPositionFromRaw, PanelPosition::center);
    hideFromScreenSharing_ = readBool(d, Setting::hideFromScreenSharing, true);
    shortcut_ = decodeJSON<Shortcut>(d, Setting::shortcut).value_or(Shortcut::defaultShortcut());
    rowButtons_ = readEnum(d, Setting::rowButtons, &rowButtonsFromRaw, RowButtons::hoverAndSelection);
    showExcerpts_ = readBool(d, Setting::showExcerpts, true);
    notchShelf_ = readBool(d, Setting::notchShelf, true);
    // Has to be read before the next call, which compares and extends this field.
    excludedBundleIDs_ = readIdentifierSet(d, Setting::excludedBundleIDs, defaultExcludedBundleIDs());
    addPasswordManagersOnce();
    sensitiveHandling_ =
        readEnum(d, Setting::sensitiveHandling, &sensitiveHandlingFromRaw, SensitiveHandling::expire);
    sensitiveExpiryMinutes_ = readInt(d, Setting::sensitiveExpiryMinutes, 10);
    linkPreviews_ = readBool(d, Setting::linkPreviews, false);
    useChromeSourceInfo_ = readBool(d, Setting::useChromeSourceInfo, true);
    copyOnlyBundleIDs_ = readIdentifierSet(d, Setting::copyOnlyBundleIDs, {});
    restorePreviousClipboard_ = readBool(d, Setting::restorePreviousClipboard, false);
    captureWhenPasteboardAsks_ = readBool(d, Setting::captureWhenPasteboardAsks, false);
    stackSeparator_ = readEnum(d, Setting::stackSeparator, &stackSeparatorFromRaw, StackSeparator::newline);
    watchScreenshots_ = readBool(d, Setting::watchScreenshots, true);
    // No folders is the default, so a missing and a damaged list look the same from here on.
    extraScreenshotFolders_ =
        readStringArray(d, Setting::extraScreenshotFolders).value_or(std::vector<std::string>{});
    desktopCleanup_ = readBool(d, Setting::desktopCleanup, false);
    ocr_ = readBool(d, Setting::ocr, true);
    relockMinutes_ = readInt(d, Setting::relockMinutes, 5);
    relockOnSleep_ = readBool(d, Setting::relockOnSleep, true);
    // Fills two fields from one key: the usable rules, and the unreadable ones that writeThrough()
    // puts back beside them.
    readLockRules(d, lockRules_, unreadableLockRules_);
    mcpEnabled_ = readBool(d, Setting::mcpEnabled, false);
    betaUpdates_ = readBool(d, Setting::betaUpdates, false);
    onboardingCompleted_ = readBool(d, Setting::onboardingCompleted, false);

    // The one setting that is written back at once: through its ordinary assignment.
    std::optional<std::string> lastSeen;
    // A stored value that is not a string counts as none, and the assignment below then removes
    // its key.
    if (const auto value = d.object(key(Setting::lastSeenVersion)); value && value->string() != nullptr) {
        lastSeen = *value->string();
    }
    // Nothing can be connected to this object yet, so a signal sent from here reaches no listener.
    setLastSeenVersion(std::move(lastSeen));
}

Preferences::~Preferences() = default;

void Preferences::addPasswordManagersOnce() {
    // A list stored without the mark predates the Linux password managers (a fresh profile
    // stores none and reads the default). Nobody chose the old default: it gives way whole. A
    // list the user changed keeps every entry and gains the password managers, once: the mark
    // goes with every write of the list, so one removed later stays removed.
    const UserDefaults& d = defaults_;
    // Either the mark is there and the addition has been made, or no list is stored and the field
    // already holds the current default.
    if (d.object(passwordManagersAddedKey) || !d.object(key(Setting::excludedBundleIDs))) {
        return;
    }
    // A stored value that was not a list of strings has been read as the current default, so
    // either branch ends with that default and the write below replaces the bad value.
    if (excludedBundleIDs_ == legacyExcludedBundleIDs()) {
        excludedBundleIDs_ = defaultExcludedBundleIDs();
    } else {
        // Inserting into a set leaves entries that are already present alone, so an overlap causes
        // no duplicates.
        excludedBundleIDs_.insert(defaultExcludedBundleIDs().begin(), defaultExcludedBundleIDs().end());
    }
    // Writes without signalling, as this is still part of loading. The same write sets the mark
    // that ends this method early at the next start.
    writeThrough(Setting::excludedBundleIDs);
}

template <class T> void Preferences::assign(Setting setting, T& field, T value) {
    // An equal value is still written, though nobody is told. Setting the trash to 30 days in a
    // fresh profile changes nothing in memory but stores the 30, and a value that could not be
    // read is replaced even when the user picks the default.
    if (field == value) {
        field = std::move(value);
        writeThrough(setting);
        return;
    }
    // Sent while the field still holds the old value. The second signal follows only once both the
    // field and the store have the new one, so a listener may read either.
    emit aboutToChange(setting);
    field = std::move(value);
    writeThrough(setting);
    emit changed(setting);
}

// Edits the field in place and makes no comparison, so both signals go out even when the change
// does nothing. Callers that want silence for an equal value use the setter instead.
template <class T, class Change> void Preferences::modify(Setting setting, T& field, const Change& change) {
    emit aboutToChange(setting);
    change(field);
    writeThrough(setting);
    emit changed(setting);
}

// Takes the value from the field and not from an argument, so the field must be assigned before
// the call. Each case has to store the form that the constructor reads back: raw text for
// enumerations, JSON data for structured values, plain numbers and booleans for the rest.
void Preferences::writeThrough(Setting setting) {
    UserDefaults& d = defaults_;
    const std::string_view k = key(setting);
    switch (setting) {
    case Setting::historyMode: d.set(k, rawValue(historyMode_)); return;
    case Setting::retention: writeJSON(d, setting, retention_); return;
    case Setting::trashDays: d.set(k, trashDays_); return;
    case Setting::panelPosition: d.set(k, rawValue(panelPosition_)); return;
    case Setting::hideFromScreenSharing: d.set(k, hideFromScreenSharing_); return;
    case Setting::shortcut: writeJSON(d, setting, shortcut_); return;
    case Setting::rowButtons: d.set(k, rawValue(rowButtons_)); return;
    case Setting::showExcerpts: d.set(k, showExcerpts_); return;
    case Setting::notchShelf: d.set(k, notchShelf_); return;
    case Setting::excludedBundleIDs:
        d.set(k, identifierArray(excludedBundleIDs_));
        // The mark goes with the list on every write. Without it, the next start would take this
        // list for an old one and add the password managers again, even those the user has just
        // removed.
        d.set(passwordManagersAddedKey, true);
        return;
    case Setting::sensitiveHandling: d.set(k, rawValue(sensitiveHandling_)); return;
    case Setting::sensitiveExpiryMinutes: d.set(k, sensitiveExpiryMinutes_); return;
    case Setting::linkPreviews: d.set(k, linkPreviews_); return;
    case Setting::useChromeSourceInfo: d.set(k, useChromeSourceInfo_); return;
    case Setting::copyOnlyBundleIDs: d.set(k, identifierArray(copyOnlyBundleIDs_)); return;
    case Setting::restorePreviousClipboard: d.set(k, restorePreviousClipboard_); return;
    case Setting::captureWhenPasteboardAsks: d.set(k, captureWhenPasteboardAsks_); return;
    case Setting::stackSeparator: d.set(k, rawValue(stackSeparator_)); return;
    case Setting::watchScreenshots: d.set(k, watchScreenshots_); return;
    case Setting::extraScreenshotFolders:
        d.set(k, DefaultsValue::stringArray(extraScreenshotFolders_));
        return;
    case Setting::desktopCleanup: d.set(k, desktopCleanup_); return;
    case Setting::ocr: d.set(k, ocr_); return;
    case Setting::relockMinutes: d.set(k, relockMinutes_); return;
    case Setting::relockOnSleep: d.set(k, relockOnSleep_); return;
    case Setting::lockRules: {
        // The rules that could not be read are encoded together with the good ones, so editing one
        // rule does not lose the others.
        const std::string text = LockRuleList{lockRules_, unreadableLockRules_}.encode();
        d.set(k, Bytes(text.begin(), text.end()));
        return;
    }
    case Setting::mcpEnabled: d.set(k, mcpEnabled_); return;
    case Setting::betaUpdates: d.set(k, betaUpdates_); return;
    case Setting::onboardingCompleted: d.set(k, onboardingCompleted_); return;
    case Setting::lastSeenVersion:
        // Having no version is stored as having no key, which the constructor reads back as an
        // empty optional.
        if (lastSeenVersion_) {
            d.set(k, *lastSeenVersion_);
        } else {
            d.remove(k);
        }
        return;
    }
}

void Preferences::setHistoryMode(HistoryMode value) {
    assign(Setting::historyMode, historyMode_, value);
}
void Preferences::setRetention(RetentionPolicy value) {
    assign(Setting::retention, retention_, value);
}
// The number is stored as given, even a negative one; trashSeconds() applies the bounds.
void Preferences::setTrashDays(std::int64_t value) {
    assign(Setting::trashDays, trashDays_, value);
}
void Preferences::setPanelPosition(PanelPosition value) {
    assign(Setting::panelPosition, panelPosition_, value);
}
void Preferences::setHideFromScreenSharing(bool value) {
    assign(Setting::hideFromScreenSharing, hideFromScreenSharing_, value);
}
void Preferences::setShortcut(Shortcut value) {
    assign(Setting::shortcut, shortcut_, std::move(value));
}
void Preferences::setRowButtons(RowButtons value) {
    assign(Setting::rowButtons, rowButtons_, value);
}
void Preferences::setShowExcerpts(bool value) {
    assign(Setting::showExcerpts, showExcerpts_, value);
}
void Preferences::setNotchShelf(bool value) {
    assign(Setting::notchShelf, notchShelf_, value);
}
// Replaces the whole set, so defaults missing from the new value are gone for good: the write also
// sets the mark that stops them from being added later.
void Preferences::setExcludedBundleIDs(IdentifierSet value) {
    assign(Setting::excludedBundleIDs, excludedBundleIDs_, std::move(value));
}
void Preferences::setSensitiveHandling(SensitiveHandling value) {
    assign(Setting::sensitiveHandling, sensitiveHandling_, value);
}
// Stored unbounded, like the other periods; sensitiveExpirySeconds() does the clamping.
void Preferences::setSensitiveExpiryMinutes(std::int64_t value) {
    assign(Setting::sensitiveExpiryMinutes, sensitiveExpiryMinutes_, value);
}
void Preferences::setLinkPreviews(bool value) {
    assign(Setting::linkPreviews, linkPreviews_, value);
}
void Preferences::setUseChromeSourceInfo(bool value) {
    assign(Setting::useChromeSourceInfo, useChromeSourceInfo_, value);
}
void Preferences::setCopyOnlyBundleIDs(IdentifierSet value) {
    assign(Setting::copyOnlyBundleIDs, copyOnlyBundleIDs_, std::move(value));
}
void Preferences::setRestorePreviousClipboard(bool value) {
    assign(Setting::restorePreviousClipboard, restorePreviousClipboard_, value);
}
void Preferences::setCaptureWhenPasteboardAsks(bool value) {
    assign(Setting::captureWhenPasteboardAsks, captureWhenPasteboardAsks_, value);
}
void Preferences::setStackSeparator(StackSeparator value) {
    assign(Setting::stackSeparator, stackSeparator_, value);
}
void Preferences::setWatchScreenshots(bool value) {
    assign(Setting::watchScreenshots, watchScreenshots_, value);
}
void Preferences::setExtraScreenshotFolders(std::vector<std::string> value) {
    assign(Setting::extraScreenshotFolders, extraScreenshotFolders_, std::move(value));
}
void Preferences::setDesktopCleanup(bool value) {
    assign(Setting::desktopCleanup, desktopCleanup_, value);
}
void Preferences::setOcr(bool value) {
    assign(Setting::ocr, ocr_, value);
}
void Preferences::setRelockMinutes(std::int64_t value) {
    assign(Setting::relockMinutes, relockMinutes_, value);
}
void Preferences::setRelockOnSleep(bool value) {
    assign(Setting::relockOnSleep, relockOnSleep_, value);
}
// Replaces only the readable rules. The unreadable ones stay in their own list and are written
// along, until removeUnreadableLockRule() drops them.
void Preferences::setLockRules(std::vector<LockRule> value) {
    assign(Setting::lockRules, lockRules_, std::move(value));
}
void Preferences::setMcpEnabled(bool value) {
    assign(Setting::mcpEnabled, mcpEnabled_, value);
}
void Preferences::setBetaUpdates(bool value) {
    assign(Setting::betaUpdates, betaUpdates_, value);
}
void Preferences::setOnboardingCompleted(bool value) {
    assign(Setting::onboardingCompleted, onboardingCompleted_, value);
}
// An empty optional removes the stored key.
void Preferences::setLastSeenVersion(std::optional<std::string> value) {
    assign(Setting::lastSeenVersion, lastSeenVersion_, std::move(value));
}

// Lets a caller change one part of the policy without building a new one. The function gets the
// field itself, after the first signal has gone out.
void Preferences::modifyRetention(const std::function<void(RetentionPolicy&)>& change) {
    modify(Setting::retention, retention_, change);
}
// Suited to adding or removing a single entry without copying the set; the write marks the list in
// the same way as the setter does.
void Preferences::modifyExcludedBundleIDs(const std::function<void(IdentifierSet&)>& change) {
    modify(Setting::excludedBundleIDs, excludedBundleIDs_, change);
}
void Preferences::modifyCopyOnlyBundleIDs(const std::function<void(IdentifierSet&)>& change) {
    modify(Setting::copyOnlyBundleIDs, copyOnlyBundleIDs_, change);
}
void Preferences::modifyExtraScreenshotFolders(const std::function<void(std::vector<std::string>&)>& change) {
    modify(Setting::extraScreenshotFolders, extraScreenshotFolders_, change);
}
// The function sees only the readable rules, so an index into this list does not count the skipped
// ones.
void Preferences::modifyLockRules(const std::function<void(std::vector<LockRule>&)>& change) {
    modify(Setting::lockRules, lockRules_, change);
}

void Preferences::removeUnreadableLockRule(std::size_t index) {
    // An index past the end, such as one taken before an earlier removal, is ignored without a
    // write or a signal.
    if (index < unreadableLockRules_.size()) {
        // Announced as a change of the lock rules, because both lists share that key. The write
        // encodes the good rules again with the unreadable ones that remain.
        modify(Setting::lockRules, unreadableLockRules_,
               [index](std::vector<UnreadableLockRule>& kept) { kept.erase(kept.begin() + std::ptrdiff_t(index)); });
    }
}

double Preferences::relockSeconds() const {
    // The default of 5 minutes gives 300 seconds.
    return clampedSeconds(relockMinutes_, 60);
}

double Preferences::trashSeconds() const {
    // The default of 30 days gives 2,592,000 seconds; a stored negative number gives 0.
    return clampedSeconds(trashDays_, 86'400);
}

double Preferences::sensitiveExpirySeconds() const {
    // The default of 10 minutes gives 600 seconds. The upper limit is the same length of time as
    // for the trash, only counted in minutes.
    return clampedSeconds(sensitiveExpiryMinutes_, 60);
}

} // namespace orvel
