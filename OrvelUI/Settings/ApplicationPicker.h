#pragma once

#include "OrvelCore/Base/DesktopEntry.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QListView;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;

namespace orvel {

class ThumbnailCache;

// The installed applications as the picker lists them: one row per desktop entry, sorted by
// name. Icons are made only for rows a view asks to draw, a few at a time from the event loop,
// so that a long list never holds the main thread up.
class ApplicationListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { identifierRole = Qt::UserRole + 1, searchRole };
    // Time given to icon loading in one turn of the event loop.
    static constexpr int iconBudgetMs = 4;

    explicit ApplicationListModel(ThumbnailCache& icons, QObject* parent = nullptr);

    void setEntries(std::vector<DesktopEntry> entries);
    const std::vector<DesktopEntry>& entries() const { return entries_; }
    // Icons made so far.
    std::size_t iconCount() const { return icons_.size(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void loadWaitingIcons();
    void iconArrived(const std::string& id);

    ThumbnailCache& cache_;
    std::vector<DesktopEntry> entries_;
    mutable std::unordered_map<std::string, QPixmap> icons_;
    mutable std::vector<int> waiting_;
    mutable QSet<int> queued_;
    mutable QTimer iconTimer_;
};

// A searchable choice of installed applications, with "Choose File…" for a desktop file or a
// program elsewhere. The identifiers it gives are the ones the clipboard's source is known by
// (DesktopEntryIndex::identifierOfFile and the window matching agree on them). The desktop
// entries are read off the main thread.
class ApplicationPicker final : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int height = 460;
    static constexpr int rowHeight = 30;
    static constexpr int iconSide = 18;
    static constexpr const char* notAnApplication =
        QT_TRANSLATE_NOOP("OrvelUI", "That file isn\u2019t an application or a program.");

    struct Options {
        bool multiple = true;
        std::vector<std::filesystem::path> folders;   // the desktop entries' folders
        ThumbnailCache* icons = nullptr;               // the shared cache when absent
        // The file of "Choose File…"; none when cancelled. A file dialog when absent.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFile;
    };

    explicit ApplicationPicker(Options options, QWidget* parent = nullptr);

    // Runs the picker modally over the installed applications: the identifiers chosen, none
    // when cancelled.
    static std::vector<std::string> choose(QWidget* parent, bool multiple);

    // After accept: the identifiers chosen, in the list's order, a chosen file's last.
    const std::vector<std::string>& chosen() const { return chosen_; }
    bool isLoaded() const { return loaded_; }
    ApplicationListModel& model() { return *model_; }
    QListView& list() { return *list_; }
    QLineEdit& search() { return *search_; }
    QPushButton& addButton() { return *add_; }
    QPushButton& fileButton() { return *file_; }
    QString note() const;

    // Takes a file as "Choose File…" does.
    void takeFile(const std::filesystem::path& file);

signals:
    void loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void applyFilter();
    void accepted();

    Options options_;
    ApplicationListModel* model_;
    QSortFilterProxyModel* filter_;
    QListView* list_;
    QLineEdit* search_;
    QPushButton* add_;
    QPushButton* file_;
    QLabel* note_;
    bool loaded_ = false;
    std::vector<std::string> chosen_;
};

} // namespace orvel
