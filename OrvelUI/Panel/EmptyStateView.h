#pragma once

#include "OrvelPlatform/Appearance/Appearance.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvel {

// The view for having nothing to show: a large symbol, a title and an explanatory message,
// centred in the space it is given. The message wraps within 320 points.
class EmptyStateView final : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString symbol; // a symbol name of the bundled set
        QString title;
        QString message;
        friend bool operator==(const Content&, const Content&) = default;
    };

    // The panel's states. `panelKeys` is the panel shortcut as shown to the user.
    static Content noHistory(const QString& panelKeys);
    static Content noMatches(const QString& query);
    static Content emptyScope();
    static Content noSnippets();

    explicit EmptyStateView(Content content, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    void setContent(Content content);
    // Fixes the appearance it is drawn in (snapshots); none: Appearance::current().
    void setColorScheme(std::optional<ColorScheme> scheme);

    static constexpr int symbolSide = 34;
    static constexpr int spacing = 10;
    static constexpr int messageWidth = 320;
    static constexpr int padding = 16;

    // Where the three parts sit inside `bounds`: symbol, title, message.
    struct Layout {
        QRect symbol;
        QRect title;
        QRect message;
    };
    Layout layout(const QRect& bounds) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
    std::optional<ColorScheme> scheme_;
};

} // namespace orvel
