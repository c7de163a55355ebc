#pragma once

#include <QObject>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCapture/PasteboardAccess.h"
#include "OrvelCore/Base/Calendar.h"
#include "OrvelCore/Base/Date.h"
#include "OrvelCore/Base/Uuid.h"
#include "OrvelCore/Model/ClipHeader.h"
#include "OrvelCore/Search/SearchQuery.h"
#include "OrvelCore/Search/TimelineGroup.h"
#include "OrvelCore/Settings/RowButtons.h"
#include "OrvelServices/PanelModel/AIResultState.h"
#include "OrvelServices/PanelModel/ListRow.h"
#include "OrvelServices/PanelModel/Overlay.h"
#include "OrvelServices/PanelModel/PaletteItem.h"
#include "OrvelServices/PanelModel/PaletteState.h"
#include "OrvelServices/PanelModel/PanelFilter.h"
#include "OrvelServices/PanelModel/SnippetRow.h"
#include "OrvelServices/PanelModel/Toast.h"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel {

class ClipLibrary;
class RelockTimer;

// The observable model behind the search panel: the typed query and the scope, the clips found
// for them in day sections and as flat rows, the selection, the toast, the overlay and the
// snippet rows. It reads the history only through the library; the panel controller, the panel's
// views and the notch shelf (a second instance over the same library) share it. Main thread only.
//
// Every setter stores a new value and signals only when it differs by value from the old one;
// that holds for the result lists too, so a refresh that finds the same rows tells nobody. The
// palette and the AI result have no equality: each assignment or in-place change signals.
class PanelViewModel final : public QObject {
    Q_OBJECT

public:
    using Toast = orvel::Toast;
    using SnippetRow = orvel::SnippetRow;
    using ListRow = orvel::ListRow;
    using Overlay = orvel::Overlay;

    // Rows of clips shown without search text; the library ranks at most 500 with it.
    static constexpr std::size_t unsearchedRowLimit = 1000;
    static constexpr double toastSeconds = 2.2;
    static constexpr std::size_t quickPickCount = 9;
    static constexpr std::int64_t pageStep = 8;

    // What the model reads of the world. Tests hold the time, the days and the toast's clock.
    struct Environment {
        const Clock* clock = nullptr;            // nullptr: the system clock
        std::function<Calendar()> calendar;      // empty: the user's calendar, read at each refresh
        std::string localeID;                    // of section titles; empty: the user's locale
        std::unique_ptr<RelockTimer> toastTimer; // a one-shot monotonic timer; null: a QTimer
    };

    // The library must outlive the model. Nothing is searched until the first willOpen() or
    // libraryDidChange().
    explicit PanelViewModel(ClipLibrary& library, QObject* parent = nullptr);
    PanelViewModel(ClipLibrary& library, Environment environment, QObject* parent = nullptr);
    ~PanelViewModel() override;

    ClipLibrary& library() const { return library_; }

    // ---- Query and scope ----

    const std::string& query() const { return query_; }
    // A different text refreshes with the focus back on the first row.
    void setQuery(std::string query);
    // The same for text typed in the search field, except that the refresh waits for the event
    // loop's next turn: keys that come in meanwhile only change the text, and one search answers
    // them all instead of each waiting for the one before.
    void typeQuery(std::string query);
    // Runs the refresh a typed query is waiting for, if any: a key that acts on the rows (Return,
    // Delete, the arrows) must see the rows of the text on show.
    void settleQuery();
    // Whether the rows are those of the text on show.
    bool querySettled() const { return !typedRefreshPending_; }
    const PanelFilter& filter() const { return filter_; }
    // A different scope refreshes, keeping the focused clip when it is still listed.
    void setFilter(PanelFilter filter);

    // The typed query parsed at the current date, with the scope applied.
    SearchQuery searchQuery() const;

    // ---- Lists ----

    const std::vector<ClipHeader>& results() const { return results_; }
    const std::vector<TimelineGroup>& groups() const { return groups_; }
    const std::vector<ListRow>& rows() const { return rows_; }
    // Matches before the row limit; in the snippet scope, the visible snippets.
    std::int64_t totalMatches() const { return totalMatches_; }

    // Searches again and publishes what changed. With `force` the focus goes back to the first
    // row; without, a focused clip that is still listed keeps it.
    void refresh(bool force);
    // Refreshes only when the library has changed since the last refresh.
    void libraryDidChange();
    // The panel is about to show: All, no query, no overlay, no toast, the first row focused.
    void willOpen();
    std::int64_t openCount() const { return openCount_; }

