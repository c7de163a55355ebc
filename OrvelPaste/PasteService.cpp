#include "OrvelPaste/PasteService.h"

#include "OrvelPaste/PasteScheduler.h"

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Windows/ActiveWindow.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelPlatform/Input/KeyPoster.h"
#include "OrvelPlatform/Clipboard/Pasteboard.h"

#include <algorithm>

namespace orvel {

namespace {

const Logger log("paste");

using Mode = PasteboardWriter::Mode;

bool isMarkerOfPrivacy(std::string_view type) {
    return type == PasteboardTypes::concealed || type == PasteboardTypes::transient ||
           PasteboardTypes::isLegacyPrivate(type);
}

bool isSecretHint(ByteView data) {
    return asText(data) == PasteboardTypes::kdePasswordManagerHintSecret;
}

} // namespace

struct PasteService::Sequence {
    std::vector<std::vector<ClipItem>> clips;
    std::optional<SeparatorKey> separator;
    std::function<void(Outcome)> done;
    std::size_t next = 0;
};

std::uint16_t PasteService::keyCode(SeparatorKey key) {
    switch (key) {
    case SeparatorKey::tab: return KeyCodes::tab;
    case SeparatorKey::returnKey: return KeyCodes::returnKey;
    }
    return KeyCodes::tab;
}

PasteService::PasteService(Pasteboard& pasteboard, KeyPoster& keyPoster, ActiveWindow& activeWindow,
                           PasteScheduler& scheduler)
    : pasteboard_(pasteboard), keyPoster_(keyPoster), activeWindow_(activeWindow), scheduler_(scheduler),
      self_(std::make_shared<PasteService*>(this)) {}

PasteService::~PasteService() = default;

bool PasteService::canPostKeys() const {
    return keyPoster_.isTrusted();
}

Pasteboard::ChangeCount PasteService::write(const std::vector<ClipItem>& items, Mode mode) {
    return PasteboardWriter::write(items, mode, pasteboard_, acknowledgeOwnWrite);
}

bool PasteService::targetHoldsSecureInput(const std::optional<RunningApplication>& target) const {
    if (!target || !target->processIdentifier || !secureInputOwner) {
        return false;
    }
    const std::optional<std::int32_t> owner = secureInputOwner();
    return owner && *owner == *target->processIdentifier;
}

std::optional<PasteService::CopyOnlyReason>
PasteService::keystrokeBlocker(const std::optional<RunningApplication>& target) const {
    // A target without an identifier is never taken for a listed one.
    if (target && target->bundleIdentifier && copyOnlyApps.contains(*target->bundleIdentifier)) {
        return CopyOnlyReason::appPreference;
    }
    if (!canPostKeys()) {
        return CopyOnlyReason::needsAccessibility;
    }
    if (targetHoldsSecureInput(target)) {
        return CopyOnlyReason::secureInput;
    }
    return std::nullopt;
}

void PasteService::activateIfNeeded(const std::optional<RunningApplication>& target) {
    if (!target) {
        return;
    }
    const std::optional<RunningApplication> frontmost = activeWindow_.frontmostApplication();
    if (frontmost && frontmost->window == target->window) {
        return;
    }
    if (!activeWindow_.activate(*target)) {
        log.notice("the paste target could not be activated; the keys go to the focused window");
    }
}

PasteService::Outcome PasteService::paste(const std::vector<ClipItem>& items, Mode mode,
                                          const std::optional<RunningApplication>& target, bool copyOnly) {
    write(items, mode);
    if (copyOnly) {
        return Outcome::copiedOnly(CopyOnlyReason::requested);
    }
    if (const auto reason = keystrokeBlocker(target)) {
        log.debug("copied only: {}", rawValue(*reason));
        return Outcome::copiedOnly(*reason);
    }
    activateIfNeeded(target);
    keyPoster_.postCommandV();
    return Outcome::pasted();
}

void PasteService::pasteSequence(std::vector<std::vector<ClipItem>> clips,
                                 std::optional<SeparatorKey> separator,
                                 const std::optional<RunningApplication>& target,
                                 std::function<void(Outcome)> done) {
    const auto finish = [&done](Outcome outcome) {
        if (done) {
            done(outcome);
        }
    };
    if (clips.empty()) {
        finish(Outcome::pasted());
        return;
    }
    if (clips.size() == 1) {
        finish(paste(clips.front(), Mode::original, target, false));
        return;
    }
    // The copy-only list holds for a sequence as for a single paste: the first clip is
    // left on the clipboard and nothing is typed.
    if (target && target->bundleIdentifier && copyOnlyApps.contains(*target->bundleIdentifier)) {
        write(clips.front(), Mode::original);
        finish(Outcome::copiedOnly(CopyOnlyReason::appPreference));
        return;
    }
    if (!canPostKeys()) {
        write(clips.front(), Mode::original);
        finish(Outcome::copiedOnly(CopyOnlyReason::needsAccessibility));
        return;
    }
    if (targetHoldsSecureInput(target)) {
        finish(Outcome::copiedOnly(CopyOnlyReason::secureInput));
        return;
    }
    activateIfNeeded(target);
    step(std::make_shared<Sequence>(Sequence{std::move(clips), separator, std::move(done)}));
}

void PasteService::step(const std::shared_ptr<Sequence>& sequence) {
    const std::size_t index = sequence->next++;
    write(sequence->clips[index], Mode::original);
    keyPoster_.postCommandV();
    const bool last = sequence->next == sequence->clips.size();
    std::weak_ptr<PasteService*> weakSelf = self_;
    // The service may be gone when a pause ends; the sequence then stops where it is.
    scheduler_.schedule(pasteInterval, [weakSelf, sequence, last] {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        PasteService& service = **self;
        if (last) {
            // The clips are no longer needed; the clipboard holds the last one.
            sequence->clips.clear();
            if (sequence->done) {
                sequence->done(Outcome::pasted());
            }
            return;
        }
        if (!sequence->separator) {
            service.step(sequence);
            return;
        }
        service.keyPoster_.postKey(keyCode(*sequence->separator), 0);
        service.scheduler_.schedule(separatorInterval, [weakSelf, sequence] {
            if (const auto again = weakSelf.lock()) {
                (*again)->step(sequence);
            }
        });
    });
}

void PasteService::postCommandV() {
    keyPoster_.postCommandV();
}

void PasteService::postKey(std::uint16_t keyCode, std::uint32_t modifiers) {
    keyPoster_.postKey(keyCode, modifiers);
}

void PasteService::moveCaretLeft(int count) {
    if (count > 0 && canPostKeys()) {
        keyPoster_.moveCaretLeft(count);
    }
}

std::vector<ClipItem> PasteService::snapshot() const {
    const std::vector<Pasteboard::Item> items = pasteboard_.items();
    // A password or a one-time code is not ours to keep a copy of, nor to bring back.
    for (const Pasteboard::Item& item : items) {
        for (const std::string& type : item.types) {
            if (isMarkerOfPrivacy(type)) {
                return {};
            }
            if (type == PasteboardTypes::kdePasswordManagerHint) {
                const auto hint = pasteboard_.data(item, type);
                if (hint && isSecretHint(*hint)) {
                    return {};
                }
            }
        }
    }
    std::vector<ClipItem> saved;
    saved.reserve(items.size());
    for (const Pasteboard::Item& item : items) {
        ClipItem clip;
        for (const std::string& type : item.types) {
            if (auto bytes = pasteboard_.data(item, type)) {
                clip.representations.push_back({type, std::move(*bytes)});
            }
        }
        if (!clip.representations.empty()) {
            saved.push_back(std::move(clip));
        }
    }
    return saved;
}

bool PasteService::isConcealedOrTransient(const std::vector<ClipItem>& items) {
    return std::ranges::any_of(items, [](const ClipItem& item) {
        return std::ranges::any_of(item.representations, [](const ClipRepresentation& representation) {
            return isMarkerOfPrivacy(representation.type) ||
                   (representation.type == PasteboardTypes::kdePasswordManagerHint &&
                    isSecretHint(representation.data));
        });
    });
}

void PasteService::restore(std::vector<ClipItem> items, std::chrono::milliseconds delay,
                           std::function<void(bool restored)> done) {
    if (items.empty() || isConcealedOrTransient(items)) {
        if (!items.empty()) {
            log.info("not restoring concealed or transient clipboard contents");
        }
        if (done) {
            done(false);
        }
        return;
    }
    // The task holds what it needs, not the service: a restore outlives its caller.
    struct Pending {
        std::vector<ClipItem> items;
        Pasteboard& pasteboard;
        PasteScheduler& scheduler;
        Pasteboard::ChangeCount expected;
        PasteboardWriter::Acknowledge acknowledge;
        std::function<void(bool)> done;
        std::chrono::milliseconds waited{0};
    };
    auto pending = std::make_shared<Pending>(
        Pending{std::move(items), pasteboard_, scheduler_, pasteboard_.changeCount(), acknowledgeOwnWrite,
                std::move(done), std::chrono::milliseconds{0}});
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [pending, weakAttempt = std::weak_ptr<std::function<void()>>(attempt)] {
        Pasteboard& pasteboard = pending->pasteboard;
        const bool unchanged = pasteboard.changeCount() == pending->expected;
        const std::optional<std::uint64_t> reads = pasteboard.readsOfOwnWrite();
        if (unchanged && reads && *reads == 0 && pending->waited < readWaitLimit) {
            // The target has not asked for the pasted data yet.
            pending->waited += readPollInterval;
            if (const auto again = weakAttempt.lock()) {
                pending->scheduler.schedule(readPollInterval, [again] { (*again)(); });
            }
            return;
        }
        if (unchanged) {
            if (reads && *reads == 0) {
                log.info("the paste target did not read the clipboard; restoring it anyway");
            }
            PasteboardWriter::write(pending->items, Mode::original, pasteboard, pending->acknowledge);
        } else {
            log.info("not restoring the clipboard: it changed since the paste");
        }
        if (pending->done) {
            pending->done(unchanged);
        }
    };
    scheduler_.schedule(delay, [attempt] { (*attempt)(); });
}

std::optional<std::uint16_t> PasteService::virtualKeyCode(std::string_view character) const {
    return keyPoster_.virtualKeyCode(character);
}

std::string_view rawValue(PasteService::CopyOnlyReason reason) {
    using Reason = PasteService::CopyOnlyReason;
    switch (reason) {
    case Reason::needsAccessibility: return "needsAccessibility";
    case Reason::secureInput: return "secureInput";
    case Reason::appPreference: return "appPreference";
    case Reason::requested: return "requested";
    }
    return {};
}

std::string_view rawValue(PasteService::SeparatorKey key) {
    switch (key) {
    case PasteService::SeparatorKey::tab: return "tab";
    case PasteService::SeparatorKey::returnKey: return "returnKey";
    }
    return {};
}

} // namespace orvel
