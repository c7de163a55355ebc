#pragma once
// The desktop tools the x11 tests drive (xdotool, xprop) and what they read back.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <string>

namespace orvel::test {

// Runs a tool to its end (at most 5 s) and gives its output without surrounding white space.
inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline void xdotool(const QStringList& arguments) { run(QStringLiteral("xdotool"), arguments); }

// Another application copying: xclip keeps serving the text in the background until someone
// else takes the clipboard. False when xclip could not run.
inline bool xclipCopy(const std::string& text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    if (!xclip.waitForStarted(5000)) {
        return false;
    }
    xclip.write(text.data(), static_cast<qint64>(text.size()));
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000);
}

// The window manager's active window; 0 when none.
inline WId activeWindow() {
    const QString line = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    const qsizetype hash = line.indexOf(QStringLiteral("# "));
    return hash < 0 ? 0 : line.mid(hash + 2).section(QLatin1Char(','), 0, 0).trimmed().toULongLong(nullptr, 16);
}

// Whether a click at the centre of `widget` reaches it: the widget shown, its centre inside what
// its exposed window shows of it, and at the same place on screen as at the last asking. Widgets
// added to a shown window are shown and laid out by queued events, so a widget can be visible
// for a turn of the event loop at a place it then leaves; ask again and again with the event loop
// run between (QTest::qWaitFor does), and a repeated place means no layout was still pending.
class InPlace {
public:
    explicit InPlace(const QWidget& widget) : widget_(&widget) {}

    bool operator()() {
        const QWidget* widget = widget_;
        const QWindow* window = widget != nullptr ? widget->window()->windowHandle() : nullptr;
        if (window == nullptr || !widget->isVisible() || !window->isExposed() ||
            !widget->visibleRegion().contains(widget->rect().center())) {
            last_ = QRect();
            return false;
        }
        const QRect now(widget->mapToGlobal(QPoint()), widget->size());
        const bool settled = now == last_;
        last_ = now;
        return settled;
    }

private:
    QPointer<const QWidget> widget_;
    QRect last_;
};

inline bool waitInPlace(const QWidget& widget, int deadlineMs = 5000) {
    return QTest::qWaitFor(InPlace(widget), deadlineMs);
}

// Another window of ours, titled "probe", that holds the keyboard before a window under test opens:
// a text field (`Editor`: QLineEdit or QPlainTextEdit) that takes what is typed or pasted.
template <class Editor = QLineEdit> class ProbeWindow : public QWidget {
public:
    explicit ProbeWindow(QSize size) : ProbeWindow() { resize(size); }
    explicit ProbeWindow(QRect geometry) : ProbeWindow() { setGeometry(geometry); }

    // Shown, raised and active in the window manager's eyes too.
    bool showFocused(int deadlineMs = 5000) {
        show();
        raise();
        activateWindow();
        edit->setFocus();
        return QTest::qWaitFor([&] { return isActiveWindow() && activeWindow() == winId(); }, deadlineMs);
    }

    QString text() const {
        if constexpr (requires { edit->toPlainText(); }) {
            return edit->toPlainText();
        } else {
            return edit->text();
        }
    }

    Editor* edit = nullptr;

private:
    ProbeWindow() {
        setWindowTitle(QStringLiteral("probe"));
        auto* layout = new QVBoxLayout(this);
        edit = new Editor(this);
        layout->addWidget(edit);
        layout->addStretch();
    }
};

} // namespace orvel::test
