/*
 * Checks a settings store that keeps one JSON file per domain, through real files in a temporary
 * folder. Tests put a file in place or let the store write one, then compare three views of it:
 * the values the store returns, the bytes and names on disk, and the log lines. Building a
 * UserDefaults reads the file, so a restart is played by building a second one, and a prepared
 * file must be in place before that. The fixture points XDG_CONFIG_HOME at the temporary folder
 * first, which keeps the user's own settings out of reach.
 */
#include "OrvelPlatform/Settings/UserDefaults.h"

#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Log.h"
#include "support/FifoRelease.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view domain = "com.velmorecraft.tavra";

// A private XDG_CONFIG_HOME for one test.
class SettingsFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavra-defaults-XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern must be writable and holds the real name
        // only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        env_.emplace("XDG_CONFIG_HOME", root_.string());
    }
    void TearDown() override {
        // The variable is restored before the folder it names is removed.
        env_.reset();
        std::error_code ignored;
        // The error code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root_, ignored);
    }

    fs::path folder() const { return AppPaths::configDirectory(); }
    fs::path file() const { return folder() / (std::string(domain) + ".json"); }

    void writeFile(const std::string& contents) const {
        fs::create_directories(folder());
        // The temporary stream closes at the end of this statement, so the contents are on disk
        // before a store opens them. Binary mode and std::string keep NUL bytes.
        std::ofstream(file(), std::ios::binary) << contents;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Json fileJson() const { return Json::parse(readFile(file())); }
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified; sorting lets a test pick an entry by its index.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path root_;
    // Optional so that it can start in SetUp, once the folder exists, and end in TearDown before
    // the folder goes.
    std::optional<test::ScopedEnv> env_;
};

// Collects log lines for as long as it lives and then puts the previous sink back. The sink
// captures this, so the object must stay where it was built.
struct CapturedLog {
    struct Line {
        LogLevel level;
        std::string category;
        std::string message;
    };
    CapturedLog() {
        previous = setLogSink([this](LogLevel level, std::string_view category, std::string_view message) {
            // The views are copied into strings, as they need not outlive the call.
            lines.push_back({level, std::string(category), std::string(message)});
        });
    }
    ~CapturedLog() { setLogSink(std::move(previous)); }
    std::vector<Line> lines;
    LogSink previous;
};

TEST_F(SettingsFolder, KeepsEveryKindApartAcrossRestarts) {
    const Bytes bytes{0x00, 0xFF, 0x10, '{', '}'};
    {
        // The block ends this store before the next is built, so the values below can come only
        // from the file.
        UserDefaults defaults;
        EXPECT_EQ(defaults.filePath(), file());
        defaults.set("flag", true);
        defaults.set("one", 1);
        defaults.set("real", 1.0);
        defaults.set("text", "1");
        defaults.set("blob", bytes);
        defaults.set("list", DefaultsValue::Array{DefaultsValue("a"), DefaultsValue(2),
                                                  DefaultsValue(DefaultsValue::Array{DefaultsValue(false)})});
        // The lowest int64 is an edge for a parser, since its magnitude does not fit a positive
        // int64.
        defaults.set("big", std::numeric_limits<std::int64_t>::min());
    }
    UserDefaults reopened;
    EXPECT_EQ(reopened.object("flag"), DefaultsValue(true));
    EXPECT_EQ(reopened.object("one"), DefaultsValue(1));
    EXPECT_EQ(reopened.object("real"), DefaultsValue(1.0));
    EXPECT_EQ(reopened.object("text"), DefaultsValue("1"));
    EXPECT_EQ(reopened.object("blob"), DefaultsValue(bytes));
    EXPECT_EQ(reopened.object("big"), DefaultsValue(std::numeric_limits<std::int64_t>::min()));
    ASSERT_TRUE(reopened.object("list"));
    EXPECT_EQ(reopened.object("list")->array()->at(2).array()->at(0), DefaultsValue(false));
    // The kinds really differ, not only their spelling in the file.
    EXPECT_NE(DefaultsValue(true), DefaultsValue(1));
    EXPECT_NE(DefaultsValue(1), DefaultsValue(1.0));
    EXPECT_EQ(reopened.object("one")->real(), nullptr);
    EXPECT_EQ(reopened.object("missing"), std::nullopt);

    const Json json = fileJson();
    // The ".0" stays in the file, and it is what tells a real from the integer 1 when the file is
    // read again.
    EXPECT_EQ(json["real"].dump(), "1.0");
    // Bytes are stored as base64 under a marker key: 00 FF 10 gives AP8Q, and the two braces give
    // e30=.
    EXPECT_EQ(json["blob"], Json::parse(R"({"$data":"AP8Qe30="})"));
}

