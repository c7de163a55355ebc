#pragma once

#include <QWidget>

// moc (Qt 6.4) cannot parse the C++20 library headers this pulls in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelUI/Onboarding/WhatsNew.h"
#endif

#include <functional>
#include <vector>

class QPushButton;

namespace orvel {

// The release notes, 460 x 520: the header with the icon and the newest listed version, one
// section per release (with a version line when more than one is listed), a divider and
// Continue, which Return presses.
class WhatsNewView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 460;
    static constexpr int height = 520;

    // `panelShortcut`: the user's panel shortcut in key words, shown where the notes name it.
    WhatsNewView(std::vector<WhatsNew::Release> releases, QString panelShortcut, std::function<void()> done,
                 QWidget* parent = nullptr);

    const std::vector<WhatsNew::Release>& releases() const { return releases_; }
    QPushButton* continueButton() const { return continue_; }
    QSize sizeHint() const override { return {width, height}; }

    // A text of the notes in this desktop's words: chords in key words, the panel shortcut as
    // the user has it, and the platform words.
    static QString shown(std::string_view text, const QString& panelShortcut);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<WhatsNew::Release> releases_;
    QPushButton* continue_ = nullptr;
    QWidget* divider_ = nullptr;
};

// The one What's New window: titled "What’s New in Tavra", made on first use and kept; each
// showing puts a fresh view in it and brings it up on the pointer's screen.
class WhatsNewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewWindow(QWidget* parent = nullptr);
    void show(std::vector<WhatsNew::Release> releases, const QString& panelShortcut);
    WhatsNewView* view() const { return view_; }

private:
    WhatsNewView* view_ = nullptr;
};

} // namespace orvel
