/*
 * Holds what the AI settings pane shows and does: the chosen provider, key drafts, saved keys,
 * models and server addresses. Settings are changed as a copy handed to the controller, whose
 * signal comes back through settingsDidChange(). Keyring access, availability probes and key tests
 * run through offMainThread(), and their answers are applied on the main thread. Counters mark
 * answers that were overtaken: one for availability probes and one per provider for key writes.
 * The changed() signal tells the view to read again.
 */
#include "OrvelServices/AI/AIPaneState.h"

#include "OrvelAI/Keys/AIKeyValidator.h"
#include "OrvelAI/Providers/AIProviderFactory.h"
#include "OrvelAI/Settings/AIServerAddress.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelServices/AI/AIController.h"
#include "OrvelServices/Words/Tr.h"

#include <functional>
#include <thread>

namespace orvel {
namespace {

using Outcome = AIKeyCheck::Outcome;
using services::Tr;

// Runs `job` on a thread of its own and hands its result to `done` on the main thread, unless
// the state has gone by then.
template <class Result>
void offMainThread(const MainThreadReply<AIPaneState>& reply, std::function<Result()> job,
                   std::function<void(AIPaneState&, Result)> done) {
    // The job must capture copies or shared owners and never the state itself, which may be
    // destroyed while the thread works. Callers name Result explicitly, since it cannot be deduced
    // from a lambda turned into a std::function.
    std::thread([reply, job = std::move(job), done = std::move(done)]() mutable {
        Result result = job();
        reply.post([done = std::move(done), result = std::move(result)](AIPaneState& state) mutable {
            done(state, std::move(result));
        });
    }).detach();
}

QString storeErrorText(const AIKeyStoreError& error) {
    const std::string_view message = error.message();
    // Falls back to the numeric status, so the user never sees a sentence that ends in nothing.
    return message.empty() ? Tr::tr("error %1").arg(error.status())
                           : QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

} // namespace

AIPaneState::AIPaneState(AIController& ai, QObject* parent)
    : QObject(parent), ai_(&ai), provider_(ai.settings().provider), reply_(this) {
    connect(&ai, &AIController::settingsChanged, this, &AIPaneState::settingsDidChange);
}

AIPaneState::~AIPaneState() {
    // Only key tests hold this token. Other jobs run to their end and their answers find no state
    // to report to.
    stop_.request_stop();
}

void AIPaneState::appeared() {
    loadAvailability();
    // Skips the keyring for providers that take no key.
    if (acceptsAPIKey(provider_)) {
        refreshSavedKey(provider_);
    }
}

void AIPaneState::settingsDidChange() {
    if (!ai_) {
        return;
    }
    const AIProviderID now = ai_->settings().provider;
    if (now != provider_) {
        // Updated before the two calls below, because loadAvailability() probes provider_.
        provider_ = now;
        loadAvailability();
        if (acceptsAPIKey(now)) {
            refreshSavedKey(now);
        }
        emit providerChanged();
    }
    // Sent for every settings change, since models and server addresses are read from the
    // controller; providerChanged() comes only with a new provider.
    emit changed();
}

// ---- the chosen provider ----

void AIPaneState::loadAvailability() {
    if (!ai_) {
        return;
    }
    // Example: probe 1 asks a slow provider, the user switches, and probe 2 starts. When answer 1
    // arrives, 1 is not 2 and it is dropped, whichever of the two finishes first.
    const std::uint64_t generation = ++availabilityGeneration_;
    const AIProviderFactory factory{ai_->settings(), ai_->keys(), ai_->cloudToken(), ai_->session()};
    const AIProviderID id = provider_;
    offMainThread<AIAvailability>(
        reply_, [factory, id] { return factory.make(id, AIModelTier::fast)->availability(); },
        [generation](AIPaneState& state, AIAvailability answer) {
            // Only the probe of the provider shown now may speak.
            if (generation != state.availabilityGeneration_) {
                return;
            }
            // Holds the reason the provider cannot run; empty means that it can.
            state.availability_ = answer.isAvailable ? std::nullopt : std::optional(answer.reason);
            emit state.changed();
        });
}

void AIPaneState::setProvider(AIProviderID id) {
    if (!ai_ || ai_->settings().provider == id) {
        return;
    }
    AIProviderSettings settings = ai_->settings();
    settings.provider = id;
    // provider_ is left alone here: the controller's signal leads to settingsDidChange(), which
    // updates it and reloads what depends on it. A choice made elsewhere takes the same path.
    ai_->setSettings(std::move(settings));
}

// ---- the key group ----

std::string AIPaneState::draft(AIProviderID id) const {
    const auto found = keyDrafts_.find(id);
    return found == keyDrafts_.end() ? std::string() : found->second;
}

void AIPaneState::setDraft(AIProviderID id, std::string text) {
    keyDrafts_[id] = std::move(text);
    // The last verdict was about the earlier text, so editing the draft withdraws it.
    keyStatus_.erase(id);
    emit changed();
}

// Returns the masked form for display. The full key is not kept in savedKeys_; code that needs it
// goes through lookUpKey().
std::optional<std::string> AIPaneState::savedKey(AIProviderID id) const {
    const auto found = savedKeys_.find(id);
    return found == savedKeys_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<AIKeyCheck> AIPaneState::keyStatus(AIProviderID id) const {
    const auto found = keyStatus_.find(id);
    return found == keyStatus_.end() ? std::nullopt : std::optional(found->second);
}

bool AIPaneState::canSave(AIProviderID id) const {
    return !Text::trimmedSpacesAndTabs(draft(id)).empty();
}

bool AIPaneState::canTestDraft(AIProviderID id) const {
    // Blocks a second test of the same provider while one is running; a test of another provider
    // does not stand in the way.
    return !draft(id).empty() && testing_ != id;
}

// Calls found only when the store answered. The two layers of Lookup differ: an error means the
// store could not be read, while an empty optional means it was read and holds no key.
void AIPaneState::lookUpKey(AIProviderID id, std::function<void(AIPaneState&, std::optional<std::string>)> found) {
    if (!ai_) {
        return;
    }
    using Lookup = std::expected<std::optional<std::string>, AIKeyStoreError>;
    offMainThread<Lookup>(
        reply_, [keys = ai_->keys(), id] { return keys->lookup(id); },
        [id, found = std::move(found)](AIPaneState& state, Lookup key) {
            if (!key) {
                // A locked keyring says nothing about whether a key is stored: the row says so.
                state.fail(id, Tr::tr("Couldn\u2019t read the saved key: %1")
                                   .arg(storeErrorText(key.error()))
                                   .toStdString());
                return;
            }
            found(state, std::move(*key));
        });
}

void AIPaneState::refreshSavedKey(AIProviderID id) {
    // A write of the key that starts or ends while this read is out makes its answer stale.
    const std::uint64_t writes = keyWrites_[id];
    lookUpKey(id, [id, writes](AIPaneState& state, std::optional<std::string> key) {
        if (state.keyWrites_[id] != writes) {
            return;
        }
        if (key) {
            state.savedKeys_[id] = AIKeyValidator::masked(*key);
        } else {
            state.savedKeys_.erase(id);
        }
        emit state.changed();
    });
}

void AIPaneState::saveKey(AIProviderID id) {
    if (!ai_) {
        return;
    }
    // The key is stored without surrounding whitespace, and a draft with nothing else in it is
    // ignored.
    std::string key(Text::trimmed(draft(id)));
    if (key.empty()) {
        return;
    }
    ++keyWrites_[id];
    // Written and read back in one job, so nothing else comes between.
    struct Saved {
        std::optional<AIKeyStoreError> error;
        bool readBack = false;
    };
    offMainThread<Saved>(
        reply_,
        [keys = ai_->keys(), id, key] {
            if (auto written = keys->setAPIKey(key, id); !written) {
                return Saved{written.error(), false};
            }
            const std::optional<std::string> stored = keys->apiKey(id);
            // An absent key compares unequal to the one written, so a store that reports success
            // but returns nothing fails this check as well.
            return Saved{std::nullopt, stored == key};
        },
        [id, key](AIPaneState& state, Saved saved) {
            // Counted before the outcome is looked at: a failed write also makes reads that
            // overlapped it stale.
            ++state.keyWrites_[id];
            if (saved.error) {
                state.fail(id, Tr::tr("Couldn\u2019t save the key to your keyring: %1")
                                   .arg(storeErrorText(*saved.error))
                                   .toStdString());
                return;
            }
            if (!saved.readBack) {
                state.fail(
                    id,
                    Tr::tr("The keyring accepted the key but Tavra couldn\u2019t read it back. Try again, "
                           "or check your keyring manager.")
                        .toStdString());
                return;
            }
            // Reached only after the key was read back. On either failure above, the draft stays
            // in place and the user can try again without typing it anew.
            state.keyDrafts_.erase(id);
            state.replacing_.erase(id);
            state.savedKeys_[id] = AIKeyValidator::masked(key);
            // What kept the provider from running may have been this very key.
            state.loadAvailability();
            state.runTest(id, key);
        });
}

void AIPaneState::fail(AIProviderID id, std::string message) {
    // Store failures use the same slot and outcome as a rejected key, so a newer message replaces
    // the older one.
    keyStatus_[id] = {Outcome::invalid, std::move(message)};
    emit changed();
}

void AIPaneState::runTest(AIProviderID id, std::string key) {
    if (!ai_) {
        return;
    }
    testing_ = id;
    // Clears the old verdict so it is not shown next to a running test.
    keyStatus_.erase(id);
    emit changed();
    offMainThread<AIKeyCheck>(
        reply_,
        [settings = ai_->settings(), session = ai_->session(), id, key = std::move(key), stop = stop_.get_token()] {
            // Works on copies of the settings and key taken at the start; edits made during the
            // test do not affect it.
            return AIKeyValidator::check(id, key, settings, *session, stop);
        },
        [id](AIPaneState& state, AIKeyCheck check) {
            state.keyStatus_[id] = std::move(check);
            // Another provider's test started since keeps its marker.
            if (state.testing_ == id) {
                state.testing_.reset();
            }
            emit state.changed();
        });
}

void AIPaneState::testSavedKey(AIProviderID id) {
    lookUpKey(id, [id](AIPaneState& state, std::optional<std::string> key) {
        // With no key stored, the test still runs with an empty string and the validator decides
        // what that means.
        state.runTest(id, key.value_or(std::string()));
    });
}

void AIPaneState::testDraft(AIProviderID id) { runTest(id, draft(id)); }

void AIPaneState::beginReplace(AIProviderID id) {
    // Marks the row as being replaced without touching the saved key, which stays in the store
    // until saveKey() overwrites it.
    replacing_.insert(id);
    keyStatus_.erase(id);
    emit changed();
}

void AIPaneState::cancelReplace(AIProviderID id) {
    replacing_.erase(id);
    keyDrafts_.erase(id);
    keyStatus_.erase(id);
    emit changed();
}

void AIPaneState::removeKey(AIProviderID id) {
    if (!ai_) {
        return;
    }
    using Removal = std::expected<void, AIKeyStoreError>;
    // Raised here and again when the job ends, as in saveKey(), so a read that overlaps the
    // removal is ignored.
    ++keyWrites_[id];
    offMainThread<Removal>(
        reply_, [keys = ai_->keys(), id] { return keys->setAPIKey(std::nullopt, id); },
        [id](AIPaneState& state, Removal removed) {
            ++state.keyWrites_[id];
            if (!removed) {
                state.fail(id, Tr::tr("Couldn\u2019t remove the key: %1")
                                   .arg(storeErrorText(removed.error()))
                                   .toStdString());
                return;
            }
            state.keyStatus_[id] = {Outcome::valid, Tr::tr("Removed from your keyring.").toStdString()};
            state.loadAvailability();
            // Has to follow the second count above, or this read would take itself for stale. It
            // is what clears the masked key from the display.
            state.refreshSavedKey(id);
        });
}

// ---- the models group ----

std::string AIPaneState::model(AIProviderID id, AIModelTier tier) const {
    if (!ai_) {
        return {};
    }
    const auto& table = tier == AIModelTier::smart ? ai_->settings().smartModels : ai_->settings().models;
    const auto found = table.find(id);
    // Empty when no model is set for this provider and tier.
    return found == table.end() ? std::string() : found->second;
}

void AIPaneState::setModel(AIProviderID id, AIModelTier tier, std::string text) {
    if (!ai_) {
        return;
    }
    AIProviderSettings settings = ai_->settings();
    (tier == AIModelTier::smart ? settings.smartModels : settings.models)[id] = std::move(text);
    ai_->setSettings(std::move(settings));
}

std::string AIPaneState::server(AIProviderID id) const {
    return ai_ ? ai_->settings().baseURL(id).absoluteString() : std::string();
}

void AIPaneState::setServer(AIProviderID id, std::string_view text) {
    if (!ai_) {
        return;
    }
    auto address = AIServerAddress::parse(text);
    if (!address) {
        // A refused address leaves the stored one in force; only the reason is kept, for
        // serverNote().
        serverRefusals_[id] = std::move(address.error());
        emit changed();
        return;
    }
    const bool hadRefusal = serverRefusals_.erase(id) > 0;
    AIProviderSettings settings = ai_->settings();
    settings.baseURLs.insert_or_assign(id, std::move(*address));
    if (settings == ai_->settings()) {
        // The same address again triggers no settings signal, so a refusal that has just been
        // cleared must be announced here or its note would stay on screen.
        if (hadRefusal) {
            emit changed();
        }
        return;
    }
    ai_->setSettings(std::move(settings));
}

std::optional<std::string> AIPaneState::serverNote(AIProviderID id) const {
    // A refusal of what was just typed goes before any remark about the stored address.
    if (const auto found = serverRefusals_.find(id); found != serverRefusals_.end()) {
        return found->second;
    }
    // LM Studio runs without a key: only a saved one makes the address matter.
    if (!ai_ || (!needsAPIKey(id) && !savedKeys_.contains(id))) {
        return std::nullopt;
    }
    return AIServerAddress::keyRefusal(id, ai_->settings().baseURL(id));
}

} // namespace orvel