TEST_F(SettingsFolder, UnreadableEntriesAndUnknownKeysSurviveWrites) {
    writeFile(R"({"fromNewerVersion": {"dictionary": {"a": 1}}, "nothing": null,
                  "badData": {"$data": "not base64!"}, "mixed": [1, null], "kept": "yes",
                  "huge": 18446744073709551615})");
    UserDefaults defaults;
    EXPECT_TRUE(defaults.isPersistent());
    for (const char* key : {"fromNewerVersion", "nothing", "badData", "mixed"}) {
        // An entry the store cannot turn into a value still counts as present, so contains() and
        // object() differ here on purpose.
        EXPECT_TRUE(defaults.contains(key)) << key;
        EXPECT_EQ(defaults.object(key), std::nullopt) << key;
    }
    // An unsigned value too large for int64 becomes a real, while 5 becomes an ordinary integer.
    EXPECT_EQ(DefaultsValue(std::numeric_limits<std::uint64_t>::max()).type(), DefaultsValue::Type::real);
    EXPECT_EQ(DefaultsValue(std::uint64_t{5}), DefaultsValue(5));
    // A number beyond int64 is never an integer of ours.
    ASSERT_TRUE(defaults.object("huge"));
    EXPECT_EQ(defaults.object("huge")->integer(), nullptr);

    // Both a set and a remove rewrite the file, and each has to carry along the entries the store
    // does not understand.
    defaults.set("new", 5);
    defaults.remove("kept");
    const Json json = fileJson();
    EXPECT_EQ(json["fromNewerVersion"], Json::parse(R"({"dictionary": {"a": 1}})"));
    EXPECT_TRUE(json["nothing"].is_null());
    EXPECT_EQ(json["badData"], Json::parse(R"({"$data": "not base64!"})"));
    EXPECT_EQ(json["mixed"], Json::parse("[1, null]"));
    // Compared as an exact integer: a round trip through double would turn 2^64 - 1 into 2^64.
    EXPECT_EQ(json["huge"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ(json["new"], 5);
    EXPECT_FALSE(json.contains("kept"));
}

TEST_F(SettingsFolder, FileIsPrivateAndWritesLeaveNoTemporaryFiles) {
    ::umask(022);
    UserDefaults defaults;
    EXPECT_FALSE(fs::exists(file())); // nothing is written before the first change
    for (int i = 0; i < 20; ++i) {
        defaults.set("counter", i);
    }
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // With the umask at 022 a default file would be 0644 and a default folder 0755, so 0600 and
    // 0700 show modes chosen by the store. The mask 07777 also covers the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{std::string(domain) + ".json"});
    EXPECT_EQ(fileJson()["counter"], 19);
}

TEST_F(SettingsFolder, LoosePermissionsOnAnExistingFolderAreTightened) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::all);
    UserDefaults defaults;
    defaults.set("a", 1);
    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(SettingsFolder, DamagedFileIsKeptAsideLoggedAndReplacedByDefaults) {
    using namespace std::string_literals;
    // The text around the x's adds 9 bytes, so this file is 9 bytes over the limit.
    const std::string sized = "{\"a\": \"" + std::string(UserDefaults::maximumFileSize, 'x') + "\"}";
    // The s suffix matters for the two NUL cases: as a plain literal the first would end at the
    // NUL and be the valid object {"a": 1}. In the UTF-8 case C3 opens a two-byte sequence that 28
    // cannot continue. The deep case has 601 levels, the object and 600 arrays.
    const std::pair<std::string_view, std::string> damaged[] = {
        {"truncated", R"({"historyMode": "sessionOnly",)"},
        {"not an object", R"(["historyMode"])"},
        {"text", "\"just text\""},
        {"invalid UTF-8", "{\"name\": \"\xC3\x28\"}"},
        {"empty", ""},
        {"NUL after the object", "{\"a\": 1}\0{\"b\": ["s},
        {"NUL inside", "{\"a\": \0 1}"s},
        // 1 MB of openers once took 11 s to refuse.
        {"1 MB of openers", std::string(1'000'000, '[')},
        {"balanced but too deep", "{\"a\": " + std::string(600, '[') + std::string(600, ']') + "}"},
        {"larger than any settings file", sized},
    };
    for (const auto& [label, contents] : damaged) {
        SCOPED_TRACE(label);
        // Starts each case with an empty folder, so that the count of two entries holds for every
        // one.
        fs::remove_all(folder());
        writeFile(contents);
        CapturedLog log;
        {
            UserDefaults defaults;
            EXPECT_TRUE(defaults.isPersistent());
            // The damage is dealt with during construction: the store begins empty but can still
            // save.
            EXPECT_TRUE(defaults.keys().empty());
            defaults.set("fresh", true);
        }
        const auto entries = folderEntries();
        ASSERT_EQ(entries.size(), 2u);
        // The new file's name is a prefix of the other, and a prefix sorts first.
        const std::string aside = entries[1]; // sorts after the new file
        EXPECT_TRUE(aside.starts_with(std::string(domain) + ".json.corrupt-")) << aside;
        // The file set aside keeps its bytes exactly, so a user's settings can still be recovered
        // by hand.
        EXPECT_EQ(readFile(folder() / aside), contents);
        EXPECT_EQ(fileJson(), Json::parse(R"({"fresh": true})"));

        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].category, "app");
        EXPECT_EQ(log.lines[0].level, LogLevel::error);
        EXPECT_NE(log.lines[0].message.find(aside), std::string::npos) << log.lines[0].message;
    }
}

