/*
 * Sets up a plain line edit whose text mirrors a query held elsewhere, reached through a pair of
 * callbacks. Typing pushes each edit out through set, while the constructor and refresh() pull the
 * value in through get. Either callback may be empty, and that direction is then skipped.
 */
#include "OrvelUI/Shared/SearchField.h"

#include "OrvelUI/Shared/Fonts.h"
#include "OrvelUI/Shared/Theme.h"
#include "OrvelUI/Shared/Tr.h"

namespace orvel {
namespace {

// Above this size the query is set in medium weight.
constexpr double mediumAbove = 16;

} // namespace

QFont SearchField::fontFor(double size) {
    return Fonts::withDesign(Fonts::system(size, size > mediumAbove ? QFont::Medium : QFont::Normal),
                             Fonts::Design::rounded);
}

SearchField::SearchField(Binding text, const QString& placeholder, double size, QWidget* parent)
    : QLineEdit(parent), text_(std::move(text)), size_(size) {
    setFrame(false);
    // Without this macOS would draw its own focus ring around the field, inside the owner's bar.
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(fontFor(size));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, Theme::textPrimary.current());
    colours.setColor(QPalette::PlaceholderText, Theme::textTertiary.current());
    setPalette(colours);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    setPlaceholderText(placeholder);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(ui::Tr::tr("Search items"));
    if (text_.get) {
        setText(text_.get());
    }
    // textEdited, not textChanged: a value taken from the owner is not written back to it.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (text_.set) {
            text_.set(value);
        }
    });
}

void SearchField::refresh(const QString& placeholder, double size) {
    if (text_.get) {
        const QString wanted = text_.get();
        // setText() moves the caret to the end and clears the undo history, so an equal text is
        // left alone.
        if (wanted != text()) {
            setText(wanted);
        }
    }
    if (placeholderText() == placeholder) {
        return;
    }
    size_ = size;
    setPlaceholderText(placeholder);
}

} // namespace orvel
