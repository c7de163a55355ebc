/*
 * Watches folders for new screenshot files and hands each one it accepts to a callback as a draft.
 * start() opens the descriptors, registers the folders and launches one worker; run() then turns
 * events into calls of examine(), which puts a file back into pending until its size holds still
 * and then filters and delivers it. stop() wakes and joins the worker before it closes the
 * descriptors, and that join is why the worker's own containers need no lock. The callback can be
 * replaced while the worker runs, so it has a mutex; it is called on the worker thread.
 */
#include "OrvelCapture/ScreenshotWatcher.h"

#include "OrvelCapture/PasteboardReader.h"

#include "OrvelCore/Detection/Classifier.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Base/Url.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

namespace orvel {

namespace fs = std::filesystem;

namespace {

using namespace Text;

const Logger log("screenshots");

constexpr mode_t privateFolderMode = 0700;

template <std::size_t N> bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

// Gives "png" for "Shot.PNG" and an empty string for a name without an extension, the form the
// extension lists are compared with.
std::string lowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty() && extension.front() == '.') {
        extension.erase(0, 1);
    }
    return lowercased(extension);
}

std::optional<std::int64_t> fileSize(const fs::path& file) {
    struct stat info {};
    // Symbolic links are followed. A missing file and anything that is not a regular file both
    // give nullopt.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(info.st_size);
}

std::optional<Date> creationDate(const fs::path& file) {
    struct statx info {};
    // The call can succeed on a file system that keeps no creation time, so the returned mask has
    // to be checked as well.
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) {
        return std::nullopt;
    }
    return Date::fromUnixSeconds(static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9);
}

