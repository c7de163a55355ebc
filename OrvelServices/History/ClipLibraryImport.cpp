// Imports: clips read from another history, written through the write queue a batch at a time.

#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/ListPlacement.h"
#include "OrvelServices/History/SerialQueue.h"
#include "OrvelTransfer/ImportRun.h"
#include "OrvelTransfer/TransferCancelled.h"

#include "OrvelCore/Search/SearchRanker.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvel {

void ClipLibrary::importClips(std::vector<ImportedClip> clips, ClipIntake intake, ImportHooks hooks) {
    // The run and its hooks, handed from one job of the chain to the next.
    struct Chain {
        ClipLibrary* library;
        SerialQueue* queue; // the chain's jobs run on it, so it exists while they do
        std::shared_ptr<ClipStore> store;
        // Until the first job makes the run of them: ordering 100,000 clips by date would take
        // the main thread most of a frame.
        std::vector<ImportedClip> clips;
        Importer::ClipWriter writer;
        // Made by the first job, handed to the list with the first clip added.
        std::optional<ClipHeaderList> room;
        std::size_t incoming = 0; // clips in the import
        std::optional<ImportRun> run;
        ImportHooks hooks;
        std::size_t addedListed = 0; // of run->added(), those published
        std::optional<std::chrono::steady_clock::time_point> publishedAt;
        // On the main thread only: the list's change count after the last publication.
        std::shared_ptr<std::uint64_t> listedAt;

        // The list's room for every clip the import may add, at either end, made here: a list of
        // 100,000 headers grown on the main thread stalls it for a frame or more. Fresh memory
        // takes a page fault per page, so the pages where the listed headers will stand and those
        // before them are touched here too.
        static ClipHeaderList makeRoom(std::size_t listed, std::size_t incoming) {
            ClipHeaderList room;
            room.reserve({.front = incoming, .back = listed + incoming});
            room.resize(listed);
            room.resizeFront(incoming + listed);
            room.erase(room.begin(), room.begin() + std::ptrdiff_t(incoming)); // from the front
            room.clear(); // the pages stay
            return room;
        }

        // The main thread moves the listed headers into the room, unless the list has as much;
        // not before a clip is added, as an import of clips that are all here adds none.
        static void useRoom(ClipLibrary& library, std::size_t incoming, ClipHeaderList room) {
            library.post(false, [&library, incoming, room = std::move(room)]() mutable {
                ClipHeaderList& headers = library.headers_;
                if (headers.frontRoom() < incoming || headers.backRoom() < incoming) {
                    room.insert(room.end(), std::make_move_iterator(headers.begin()),
                                std::make_move_iterator(headers.end()));
                    std::swap(headers, room);
                }
                // Freed where it was made: tens of megabytes of pages take a while to give back.
                library.writeQueue_->async([gone = std::move(room)] {});
            });
        }

        // What a publication carries to the main thread: the committed clips as the store now
        // holds them, in display order, and which of them the list may hold already.
        struct Listing {
            std::vector<ClipHeader> headers;
            ListPlacement::Place place;
            SearchRanker::HitSet all;
            SearchRanker::HitSet notAdded; // those not added since the last publication
        };

        // Reads what the batches committed since the last publication wrote, and orders it here
        // rather than on the main thread.
        static Listing committed(Chain& c) {
            const std::vector<std::int64_t> written = c.run->takeWritten();
            Listing listing{reread(*c.store, written), {}, {}, {}};
            std::ranges::stable_sort(listing.headers, SearchRanker::defaultOrder);
            const std::vector<std::int64_t>& added = c.run->added();
            const std::unordered_set<std::int64_t> fresh(added.begin() + std::ptrdiff_t(c.addedListed), added.end());
            c.addedListed = added.size();
            SearchRanker::ClipIDs all;
            SearchRanker::ClipIDs notAdded;
            for (std::size_t i = 0; i < listing.headers.size(); ++i) {
                const std::int64_t id = listing.headers[i].id;
                listing.place.emplace(id, i);
                all.insert(id);
                if (!fresh.contains(id)) {
                    notAdded.insert(id);
                }
            }
            listing.all = SearchRanker::HitSet(all);
            listing.notAdded = SearchRanker::HitSet(notAdded);
            return listing;
        }

        // Puts the committed headers in the list in display order. A clip added since the last
        // publication can only be listed already if something else changed the list meanwhile (a
        // capture of the same text bumps it); otherwise no listed copy of it is looked for, and
        // none at all when every clip is new.
        static void list(ClipLibrary& library, Listing listing, std::uint64_t& listedAt) {
            if (listing.headers.empty()) {
                return;
            }
            const std::uint64_t count = listing.headers.size();
            if (library.paged_) {
                for (const ClipHeader& header : listing.headers) {
                    library.paged_->touched.insert(header.id);
                }
            }
            const bool untouched = library.listChanges_ == listedAt;
            std::vector<ClipHeader> displaced = ListPlacement::placeInOrder(
                library.headers_, listing.headers, untouched ? listing.notAdded : listing.all, listing.place);
            emit library.headersChanged();
            library.bumpRevision(count);
            listedAt = library.listChanges_;
            // Freed where it was made: freeing here would wait on the write queue's allocator.
            library.writeQueue_->async([gone = std::move(listing), displaced = std::move(displaced)] {});
        }

        // Hands what was committed since the last publication to the main thread. At most one
        // publication per interval while the import runs: each one moves the headers listed
        // behind the new ones, most of a long list when the newest clips come in.
        static void publish(const std::shared_ptr<Chain>& chain, bool last) {
            Chain& c = *chain;
            const auto now = std::chrono::steady_clock::now();
            if (!c.run || (!last && c.publishedAt && now - *c.publishedAt < c.hooks.publishEvery)) {
                return;
            }
            c.publishedAt = now;
            Listing listing = committed(c);
            if (listing.headers.empty()) {
                return;
            }
            ClipLibrary* library = c.library;
            if (c.room && c.addedListed > 0) {
                useRoom(*library, c.incoming, *std::exchange(c.room, std::nullopt));
            }
            library->post(false, [library, listedAt = c.listedAt, listing = std::move(listing)]() mutable {
                list(*library, std::move(listing), *listedAt);
            });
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
                if (!c.run) {
                    c.incoming = c.clips.size();
                    c.run.emplace(std::exchange(c.clips, {}), c.library->clock_, std::move(c.writer));
                    if (auto prepared = c.run->prepare(*c.store); !prepared) {
                        ended.emplace(std::unexpected(prepared.error()));
                    } else {
                        c.room = makeRoom(c.run->historySize(), c.incoming);
                    }
                }
                if (!ended) {
                    auto more = c.run->step(*c.store, c.hooks.progress);
                    if (!more) {
                        ended.emplace(std::unexpected(more.error()));
                    } else if (!*more) {
                        ended.emplace(c.run->summary());
                    }
                }
            } catch (const TransferCancelled&) {
                ended.emplace(std::nullopt);
            }
            // What the committed batches wrote, as the store now holds it, goes into the list the
            // way a capture's clip does. A write submitted meanwhile is published before it, and
            // the reread headers are at least as new as what that write published.
            publish(chain, ended.has_value());
            ClipLibrary* library = c.library;
            if (!ended) {
                queueNext(std::move(chain));
                return;
            }
            if (!*ended) {
                library->post(false, [library, gone = c.run->added()] {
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
    // The list as the import finds it: its clips need no looking for until something else
    // changes it.
    auto listedAt = std::make_shared<std::uint64_t>(listChanges_);
    Chain::queueNext(std::make_shared<Chain>(Chain{this, writeQueue_.get(), store_, std::move(clips), std::move(writer),
                                                   std::nullopt, 0, std::nullopt, std::move(hooks), 0, std::nullopt,
                                                   std::move(listedAt)}));
}

} // namespace orvel
