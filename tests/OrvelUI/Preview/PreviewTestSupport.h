#pragma once

#include "OrvelPlatform/Recognition/TextRecognizer.h"
#include "OrvelUI/Preview/FileActions.h"
#include "OrvelUI/Shared/LinkOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::test {

// Records the links a preview hands out instead of starting a browser.
class RecordingLinkOpener final : public LinkOpener {
public:
    // Installs itself as the current opener, and the destructor sets null rather than the previous
    // one, so two of these must not overlap.
    RecordingLinkOpener() { LinkOpener::setCurrent(this); }
    ~RecordingLinkOpener() override { LinkOpener::setCurrent(nullptr); }
    std::vector<QUrl> opened;

protected:
    bool openChecked(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

// Unlike the link opener it does not install itself; a test has to hand it to the code that uses
// it.
class RecordingFileActions final : public FileActions {
public:
    std::vector<QString> opened;
    std::vector<QString> shown;
    void open(const QString& path) override { opened.push_back(path); }
    void showInFolder(const QString& path) override { shown.push_back(path); }
};

// Reads one line per image: "<width>x<height>", with one word per element of `words` laid out
// across the top of the image. Optionally waits until released, to keep a load in flight.
class ScriptedRecognizer final : public TextRecognizer {
public:
    std::vector<std::string> words{"first", "second"};
    // Set this and words before recognition starts: words is read outside the lock.
    bool holds = false;

    std::vector<RecognizedLine> recognize(const QImage& image) const override {
        {
            std::unique_lock lock(mutex_);
            ++calls_;
            // Announces the call before blocking, so awaitCalls() can return while this
            // recognition is still held.
            changed_.notify_all();
            changed_.wait(lock, [this] { return !holds || released_; });
        }
        RecognizedLine line;
        // Two words give a width of 1/3: the boxes start at about 0.083 and 0.417 and are 0.3
        // wide, so they never touch.
        const double width = 1.0 / static_cast<double>(words.size() + 1);
        for (std::size_t i = 0; i < words.size(); ++i) {
            RecognizedLine::Word word;
            if (!line.text.empty()) {
                line.text += ' ';
            }
            // Start and end offsets in the line's text, taken after the space is added: "first
            // second" gives {0, 5} and {6, 12}.
            word.range = {line.text.size(), line.text.size() + words[i].size()};
            line.text += words[i];
            word.box = {width * (static_cast<double>(i) + 0.25), 0.7, width * 0.9, 0.2};
            line.words.push_back(word);
        }
        line.box = {0, 0.7, 1, 0.2};
        // The second line tells a test which image was read: 800 by 500 pixels gives "800x500"
        // with the range {0, 7}.
        RecognizedLine size;
        size.text = std::to_string(image.width()) + "x" + std::to_string(image.height());
        RecognizedLine::Word whole;
        whole.range = {0, size.text.size()};
        whole.box = {0.1, 0.2, 0.5, 0.2};
        size.words.push_back(whole);
        return {line, size};
    }
    void release() {
        std::lock_guard lock(mutex_);
        // Never reset, so after one release later calls pass straight through even with holds set.
        released_ = true;
        changed_.notify_all();
    }
    // Blocks until `count` recognitions have started.
    void awaitCalls(int count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int calls_ = 0;
    bool released_ = false;
};

} // namespace orvel::test
