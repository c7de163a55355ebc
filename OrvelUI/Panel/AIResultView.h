#pragma once

// moc (Qt 6.4) cannot parse the C++20 library headers these pull in, and needs none of them.
#ifndef Q_MOC_RUN
#include "OrvelServices/PanelModel/AIResultState.h"
#endif

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvel {

class EmptyStateView;

// The card over the panel that shows an AI action's answer as it streams: the action and where
// it ran, the text so far (or why it failed), and Discard, Save as New Item and Paste. Keeps no
// state of its own: setState() shows the model's result. Keys are the panel controller's.
class AIResultView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 540;
    static constexpr int bodyHeight = 230;

    struct Actions {
        std::function<void()> paste;
        std::function<void()> copy;    // saves the text as a new history item
        std::function<void()> discard; // closes the card; a running action goes on
    };

    explicit AIResultView(Actions actions, QWidget* parent = nullptr);

    // Only a finished run that ended well and wrote something may be pasted or saved. A failed
    // or cancelled run's text is a fragment: it is shown marked as incomplete, never handed on.
    static bool canKeep(const AIResultState& state);
    // What the body shows for the text: an ellipsis until the first piece arrives.
    static QString displayedText(const AIResultState& state);

    void setState(const AIResultState& state);

    // For tests and the snapshot mode.
    QPushButton* discardButton() const { return discard_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* pasteButton() const { return paste_; }
    QString bodyText() const;
    bool showsError() const;
    // The strip over a failed run's partial text.
    bool showsIncomplete() const;
    QString providerToolTip() const;
    bool showsProgress() const;

    QSize sizeHint() const override;

private:
    void applyColours();

    Actions actions_;
    std::optional<AIResultState> state_;
    QLabel* sparkles_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* providerIcon_ = nullptr;
    QLabel* provider_ = nullptr;
    QWidget* providerBox_ = nullptr;
    QWidget* separators_[2] = {nullptr, nullptr};
    QPlainTextEdit* text_ = nullptr;
    QWidget* errorBox_ = nullptr;
    EmptyStateView* error_ = nullptr;
    QLabel* incomplete_ = nullptr;
    QPlainTextEdit* partial_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* writing_ = nullptr;
    QLabel* usage_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* paste_ = nullptr;
};

} // namespace orvel