// A read-only mapping of a whole file; empty when the file cannot be mapped.
class MappedFile {
public:
    explicit MappedFile(const fs::path& file) {
        // A FIFO under a screenshot's name must not hold the watcher in open().
        const auto fd = OutsideFile::open(file, std::numeric_limits<std::uint64_t>::max());
        if (!fd) {
            return;
        }
        struct stat info {};
        // A mapping of length zero is an error, so an empty file leaves the object invalid. A
        // successful mapping stays usable after the descriptor is closed.
        if (::fstat(fd->get(), &info) == 0 && info.st_size > 0) {
            void* address =
                ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd->get(), 0);
            if (address != MAP_FAILED) {
                data_ = static_cast<const std::uint8_t*>(address);
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
    }
    ~MappedFile() {
        if (data_) {
            ::munmap(const_cast<std::uint8_t*>(data_), size_);
        }
    }
    // A copy would unmap the same range a second time.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isValid() const { return data_ != nullptr; }
    ByteView bytes() const { return {data_, size_}; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

std::string_view imageTypeForExtension(std::string_view extension) {
    if (extension == "png") {
        return PasteboardTypes::png;
    }
    if (extension == "heic") {
        return PasteboardTypes::heic;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return PasteboardTypes::jpeg;
    }
    if (extension == "gif") {
        return "com.compuserve.gif";
    }
    // Every other extension counts as TIFF, so callers must have checked that the file is an image
    // first.
    return PasteboardTypes::tiff;
}

// Creates the folder and any missing parents, each new one readable by the owner only.
std::error_code createPrivateFolders(const fs::path& folder) {
    fs::path current;
    // Works from the root down: for /home/me/Shots it tries /, /home, /home/me and then the folder
    // itself. Folders that exist answer EEXIST and keep the mode they have.
    for (const fs::path& part : folder) {
        current /= part;
        if (::mkdir(current.c_str(), privateFolderMode) == 0) {
            continue;
        }
        if (errno != EEXIST) {
            return {errno, std::generic_category()};
        }
        std::error_code error;
        // EEXIST is also the answer for a plain file of that name, which cannot serve as a parent.
        // A link to a folder is accepted.
        if (!fs::is_directory(current, error)) {
            return error ? error : std::make_error_code(std::errc::not_a_directory);
        }
    }
    return {};
}

// "Shot.png", then "Shot 2.png", "Shot 3.png", ...
fs::path candidateName(const fs::path& name, int number) {
    if (number < 2) {
        return name;
    }
    std::string candidate = name.stem().string() + " " + std::to_string(number);
    return candidate + name.extension().string();
}

// Moves without ever replacing a file of the same name, also across file systems.
std::optional<fs::path> moveUnique(const fs::path& file, const fs::path& folder, std::error_code& error,
                                   const std::function<void(const fs::path&)>& claim) {
    // Counts up until a name is free. The claim runs for each name tried, before the file can
    // appear under it.
    for (int number = 1;; ++number) {
        const fs::path target = folder / candidateName(file.filename(), number);
        claim(target);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A rename cannot cross file systems, so the file is copied and the original then removed.
        // Without copy options, copy_file refuses an existing target, which leads on to the next
        // number.
        if (errno == EXDEV) {
            if (fs::exists(target, error)) {
                continue;
            }
            if (!fs::copy_file(file, target, fs::copy_options::none, error)) {
                if (error == std::errc::file_exists) {
                    continue;
                }
                return std::nullopt;
            }
            fs::remove(file, error);
            // The copy is already complete, so a failed removal of the original does not turn the
            // move into a failure.
            error.clear();
            return target;
        }
        if (errno == EINVAL) {
            // File systems without RENAME_NOREPLACE: check, then rename.
            if (fs::exists(target, error)) {
                continue;
            }
            fs::rename(file, target, error);
            return error ? std::nullopt : std::optional<fs::path>(target);
        }
        error = {errno, std::generic_category()};
        return std::nullopt;
    }
}

// Makes spellings of one folder comparable: "/home/me/Pictures/./" and "/home/me/Pictures" give
// the same key. The root keeps its slash. Links are not resolved, as the work is done on the text
// alone.
std::string normalisedKey(const fs::path& folder) {
    std::string key = folder.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') {
        key.pop_back();
    }
    return key;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// A value of user-dirs.dirs: "$HOME/Pictures" or an absolute path, in double quotes.
std::optional<fs::path> userDirValue(std::string_view value, const fs::path& home) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        text.push_back(value[i]);
    }
    if (text == "$HOME") {
        return home;
    }
    if (text.starts_with("$HOME/")) {
        // Six characters cover "$HOME/" with its slash. Were the slash left on, the rest would be
        // an absolute path and would replace home instead of extending it.
        return home / text.substr(6);
    }
    if (text.starts_with("/")) {
        return fs::path(text);
    }
    return std::nullopt;
}

// Three sources in order: the user-dirs.dirs file, the environment variable, and finally the home
// folder itself.
fs::path picturesFolder() {
    const fs::path home = environment("HOME");
    std::string configHome = environment("XDG_CONFIG_HOME");
    const fs::path config = configHome.empty() ? home / ".config" : fs::path(configHome);
    // A few hundred bytes; read only when it is a regular file, so a FIFO cannot hold the start.
    constexpr std::uint64_t userDirsLimit = 1 << 20;
    const auto contents = OutsideFile::read(config / "user-dirs.dirs", userDirsLimit);
    // Having no such file is normal and goes unlogged. Whatever the reason, an unread file is
    // treated as an empty one below.
    if (!contents && contents.error().reason != OutsideFile::Refusal::Reason::missing) {
        log.error("user-dirs.dirs not read: {}", contents.error().describe());
    }
    std::istringstream file(contents.value_or(std::string()));
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(file, line)) {
        std::string_view text = trimmed(line);
        constexpr std::string_view key = "XDG_PICTURES_DIR=";
        if (text.starts_with(key)) {
            // The last matching line decides; if its value is unusable, an earlier one is
            // forgotten too.
            found = userDirValue(text.substr(key.size()), home);
        }
    }
    if (found) {
        return *found;
    }
    if (const std::string value = environment("XDG_PICTURES_DIR"); value.starts_with("/")) {
        return value;
    }
    return home;
}

} // namespace

