// Reading the history into the list: the whole of it, or the newest first and the rest in pages.

#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelStore/ClipStore.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipLibraryWrite.h"
#include "OrvelServices/History/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <utility>

namespace orvel {

namespace {

// Room before a loaded list for the copies to come: half as many again as the history holds
// costs only address space until it is used, and growing it would move every header.
ClipHeaderList::Room roomToGrow(std::size_t listed, std::size_t back = 0) {
    return {.front = listed / 2 + 1024, .back = back};
}

} // namespace

void ClipLibrary::publishLoadedList(ClipHeaderList headers, std::function<void()> then) {
    // A list read later supersedes one still being compared; what waited for that one runs too.
    if (listCheck_) {
        then = [earlier = std::move(listCheck_->then), later = std::move(then)]() mutable {
            earlier();
            later();
        };
        listCheck_.reset();
    }
    if (headers.size() != headers_.size()) {
        replaceHeaders(std::move(headers), false);
        then();
        releaseHeldPublications();
        return;
    }
    listCheck_.emplace(ListCheck{std::move(headers), 0, listChanges_, std::move(then), ++listChecks_});
    continueListCheck(listChecks_);
}

void ClipLibrary::continueListCheck(std::uint64_t number) {
    if (!listCheck_ || listCheck_->number != number) {
        return; // superseded by a later list
    }
    // Headers compared between two looks at the clock.
    constexpr std::size_t stride = 1024;
    ListCheck& check = *listCheck_;
    const std::size_t count = check.headers.size();
    // A list changed meanwhile (a capture, an enriched clip) is not the one the check began with.
    bool same = check.listChanges == listChanges_ && headers_.size() == count;
    const auto started = std::chrono::steady_clock::now();
    while (same && check.checked < count) {
        const std::size_t end = std::min(count, check.checked + stride);
        same = std::equal(check.headers.begin() + std::ptrdiff_t(check.checked),
                          check.headers.begin() + std::ptrdiff_t(end), headers_.begin() + std::ptrdiff_t(check.checked));
        check.checked = end;
        if (same && end < count && std::chrono::steady_clock::now() - started >= listCheckSlice_) {
            QMetaObject::invokeMethod(this, [this, number] { continueListCheck(number); }, Qt::QueuedConnection);
            return;
        }
    }
    ListCheck done = std::move(check);
    listCheck_.reset();
    replaceHeaders(std::move(done.headers), same);
    done.then();
    releaseHeldPublications();
}

// Pages are read on the write queue, each read queueing the next behind the writes submitted
// meanwhile: a read sees every write submitted before it, and its publication lands after
// theirs. So a page never holds a clip trashed before it was read, and a clip a capture or edit
// moved into the list meanwhile is the only kind of duplicate there is (see PagedLoad::touched).
struct ClipLibrary::PageReader {
    ClipLibrary* library;
    SerialQueue* queue; // the reader runs on it, so it exists while the reader does
    std::shared_ptr<ClipStore> store;
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint64_t generation;

    void readAfter(ClipStore::HeaderCursor after) const {
        queue->async([reader = *this, after] { reader.read(after); });
    }