    // ---- Scopes ----

    // All, each kind the history holds (in chip order), each collection, Snippets.
    std::vector<PanelFilter> scopes() const;
    void cycleFilter(bool forward);
    std::string title(const PanelFilter& scope) const;
    std::string searchPlaceholder() const;
    bool isLibraryEmpty() const;
    // Clips in a scope: the whole history, a kind, a plain collection's members, the snippets;
    // nothing for a saved search (only a search can count it) or a collection that is gone.
    // Counted once per library revision.
    std::optional<std::size_t> count(const PanelFilter& scope) const;

    // ---- Selection ----

    const std::optional<std::int64_t>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::int64_t> id);
    // Runs after selectedID() changes to a different value.
    void setOnSelectionChange(std::function<void()> handler) { onSelectionChange_ = std::move(handler); }
    const std::set<std::int64_t>& selectedIDs() const { return selectedIDs_; }
    void setSelectedIDs(std::set<std::int64_t> ids);
    // Where the current Shift range began, as a position in results().
    std::optional<std::size_t> anchorIndex() const { return anchorIndex_; }

    // The focused clip when it is listed, and its position.
    std::optional<ClipHeader> selected() const;
    std::optional<std::size_t> selectedIndex() const;
    // What an action works on: the listed clips of a multi-selection of two or more in list
    // order, else the focused clip alone, else nothing.
    std::vector<ClipHeader> selectedClips() const;

    // Moves the focus by `by` rows (positive: down), clamped to the list; with `extend` the
    // range from the anchor to the new focus becomes the multi-selection.
    void moveSelection(std::int64_t by, bool extend);
    void toggleSelection(std::int64_t id);
    void selectAll();
    void selectFirst();
    void selectLast();

    // ---- Deleting, pinning, quick pick ----

    // Moves the chosen clips to the trash and reports the store's answer in a toast.
    void deleteSelected();
    // Brings back the library's last trashed batch, wherever it was trashed.
    void undoDelete();
    void togglePinSelected();
    // 1 to 9 for the first nine results.
    std::optional<int> quickPickNumber(std::int64_t id) const;
    std::optional<ClipHeader> clip(int quickPick) const;

    // ---- Toast ----

    const std::optional<Toast>& toast() const { return toast_; }
    // Replaces any toast at once; this one clears toastSeconds later on a monotonic clock.
    void showToast(std::string message, std::optional<std::string> action = std::nullopt);

    // ---- Overlays ----

    Overlay overlay() const { return overlay_; }
    void setOverlay(Overlay overlay);
    const std::optional<PaletteState>& palette() const { return palette_; }
    void setPalette(std::optional<PaletteState> palette);
    // Changes the open palette in place (its query, its selection); nothing without one.
    void updatePalette(const std::function<void(PaletteState&)>& change);
    const std::optional<AIResultState>& aiResult() const { return aiResult_; }
    void setAIResult(std::optional<AIResultState> result);
    // Changes the shown result in place while it streams; nothing without one.
    void updateAIResult(const std::function<void(AIResultState&)>& change);
    void closeOverlay();
    void showPalette(std::string title, std::vector<PaletteItem> items);

    // ---- Snippets ----

    const std::vector<SnippetRow>& snippetRows() const { return snippetRows_; }
    void setSnippetRows(std::vector<SnippetRow> rows);
    const std::optional<Uuid>& selectedSnippetID() const { return selectedSnippetID_; }
    void setSelectedSnippetID(std::optional<Uuid> id);
    // The rows whose name or body holds the query, or whose abbreviation is the query, ignoring
    // case; every row for an empty query.
    std::vector<SnippetRow> visibleSnippets() const;
    // The first snippet whose abbreviation is the query, ignoring case.
    std::optional<SnippetRow> snippetMatchingQuery() const;
    // The focused visible row, else the first visible one.
    std::optional<SnippetRow> selectedSnippet() const;
    void moveSnippetSelection(std::int64_t by);

    // ---- Copies of state the controller writes ----

    PasteboardAccess pasteboardAccess() const { return pasteboardAccess_; }
    void setPasteboardAccess(PasteboardAccess access);
    bool isPresented() const { return isPresented_; }
    void setIsPresented(bool presented);
    RowButtons rowButtons() const { return rowButtons_; }
    void setRowButtons(RowButtons buttons);
    bool showExcerpts() const { return showExcerpts_; }
    void setShowExcerpts(bool show);

