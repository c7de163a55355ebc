/*
 * Takes a draft through classification, the secret check, the lock rules and the store, and
 * reports what became of it. Lock rules are asked twice: before the insert on the little known by
 * then, and after it on the stored header, which may belong to an older clip with the same
 * content. The cipher is loaded at the first clip that needs sealing and its outcome, good or bad,
 * is shared by all later writes. Every early return leaves the result without a clip, and its
 * flags tell the caller whether the store moved anyway.
 */
#include "OrvelServices/History/ClipIntake.h"

#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/Classifier.h"
#include "OrvelServices/Lock/LockProvider.h"

#include <algorithm>
#include <utility>

namespace orvel {

// A const object at namespace scope has internal linkage by default; extern makes this name the
// logger defined elsewhere.
extern const Logger libraryLog;

namespace {

// An expiry date no real clip carries: a row marked with it is the only one removeExpired(mark)
// deletes.
constexpr Date discardMark{-4.0e9};

// Deletes a clip this write has just inserted, without passing through the trash.
void discardNewClip(ClipStore& store, std::int64_t id) {
    // Two steps that depend on each other: nothing is removed unless the mark was set, and an
    // error from either ends in the same log entry.
    auto marked = store.setExpiry(id, discardMark);
    auto removed = marked ? store.removeExpired(discardMark) : std::unexpected(marked.error());
    if (!removed) {
        libraryLog.fault("a clip that should have been locked stays unlocked: {}", removed.error().description());
    }
}

} // namespace

// No key is loaded here. A null locker is allowed: clips that no rule matches are stored as usual,
// and the others are kept out.
ClipIntake::ClipIntake(SensitiveClassifier classifier, SensitivePolicy policy, std::vector<LockRule> rules,
                       const LockProvider* locker, const Clock& clock)
    : classifier_(std::move(classifier)), policy_(policy), rules_(std::move(rules)), locker_(locker),
      clock_(&clock) {}

bool ClipIntake::ruleMatches(const ClipHeader& header) const {
    return std::ranges::any_of(rules_, [&](const LockRule& rule) { return rule.matches(header); });
}

// The outer optional says whether loading was tried, the inner expected holds the cipher or the
// reason it failed. A failure is kept too, so this intake neither asks again nor logs twice. The
// pointer points into this object and must not outlive it.
const KeychainCipher* ClipIntake::sealingCipher() {
    const bool first = !cipher_;
    if (first) {
        if (locker_ == nullptr) {
            cipher_ = std::unexpected(std::string("no lock service"));
        } else if (auto key = locker_->loadKey()) {
            cipher_ = KeychainCipher(*key);
        } else {
            cipher_ = std::unexpected(key.error().description());
        }
    }
    if (!*cipher_) {
        if (first) {
            libraryLog.error("clip not stored: a lock rule applies and the lock key is unavailable: {}",
                             cipher_->error());
        }
        return nullptr;
    }
    return &**cipher_;
}

ClipIntake::Written ClipIntake::write(ClipStore& store, const ClipDraft& draft) {
    Written written;
    ClassifiedClip clip = Classifier::classify(draft);
    std::optional<Date> expiry;
    const bool scanned = clip.kind == ClipKind::text || clip.kind == ClipKind::code;
    // An empty classifier switches the secret check off; calling an empty std::function would
    // throw.
    if (draft.plainText && scanned && classifier_) {
        if (std::optional<std::string> kind = classifier_(*draft.plainText)) {
            switch (policy_.handling) {
            case SensitiveHandling::expire:
                // The default of 10 minutes becomes now plus 600 seconds.
                expiry = clock_->now().addingSeconds(static_cast<double>(policy_.expiryMinutes) * 60);
                break;
            case SensitiveHandling::skip: return written;
            case SensitiveHandling::keep: break;
            }
            // Reached for both expire and keep: a kept secret is still flagged and masked, and
            // this happens before the insert so the store gets the masked title.
            clip.metadata.sensitiveKind = std::move(*kind);
            clip.title = maskedTitle(clip.title);
        }
    }

    // A clip a rule wants locked is never stored in plain: it is sealed before its first
    // write, and without the key it is not stored.
    ClipHeader planned;
    // Only kind and source are filled in; a rule that looks at any other field sees its default
    // here.
    planned.kind = clip.kind;
    planned.source = draft.source;
    const KeychainCipher* cipher = nullptr;
    if (ruleMatches(planned)) {
        cipher = sealingCipher();
        if (cipher == nullptr) {
            return written;
        }
    }

    auto inserted = store.insert(draft, clip, cipher);
    if (!inserted) {
        written.error = std::move(inserted).error();
        return written;
    }
    // Decides whether a failed lock may delete the clip: one that was in the history before this
    // write must not be discarded.
    const bool isNew = inserted->outcome == ClipStore::InsertResult::Outcome::inserted;
    const std::int64_t id = inserted->header.id;
    // From here on, a failure leaves a change the caller has not been shown.
    written.storeChanged = true;

    if (expiry) {
        if (auto set = store.setExpiry(id, expiry); !set) {
            written.error = std::move(set).error();
            return written;
        }
        inserted->header.expiresAt = expiry;
    }

    // The same content stored in plain before the rule applied is sealed now.
    if (!inserted->header.isLocked && ruleMatches(inserted->header)) {
        if (cipher == nullptr) {
            cipher = sealingCipher();
        }
        if (cipher == nullptr) {
            if (isNew) {
                discardNewClip(store, id);
            }
            return written;
        }
        if (auto locked = store.lock(id, *cipher); !locked) {
            written.error = std::move(locked).error();
            if (isNew) {
                discardNewClip(store, id);
            }
            return written;
        }
        // Locking happened in the store, so the header from the insert is out of date and is read
        // again.
        auto again = store.header(id);
        if (!again) {
            written.error = std::move(again).error();
            return written;
        }
        if (*again) {
            inserted->header = std::move(**again);
        }
    }

    written.inserted = std::move(*inserted);
    // The returned header now shows the whole change, so the caller needs no separate refresh.
    written.storeChanged = false;
    return written;
}

// Counts characters, not bytes, so no UTF-8 sequence is cut. After trimming, 2 characters give 4
// bullets and 12 give 12; 20 or 300 both give 4 + 8 + 4 = 16, which hides the real length.
std::string ClipIntake::maskedTitle(std::string_view title) {
    static constexpr std::string_view bullet = "\u2022";
    static constexpr std::size_t endCharacters = 4;
    static constexpr std::size_t middleBullets = 8;
    static constexpr std::size_t fewestBullets = 4;

    const std::string_view text = Text::trimmed(title);
    const std::size_t count = Text::characterCount(text);
    std::string masked;
    if (count < shortestTitleWithEnds) {
        for (std::size_t i = 0; i < std::max(count, fewestBullets); ++i) {
            masked += bullet;
        }
        return masked;
    }
    masked = Text::prefixCharacters(text, endCharacters);
    for (std::size_t i = 0; i < middleBullets; ++i) {
        masked += bullet;
    }
    masked += Text::suffixCharacters(text, endCharacters);
    return masked;
}

} // namespace orvel