TEST_F(SettingsFolder, NestingAndSizeWithinTheLimitsAreRead) {
    // The object and 510 arrays make 511 levels, which must load, whereas the 601 levels of the
    // damaged case are refused.
    const std::string nested = R"({"deep": )" + std::string(510, '[') + std::string(510, ']') + "}";
    // The 9 bytes of surrounding text bring this to exactly the limit, which is still accepted.
    const std::string large = R"({"a": ")" + std::string(UserDefaults::maximumFileSize - 9, 'x') + "\"}";
    ASSERT_EQ(large.size(), UserDefaults::maximumFileSize);
    for (const std::string& contents : {nested, large}) {
        writeFile(contents);
        CapturedLog log;
        UserDefaults defaults;
        EXPECT_EQ(defaults.keys().size(), 1u);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(folderEntries().size(), 1u);
    }
}

TEST_F(SettingsFolder, SecondDamagedFileInTheSameSecondDoesNotReplaceTheFirst) {
    writeFile("first {");
    { UserDefaults defaults; }
    // The first file has been moved away by now, so this creates a new one instead of overwriting
    // it.
    writeFile("second {");
    { UserDefaults defaults; }
    std::vector<std::string> contents;
    for (const auto& name : folderEntries()) {
        contents.push_back(readFile(folder() / name));
    }
    // Contents are compared rather than names, as the order of the two names is not what is
    // tested. Neither store set a value, so there is no third file.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string>{"first {", "second {"}));
}

