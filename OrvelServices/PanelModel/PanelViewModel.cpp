// The query, the scopes, the refresh into sections and rows, overlays and snippets.

#include "OrvelServices/PanelModel/PanelViewModel.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Search/QueryParser.h"
#include "OrvelCore/Search/Timeline.h"
#include "OrvelPlatform/Qt/QtText.h"
#include "OrvelServices/History/ClipLibrary.h"
#include "OrvelServices/Lock/QtRelockTimer.h"
#include "OrvelServices/Words/Tr.h"

#include <unicode/locid.h>

#include <algorithm>
#include <ranges>
#include <utility>

namespace orvel {
namespace {

using services::Tr;

bool sameGroups(const std::vector<TimelineGroup>& a, const std::vector<TimelineGroup>& b) {
    return std::ranges::equal(a, b, [](const TimelineGroup& x, const TimelineGroup& y) {
        return x.section == y.section && x.clips == y.clips;
    });
}

bool sameRows(const std::vector<ListRow>& a, const std::vector<ListRow>& b) {
    return std::ranges::equal(a, b, [](const ListRow& x, const ListRow& y) { return x.sameContent(y); });
}

// Looks at ids only: a clip whose other fields changed in place still counts as the same order.
bool sameClipOrder(const std::vector<ClipHeader>& a, const std::vector<ClipHeader>& b) {
    return std::ranges::equal(a, b, {}, &ClipHeader::id, &ClipHeader::id);
}

} // namespace

PanelViewModel::PanelViewModel(ClipLibrary& library, QObject* parent)
    : PanelViewModel(library, Environment{}, parent) {}

// Each part the environment leaves out falls back to the real one: system clock, current calendar,
// ICU's default locale, a QTimer.
PanelViewModel::PanelViewModel(ClipLibrary& library, Environment environment, QObject* parent)
    : QObject(parent), library_(library),
      clock_(environment.clock != nullptr ? *environment.clock : Clock::system()),
      calendarSource_(std::move(environment.calendar)), localeID_(std::move(environment.localeID)),
      toastTimer_(environment.toastTimer ? std::move(environment.toastTimer)
                                         : std::make_unique<QtRelockTimer>()) {}

PanelViewModel::~PanelViewModel() = default;

// Asked again on each call, so a changed calendar or time zone shows at the next refresh.
Calendar PanelViewModel::calendar() const {
    return calendarSource_ ? calendarSource_() : Calendar::current();
}

std::string PanelViewModel::localeID() const {
    return localeID_.empty() ? std::string(icu::Locale::getDefault().getName()) : localeID_;
}

// ---- Query and scope ----

void PanelViewModel::setQuery(std::string query) {
    if (query == query_) {
        return;
    }
    query_ = std::move(query);
    ++listGeneration_; // another list, even when it holds the same rows
    emit queryChanged();
    // Forced, so the selection jumps to the first result of the new query.
    refresh(true);
}

// Like setQuery(), but the search waits for the event loop. The query and its signal change at
// once, while the results stay those of the earlier text until settleQuery() or another refresh
// runs.
void PanelViewModel::typeQuery(std::string query) {
    if (query == query_) {
        return;
    }
    query_ = std::move(query);
    ++listGeneration_;
    emit queryChanged();
    // Queues a call only if none is pending: three keystrokes handled before the event loop
    // reaches settleQuery() cost one search, for the latest text.
    if (!std::exchange(typedRefreshPending_, true)) {
        QMetaObject::invokeMethod(this, &PanelViewModel::settleQuery, Qt::QueuedConnection);
    }
}

void PanelViewModel::settleQuery() {
    // Any refresh in between has cleared the flag and already listed the typed text, so nothing is
    // left to do.
    if (typedRefreshPending_) {
        refresh(true);
    }
}

void PanelViewModel::setFilter(PanelFilter filter) {
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    ++listGeneration_;
    emit filterChanged();
    // Not forced: the selected clip stays selected if the new scope lists it too.
    refresh(false);
}

SearchQuery PanelViewModel::searchQuery() const {
    return searchQuery(clock_.now(), calendar());
}

// Joins the typed query with the scope. The caller passes the time and calendar, so that the typed
// text and a collection's stored query are read against the same moment.
SearchQuery PanelViewModel::searchQuery(Date now, const Calendar& days) const {
    SearchQuery typed = QueryParser::parse(query_, now, days);
    if (const auto kind = filter_.clipKind()) {
        typed.kinds.insert(*kind);
    } else if (const auto id = filter_.collectionID()) {
        const auto& collections = library_.collections();
        const auto found = std::ranges::find(collections, *id, &ClipCollection::id);
        // A collection the library no longer lists adds nothing, leaving the typed query alone.
        if (found != collections.end()) {
            // A collection with a stored query is searched by that query merged with the typed
            // one, not by its id.
            if (found->query) {
                return ClipLibrary::merge(typed, QueryParser::parse(*found->query, now, days));
            }
            typed.collectionIDs.insert(*id);
        }
    }
    return typed;
}

// ---- Refresh ----

void PanelViewModel::refresh(bool force) {
    // Whatever refreshes now answers the typed text too, with the focus it asks for.
    force = std::exchange(typedRefreshPending_, false) || force;
    // Read once for the whole refresh, so that parsing, the day in the comparison key and the
    // section titles agree even when midnight passes meanwhile.
    const Date now = clock_.now();
    const Calendar days = calendar();
    // The snippets scope lists no clips: it publishes empty results and rows, with the number of
    // visible snippets as the total.
    if (filter_ == PanelFilter::snippets()) {
        publish({}, {}, static_cast<std::int64_t>(visibleSnippets().size()), now, days);
        lastRevision_ = library_.revision();
        // The clip results were just emptied. Without this reset, going back to a scope with the
        // same inputs as before would skip the search and leave the list empty.
        listedFrom_.reset();
        return;
    }

    const SearchQuery q = searchQuery(now, days);
    // Ranking text reads the clock; a list without text changes only with the history and the day.
    std::optional<ListedFrom> inputs;
    if (!q.hasText()) {
        inputs = ListedFrom{library_.revision(), q, days.startOfDay(now), days.timeZoneID(), days.identifier(),
                            localeID()};
    }
    // No inputs means a query with text, which is searched each time. Otherwise the search is
    // skipped while the revision, query, day, time zone, calendar and locale are those of the list
    // on show.
    if (!inputs || inputs != listedFrom_) {
        ClipLibrary::SearchPage page = library_.search(q, unsearchedRowLimit);
        std::vector<TimelineGroup> groups;
        // Hits for a text query stay in the order the search gave, under one heading; no hits
        // means no heading either.
        if (q.hasText()) {
            if (!page.headers.empty()) {
                groups.push_back({TimelineSection::results(), page.headers});
            }
        } else {
            groups = Timeline::group(page.headers, now, days);
        }
        // The headers are moved out here, so the groups must be built from them before this call.
        publish(std::move(page.headers), std::move(groups), static_cast<std::int64_t>(page.totalMatches), now,
                days);
        listedFrom_ = std::move(inputs);
    }
    // Recorded even when the search was skipped, so that libraryDidChange() knows this revision is
    // dealt with.
    lastRevision_ = library_.revision();

    // Drops marked clips that are no longer listed, so that an action on several clips cannot
    // reach one the user no longer sees.
    if (!selectedIDs_.empty()) {
        std::set<std::int64_t> kept;
        for (const ClipHeader& header : results_) {
            if (selectedIDs_.contains(header.id)) {
                kept.insert(header.id);
            }
        }
        setSelectedIDs(std::move(kept));
    }
    // With clip 7 selected and results 9, 7, 3, a plain refresh keeps 7 and a forced one selects
    // 9. Empty results clear the selection.
    if (force || !selectedID_ || !position(*selectedID_)) {
        setSelectedID(results_.empty() ? std::nullopt : std::optional(results_.front().id));
    }
}

// Replaces only what differs and signals each part separately. The order is total, results,
// groups, rows, so a slot called directly by resultsChanged still finds the earlier groups and
// rows.
void PanelViewModel::publish(std::vector<ClipHeader> results, std::vector<TimelineGroup> groups,
                             std::int64_t total, Date now, const Calendar& days) {
    setTotalMatches(total);

    // The rows first, so that they can be compared before anything is replaced.
    std::vector<ListRow> rows;
    // One row per clip and one per heading: 3 clips in 2 sections need 5.
    rows.reserve(results.size() + groups.size());
    if (!groups.empty()) {
        const std::string locale = localeID();
        for (std::size_t index = 0; index < groups.size(); ++index) {
            rows.push_back(ListRow::header(sectionTitle(groups[index].section, now, days, locale),
                                           static_cast<std::int64_t>(index)));
            for (const ClipHeader& clip : groups[index].clips) {
                rows.push_back(ListRow::clip(clip));
            }
        }
    }

    if (results != results_) {
        // Checked before results_ is replaced. An edited clip in its old place changes the results
        // but does not make another list; an added, removed or moved clip does.
        if (!sameClipOrder(results, results_)) {
            ++listGeneration_;
        }
        results_ = std::move(results);
        emit resultsChanged();
    }
    if (!sameGroups(groups, groups_)) {
        groups_ = std::move(groups);
        emit groupsChanged();
    }
    // Compared apart from the groups, because a new locale can reword a heading while its section
    // and clips stay equal.
    if (!sameRows(rows, rows_)) {
        rows_ = std::move(rows);
        emit rowsChanged();
    }
}

// Returns the title from a cache that lasts as long as the time zone, calendar, locale and year
// do. The reference is good only until a call that finds one of them changed, so callers copy it.
// A title that depended on anything else besides its section would go stale here.
const std::string& PanelViewModel::sectionTitle(const TimelineSection& section, Date now,
                                                const Calendar& days, const std::string& locale) {
    SectionTitles& cache = sectionTitles_;
    // Part of the key, so a title made on 31 December is not reused on 1 January.
    const std::optional<std::int32_t> year = days.extendedYear(now);
    if (cache.timeZoneID != days.timeZoneID() || cache.calendarType != days.identifier() ||
        cache.locale != locale || cache.year != year) {
        cache = SectionTitles{days.timeZoneID(), days.identifier(), locale, year, {}};
    }
    auto found = cache.titles.find(section);
    if (found == cache.titles.end()) {
        found = cache.titles.emplace(section, section.title(now, days, locale)).first;
    }
    return found->second;
}

void PanelViewModel::setTotalMatches(std::int64_t total) {
    if (total == totalMatches_) {
        return;
    }
    totalMatches_ = total;
    emit totalMatchesChanged();
}

void PanelViewModel::libraryDidChange() {
    // A change that some other refresh has already listed needs no second one.
    if (lastRevision_ == library_.revision()) {
        return;
    }
    refresh(false);
}

// Puts the panel back to its starting state: no query, all clips, no toast or overlay, nothing
// marked, first clip selected.
void PanelViewModel::willOpen() {
    setQuery("");
    setFilter(PanelFilter::all());
    setToast(std::nullopt);
    setOverlay(Overlay::none);
    setPalette(std::nullopt);
    setAIResult(std::nullopt);
    setSelectedIDs({});
    // The two setters above return early if nothing differs, as when the panel reopens unused, so
    // this refresh picks up new clips or a new day. If one of them did refresh, unchanged inputs
    // skip the second search.
    refresh(true);
    setSelectedID(results_.empty() ? std::nullopt : std::optional(results_.front().id));
    // Counted last, so whoever reacts to the signal finds the reset done.
    ++openCount_;
    emit openCountChanged();
}

// ---- Scopes ----

const PanelViewModel::ScopeCounts& PanelViewModel::scopeCounts() const {
    // One pass over the headers serves all the chips until the library's revision moves. The
    // returned reference shows the new counts after a recount, so it is not a snapshot.
    if (scopeCounts_ && scopeCounts_->revision == library_.revision()) {
        return *scopeCounts_;
    }
    ScopeCounts counts;
    counts.revision = library_.revision();
    counts.all = library_.headers().size();
    for (const ClipHeader& header : library_.headers()) {
        // Indexed by the kind's enum value, so the array needs a slot for every kind.
        ++counts.kinds[static_cast<std::size_t>(header.kind)];
        // A clip in two collections adds one to each of them, but only one to the total.
        for (const std::int64_t collection : header.collectionIDs) {
            ++counts.collections[collection];
        }
    }
    scopeCounts_ = std::move(counts);
    return *scopeCounts_;
}

// Gives the chips in bar order, which is also the order cycleFilter() steps through. A kind
// appears only while it has clips; a collection appears even when empty.
std::vector<PanelFilter> PanelViewModel::scopes() const {
    std::vector<PanelFilter> scopes{PanelFilter::all()};
    const ScopeCounts& counts = scopeCounts();
    for (const ClipKind kind : chipOrder) {
        if (counts.kinds[static_cast<std::size_t>(kind)] > 0) {
            scopes.push_back(PanelFilter::kind(kind));
        }
    }
    for (const ClipCollection& collection : library_.collections()) {
        scopes.push_back(PanelFilter::collection(collection.id));
    }
    scopes.push_back(PanelFilter::snippets());
    return scopes;
}

std::optional<std::size_t> PanelViewModel::count(const PanelFilter& scope) const {
    switch (scope.filterCase()) {
    case PanelFilter::Case::all: return scopeCounts().all;
    case PanelFilter::Case::kind: return scopeCounts().kinds[static_cast<std::size_t>(*scope.clipKind())];
    case PanelFilter::Case::collection: {
        const auto& collections = library_.collections();
        const auto found = std::ranges::find(collections, *scope.collectionID(), &ClipCollection::id);
        // No number at all for a missing or smart collection, as opposed to the 0 an ordinary
        // empty one gets below.
        if (found == collections.end() || found->isSmart()) {
            return std::nullopt;
        }
        const auto& members = scopeCounts().collections;
        const auto counted = members.find(found->id);
        // The tally holds only collections met on some clip, so no entry means 0.
        return counted == members.end() ? 0 : counted->second;
    }
    // Counts all snippets, whatever the query; refresh() publishes the filtered number as the
    // total.
    case PanelFilter::Case::snippets: return snippetRows_.size();
    }
    return std::nullopt;
}

void PanelViewModel::cycleFilter(bool forward) {
    const std::vector<PanelFilter> list = scopes();
    const std::size_t n = list.size();
    // The current scope can be absent, for instance a kind whose last clip was deleted. It then
    // counts as position 0, and a forward step goes to position 1.
    const auto found = std::ranges::find(list, filter_);
    const std::size_t at = found == list.end() ? 0 : static_cast<std::size_t>(found - list.begin());
    // The list has at least the first and last scopes, so n is not 0. Adding n before taking 1
    // keeps the unsigned index from wrapping: with 5 scopes, back from 0 gives 4, and forward from
    // 4 gives 0.
    setFilter(list[forward ? (at + 1) % n : (at + n - 1) % n]);
    // setFilter() would keep a clip that both scopes list; cycling starts at the top instead.
    setSelectedID(results_.empty() ? std::nullopt : std::optional(results_.front().id));
    setSelectedIDs({});
}

std::string PanelViewModel::title(const PanelFilter& scope) const {
    switch (scope.filterCase()) {
    case PanelFilter::Case::all: return Tr::tr("All").toStdString();
    // Qualified because this member function hides the free function of the same name.
    case PanelFilter::Case::kind: return std::string(orvel::title(*scope.clipKind()));
    case PanelFilter::Case::collection: {
        const auto& collections = library_.collections();
        const auto found = std::ranges::find(collections, *scope.collectionID(), &ClipCollection::id);
        if (found == collections.end()) {
            return Tr::tr("Collection").toStdString();
        }
        return found->emoji ? *found->emoji + " " + found->name : found->name;
    }
    case PanelFilter::Case::snippets: return Tr::tr("Snippets").toStdString();
    }
    return {};
}

std::string PanelViewModel::searchPlaceholder() const {
    switch (filter_.filterCase()) {
    case PanelFilter::Case::all: return Tr::tr("Search everything").toStdString();
    case PanelFilter::Case::kind:
        // The kind's title is lowercased to sit inside the sentence; a collection's name below
        // keeps its case.
        return Tr::tr("Search %1")
            .arg(toQString(Text::lowercased(orvel::title(*filter_.clipKind()))))
            .toStdString();
    case PanelFilter::Case::collection:
        return Tr::tr("Search in %1").arg(toQString(title(filter_))).toStdString();
    case PanelFilter::Case::snippets: return Tr::tr("Search snippets").toStdString();
    }
    return {};
}

bool PanelViewModel::isLibraryEmpty() const {
    // Asks the library, not the results: a search without hits does not make it empty.
    return library_.headers().empty();
}

// ---- Overlays ----

void PanelViewModel::setOverlay(Overlay overlay) {
    if (overlay == overlay_) {
        return;
    }
    overlay_ = overlay;
    emit overlayChanged();
}

// Signals on every call, since palette entries have no equality to compare by.
void PanelViewModel::setPalette(std::optional<PaletteState> palette) {
    palette_ = std::move(palette);
    emit paletteChanged();
}

void PanelViewModel::updatePalette(const std::function<void(PaletteState&)>& change) {
    // With the palette closed, the change is not run and nothing is signalled.
    if (!palette_) {
        return;
    }
    change(*palette_);
    emit paletteChanged();
}

void PanelViewModel::setAIResult(std::optional<AIResultState> result) {
    aiResult_ = std::move(result);
    emit aiResultChanged();
}

void PanelViewModel::updateAIResult(const std::function<void(AIResultState&)>& change) {
    // Text that arrives after the card was closed is dropped here and does not bring the card
    // back.
    if (!aiResult_) {
        return;
    }
    change(*aiResult_);
    emit aiResultChanged();
}

void PanelViewModel::closeOverlay() {
    // Hidden first, so that no signal goes out while the overlay is still up and its state already
    // gone.
    setOverlay(Overlay::none);
    setPalette(std::nullopt);
    setAIResult(std::nullopt);
}

void PanelViewModel::showPalette(std::string title, std::vector<PaletteItem> items) {
    // Starts with an empty query and the first entry selected. The state is set before the
    // overlay, so it is there when overlayChanged is emitted.
    setPalette(PaletteState{std::move(title), std::move(items), {}, 0});
    setOverlay(Overlay::palette);
}

// ---- Snippets ----

void PanelViewModel::setSnippetRows(std::vector<SnippetRow> rows) {
    if (rows == snippetRows_) {
        return;
    }
    snippetRows_ = std::move(rows);
    emit snippetRowsChanged();
}

// The id is not checked against the list; selectedSnippet() copes with one that is not visible.
void PanelViewModel::setSelectedSnippetID(std::optional<Uuid> id) {
    if (id == selectedSnippetID_) {
        return;
    }
    selectedSnippetID_ = id;
    emit selectedSnippetIDChanged();
}

// Name and body match on any part, an abbreviation only as a whole: "sig" finds the name
// "Signature", but not a snippet whose only likeness is the abbreviation "sig2".
std::vector<SnippetRow> PanelViewModel::visibleSnippets() const {
    if (query_.empty()) {
        return snippetRows_;
    }
    const std::string wanted = Text::lowercased(query_);
    std::vector<SnippetRow> visible;
    for (const SnippetRow& row : snippetRows_) {
        if (Text::lowercased(row.name).find(wanted) != std::string::npos ||
            Text::lowercased(row.body).find(wanted) != std::string::npos ||
            (row.abbreviation && Text::lowercased(*row.abbreviation) == wanted)) {
            visible.push_back(row);
        }
    }
    return visible;
}

std::optional<SnippetRow> PanelViewModel::snippetMatchingQuery() const {
    if (query_.empty()) {
        return std::nullopt;
    }
    const std::string wanted = Text::lowercased(query_);
    // Looks through all snippets, not just visible ones; if two share an abbreviation, the earlier
    // one wins.
    for (const SnippetRow& row : snippetRows_) {
        if (row.abbreviation && Text::lowercased(*row.abbreviation) == wanted) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<SnippetRow> PanelViewModel::selectedSnippet() const {
    const std::vector<SnippetRow> visible = visibleSnippets();
    if (visible.empty()) {
        return std::nullopt;
    }
    // Ids are wrapped in an optional to compare with the selection; with nothing selected no row
    // matches, and the first visible one is returned.
    const auto found = std::ranges::find(visible, selectedSnippetID_,
                                         [](const SnippetRow& row) { return std::optional(row.id); });
    return found != visible.end() ? *found : visible.front();
}

void PanelViewModel::moveSnippetSelection(std::int64_t by) {
    const std::vector<SnippetRow> visible = visibleSnippets();
    if (visible.empty()) {
        return;
    }
    const auto found = std::ranges::find(visible, selectedSnippetID_,
                                         [](const SnippetRow& row) { return std::optional(row.id); });
    const std::int64_t last = static_cast<std::int64_t>(visible.size()) - 1;
    // Without a visible selection, counting starts just before the first row, so a step of 1 lands
    // on row 0. From row 2 of 4, a step of 5 gives 7, which is clamped to 3.
    const std::int64_t target =
        found != visible.end() ? static_cast<std::int64_t>(found - visible.begin()) + by : by - 1;
    // Clamped while still signed, because a negative target cast to size_t would become a huge
    // index.
    setSelectedSnippetID(visible[static_cast<std::size_t>(std::clamp<std::int64_t>(target, 0, last))].id);
}

// ---- Copies of state the controller writes ----

void PanelViewModel::setPasteboardAccess(PasteboardAccess access) {
    // Writing the same value again stays silent, so the controller can copy its state here freely.
    if (access == pasteboardAccess_) {
        return;
    }
    pasteboardAccess_ = access;
    emit pasteboardAccessChanged();
}

// Only records and signals the state; the reset for a new opening is done by willOpen().
void PanelViewModel::setIsPresented(bool presented) {
    if (presented == isPresented_) {
        return;
    }
    isPresented_ = presented;
    emit isPresentedChanged();
}

void PanelViewModel::setRowButtons(RowButtons buttons) {
    if (buttons == rowButtons_) {
        return;
    }
    rowButtons_ = buttons;
    emit rowButtonsChanged();
}

// Changes the flag alone: rows are neither rebuilt nor searched again.
void PanelViewModel::setShowExcerpts(bool show) {
    if (show == showExcerpts_) {
        return;
    }
    showExcerpts_ = show;
    emit showExcerptsChanged();
}

} // namespace orvel
