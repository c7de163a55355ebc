// Imports: clips read from another history, written through the write queue a batch at a time.

#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/SerialQueue.h"
#include "OrvelTransfer/ImportRun.h"
#include "OrvelTransfer/TransferCancelled.h"

#include "OrvelCore/Search/SearchRanker.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>

namespace orvel {

void ClipLibrary::importClips(std::vector<ImportedClip> clips, ClipIntake intake, ImportHooks hooks) {
    // The run and its hooks, handed from one job of the chain to the next.
    struct Chain {
        ClipLibrary* library;
        SerialQueue* queue; // the chain's jobs run on it, so it exists while they do
        std::shared_ptr<ClipStore> store;
        ImportRun run;
        ImportHooks hooks;
        std::size_t clipCount = 0;
        bool prepared = false;

        // The list's room for every clip the import may add, made here: fresh memory takes a page
        // fault per page, and a list of 100,000 headers grown on the main thread stalls it for a
        // frame or more. The main thread only moves the listed headers into it.
        static void makeRoom(ClipLibrary& library, std::size_t clips) {
            std::vector<ClipHeader> room(clips);
            room.clear(); // the pages stay
            library.post(false, [&library, room = std::move(room)]() mutable {
                if (room.capacity() <= library.headers_.capacity()) {
                    return; // freed here with the lambda: it never held a header
                }
                std::ranges::move(library.headers_, std::back_inserter(room));
                library.writeQueue_->async([gone = std::exchange(library.headers_, std::move(room))] {});
            });
        }

        // Puts the committed headers in the list in display order, in place: a merge into a
        // new list would take fresh memory for the whole list with each batch.
        static void list(ClipLibrary& library, std::vector<ClipHeader> headers) {
            if (headers.empty()) {
                return;
            }
            std::vector<ClipHeader>& listed = library.headers_;
            const std::unordered_set<std::int64_t> ids = [&] {
                std::unordered_set<std::int64_t> all;
                for (const ClipHeader& header : headers) {
                    all.insert(header.id);
                }
                return all;
            }();
            std::erase_if(listed, [&](const ClipHeader& header) { return ids.contains(header.id); });
            if (library.paged_) {
                library.paged_->touched.insert(ids.begin(), ids.end());
            }
            std::ranges::stable_sort(headers, SearchRanker::defaultOrder);
            // From the back: a new header goes after the listed ones it ties with.
            std::size_t from = listed.size();
            std::size_t fresh = headers.size();
            listed.resize(from + fresh);
            for (std::size_t to = listed.size(); fresh > 0;) {
                if (from > 0 && SearchRanker::defaultOrder(headers[fresh - 1], listed[from - 1])) {
                    listed[--to] = std::move(listed[--from]);
                } else {
                    listed[--to] = std::move(headers[--fresh]);
                }
            }
            emit library.headersChanged();
            library.bumpRevision(headers.size());
        }

        static void queueNext(std::shared_ptr<Chain> chain) {
            SerialQueue* queue = chain->queue;
            queue->async([chain = std::move(chain)]() mutable { work(std::move(chain)); });
        }

        // One batch; then the next job, behind the writes submitted meanwhile, or the end.
        static void work(std::shared_ptr<Chain> chain) {
            Chain& c = *chain;
            std::optional<ImportOutcome> ended;
            try {
                if (!c.prepared) {
                    c.prepared = true;
                    if (auto prepared = c.run.prepare(*c.store); !prepared) {
                        ended.emplace(std::unexpected(prepared.error()));
                    } else {
                        makeRoom(*c.library, c.run.historySize() + c.clipCount);
                    }
                }
                if (!ended) {
                    auto more = c.run.step(*c.store, c.hooks.progress);
                    if (!more) {
                        ended.emplace(std::unexpected(more.error()));
                    } else if (!*more) {
                        ended.emplace(c.run.summary());
                    }
                }
            } catch (const TransferCancelled&) {
                ended.emplace(std::nullopt);
            }
            ClipLibrary* library = c.library;
            // What the committed batches wrote, as the store now holds it, goes into the list the
            // way a capture's clip does.
            if (const auto written = c.run.takeWritten(); !written.empty()) {
                library->post(false, [library, headers = reread(*c.store, written)]() mutable {
                    list(*library, std::move(headers));
                });
            }
            if (!ended) {
                queueNext(std::move(chain));
                return;
            }
            if (!*ended) {
                library->post(false, [library, gone = c.run.added()] {
                    const std::size_t before = library->headers_.size();
                    library->removeHeaders(gone);
                    if (library->headers_.size() != before) {
                        library->bumpRevision();
                    }
                });
            }
            library->post(false, [library, done = std::move(c.hooks.done), outcome = std::move(*ended)]() mutable {
                if (outcome && *outcome && library->enricher_.backfill) {
                    // In a turn of its own, as after a load: looking through 100,000 headers is
                    // most of a frame.
                    QMetaObject::invokeMethod(
                        library,
                        [library] {
                            if (library->enricher_.backfill) {
                                library->enricher_.backfill(library->headers_, backfillLimit);
                            }
                        },
                        Qt::QueuedConnection);
                }
                if (done) {
                    done(std::move(outcome));
                }
            });
            if (c.hooks.ended) {
                c.hooks.ended();
            }
        }
    };
    auto writer = [intake = std::make_shared<ClipIntake>(std::move(intake))](
                      ClipStore& store, const ClipDraft& draft) -> StoreResult<std::optional<ClipStore::InsertResult>> {
        ClipIntake::Written written = intake->write(store, draft);
        if (written.error) {
            return std::unexpected(std::move(*written.error));
        }
        return std::move(written.inserted);
    };
    const std::size_t clipCount = clips.size();
    Chain::queueNext(std::make_shared<Chain>(Chain{this, writeQueue_.get(), store_,
                                                   ImportRun(std::move(clips), clock_, std::move(writer)),
                                                   std::move(hooks), clipCount}));
}

} // namespace orvel