struct ScreenshotWatcher::Impl {
    struct Pending {
        std::chrono::steady_clock::time_point due;
        fs::path file;
        int attempt = 0;
        // No real size equals -1, so the first look at a file always finds its size changed.
        std::int64_t lastSize = -1;
    };

    Options options;
    const Clock& clock;
    Timing timing;
    // Set when the watcher is built, not by start(), so a restart does not move the cut-off for
    // old files.
    Date startedAt;

    std::mutex callbackMutex;
    Callback callback;

    std::thread worker;
    int inotifyFd = -1;
    int wakeFd = -1;

    // Worker only (the thread is joined between runs).
    std::set<std::string> seen;
    // Files waiting for another look. They survive stop(), and the next run takes up those that
    // are overdue at once.
    std::vector<Pending> pending;
    std::map<int, fs::path> watches;

    Impl(Options options, const Clock& clock, Timing timing)
        : options(std::move(options)), clock(clock), timing(timing), startedAt(clock.now()) {}

    void run();
    void handleEvents();
    void runDue();
    void examine(const fs::path& file, int attempt, std::int64_t lastSize);
    void deliver(fs::path file);
};

ScreenshotWatcher::ScreenshotWatcher(Options options, const Clock& clock)
    : ScreenshotWatcher(std::move(options), clock, Timing()) {}

ScreenshotWatcher::ScreenshotWatcher(Options options, const Clock& clock, Timing timing)
    : impl_(std::make_unique<Impl>(std::move(options), clock, timing)) {}

ScreenshotWatcher::~ScreenshotWatcher() {
    // Destroying a thread that is still joinable would end the program.
    stop();
}

// May be called while the worker runs; a delivery that has already taken its copy still uses the
// old callback.
void ScreenshotWatcher::setOnCapture(Callback callback) {
    const std::scoped_lock lock(impl_->callbackMutex);
    impl_->callback = std::move(callback);
}

const ScreenshotWatcher::Options& ScreenshotWatcher::options() const {
    return impl_->options;
}

std::vector<fs::path> ScreenshotWatcher::systemLocations() {
    const fs::path pictures = picturesFolder();
    return {pictures / "Screenshots", pictures};
}

std::vector<fs::path> ScreenshotWatcher::folders() const {
    std::vector<fs::path> all = systemLocations();
    all.insert(all.end(), impl_->options.extraFolders.begin(), impl_->options.extraFolders.end());
    std::vector<fs::path> result;
    std::set<std::string> keys;
    for (const fs::path& folder : all) {
        // Duplicates are found by key, but the folder is returned as first spelled, with the
        // system locations before the extra ones.
        if (keys.insert(normalisedKey(folder)).second) {
            result.push_back(folder);
        }
    }
    return result;
}

bool ScreenshotWatcher::isRunning() const {
    // The thread stays joinable until stop() joins it, even after run() has returned.
    return impl_->worker.joinable();
}

