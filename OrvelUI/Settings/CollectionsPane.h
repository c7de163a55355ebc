#pragma once

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace orvel {

class ClipLibrary;
class ThemedLabel;
class ToggleSwitch;

// The Collections pane: every collection with its member count, renamed in place, moved up or
// down, deleted at once; and the form that creates a plain collection or a saved search. The
// list follows the library, so changes made elsewhere show while the pane is open.
class CollectionsPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* defaultEmoji = "\U0001F4CC";   // pushpin
    static constexpr const char* fallbackEmoji = "\U0001F4C1";  // folder
    static constexpr const char* emptyText = QT_TRANSLATE_NOOP("OrvelUI", "No collections yet.");
    static constexpr const char* exampleSite = "github.com";
    static constexpr int emojiFieldWidth = 36;

    explicit CollectionsPane(ClipLibrary& library, QWidget* parent = nullptr);

    // The number of listed clips in the collection; in every collection.
    std::size_t memberCount(std::int64_t collection) const;
    std::unordered_map<std::int64_t, std::size_t> memberCounts() const;
    // The form's action; does nothing while it is off.
    void createCollection();
    bool canCreate() const;

    QLineEdit* emojiField() const { return emoji_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* queryField() const { return query_; }
    ToggleSwitch* smartSwitch() const { return smart_; }
    QPushButton* createButton() const { return create_; }
    // The rows as shown: one widget per collection, in order (the empty text is not one).
    QList<QWidget*> rows() const;

private:
    void rebuildRows();
    void refreshCounts();
    void updateForm();
    QWidget* collectionRow(std::size_t index, std::size_t members, QWidget* parent);

    ClipLibrary& library_;
    QVBoxLayout* list_ = nullptr;
    QWidget* rowsContent_ = nullptr;
    QLineEdit* emoji_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* query_ = nullptr;
    ToggleSwitch* smart_ = nullptr;
    QPushButton* create_ = nullptr;
    bool countsQueued_ = false;
};

} // namespace orvel
