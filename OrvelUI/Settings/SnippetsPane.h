#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelCore/Text/Snippet.h"
#endif

#include <functional>
#include <vector>

class QPushButton;

namespace orvel {

class SnippetController;
class ThemedLabel;

// The stored snippets as the pane lists them.
class SnippetListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(std::vector<Snippet> items);
    const std::vector<Snippet>& items() const { return items_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<Snippet> items_;
};

// The snippet rows: name over the body on one line, the abbreviation, then the painted "Edit"
// link and trash button. The list is as tall as its rows (the settings window scrolls it) and
// paints only those on screen, so ten thousand snippets scroll like ten. Return edits the
// selected snippet, Delete removes it.
class SnippetListView final : public QListView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 46;
    static constexpr int trashSide = 22;
    static constexpr int gap = 10;

    SnippetListView(SnippetListModel& model, std::function<void(const Snippet&)> edit,
                    std::function<void(const Snippet&)> remove, QWidget* parent = nullptr);

    // Where a row paints its two buttons, in the view's viewport.
    QRect editRect(int row) const;
    QRect trashRect(int row) const;
    // Fits the height to the rows.
    void fitRows();

    QSize sizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    const Snippet* snippetAt(int row) const;

    SnippetListModel& model_;
    std::function<void(const Snippet&)> edit_;
    std::function<void(const Snippet&)> remove_;
};

// The Snippets pane: the stored snippets, "Edit" and delete on each, and "New Snippet…". Each
// time it is shown it reads the snippets and has the controller reload it after every save.
class SnippetsPane final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* emptyText = QT_TRANSLATE_NOOP("OrvelUI", "No snippets yet.");

    explicit SnippetsPane(SnippetController& snippets, QWidget* parent = nullptr);

    // The snippets as the store holds them now; none when it cannot be read.
    void reload();
    void removeSnippet(const Snippet& snippet);

    const std::vector<Snippet>& items() const { return model_.items(); }
    SnippetListView* list() const { return list_; }
    QPushButton* newButton() const { return new_; }
    bool showsEmptyText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    SnippetController& snippets_;
    SnippetListModel model_;
    SnippetListView* list_;
    ThemedLabel* empty_;
    QPushButton* new_;
};

} // namespace orvel