bool ScreenshotWatcher::start() {
    Impl& impl = *impl_;
    if (impl.worker.joinable()) {
        return true;
    }
    // Non-blocking, because handleEvents() reads until nothing is left and would otherwise hang on
    // its last read.
    impl.inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    impl.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (impl.inotifyFd < 0 || impl.wakeFd < 0) {
        log.error("could not start watching: {}", std::strerror(errno));
        if (impl.inotifyFd >= 0) {
            ::close(impl.inotifyFd);
        }
        if (impl.wakeFd >= 0) {
            ::close(impl.wakeFd);
        }
        impl.inotifyFd = impl.wakeFd = -1;
        return false;
    }
    // Watch numbers belong to one inotify instance, so those of an earlier run mean nothing now.
    impl.watches.clear();
    for (const fs::path& folder : folders()) {
        // A tool may write straight into the folder or rename a finished file into it, so both
        // events are needed.
        const int wd =
            ::inotify_add_watch(impl.inotifyFd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
        if (wd < 0) {
            // A folder that does not exist (yet) is simply not watched.
            log.debug("not watching {}: {}", Private{folder.string()}, std::strerror(errno));
            continue;
        }
        // Two paths that lead to the same folder get the same number, and the later path then
        // stands for it.
        impl.watches[wd] = folder;
    }
    // The map is complete before the thread exists; from here on it belongs to the worker.
    impl.worker = std::thread([&impl] { impl.run(); });
    return true;
}

// Must not be called from the callback: that runs on the worker, which cannot join itself.
void ScreenshotWatcher::stop() {
    Impl& impl = *impl_;
    if (!impl.worker.joinable()) {
        return;
    }
    const std::uint64_t one = 1;
    // An eventfd takes exactly an eight-byte value. It makes poll() in run() return, and closing
    // waits for the join so that the worker never polls a closed descriptor.
    [[maybe_unused]] const ssize_t written = ::write(impl.wakeFd, &one, sizeof one);
    impl.worker.join();
    ::close(impl.inotifyFd);
    ::close(impl.wakeFd);
    impl.inotifyFd = impl.wakeFd = -1;
}

void ScreenshotWatcher::Impl::run() {
    for (;;) {
        // With nothing pending, -1 lets poll() wait without a limit.
        int timeout = -1;
        if (!pending.empty()) {
            const auto next = std::ranges::min_element(pending, {}, &Pending::due)->due;
            // Rounded up: with 0.4 ms left, rounding down would give 0 and poll() would return
            // again and again until the time came.
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
            // An overdue entry gives a negative wait, which poll() would take as no limit, so it
            // is raised to 0.
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
        }
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            log.error("watching stopped: {}", std::strerror(errno));
            return;
        }
        // A stop request comes before file events; whatever is still pending stays in the list.
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            return;
        }
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            handleEvents();
        }
        runDue();
    }
}

void ScreenshotWatcher::Impl::handleEvents() {
    // The bytes are read as inotify_event structures, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // A name of event->len bytes, padding included, follows each header: with a 16-byte
            // header and a len of 16, the next event starts 32 bytes on. Advancing here, ahead of
            // the checks, keeps a skipped event from being read forever.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_ISDIR) || event->len == 0 || !(event->mask & (IN_CREATE | IN_MOVED_TO))) {
                continue;
            }
            const auto folder = watches.find(event->wd);
            if (folder == watches.end()) {
                continue;
            }
            const std::string name(event->name);
            const fs::path file = folder->second / name;
            const std::string extension = lowerExtension(file);
            if (!contains(imageExtensions, extension) && !contains(videoExtensions, extension)) {
                continue;
            }
            // Hidden names are often files still being written. They do not enter seen, and a
            // later rename to a visible name arrives as an event of its own.
            if (name.starts_with('.')) {
                continue;
            }
            // Creating a file and later moving another onto its path gives two events. Entries are
            // never removed, so a path is examined from events once in the watcher's life.
            if (!seen.insert(file.string()).second) {
                continue;
            }
            examine(file, 0, -1);
        }
    }
}

void ScreenshotWatcher::Impl::runDue() {
    const auto now = std::chrono::steady_clock::now();
    // Due entries are taken out first, because examine() may add to pending while this loop runs.
    std::vector<Pending> due;
    std::erase_if(pending, [&](Pending& entry) {
        if (entry.due > now) {
            return false;
        }
        due.push_back(std::move(entry));
        return true;
    });
    for (const Pending& entry : due) {
        examine(entry.file, entry.attempt, entry.lastSize);
    }
}

void ScreenshotWatcher::Impl::examine(const fs::path& file, int attempt, std::int64_t lastSize) {
    const std::optional<std::int64_t> size = fileSize(file);
    if (!size || *size < 0) {
        return;
    }
    // Waits for two equal, non-zero sizes in a row. Sizes of 0, 4000, 9000 and 9000 put the file
    // back three times and let it through on the fourth look, if maxRechecks is at least 3. Once
    // the rechecks are used up, the file goes on as it is.
    if ((*size != lastSize || *size == 0) && attempt < timing.maxRechecks) {
        pending.push_back(
            {std::chrono::steady_clock::now() + timing.recheckInterval, file, attempt + 1, *size});
        return;
    }
    if (!isScreenCapture(file)) {
        return;
    }
    // An old file moved into the folder also raises an event; its creation time gives it away. A
    // file whose creation time is unknown is let through.
    if (const std::optional<Date> created = creationDate(file);
        created && *created < startedAt.addingSeconds(-startSlackSeconds)) {
        return;
    }
    deliver(file);
}

