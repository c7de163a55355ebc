/*
 * Turns a clip's text into AI requests and streams their answers into the search panel. The
 * palettes collect an action, and for tone or translation a second choice, then call run(), which
 * shows an empty result and starts a detached thread for the provider's work. That thread posts
 * closures back to the main thread, where writeResult() drops those whose generation is no longer
 * current. Workers and Pieces, each behind its own mutex, are shared between the threads. Settings
 * live in memory, are announced when they differ and are then written to the user defaults.
 */
#include "OrvelServices/AI/AIController.h"

#include "OrvelAI/Keys/KeychainAIKeyStore.h"
#include "OrvelAI/Prompts/CreditEstimator.h"
#include "OrvelAI/Prompts/TranslationTarget.h"
#include "OrvelAI/Runner/AIRunner.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelPlatform/Keyring/SecretServiceKeychain.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelPlatform/Settings/UserDefaults.h"
#include "OrvelServices/PanelModel/PanelViewModel.h"
#include "OrvelServices/Words/Tr.h"

#include <QMetaObject>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace orvel {
namespace {

const Logger log("ai");

using services::Tr;

// A count as tr() takes it.
int count(std::int64_t n) {
    // Clamped, not truncated: 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
    // negative number. The result only picks the plural form; the digits shown are formatted from
    // the full 64-bit value.
    return static_cast<int>(std::clamp<std::int64_t>(n, INT_MIN, INT_MAX));
}

// How long the controller's end waits for runs still working before it leaves them to
// finish alone (they hold everything they use).
constexpr auto workerShutdownWait = std::chrono::seconds(3);

// The title of a language code in the user's current locale ("Deutsch" for "de" in a German
// one), or the code itself when the locale has no name for it.
std::string displayName(std::string_view code) {
    // ICU calls return at once when handed a status that already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale language = icu::Locale::forLanguageTag(std::string(code), status);
    if (U_FAILURE(status) || language.isBogus()) {
        return std::string(code);
    }
    // An unparsable tag has already returned above, so ICU is asked only about a well-formed
    // locale; an empty name still falls back to the code.
    icu::UnicodeString name;
    language.getDisplayName(icu::Locale::getDefault(), name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() ? std::string(code) : text;
}

} // namespace

// The runs still working, so the controller's end can stop them.
struct AIController::Workers {
    // Guards live. Runs leave the map from their own threads while the main thread adds to it or
    // stops them.
    std::mutex mutex;
    std::condition_variable idle;
    // Keyed by generation because several runs can be live at once: a cancelled run stays here
    // until its thread really ends, while its successor already works.
    std::map<std::uint64_t, std::stop_source> live;

