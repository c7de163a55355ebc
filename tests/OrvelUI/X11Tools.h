#pragma once
// The desktop tools the x11 tests drive (xdotool, xprop) and what they read back.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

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
