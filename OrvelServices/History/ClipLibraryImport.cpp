// Imports: clips read from another history, written through the write queue a batch at a time.

#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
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

namespace {

using Place = std::unordered_map<std::int64_t, std::size_t>; // id to its place in the new headers

// Where a new header sorts strictly between its listed copy's neighbours, as a clip imported
// again whose use date stayed does, it takes the copy's place (the copy goes into `headers`) and
// nothing moves. Such a copy is found by its order: both lists are in the same order, so each
// search starts where the one before ended and widens from there, as an import's clips stand
// close together. Returns how many copies may still be listed elsewhere.
std::size_t replaceWhereTheyStand(std::vector<ClipHeader>& listed, std::vector<ClipHeader>& headers,
                                  const SearchRanker::HitSet& maybeListed, std::vector<bool>& placed) {
    std::size_t sought = 0;
    std::size_t from = 0;
    for (std::size_t at = 0; at < headers.size(); ++at) {
        ClipHeader& header = headers[at];
        if (!maybeListed.contains(header.id)) {
            continue;
        }
        std::size_t step = 1;
        while (from + step < listed.size() && SearchRanker::defaultOrder(listed[from + step - 1], header)) {
            from += step;
            step *= 2;
        }
        const auto end = listed.begin() + std::ptrdiff_t(std::min(from + step, listed.size()));
        const auto found =
            std::lower_bound(listed.begin() + std::ptrdiff_t(from), end, header, SearchRanker::defaultOrder);
        from = static_cast<std::size_t>(found - listed.begin());
        const bool alone = found != listed.end() && !SearchRanker::defaultOrder(header, *found) &&
                           (found + 1 == listed.end() || SearchRanker::defaultOrder(header, *(found + 1)));
        if (alone && found->id == header.id) {
            std::swap(*found, header);
            placed[at] = true;
            ++from;
        } else {
            ++sought;
        }
    }
    return sought;
}

// One pass over the whole list that takes out the other copies, each replaced in place where
// its new header still fits there. Returns the copies taken out.
std::vector<ClipHeader> takeOutCopies(std::vector<ClipHeader>& listed, std::vector<ClipHeader>& headers,
                                      const SearchRanker::HitSet& maybeListed, const Place& place,
                                      std::vector<bool>& placed) {
    std::vector<ClipHeader> displaced;
    const std::size_t count = listed.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t id = listed[i].id;
        if (!maybeListed.contains(id) || placed[place.at(id)]) {
            if (kept != i) {
                listed[kept] = std::move(listed[i]);
            }
            ++kept;
            continue;
        }
        const std::size_t at = place.at(id);
        ClipHeader& header = headers[at];
        const bool fits = (kept == 0 || SearchRanker::defaultOrder(listed[kept - 1], header)) &&
                          (i + 1 == count || SearchRanker::defaultOrder(header, listed[i + 1]));
        displaced.push_back(std::move(listed[i]));
        if (fits) {
            listed[kept++] = std::move(header);
            placed[at] = true;
        }
    }
    listed.resize(kept);
    return displaced;
}

// Merges the headers not yet placed, from the back: a new header goes after the listed ones it
// ties with, and only the headers behind the first new one move.
void mergeFromTheBack(std::vector<ClipHeader>& listed, std::vector<ClipHeader>& headers,
                      const std::vector<bool>& placed) {
    std::size_t from = listed.size();
    std::size_t left = static_cast<std::size_t>(std::ranges::count(placed, false));
    std::size_t next = headers.size();
    listed.resize(from + left);
    for (std::size_t to = listed.size(); left > 0;) {
        while (placed[next - 1]) {
            --next;
        }
        if (from > 0 && SearchRanker::defaultOrder(headers[next - 1], listed[from - 1])) {
            listed[--to] = std::move(listed[--from]);
        } else {
            listed[--to] = std::move(headers[--next]);
            --left;
        }
    }
}

// Puts `headers` (in display order) into the sorted `listed`, in place: a merge into a new list
// would take fresh memory for the whole list each time. The listed copy of each clip in
// `maybeListed` goes; a pass over 100,000 headers reads tens of megabytes, so only copies not
// found by their order make one. The copies that went are returned, or left in `headers`: their
// memory came from the write queue's thread, and freeing it here would wait on that thread's
// allocator while it writes.
std::vector<ClipHeader> placeInOrder(std::vector<ClipHeader>& listed, std::vector<ClipHeader>& headers,
                                     const SearchRanker::HitSet& maybeListed, const Place& place) {
    std::vector<bool> placed(headers.size(), false);
    std::vector<ClipHeader> displaced;
    if (!maybeListed.empty() && replaceWhereTheyStand(listed, headers, maybeListed, placed) > 0) {
        displaced = takeOutCopies(listed, headers, maybeListed, place, placed);
    }
    mergeFromTheBack(listed, headers, placed);
    return displaced;
}

} // namespace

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
        std::optional<ImportRun> run;
        ImportHooks hooks;
        std::size_t addedListed = 0; // of run->added(), those published
        std::optional<std::chrono::steady_clock::time_point> publishedAt;
        // On the main thread only: the list's change count after the last publication.
        std::shared_ptr<std::uint64_t> listedAt;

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

        // What a publication carries to the main thread: the committed clips as the store now
        // holds them, in display order, and which of them the list may hold already.
        struct Listing {
            std::vector<ClipHeader> headers;
            Place place;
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
            std::vector<ClipHeader> displaced = placeInOrder(
                library.headers_, listing.headers, untouched ? listing.notAdded : listing.all, listing.place);
            emit library.headersChanged();
            library.bumpRevision(count);
            listedAt = library.listChanges_;
            // Freed where it was made (see placeInOrder).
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
                    const std::size_t clipCount = c.clips.size();
                    c.run.emplace(std::exchange(c.clips, {}), c.library->clock_, std::move(c.writer));
                    if (auto prepared = c.run->prepare(*c.store); !prepared) {
                        ended.emplace(std::unexpected(prepared.error()));
                    } else {
                        makeRoom(*c.library, c.run->historySize() + clipCount);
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
                                                   std::nullopt, std::move(hooks), 0, std::nullopt,
                                                   std::move(listedAt)}));
}

} // namespace orvel