    // Called before the thread is created, so finished() can never come first and leave an entry
    // behind that nobody erases.
    void started(std::uint64_t generation, std::stop_source stop) {
        std::lock_guard lock(mutex);
        live.emplace(generation, std::move(stop));
    }
    void finished(std::uint64_t generation) {
        std::lock_guard lock(mutex);
        live.erase(generation);
        idle.notify_all();
    }
    // Asks every live run to stop, then waits until the map is empty or the time is up. With no
    // live run it returns at once.
    void stopAll(std::chrono::steady_clock::duration wait) {
        std::unique_lock lock(mutex);
        for (auto& [generation, stop] : live) {
            stop.request_stop();
        }
        // The wait gives up the mutex while it sleeps, which lets finished() take it and erase its
        // entry. The predicate is checked again on each wake-up, so one run ending does not
        // release the wait while another is live.
        idle.wait_for(lock, wait, [&] { return live.empty(); });
    }
};

// Pieces that arrived since the main thread last took them. A burst of pieces becomes one
// write into the result, so a fast stream never floods the main thread with calls.
struct AIController::Pieces {
    // Guards both fields: the run's thread appends, the main thread takes.
    std::mutex mutex;
    std::string text;
    // True while a call that will fetch text is on its way to the main thread; further pieces then
    // only append.
    bool posted = false;
};

// Identifiers are language tags that travel in the request as its target. Titles are English
// source strings, only marked here for translation and looked up when the palette is built, so the
// static table does not depend on the language in use.
const std::array<AIController::TargetLanguage, 17>& AIController::targetLanguages() {
    static const std::array<TargetLanguage, 17> languages = {{
        {"en", QT_TRANSLATE_NOOP("OrvelServices", "English")},
        {"es", QT_TRANSLATE_NOOP("OrvelServices", "Spanish")},
        {"fr", QT_TRANSLATE_NOOP("OrvelServices", "French")},
        {"de", QT_TRANSLATE_NOOP("OrvelServices", "German")},
        {"it", QT_TRANSLATE_NOOP("OrvelServices", "Italian")},
        {"pt", QT_TRANSLATE_NOOP("OrvelServices", "Portuguese")},
        {"nl", QT_TRANSLATE_NOOP("OrvelServices", "Dutch")},
        {"hi", QT_TRANSLATE_NOOP("OrvelServices", "Hindi")},
        {"ja", QT_TRANSLATE_NOOP("OrvelServices", "Japanese")},
        {"ko", QT_TRANSLATE_NOOP("OrvelServices", "Korean")},
        {"zh-Hans", QT_TRANSLATE_NOOP("OrvelServices", "Chinese (Simplified)")},
        {"ar", QT_TRANSLATE_NOOP("OrvelServices", "Arabic")},
        {"ru", QT_TRANSLATE_NOOP("OrvelServices", "Russian")},
        {"tr", QT_TRANSLATE_NOOP("OrvelServices", "Turkish")},
        {"pl", QT_TRANSLATE_NOOP("OrvelServices", "Polish")},
        {"sv", QT_TRANSLATE_NOOP("OrvelServices", "Swedish")},
        {"id", QT_TRANSLATE_NOOP("OrvelServices", "Indonesian")},
    }};
    return languages;
}

AIController::AIController(UserDefaults& defaults, std::shared_ptr<AIKeyStore> keys, QObject* parent)
    : QObject(parent), defaults_(defaults), keys_(std::move(keys)), session_(std::make_shared<HttpSession>()),
      reply_(this), workers_(std::make_shared<Workers>()) {
    // A null store means the keyring. Runs share ownership of the store, so one still working can
    // outlive both the controller and a later setKeys().
    if (!keys_) {
        keys_ = std::make_shared<KeychainAIKeyStore>(std::string(keychainService),
                                                     std::make_shared<SecretServiceKeychain>());
    }
    // No token source exists until the application installs one.
    cloudToken_ = [] { return std::optional<std::string>(); };

    settings_ = storedSettings(defaults_);
}

// Starts from the defaults and replaces them only when the stored value exists, holds bytes and
// parses. Unreadable settings therefore act like absent ones and are not an error.
AIProviderSettings AIController::storedSettings(const UserDefaults& defaults) {
    AIProviderSettings settings = AIProviderSettings::defaults();
    if (const auto stored = defaults.object(settingsKey); stored && stored->data()) {
        if (auto decoded = parseAIProviderSettings(asText(*stored->data()))) {
            settings = std::move(*decoded);
        }
    }
    // The hosted service is not offered: a stored choice of it falls back, its maps stay.
    if (!isOffered(settings.provider)) {
        settings.provider = AIProviderSettings::defaults().provider;
    }
    return settings;
}

AIController::~AIController() {
    // Blocks the main thread for at most workerShutdownWait. A run that takes longer goes on
    // alone, which works because its thread captured shared pointers and copies and no pointer to
    // this controller.
    workers_->stopAll(workerShutdownWait);
}

void AIController::setSettings(AIProviderSettings settings) {
    const bool changed = settings != settings_;
    // Assigned before the signal, so observers that call settings() already see the new value.
    settings_ = std::move(settings);
    if (changed) {
        emit settingsChanged();
    }
    // Writes settings_ and not the argument: if an observer assigns again during the signal, the
    // latest value is what ends up stored. An unchanged value is written too.
    persistSettings();
}

void AIController::persistSettings() {
    std::string encoded;
    try {
        // dump() throws on strings that are not valid UTF-8, so text typed into a setting can end
        // up in the handler below.
        encoded = nlohmann::json(settings_).dump();
    } catch (const nlohmann::json::exception& error) {
        log.error("the AI settings could not be encoded: {}", error.what());
        // Drops the older stored value as well. The settings in memory stay in use, but a
        // controller made later starts from the defaults.
        defaults_.remove(settingsKey);
        return;
    }
    defaults_.set(settingsKey, DefaultsValue(Bytes(encoded.begin(), encoded.end())));
}

bool AIController::needsSetup() const { return !runsOnThisSystem(settings_.provider); }

void AIController::openSetup() {
    if (openAISettings) {
        openAISettings();
    }
}

bool AIController::leavesDevice() const { return settings_.sendsContentOffDevice(settings_.provider); }

std::string AIController::usageText(std::int64_t charged, std::int64_t balance) {
    // The count passed to tr() selects the plural form only. %1 and %2 are filled with numbers
    // already formatted as text, so large amounts keep their digit grouping.
    return Tr::tr("%1 credit(s) \u00B7 %2 left", nullptr, count(charged))
        .arg(toQString(NumberFormat::integer(charged)), toQString(NumberFormat::integer(balance)))
        .toStdString();
}

std::vector<PaletteItem> AIController::paletteItems(const ClipHeader& clip, std::string_view text) {
    // Suggestions keep their rank and the remaining actions follow in the order of allAIActions.
    // With suggestions 3 and 1 out of four actions, the palette reads 3, 1, 2, 4.
    std::vector<AIAction> order = suggestedAIActions(clip.kind, clip.metadata.textSubkind);
    for (const AIAction action : allAIActions) {
        if (std::ranges::find(order, action) == order.end()) {
            order.push_back(action);
        }
    }
    const AIProviderID provider = settings_.provider;
    const bool leaves = leavesDevice();
    // Captured by every item below, so an entry does what its subtitle announced when the palette
    // was built. run() asks again for the settings of the moment.
    const bool setup = needsSetup();
    const QString providerName = toQString(title(provider));
    QString subtitle = leaves ? Tr::tr("Sends this item to %1").arg(providerName)
                              : Tr::tr("On this computer \u00B7 %1").arg(providerName);
    if (setup) {
        // data() may stand in for a C string here because setupSubtitle views a whole literal,
        // which ends in a null byte.
        subtitle = Tr::tr(setupSubtitle.data());
    } else if (provider == AIProviderID::orvelCloud) {
        // The estimate counts UTF-16 units, not bytes: an emoji outside the basic plane counts as
        // 2 although it takes 4 bytes in UTF-8. The tier is the one the palette's requests use.
        const auto length = static_cast<std::int64_t>(Text::utf16Length(text));
        subtitle =
            Tr::tr("%1 \u00B7 ~%2 credit")
                .arg(subtitle,
                     toQString(NumberFormat::integer(CreditEstimator::credits(length, AIModelTier::fast))));
    }
    // One copy of the text serves every item.
    const auto shared = std::make_shared<const std::string>(text);
    // The palette may outlive the controller; a guarded pointer turns a late choice into nothing
    // instead of a call on a destroyed object.
    const QPointer<AIController> self(this);
    std::vector<PaletteItem> items;
    items.reserve(order.size());
    for (const AIAction action : order) {
        PaletteItem item;
        item.id = "ai-" + std::string(rawValue(action));
        item.title = std::string(title(action)) + (needsOptions(action) ? "\u2026" : "");
        item.subtitle = subtitle.toStdString();
        item.symbol = std::string(symbol(action));
        item.leavesDevice = leaves;
        item.run = [self, action, shared, setup] {
            // Running may replace the palette that holds this function: nothing captured is
            // touched after the call.
            if (const QPointer<AIController> controller = self) {
                if (setup) {
                    controller->openSetup();
                    return;
                }
                // This local owner keeps the text alive for the view handed to perform(), even if
                // the item and its captures are destroyed meanwhile.
                const auto text = shared;
                controller->perform(action, *text);
            }
        };
        items.push_back(std::move(item));
    }
    return items;
}

void AIController::perform(AIAction action, std::string_view text) {
    switch (action) {
    case AIAction::changeTone: showTonePalette(text); return;
    case AIAction::translate: showLanguagePalette(text); return;
    default: break;
    }
    // Actions without a second choice go out with no tone and no target language. The view is
    // copied here because the request outlives the caller's text.
    run(AIRequest{action, std::string(text), std::nullopt, std::nullopt, AIModelTier::fast});
}

void AIController::showTonePalette(std::string_view text) {
    const auto shared = std::make_shared<const std::string>(text);
    const QPointer<AIController> self(this);
    std::vector<PaletteItem> items;
    for (const AITone tone : allAITones) {
        PaletteItem item;
        item.id = "tone-" + std::string(rawValue(tone));
        item.title = std::string(title(tone));
        item.symbol = "theatermasks";
        item.leavesDevice = leavesDevice();
        item.run = [self, tone, shared] {
            if (const QPointer<AIController> controller = self) {
                // The request copies text and tone before run() starts. run() clears the palette
                // first, which may destroy this very closure.
                controller->run(AIRequest{AIAction::changeTone, *shared, tone, std::nullopt, AIModelTier::fast});
            }
        };
        items.push_back(std::move(item));
    }
    if (const auto panel = panel_.lock()) {
        panel->model().showPalette(Tr::tr("Change tone to\u2026").toStdString(), std::move(items));
    }
}

void AIController::showLanguagePalette(std::string_view text) {
    const auto shared = std::make_shared<const std::string>(text);
    const QPointer<AIController> self(this);
    // Makes one run function per language: each owns its target, and all share the single copy of
    // the text. No target means automatic.
    const auto translate = [self, shared](std::optional<std::string> target) {
        return [self, shared, target = std::move(target)] {
            if (const QPointer<AIController> controller = self) {
                controller->run(AIRequest{AIAction::translate, *shared, std::nullopt, target, AIModelTier::fast});
            }
        };
    };
    // Used for the label only, so the user sees which language the automatic choice would pick for
    // this text.
    const std::string automatic =
        TranslationTarget::automatic(text, TranslationTarget::systemPreferredLanguages());
    std::vector<PaletteItem> items;
    PaletteItem first;
    first.id = "lang-auto";
    first.title = Tr::tr("Automatic (%1)").arg(toQString(displayName(automatic))).toStdString();
    first.symbol = "globe";
    first.leavesDevice = leavesDevice();
    // The automatic choice is made again when the prompt is built.
    first.run = translate(std::nullopt);
    items.push_back(std::move(first));
    for (const TargetLanguage& language : targetLanguages()) {
        PaletteItem item;
        item.id = "lang-" + std::string(language.identifier);
        // Tr::tr() takes a C string and a string_view does not promise a final null byte, hence
        // the temporary string, which lives until the whole expression is done.
        item.title = Tr::tr(std::string(language.title).c_str()).toStdString();
        item.symbol = "character.bubble";
        item.leavesDevice = leavesDevice();
        item.run = translate(std::string(language.identifier));
        items.push_back(std::move(item));
    }
    if (const auto panel = panel_.lock()) {
        panel->model().showPalette(Tr::tr("Translate to\u2026").toStdString(), std::move(items));
    }
}

void AIController::writeResult(std::uint64_t generation, const std::function<void(AIResultState&)>& change) {
    // Example: run 4 is streaming when run 5 presents its result. A late piece of run 4 arrives
    // with generation 4, generation_ is 5, and the piece is dropped instead of landing in the new
    // answer.
    if (generation != generation_) {
        return;
    }
    if (const auto panel = panel_.lock()) {
        // The changes passed in capture locals of their callers by reference, so they must be used
        // during this call and not kept.
        panel->model().updateAIResult(change);
    }
}

void AIController::setCloudBalance(std::int64_t balance) {
    // The first balance reported differs from the empty optional, so it is announced even when it
    // is 0.
    if (cloudBalance_ == balance) {
        return;
    }
    cloudBalance_ = balance;
    emit cloudBalanceChanged();
}

void AIController::run(AIRequest request) {
    if (needsSetup()) {
        openSetup();
        return;
    }
    const auto panel = panel_.lock();
    if (!panel) {
        return;
    }
    panel->model().setPalette(std::nullopt);
    const AIProviderID providerID = settings_.provider;
    AIResultState fresh;
    fresh.title = std::string(title(request.action));
    fresh.providerName = std::string(title(providerID));
    fresh.leavesDevice = leavesDevice();
    fresh.isRunning = true;
    // From here on the result belongs to this run alone.
    const std::uint64_t generation = ++generation_;
    panel->presentAIResult(std::move(fresh));

    const AIProviderFactory factory{settings_, keys_, cloudToken_, session_};
    std::shared_ptr<AIProvider> provider = providerMaker_ ? providerMaker_(factory, providerID, request.model)
                                                          : factory.make(providerID, request.model);

    std::optional<AITask>& task = panel->aiTask();
    // The previous task is still in the panel's slot at this point; it has to be cancelled before
    // emplace() replaces it.
    if (task) {
        task->cancel();
    }
    std::stop_source stop;
    // Copies of a stop_source share one stop state: the panel's task, the Workers entry and the
    // thread's token all refer to the same run.
    task.emplace(stop);
    workers_->started(generation, stop);

    // Everything is captured by value or moved in, since the detached thread can outlast the panel
    // and the controller.
    std::thread([provider = std::move(provider), request = std::move(request), stop = stop.get_token(),
                 reply = reply_, workers = workers_, pieces = std::make_shared<Pieces>(), generation] {
        const auto fail = [&](AIError error) {
            // Carries the message by value, because the closure may run after this thread has
            // ended. Only the flag and the error are written, so text that already streamed in
            // stays visible.
            reply.post([generation, message = error.errorDescription()](AIController& controller) {
                controller.writeResult(generation, [&](AIResultState& result) {
                    result.isRunning = false;
                    result.error = message;
                });
            });
        };
        // Asked on this thread so that a slow answer does not hold up the interface. A run already
        // stopped skips the question; the placeholder is not read, as the next test catches the
        // stop.
        const AIAvailability availability =
            stop.stop_requested() ? AIAvailability::available() : provider->availability();
        // Tested again because the stop may have come while availability() was working.
        if (stop.stop_requested()) {
            fail(AIError::cancelled());
        } else if (!availability.isAvailable) {
            reply.post([generation, reason = availability.reason](AIController& controller) {
                controller.writeResult(generation, [&](AIResultState& result) {
                    result.error = reason;
                    result.isRunning = false;
                });
            });
        } else {
            const auto onDelta = [&](std::string_view piece) {
                bool post = false;
                {
                    std::lock_guard lock(pieces->mutex);
                    pieces->text += piece;
                    // exchange() returns the former flag, so only the piece that finds it false
                    // posts. If "Hel" and "lo" arrive before the main thread gets to it, the first
                    // posts, the second only appends, and a single write adds "Hello".
                    post = !std::exchange(pieces->posted, true);
                }
                if (!post) {
                    return;
                }
                reply.post([generation, pieces](AIController& controller) {
                    std::string taken;
                    {
                        std::lock_guard lock(pieces->mutex);
                        taken.swap(pieces->text);
                        // Reset under the same lock that takes the text. Otherwise a piece could
                        // be appended in between, see the flag still set, and wait with no call
                        // coming to fetch it.
                        pieces->posted = false;
                    }
                    controller.writeResult(generation, [&](AIResultState& result) { result.text += taken; });
                });
            };
            auto outcome = AIRunner().run(request, *provider, onDelta, stop);
            if (!outcome) {
                fail(outcome.error());
            } else {
                reply.post([generation, answer = std::move(*outcome)](AIController& controller) {
                    const AIUsage& usage = answer.usage;
                    controller.writeResult(generation, [&](AIResultState& result) {
                        // The complete answer replaces the streamed pieces instead of being added
                        // to them.
                        result.text = answer.text;
                        result.isRunning = false;
                        // Without a balance there is no usage line; a balance without a charge
                        // counts as 0 credits.
                        if (usage.balance) {
                            result.usage = usageText(usage.creditsCharged.value_or(0), *usage.balance);
                        }
                    });
                    // The balance is the account's, whichever run reported it last.
                    if (usage.balance) {
                        controller.setCloudBalance(*usage.balance);
                    }
                });
            }
        }
        // Comes after the last post, so a destructor waiting in stopAll() treats the run as live
        // until it has handed over everything.
        workers->finished(generation);
    }).detach();
}

} // namespace orvel
