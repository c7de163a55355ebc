#pragma once

#include <QObject>

class QKeyEvent;
class QWidget;

namespace orvel {

// Ctrl+W closes and Ctrl+M minimizes the active titled window, whichever of Tavra's windows it
// is. Tavra has no menu bar to carry them; text fields keep their own editing keys, since
// neither chord edits text. Floating tool windows (the panel, toasts) handle their own keys.
class WindowKeys final : public QObject {
    Q_OBJECT
public:
    explicit WindowKeys(QObject* parent = nullptr);

    // The window a chord acts on: the key event's top-level window when it is an ordinary or
    // dialog window with a title; nullptr otherwise.
    static QWidget* target(QObject* receiver);
    // True when the key was one of the two chords and has been acted on.
    static bool handle(QWidget& window, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orvel