signals:
    void queryChanged();
    void filterChanged();
    void resultsChanged();
    void groupsChanged();
    void rowsChanged();
    void totalMatchesChanged();
    void selectedIDChanged();
    void selectedIDsChanged();
    void toastChanged();
    void openCountChanged();
    void overlayChanged();
    void paletteChanged();
    void aiResultChanged();
    void snippetRowsChanged();
    void selectedSnippetIDChanged();
    void pasteboardAccessChanged();
    void isPresentedChanged();
    void rowButtonsChanged();
    void showExcerptsChanged();

private:
    struct ScopeCounts {
        std::uint64_t revision = 0;
        std::size_t all = 0;
        std::array<std::size_t, 9> kinds{};
        std::unordered_map<std::int64_t, std::size_t> collections;
    };
    const ScopeCounts& scopeCounts() const;

    Calendar calendar() const;
    std::string localeID() const;
    SearchQuery searchQuery(Date now, const Calendar& days) const;
    // Publishes the lists; each one only when it differs.
    void publish(std::vector<ClipHeader> results, std::vector<TimelineGroup> groups, std::int64_t total,
                 Date now, const Calendar& days);
    void setTotalMatches(std::int64_t total);
    void setToast(std::optional<Toast> toast);
    const std::string& sectionTitle(const TimelineSection& section, Date now, const Calendar& days,
                                    const std::string& locale);
    std::optional<std::size_t> position(std::int64_t id) const;
    // After a delete's answer: the focus onto the row now at `at`, the toast by the outcome.
    void finishDelete(std::size_t at, std::size_t trashed, std::size_t chosen);

    ClipLibrary& library_;
    const Clock& clock_;
    std::function<Calendar()> calendarSource_;
    std::string localeID_;
    std::unique_ptr<RelockTimer> toastTimer_;

    std::string query_;
    PasteboardAccess pasteboardAccess_ = PasteboardAccess::unrestricted;
    PanelFilter filter_ = PanelFilter::all();
    std::vector<ClipHeader> results_;
    std::vector<TimelineGroup> groups_;
    std::vector<ListRow> rows_;
    bool isPresented_ = false;
    std::int64_t totalMatches_ = 0;
    std::optional<std::int64_t> selectedID_;
    std::function<void()> onSelectionChange_;
    std::set<std::int64_t> selectedIDs_;
    std::optional<Toast> toast_;
    std::int64_t openCount_ = 0;
    Overlay overlay_ = Overlay::none;
    std::optional<PaletteState> palette_;
    std::optional<AIResultState> aiResult_;
    std::vector<SnippetRow> snippetRows_;
    std::optional<Uuid> selectedSnippetID_;
    RowButtons rowButtons_ = RowButtons::hoverAndSelection;
    bool showExcerpts_ = true;
    std::optional<std::uint64_t> lastRevision_; // none before the first refresh
    bool typedRefreshPending_ = false;

    // What the listed clips were found from when that depends on nothing else: an opening then
    // lists again without searching, grouping or copying the headers.
    struct ListedFrom {
        std::uint64_t revision = 0;
        SearchQuery query;
        std::optional<Date> day;
        std::string timeZoneID;
        std::string calendarType;
        std::string locale;
        friend bool operator==(const ListedFrom&, const ListedFrom&) = default;
    };
    std::optional<ListedFrom> listedFrom_;

    // A Shift range holds only while the list it was made in is on show and its rows are still
    // the multi-selection; any other anchor is stale and a new range starts at the focus.
    std::optional<std::size_t> anchorIndex_;
    // Moves with every new query or scope and whenever the listed clips or their order change.
    std::uint64_t listGeneration_ = 0;
    std::uint64_t anchorGeneration_ = 0;
    std::set<std::int64_t> anchorRange_;

    // Clips whose trash is written but not yet answered: a second Delete does not ask again.
    std::unordered_set<std::int64_t> trashing_;

    mutable std::optional<ScopeCounts> scopeCounts_;

    // Formatting a section's date through ICU costs more than the rest of a refresh. A title
    // depends only on its section, the calendar, the locale and the current year.
    struct SectionTitles {
        std::string timeZoneID;
        std::string calendarType;
        std::string locale;
        std::optional<std::int32_t> year;
        std::unordered_map<TimelineSection, std::string> titles;
    };
    SectionTitles sectionTitles_;
};

} // namespace orvel
