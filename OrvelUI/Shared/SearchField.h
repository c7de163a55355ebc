#pragma once

#include <QLineEdit>

#include <functional>

namespace orvel {

// The search input inside a bar its owner draws: one borderless, transparent line of text that
// scrolls sideways and never wraps. It keeps the owner's query and its own text in step: each
// edit writes the query once, and refresh() takes an outside value once (the caret stays put when
// nothing changed). It handles no commands: the owner's key handling sees keys first.
class SearchField final : public QLineEdit {
    Q_OBJECT
public:
    // The owner's query: read on every refresh, written on every edit.
    struct Binding {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    SearchField(Binding text, const QString& placeholder, double size, QWidget* parent = nullptr);

    // Medium weight above 16 px, regular at 16 and below.
    static QFont fontFor(double size);

    // Brings the field in line with the owner: the query's text when it differs, and the
    // placeholder when it changed. The font stays the one chosen at creation.
    void refresh(const QString& placeholder, double size);

private:
    Binding text_;
    double size_;
};

} // namespace orvel
