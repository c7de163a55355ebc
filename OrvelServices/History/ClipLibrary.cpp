// The library's wiring and its list in display order.

#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ListPlacement.h"

#include "OrvelCore/Search/SearchRanker.h"
#include "OrvelCore/Secrets/SensitiveDetector.h"
#include "OrvelPlatform/Qt/MainThread.h"
#include "OrvelServices/History/ClipSearchEngine.h"
#include "OrvelServices/History/SerialQueue.h"
#include "OrvelStore/ClipStore.h"

#include <QTimer>

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace orvel {

ClipLibrary::SensitiveClassifier
ClipLibrary::detectorClassifier(std::vector<SensitivePattern> extraPatterns) {
    return [patterns = std::make_shared<const std::vector<SensitivePattern>>(std::move(extraPatterns))](
               std::string_view text) -> std::optional<std::string> {
        if (const auto kind = SensitiveDetector::classify(text, *patterns)) {
            return std::string(rawValue(*kind));
        }
        return std::nullopt;
    };
}

ClipLibrary::ClipLibrary(std::shared_ptr<ClipStore> store, const Clock& clock, QObject* parent)
    : QObject(parent), store_(std::move(store)), clock_(clock),
      writeQueue_(std::make_unique<SerialQueue>(std::string(writeQueueLabel))),
      sensitivePolicy_([] { return SensitivePolicy{}; }), lockRules_([] { return std::vector<LockRule>(); }) {
    searchEngine_ = std::make_unique<ClipSearchEngine>(store_);
    // Whatever changes the list says so; a ranking kept for the next keystroke holds only
    // while the list is the one it was made over.
    connect(this, &ClipLibrary::headersChanged, this, [this] { ++listChanges_; });
    columnsTimer_ = new QTimer(this);
    columnsTimer_->setSingleShot(true);
    columnsTimer_->setInterval(columnsDelay);
    connect(columnsTimer_, &QTimer::timeout, this, &ClipLibrary::buildColumns);
    searchEngine_->setColumnsWanted([this] {
        if (!columnsTimer_->isActive()) {
            columnsTimer_->start();
        }
    });
    // A long list's search copy is made again once the list is still (a burst of changes, an
    // import, restarts the wait).
    const auto listMoved = [this] {
        if (headers_.size() >= ClipSearchEngine::columnsFrom) {
            columnsTimer_->start();
        }
    };
    connect(this, &ClipLibrary::headersChanged, this, listMoved);
    connect(this, &ClipLibrary::revisionChanged, this, listMoved);
}

ClipLibrary::~ClipLibrary() {
    if (paged_) {
        paged_->stop->store(true); // the pages left are not read
    }
    if (maintenance_) {
        maintenance_->stop->store(true); // the next launch's pass finishes what this one left
    }
    // Runs the submitted writes now, while the library still exists for their queued calls
    // to name; Qt drops those calls with the object.
    writeQueue_.reset();
}

const AssetStore& ClipLibrary::assets() const {
    return store_->assets();
}

// ---- Display order ----

void ClipLibrary::bumpRevision(std::uint64_t by) {
    revision_ += by;
    emit revisionChanged();
}

ClipHeaderList::iterator ClipLibrary::find(std::int64_t id) {
    return std::ranges::find(headers_, id, &ClipHeader::id);
}

void ClipLibrary::insertInOrder(ClipHeader header) {
    if (paged_) {
        paged_->touched.insert(header.id);
    }
    const auto at = std::ranges::find_if(
        headers_, [&](const ClipHeader& existing) { return SearchRanker::defaultOrder(header, existing); });
    headers_.insert(at, std::move(header));
}

void ClipLibrary::upsert(ClipHeader header) {
    if (const auto listed = find(header.id); listed != headers_.end()) {
        headers_.erase(listed);
    }
    insertInOrder(std::move(header));
    emit headersChanged();
    bumpRevision();
}

// The same list as upserting one after the other: a new header goes before the first one it
// precedes, after those it ties with, and a later header of the same clip replaces an earlier
// one. The list is kept sorted, so that is one stable merge, made in place: a new list of
// 100,000 headers for each copy would take fresh memory for all of them.
void ClipLibrary::upsertBatch(std::vector<ClipHeader> headers, const SearchRanker::ClipIDs& added) {
    const std::uint64_t count = headers.size();
    std::unordered_map<std::int64_t, std::size_t> last;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        last[headers[i].id] = i;
    }
    std::vector<ClipHeader> fresh;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (last[headers[i].id] == i) {
            fresh.push_back(std::move(headers[i]));
        }
    }
    std::ranges::stable_sort(fresh, SearchRanker::defaultOrder);
    ListPlacement::Place place;
    SearchRanker::ClipIDs maybeListed;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        place.emplace(fresh[i].id, i);
        if (!added.contains(fresh[i].id)) {
            maybeListed.insert(fresh[i].id);
        }
        if (paged_) {
            paged_->touched.insert(fresh[i].id);
        }
    }
    ListPlacement::placeInOrder(headers_, fresh, SearchRanker::HitSet(maybeListed), place);
    emit headersChanged();
    bumpRevision(count);
}

