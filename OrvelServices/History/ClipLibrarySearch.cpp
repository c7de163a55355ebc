// Search: a collection named in the query becomes its filters, then the engine ranks the list.

#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/History/ClipSearchEngine.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace orvel {

namespace {

// Each space becomes its own hyphen: "my work notes" gives "my-work-notes", and a double space
// gives two hyphens.
std::string hyphenated(std::string text) {
    std::ranges::replace(text, ' ', '-');
    return text;
}

// Duplicates stay: {x, y} and {y} give {x, y, y}, with the entries of a first.
template <class T> std::vector<T> unionOf(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

} // namespace

// Starts as a copy of a, so a field not handled below, such as collectionNames, keeps a's value
// and ignores b's.
SearchQuery ClipLibrary::merge(const SearchQuery& a, const SearchQuery& b) {
    SearchQuery merged = a;
    merged.terms = unionOf(a.terms, b.terms);
    merged.kinds.insert(b.kinds.begin(), b.kinds.end());
    merged.apps = unionOf(a.apps, b.apps);
    merged.sites = unionOf(a.sites, b.sites);
    merged.pinnedOnly = a.pinnedOnly || b.pinnedOnly;
    merged.lockedOnly = a.lockedOnly || b.lockedOnly;
    merged.collectionIDs.insert(b.collectionIDs.begin(), b.collectionIDs.end());
    if (b.dateRange) {
        merged.dateRange = b.dateRange;
        if (a.dateRange) {
            // Two ranges narrow to their overlap: days 1 to 10 with days 5 to 20 give 5 to 10. The
            // check keeps an interval from being built with its start after its end; b's range
            // then stands.
            const Date start = std::max(a.dateRange->start, b.dateRange->start);
            const Date end = std::min(a.dateRange->end, b.dateRange->end);
            if (start <= end) {
                merged.dateRange = DateInterval{start, end};
            }
        }
    }
    return merged;
}

std::vector<ClipHeader> ClipLibrary::search(const SearchQuery& query) const {
    return search(query, std::numeric_limits<std::size_t>::max()).headers;
}

ClipLibrary::SearchPage ClipLibrary::search(const SearchQuery& query, std::size_t limit) const {
    SearchQuery q = query;
    // One reading of the clock serves both the saved queries and the engine, so relative dates
    // agree within a search.
    const Date now = clock_.now();
    if (!q.collectionNames.empty()) {
        // The query's words are used as they come and compared with lowercased names, so they must
        // already be lowercase. A collection called "Work Notes" answers to "work notes" and
        // "work-notes".
        const std::set<std::string> words(q.collectionNames.begin(), q.collectionNames.end());
        std::vector<const ClipCollection*> chosen;
        for (const ClipCollection& collection : collections_) {
            const std::string lower = Text::lowercased(collection.name);
            if (words.contains(lower) || words.contains(hyphenated(lower))) {
                chosen.push_back(&collection);
            }
        }
        // Names that match no collection give an empty page, not an unfiltered search. If at least
        // one matches, the others are ignored.
        if (chosen.empty()) {
            return {};
        }
        for (const ClipCollection* collection : chosen) {
            // A collection with a saved query adds that query's filters; one without is filtered
            // by its id.
            if (collection->query) {
                q = merge(q, QueryParser::parse(*collection->query, now, Calendar::current()));
            } else {
                q.collectionIDs.insert(collection->id);
            }
        }
        q.collectionNames.clear();
    }
    return searchEngine_->search(q, limit, searchList(), now);
}

// Search, the readiness check and the column build all describe the list through here, so the
// engine gets the same four values from each.
ClipSearchEngine::List ClipLibrary::searchList() const {
    return {headers_, listChanges_, revision_, paged_.has_value()};
}

bool ClipLibrary::searchColumnsReady() const {
    return searchEngine_->columnsReady(searchList());
}

void ClipLibrary::buildColumns() {
    // A true result means work remains. Passing this as the context object makes Qt drop the
    // queued call if the library is destroyed first.
    if (searchEngine_->buildColumns(searchList())) {
        // The rest in later turns; a change of the list meanwhile starts it over.
        QMetaObject::invokeMethod(this, [this] { buildColumns(); }, Qt::QueuedConnection);
    }
}

} // namespace orvel
