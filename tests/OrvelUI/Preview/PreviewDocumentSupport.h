/*
 * Lets a test seal, open and preview clips while deciding itself when the password prompt answers.
 * SetUp wires the lock service into the library, and the insert helpers store a draft and return
 * its header, which a test may reshape before document() builds a preview from it. An unlock runs
 * the owner check on a worker, which blocks there until answer() supplies an outcome. TearDown
 * therefore has to answer before it waits for the workers.
 */
#pragma once

// A preview document over a real library in a temporary folder and a real lock service over an
// in-memory keyring, with an owner check that answers only when the test lets it.

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Keyring/MemoryKeychain.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelPlatform/Auth/OwnerCheck.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelServices/LibraryTestSupport.h"
#include "OrvelServices/Lock/LockService.h"
#include "OrvelServices/Lock/LockServiceProvider.h"
#include "OrvelServices/Lock/RelockTimer.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Preview/ImagePreview.h"
#include "OrvelUI/Preview/PreviewDocument.h"
#include "support/FakeTextRecognizer.h"

#include <QThreadPool>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::test {

// The password prompt of a person who may take their time: answers when released.
class HeldOwnerCheck final : public OwnerCheck {
public:
    // Blocks the calling thread until an answer is there. An answer given beforehand is taken at
    // once. The count rises before the wait, so asked() tells a test that the prompt is up.
    Result authenticate(std::string_view) override {
        std::unique_lock lock(mutex_);
        ++asked_;
        changed_.notify_all();
        // The wait releases the mutex, which lets answer() and asked() in. The condition also
        // covers spurious wake-ups and an answer that came first.
        changed_.wait(lock, [this] { return answer_.has_value(); });
        Result result = *answer_;
        // Each answer serves one prompt. If it were kept, the next unlock would succeed or fail
        // without waiting for the test.
        answer_.reset();
        return result;
    }
    // May be called before the prompt appears. A second call before the first answer is used
    // replaces it.
    void answer(Outcome outcome) {
        std::lock_guard lock(mutex_);
        answer_ = Result{outcome, outcome == Outcome::success ? "" : "no"};
        changed_.notify_all();
    }
    int asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Result> answer_;
    int asked_ = 0;
};

// Notes the paths instead of acting on them, so tests start no other programs.
class RecordingFileActions final : public FileActions {
public:
    std::vector<QString> opened;
    std::vector<QString> shown;
    void open(const QString& path) override { opened.push_back(path); }
    void showInFolder(const QString& path) override { shown.push_back(path); }
};

inline ClipItem itemOf(std::vector<std::pair<std::string_view, std::string>> representations) {
    ClipItem item;
    for (const auto& [type, data] : representations) {
        item.representations.push_back({std::string(type), Bytes(data.begin(), data.end())});
    }
    return item;
}

class PreviewDocumentTest : public LibraryTest {
protected:
    void SetUp() override {
        // The base goes first because the lines below use the library.
        LibraryTest::SetUp();
        lockService = std::make_unique<LockService>(
            keychain, ownerCheck, [] { return LockService::LockedClips::none; }, clock);
        provider = std::make_unique<LockServiceProvider>(*lockService);
        library->setLocker(provider.get());
        // The result is ignored here because the document learns of the unlock from the lock
        // service itself.
        actions.unlock = [this] {
            ++unlockCalls;
            lockService->unlock("view a locked item", [](bool) {});
        };
        actions.open = [this] { ++openCalls; };
        actions.reveal = [this] { ++revealCalls; };
    }
    void TearDown() override {
        // Never leave a worker waiting on the prompt.
        ownerCheck->answer(OwnerCheck::Outcome::cancelled);
        // Would never return while a worker still sits in authenticate(), hence the answer above.
        // With no prompt up, that answer is simply left unused.
        QThreadPool::globalInstance()->waitForDone();
        ImagePreview::waitForBackgroundWork();
    }

    // The classifier settles the header's first metadata. A failed insert is recorded and yields
    // an empty header, so the test goes on without reading a missing value.
    ClipHeader insert(const ClipDraft& draft) {
        auto inserted = store->insert(draft, Classifier::classify(draft));
        EXPECT_TRUE(inserted) << inserted.error().description();
        return inserted ? inserted->header : ClipHeader{};
    }
    ClipHeader insertText(std::string_view text) { return insert(draftOf(text, clock.now())); }
    ClipHeader insertItems(std::vector<ClipItem> items, std::optional<std::string> plain = std::nullopt) {
        ClipDraft draft;
        draft.items = std::move(items);
        draft.plainText = std::move(plain);
        draft.capturedAt = clock.now();
        return insert(draft);
    }
    // Returns the name to put into a header's previewAsset, or an empty string after a recorded
    // failure.
    std::string storeAsset(std::string_view bytes, std::string_view extension) {
        auto name = library->assets().write(asBytes(bytes), extension);
        EXPECT_TRUE(name);
        return name ? *name : std::string();
    }
    // Seals the clip and returns its header as the list now holds it.
    ClipHeader locked(const ClipHeader& clip) {
        bool done = false;
        library->lock({clip.id}, [&](auto result) {
            EXPECT_TRUE(result.has_value());
            done = true;
        });
        // The lock reports through a callback, so the event loop has to run until it arrives.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
        // The header passed in describes the clip before sealing, so it is read again. The outer
        // check is for the read itself, the inner one for the clip being found.
        auto header = store->header(clip.id);
        EXPECT_TRUE(header && *header);
        return header && *header ? **header : clip;
    }

    // A document whose first content has been read.
    std::unique_ptr<PreviewDocument> document(const ClipHeader& clip, PreviewDocument::Options options = {}) {
        // Fills just the options a test left null. These helpers belong to the fixture, so the
        // document must not outlive it.
        if (!options.fileActions) {
            options.fileActions = &files;
        }
        if (!options.recognizer) {
            options.recognizer = &recognizer;
        }
        if (!options.clock) {
            options.clock = &clock;
        }
        auto made = std::make_unique<PreviewDocument>(clip, *library, lockService.get(), actions, options);
        made->resize(720, 480);
        // Content is read after construction. A sealed clip leaves the loading state as well, for
        // the locked one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return made->content().kind != PreviewDocument::Content::Case::loading; }));
        return made;
    }

    MemoryKeychain keychain;
    std::shared_ptr<HeldOwnerCheck> ownerCheck = std::make_shared<HeldOwnerCheck>();
    std::unique_ptr<LockService> lockService;
    // Built on the lock service, so it is declared after it and destroyed before it.
    std::unique_ptr<LockServiceProvider> provider;
    RecordingFileActions files;
    FakeTextRecognizer recognizer;
    PreviewActions actions;
    int unlockCalls = 0;
    int openCalls = 0;
    int revealCalls = 0;
};

} // namespace orvel::test
