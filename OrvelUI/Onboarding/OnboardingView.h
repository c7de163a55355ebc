#pragma once

#include "OrvelCapture/PasteboardAccess.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace orvel {

class CardFrame;
class PageDots;
class PrimaryButton;
class SecondaryButton;

// The first-run window's content, 560 x 480: the welcome, permissions and ready pages above a
// footer with the page dots, Back and each page's own buttons. The two permission states are
// read again every 0.8 s for as long as the view exists; they never change the page.
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    enum class Step { welcome, permissions, ready };
    static constexpr std::array<Step, 3> allSteps{Step::welcome, Step::permissions, Step::ready};
    static constexpr int width = 560;
    static constexpr int height = 480;
    static constexpr int pollIntervalMs = 800;

    // Where the two permission states come from: pasting into other applications (the X
    // server's XTEST extension) and reading the clipboard.
    struct Permissions {
        std::function<bool()> canPaste;
        std::function<PasteboardAccess()> clipboard;
    };

    // `keyCaps`: the panel shortcut's words, one cap each. `finish` gets the login checkbox's
    // state. `trusted`: the paste state to show first (read from `permissions` when absent).
    OnboardingView(QStringList keyCaps, std::function<void(bool openAtLogin)> finish, Permissions permissions,
                   Step step = Step::welcome, std::optional<bool> trusted = std::nullopt, QWidget* parent = nullptr);

    Step step() const { return step_; }
    int index() const;
    bool trusted() const { return trusted_; }
    PasteboardAccess pasteboard() const { return pasteboard_; }
    bool openAtLogin() const;

    // Moves by `delta` pages, clamped to the first and last, with the page animation.
    void go(int delta);
    // Reads both permission states again.
    void refresh();
    // The button Return presses on the page shown, when it is enabled; nullptr otherwise.
    QPushButton* defaultButton() const;

    QSize sizeHint() const override { return {width, height}; }

    // For tests: the footer's buttons and the login checkbox.
    QPushButton* backButton() const;
    QPushButton* getStartedButton() const;
    QPushButton* skipButton() const;
    QPushButton* continueButton() const;
    QPushButton* finishButton() const;
    QCheckBox* loginCheckbox() const { return login_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildWelcome(const QStringList& keyCaps);
    QWidget* buildPermissions();
    QWidget* buildReady(const QStringList& keyCaps);
    QWidget* buildFooter();
    void showStep(Step step, bool animated);
    void updatePermissions();
    void pressDefault();
    QWidget* page(Step step) const;

    std::function<void(bool)> finish_;
    Permissions permissions_;
    Step step_;
    bool trusted_ = false;
    PasteboardAccess pasteboard_ = PasteboardAccess::unrestricted;
    QTimer poll_;

    QWidget* pageArea_ = nullptr;
    std::array<QWidget*, 3> pages_{};
    PageDots* dots_ = nullptr;
    SecondaryButton* back_ = nullptr;
    PrimaryButton* getStarted_ = nullptr;
    SecondaryButton* skip_ = nullptr;
    PrimaryButton* continue_ = nullptr;
    PrimaryButton* finishButton_ = nullptr;
    CardFrame* pasteCard_ = nullptr;
    QWidget* pasteOn_ = nullptr;
    QWidget* pasteOff_ = nullptr;
    QWidget* clipboardWarning_ = nullptr;
    QLabel* clipboardExplanation_ = nullptr;
    QWidget* clipboardFine_ = nullptr;
    QCheckBox* login_ = nullptr;
};

} // namespace orvel