void ScreenshotWatcher::Impl::deliver(fs::path file) {
    if (options.moveInto) {
        std::error_code error = createPrivateFolders(*options.moveInto);
        std::optional<fs::path> moved;
        if (!error) {
            // The new name is taken up first, in case the target folder is watched too.
            moved = moveUnique(file, *options.moveInto, error,
                               [this](const fs::path& target) { seen.insert(target.string()); });
        }
        if (moved) {
            file = std::move(*moved);
        } else {
            // A failed move does not lose the capture: the draft is made from the file where it
            // was.
            log.error("desktop cleanup move failed: {}",
                      error ? error.message() : std::string("unknown error"));
        }
    }
    std::optional<ClipDraft> result = draft(file, options.maxImageBytes, clock.now());
    if (!result) {
        return;
    }
    Callback callback;
    {
        const std::scoped_lock lock(callbackMutex);
        // Copied under the lock but called outside it, so that the callback may itself call
        // setOnCapture() without a deadlock.
        callback = this->callback;
    }
    if (callback) {
        callback(std::move(*result));
    }
}

bool ScreenshotWatcher::isScreenCapture(const fs::path& file) {
    // With no buffer and a size of 0, the call just reports the value's length. A missing or empty
    // attribute leaves the decision to the file name.
    const ssize_t length = ::getxattr(file.c_str(), screenCaptureAttribute, nullptr, 0);
    if (length > 0) {
        return true;
    }
    return Classifier::isScreenshotFileName(file.filename().string());
}

std::optional<ClipDraft> ScreenshotWatcher::draft(const fs::path& file, std::int64_t maxImageBytes,
                                                  Date capturedAt) {
    // A file URL needs an absolute path, so a relative one is resolved against the current folder.
    const fs::path absolute = file.is_absolute() ? file : fs::absolute(file);
    const Url url = Url::fileUrl(absolute.string());
    const std::string name = absolute.filename().string();

    ClipItem item;
    item.representations.push_back({std::string(PasteboardTypes::fileURL),
                                    Bytes(url.absoluteString().begin(), url.absoluteString().end())});
    item.representations.push_back({std::string(PasteboardTypes::string), Bytes(name.begin(), name.end())});

    ClipMetadata hints;
    const std::string extension = lowerExtension(absolute);
    // Videos and PDF files are not opened here; their draft carries the URL, name and file size.
    if (contains(imageExtensions, extension) && extension != "pdf") {
        const MappedFile mapped(absolute);
        if (mapped.isValid()) {
            if (const auto size = PasteboardReader::pixelSize(mapped.bytes())) {
                hints.pixelWidth = size->width;
                hints.pixelHeight = size->height;
            }
            // An image over the limit keeps its pixel size and URL, and just its bytes are left
            // out. Exactly maxImageBytes still fits.
            if (static_cast<std::int64_t>(mapped.bytes().size()) <= maxImageBytes) {
                item.representations.push_back({std::string(imageTypeForExtension(extension)),
                                                Bytes(mapped.bytes().begin(), mapped.bytes().end())});
            }
        }
    }
    hints.fileSize = fileSize(absolute);

    ClipDraft draft;
    draft.items.push_back(std::move(item));
    // A fixed source, since nothing read here tells which tool wrote the file.
    draft.source.bundleID = "com.apple.screencaptureui";
    draft.source.appName = "Screenshot";
    draft.capturedAt = capturedAt;
    draft.fileURLs.push_back(url);
    draft.isScreenshot = true;
    draft.hints = std::move(hints);
    return draft;
}

} // namespace orvel