    void read(ClipStore::HeaderCursor after) const {
        if (stop->load()) {
            return;
        }
        auto page = store->headerPage(after, loadPageSize);
        const std::optional<ClipStore::HeaderCursor> next = page ? page->next : std::nullopt;
        library->post(false, [library = library, generation = generation, page = std::move(page)]() mutable {
            library->mergePage(generation, std::move(page));
        });
        if (next && !stop->load()) {
            readAfter(*next);
        }
    }
};

void ClipLibrary::loadNewestFirst(std::function<void()> newestLoaded, std::function<void()> done) {
    if (paged_) {
        // One already runs: these wait for it.
        if (paged_->newestShown) {
            if (newestLoaded) {
                newestLoaded();
            }
        } else {
            paged_->newestWaiters.push_back(std::move(newestLoaded));
        }
        paged_->doneWaiters.push_back(std::move(done));
        return;
    }
    paged_.emplace();
    paged_->generation = ++loadGeneration_;
    paged_->newestWaiters.push_back(std::move(newestLoaded));
    paged_->doneWaiters.push_back(std::move(done));
    const std::uint64_t generation = paged_->generation;
    struct Newest {
        StoreResult<ClipStore::HeaderPage> page;
        StoreResult<std::vector<ClipCollection>> collections;
    };
    write([](ClipStore& store) { return Newest{store.headerPage(std::nullopt, newestPageSize), store.collections()}; },
          [this, generation](Newest newest) {
              if (!paged_ || paged_->generation != generation) {
                  return; // a whole-list load took over
              }
              std::optional<ClipStore::HeaderCursor> next;
              if (newest.page) {
                  next = newest.page->next;
                  // Room for every page at once: the list is never moved while they come.
                  const std::size_t live = newest.page->liveClips;
                  setHeaders(ClipHeaderList(std::move(newest.page->headers), roomToGrow(live, live)));
              } else {
                  libraryLog.error("reading the history failed: {}", newest.page.error().description());
              }
              if (newest.collections) {
                  setCollections(std::move(*newest.collections));
              }
              // Everything listed now was read after every write published so far.
              paged_->touched.clear();
              paged_->newestShown = true;
              bumpRevision();
              for (auto& waiter : std::exchange(paged_->newestWaiters, {})) {
                  if (waiter) {
                      waiter();
                  }
              }
              if (!paged_ || paged_->generation != generation) {
                  return;
              }
              if (next) {
                  PageReader{this, writeQueue_.get(), store_, paged_->stop, generation}.readAfter(*next);
              } else {
                  finishPagedLoad();
              }
          });
}

void ClipLibrary::mergePage(std::uint64_t generation, StoreResult<ClipStore::HeaderPage> read) {
    if (!paged_ || paged_->generation != generation) {
        return;
    }
    if (!read) {
        // The whole-list read then ends the paged load, or keeps what is shown.
        writeFailed("reading the history", read.error());
        return;
    }
    std::vector<ClipHeader> page = std::move(read->headers);
    std::erase_if(page, [&](const ClipHeader& header) { return paged_->touched.contains(header.id); });
    if (!page.empty()) {
        // The page sorts after what is listed, except for the few clips moved there meanwhile.
        const auto from =
            std::upper_bound(headers_.begin(), headers_.end(), page.front(), SearchRanker::defaultOrder);
        std::vector<ClipHeader> tail(std::make_move_iterator(from), std::make_move_iterator(headers_.end()));
        headers_.erase(from, headers_.end());
        // Grown by doubling: reserving the exact size would move the whole list for every page.
        if (const std::size_t needed = tail.size() + page.size(); needed > headers_.backRoom()) {
            headers_.reserve({.front = 0, .back = std::max(needed, headers_.size())});
        }
        std::ranges::merge(std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()),
                           std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()),
                           std::back_inserter(headers_), SearchRanker::defaultOrder);
        emit headersChanged();
        bumpRevision();
    }
    if (!read->next) {
        finishPagedLoad();
    }
}

void ClipLibrary::finishPagedLoad() {
    PagedLoad finished = std::move(*paged_);
    paged_.reset();
    finished.stop->store(true);
    if (enricher_.backfill) {
        enricher_.backfill(headers_, backfillLimit);
    }
    if (!finished.newestShown) {
        for (auto& waiter : finished.newestWaiters) {
            if (waiter) {
                waiter();
            }
        }
    }
    for (auto& waiter : finished.doneWaiters) {
        if (waiter) {
            waiter();
        }
    }
}

std::optional<ClipHeader> ClipLibrary::listedOrStored(std::int64_t id) const {
    if (const auto found = std::ranges::find(headers_, id, &ClipHeader::id); found != headers_.end()) {
        return *found;
    }
    if (!paged_) {
        return std::nullopt;
    }
    auto stored = store_->liveHeaders(std::span(&id, 1));
    if (!stored || stored->empty()) {
        return std::nullopt;
    }
    return std::move(stored->front());
}

void ClipLibrary::load(std::function<void()> done) {
    struct Loaded {
        StoreResult<ClipHeaderList> headers;
        StoreResult<std::vector<ClipCollection>> collections;
    };
    write(
        [](ClipStore& store) {
            auto read = store.allHeaders();
            if (!read) {
                return Loaded{std::unexpected(read.error()), store.collections()};
            }
            const std::size_t count = read->size();
            return Loaded{ClipHeaderList(std::move(*read), roomToGrow(count)), store.collections()};
        },
        [this, done = std::move(done)](Loaded loaded) mutable {
            auto rest = [this, done = std::move(done), collections = std::move(loaded.collections)]() mutable {
                if (collections) {
                    setCollections(std::move(*collections));
                }
                bumpRevision();
                finishLoad(std::move(done));
            };
            // A failed read keeps what the list shows: an empty history would look like lost clips.
            if (loaded.headers) {
                publishLoadedList(std::move(*loaded.headers), std::move(rest));
            } else {
                libraryLog.error("reading the history failed: {}", loaded.headers.error().description());
                rest();
            }
        });
}

void ClipLibrary::finishLoad(std::function<void()> done) {
    // The whole list is here: a paged load still running has nothing left to bring.
    if (paged_) {
        finishPagedLoad();
    } else if (enricher_.backfill) {
        // In a turn of its own: looking through 100,000 headers is most of a frame.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (enricher_.backfill) {
                    enricher_.backfill(headers_, backfillLimit);
                }
            },
            Qt::QueuedConnection);
    }
    if (done) {
        done();
    }
}

} // namespace orvel