TEST_F(SettingsFolder, UnreadableFileIsRefusedAtOnceAndNeverOverwritten) {
    // Each cannot be read as a settings file, whoever runs the test; a FIFO once held the start
    // in open() for ever, waiting for a writer.
    struct Case {
        std::string_view label;
        std::function<void(const fs::path&)> make;
        std::string_view logged;
    };
    const Case cases[] = {
        {"folder", [](const fs::path& at) { fs::create_directories(at); }, "it is a folder"},
        {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "it is a FIFO"},
        {"device", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }, "it is a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make(file());
        // symlink_status looks at the link itself, so the device case also proves that the symlink
        // was not replaced by a regular file.
        const auto type = fs::symlink_status(file()).type();
        CapturedLog log;
        // Optional so that construction can run inside the helper's callback and the store can
        // still be used after it.
        std::optional<UserDefaults> defaults;
        EXPECT_FALSE(test::neededFifoRelease(file(), [&] { defaults.emplace(); }));
        EXPECT_FALSE(defaults->isPersistent());
        defaults->set("a", 1);
        EXPECT_EQ(defaults->object("a"), DefaultsValue(1)); // still works in memory
        EXPECT_EQ(fs::symlink_status(file()).type(), type);
        // One entry means that the set left no temporary file and moved nothing aside.
        EXPECT_EQ(folderEntries().size(), 1u);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].category, "app");
        EXPECT_NE(log.lines[0].message.find(c.logged), std::string::npos) << log.lines[0].message;
    }
}

TEST_F(SettingsFolder, ObserversHearRealChangesOfTheirKeyOnly) {
    UserDefaults defaults;
    std::vector<std::string> heard;
    const auto id = defaults.addObserver("a", [&](std::string_view key) {
        heard.push_back(std::string(key));
        // Holds for a removal too: by the time the observer runs, the key is gone from both the
        // file and the store.
        EXPECT_EQ(fileJson().contains("a"), defaults.contains("a")); // already on disk
    });
    defaults.addObserver("b", [&](std::string_view key) { heard.push_back("b:" + std::string(key)); });

    defaults.set("a", 1);
    defaults.set("a", 1);   // same value: nobody told
    defaults.set("a", 1.0); // same number, other kind: a change
    defaults.set("c", 1);
    defaults.remove("a");
    defaults.remove("a"); // already absent
    defaults.removeObserver(id);
    defaults.set("a", 2);
    // The three are the first set, the change of kind to 1.0 and the removal. The last set comes
    // after removeObserver, and neither "c" nor "b" adds an entry.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a", "a"}));
}

TEST_F(SettingsFolder, NumbersWithoutJsonFormAreRefused) {
    UserDefaults defaults;
    defaults.set("n", 3);
    // JSON has no infinity or NaN. The refused set leaves the earlier 3 in place instead of
    // clearing the key.
    defaults.set("n", std::numeric_limits<double>::infinity());
    // One bad number inside an array refuses the whole array.
    defaults.set("m", DefaultsValue::Array{DefaultsValue(std::numeric_limits<double>::quiet_NaN())});
    EXPECT_EQ(defaults.object("n"), DefaultsValue(3));
    EXPECT_FALSE(defaults.contains("m"));
    EXPECT_EQ(fileJson(), Json::parse(R"({"n": 3})"));
}

TEST_F(SettingsFolder, DomainMustBeAPlainFileName) {
    // The domain becomes the file's name, so a separator or a dot name could lead out of the given
    // folder.
    for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
        EXPECT_THROW(UserDefaults(bad, root_), std::invalid_argument) << bad;
    }
    // With a folder passed in, the file goes directly into it under the domain's name.
    UserDefaults other("org.example.other", root_);
    other.set("x", "y");
    EXPECT_TRUE(fs::exists(root_ / "org.example.other.json"));
}

} // namespace
} // namespace orvel