void ClipLibrary::replaceListed(std::vector<ClipHeader> headers) {
    for (ClipHeader& header : headers) {
        // While pages come, an unlisted clip may be one not read yet: its new state goes in now,
        // because a page read before its change may not hold it any more (a pinned clip moves to
        // the first page, which has come already). The reread headers are live ones only.
        if (paged_ || find(header.id) != headers_.end()) {
            upsert(std::move(header));
        }
    }
}

void ClipLibrary::upsertAll(std::vector<ClipHeader> headers) {
    for (ClipHeader& header : headers) {
        upsert(std::move(header));
    }
}

void ClipLibrary::removeHeaders(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) {
        return;
    }
    const std::unordered_set<std::int64_t> gone(ids.begin(), ids.end());
    // Searched from the end, where the least recently used clips that retention deletes are: a
    // batch of them costs its own length, not a pass over a large list. Ids not listed (trashed
    // clips) make it look at every header.
    std::size_t found = 0;
    auto first = headers_.end();
    auto last = headers_.end(); // one past the last one found
    for (auto at = headers_.end(); at != headers_.begin() && found < gone.size();) {
        --at;
        if (gone.contains(at->id)) {
            last = found++ == 0 ? at + 1 : last;
            first = at;
        }
    }
    if (found == 0) {
        return;
    }
    // The gaps close from the shorter side: a clip deleted near the top moves only those above it.
    const auto isGone = [&](const ClipHeader& header) { return gone.contains(header.id); };
    if (first - headers_.begin() < headers_.end() - last) {
        const auto kept = std::remove_if(std::make_reverse_iterator(last),
                                         std::make_reverse_iterator(headers_.begin()), isGone);
        headers_.erase(headers_.begin(), kept.base());
    } else {
        headers_.erase(std::remove_if(first, headers_.end(), isGone), headers_.end());
    }
    emit headersChanged();
}

void ClipLibrary::setHeaders(ClipHeaderList headers) {
    const bool same = headers == headers_;
    replaceHeaders(std::move(headers), same);
}

void ClipLibrary::replaceHeaders(ClipHeaderList headers, bool same) {
    // The list that goes is freed on the write queue: 100,000 headers take the main thread
    // several milliseconds to free, and their memory goes back to the system in one piece.
    const auto freeLater = [this](ClipHeaderList gone) {
        if (gone.capacity() > 0) {
            writeQueue_->async([gone = std::move(gone)] {});
        }
    };
    if (same) {
        freeLater(std::move(headers));
        return;
    }
    freeLater(std::exchange(headers_, std::move(headers)));
    emit headersChanged();
}

void ClipLibrary::setCollections(std::vector<ClipCollection> collections) {
    if (collections == collections_) {
        return;
    }
    collections_ = std::move(collections);
    emit collectionsChanged();
}

void ClipLibrary::setLastTrashed(std::vector<std::int64_t> ids) {
    if (ids == lastTrashed_) {
        return;
    }
    lastTrashed_ = std::move(ids);
    emit lastTrashedChanged();
}

void ClipLibrary::enricherDidUpdate(ClipHeader header) {
    MainThreadReply(this).post(
        [header = std::move(header)](ClipLibrary& library) mutable { library.upsert(std::move(header)); });
}

} // namespace orvel
