/*
 * Holds a settings domain as a JSON document in memory and writes it back whole after a change.
 * The constructor checks the domain name, builds the path and loads the file, which settles
 * whether later saves may touch the disk. Reads turn a document entry into a typed value through
 * valueFromJson; set goes the other way through jsonFromValue, then saves, then calls the
 * observers of that key. Document, persistent flag and observers share one State without a lock,
 * so calls must stay on one thread.
 */
#include "OrvelPlatform/Settings/UserDefaults.h"

#include "OrvelCore/Base/AtomicFile.h"
#include "OrvelCore/Base/AppPaths.h"
#include "OrvelCore/Base/Base64.h"
#include "OrvelCore/Base/Log.h"
#include "OrvelCore/Base/OutsideFile.h"
#include "OrvelCore/Base/StrictJSON.h"

#include <fmt/chrono.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel {
namespace {

using Json = nlohmann::json;

const Logger log("app");

// The one key of the object that holds a data value.
constexpr std::string_view dataTag = "$data";

// Copied into a string at once, because a later strerror call may reuse its buffer.
std::string errnoText(int error) {
    return std::strerror(error);
}

// Entries the typed API can read; anything else gives nullopt and stays in the file untouched.
std::optional<DefaultsValue> valueFromJson(const Json& json) {
    // nlohmann's parser marks non-negative whole numbers unsigned and negative ones integer, so
    // both cases must lead to the integer kind: 5 read from a file equals 5 set from an int64.
    switch (json.type()) {
    case Json::value_t::boolean: return DefaultsValue(json.get<bool>());
    case Json::value_t::number_integer: return DefaultsValue(json.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        // Beyond int64 the number cannot be an integer of ours; as a real it reads as
        // "not a whole number that fits", so typed readers fall back to their defaults.
        const auto value = json.get<std::uint64_t>();
        // 9223372036854775807 is still an integer; 9223372036854775808 becomes a real.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return DefaultsValue(static_cast<double>(value));
        }
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    case Json::value_t::number_float: return DefaultsValue(json.get<double>());
    case Json::value_t::string: return DefaultsValue(json.get<std::string>());
    case Json::value_t::array: {
        DefaultsValue::Array array;
        array.reserve(json.size());
        for (const auto& element : json) {
            auto value = valueFromJson(element);
            // One unreadable element makes the whole array unreadable: [1, null] gives nullopt
            // rather than a shortened array that a caller might store back. An empty array is a
            // valid value.
            if (!value) {
                return std::nullopt;
            }
            array.push_back(std::move(*value));
        }
        return DefaultsValue(std::move(array));
    }
    case Json::value_t::object: {
        // Only an object with this single key and a string under it is data. With a second key
        // beside it, or a number under it, the entry counts as foreign and is not read.
        if (json.size() != 1 || !json.contains(dataTag) || !json[std::string(dataTag)].is_string()) {
            return std::nullopt;
        }
        auto bytes = Base64::decode(json[std::string(dataTag)].get_ref<const std::string&>());
        if (!bytes) {
            return std::nullopt;
        }
        return DefaultsValue(std::move(*bytes));
    }
    default: return std::nullopt;
    }
}

// nullopt when the value has no JSON form (a real that is not finite).
std::optional<Json> jsonFromValue(const DefaultsValue& value) {
    switch (value.type()) {
    case DefaultsValue::Type::boolean: return Json(*value.boolean());
    case DefaultsValue::Type::integer: return Json(*value.integer());
    case DefaultsValue::Type::real:
        // JSON has no infinity or NaN, and nlohmann would write them as null, which valueFromJson
        // cannot read back.
        if (!std::isfinite(*value.real())) {
            return std::nullopt;
        }
        return Json(*value.real());
    case DefaultsValue::Type::string: return Json(*value.string());
    case DefaultsValue::Type::data: return Json{{std::string(dataTag), Base64::encode(*value.data())}};
    case DefaultsValue::Type::array: {
        Json array = Json::array();
        for (const auto& element : *value.array()) {
            auto json = jsonFromValue(element);
            // One element without a JSON form refuses the whole array, so a partly converted array
            // is never stored.
            if (!json) {
                return std::nullopt;
            }
            array.push_back(std::move(*json));
        }
        return array;
    }
    }
    return std::nullopt;
}

// The domain becomes a file name inside the settings folder. A slash would let it point into
// another folder, and a NUL would cut the path short in the C calls that take it.
void validateDomain(const std::string& domain) {
    if (domain.empty() || domain == "." || domain == ".." || domain.find('/') != std::string::npos ||
        domain.find('\0') != std::string::npos) {
        throw std::invalid_argument("a settings domain must be a plain file name: " + domain);
    }
}


} // namespace

// What the public methods work on. load() runs once, from the constructor, after domain, directory
// and path are set.
struct UserDefaults::State {
    std::string domain;
    std::filesystem::path directory;
    std::filesystem::path path;
    // Stays a JSON object throughout, since load() replaces it only with a parsed object; the
    // lookups by key rely on that.
    Json document = Json::object();
    // Cleared only by load(), and never set again. While false, save() returns before it touches
    // the folder or the file.
    bool persistent = true;

    struct Registration {
        std::string key;
        Observer observer;
    };
    // Ordered by id, so observers of a key are called in the order they were added.
    std::map<ObserverId, Registration> observers;
    ObserverId nextObserverId = 1;

    void load();
    std::optional<std::filesystem::path> moveAside() const;
    bool ensureDirectory() const;
    bool save() const;
    void notify(std::string_view key) const;
};

// Ends in one of four ways: the document is filled from the file, the file is missing, the damaged
// file is moved aside, or persistent is cleared. In the last three the document stays the empty
// object.
void UserDefaults::State::load() {
    // A file past the size limit counts as damaged (moved aside below), not as unreadable.
    auto read = OutsideFile::read(path, maximumFileSize);
    std::string contents;
    if (read) {
        contents = std::move(*read);
    } else if (read.error().reason == OutsideFile::Refusal::Reason::missing) {
        // No file yet is the normal first start: persistent stays true, so the first change
        // creates the file.
        return;
    } else if (read.error().reason != OutsideFile::Refusal::Reason::tooLarge) {
        persistent = false;
        log.error("settings file {} cannot be read ({}); using defaults and leaving the file as it is",
                  path.string(), read.error().describe());
        return;
    }

    std::string problem;
    // Only a file that is too large gets here without contents; the other read errors have
    // returned above.
    if (!read) {
        problem = "it is larger than any settings file can be";
    } else {
        auto parsed = StrictJSON::parse(contents);
        if (!parsed) {
            problem = fmt::format("it is not valid JSON nested at most {} deep", StrictJSON::maximumDepth);
        } else if (!parsed->is_object()) {
            problem = "it does not hold a JSON object";
        } else {
            document = std::move(*parsed);
            return;
        }
    }

    // Once the damaged file has moved, its old name is free and persistent stays true, so the next
    // save starts a fresh file. If the move failed, saving would overwrite the only copy, so it is
    // switched off.
    if (const auto aside = moveAside()) {
        log.error("settings file {} is damaged ({}); kept as {}, starting with defaults", path.string(),
                  problem, aside->filename().string());
    } else {
        persistent = false;
        log.error("settings file {} is damaged ({}) and could not be moved aside; using defaults and leaving "
                  "the file as it is",
                  path.string(), problem);
    }
}

// Returns the new path, or nullopt with the damaged file still under its old name. Link and unlink
// together act as a rename that cannot overwrite.
std::optional<std::filesystem::path> UserDefaults::State::moveAside() const {
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string base = fmt::format("{}.json.corrupt-{:%Y%m%dT%H%M%SZ}", domain, now);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // The time has whole seconds, so a second damaged copy in the same second needs another
        // name: the first try has no suffix, the next ones end in -2, -3 and so on up to -100.
        const auto target = directory / (attempt == 1 ? base : fmt::format("{}-{}", base, attempt));
        // A hard link never replaces an existing file, so an earlier damaged copy is never lost.
        if (::link(path.c_str(), target.c_str()) == 0) {
            // If the old name cannot be removed, the new link is taken back, so the file does not
            // stay under two names while the caller is told the move failed.
            if (::unlink(path.c_str()) != 0) {
                ::unlink(target.c_str());
                return std::nullopt;
            }
            return target;
        }
        // EEXIST means only that this name is taken, so the loop goes on to the next suffix. Any
        // other error leads to the rename.
        if (errno != EEXIST) {
            // File systems without hard links: rename, after checking the name is free.
            std::error_code ignored;
            // rename replaces an existing target without asking, so a taken name has to be skipped
            // here.
            if (std::filesystem::exists(target, ignored)) {
                continue;
            }
            if (::rename(path.c_str(), target.c_str()) == 0) {
                return target;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Runs before each write, so a folder deleted while the program runs is made again. A folder that
// already exists is no error, but its mode is still set.
bool UserDefaults::State::ensureDirectory() const {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        log.error("settings folder {} cannot be created: {}", directory.string(), error.message());
        return false;
    }
    // Settings can name the user's applications and folders: only the user may list them.
    if (::chmod(directory.c_str(), 0700) != 0) {
        log.error("settings folder {} cannot be made private: {}", directory.string(), errnoText(errno));
        return false;
    }
    return true;
}

// Writes the whole document, including entries the typed API cannot read. False means the disk was
// not updated; the change in memory stands either way.
bool UserDefaults::State::save() const {
    if (!persistent || !ensureDirectory()) {
        return false;
    }
    // Invalid UTF-8 in a string becomes U+FFFD instead of losing the whole file.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    if (auto error = AtomicFile::write(path, text, 0600)) {
        log.error("settings file {} cannot be written: {}", path.string(), error.message());
        return false;
    }
    return true;
}

// Works on copies, so an observer removed by an earlier one is still called in this round, and one
// added meanwhile is not.
void UserDefaults::State::notify(std::string_view key) const {
    // Copied first: an observer may add or remove observers.
    std::vector<Observer> toCall;
    for (const auto& [id, registration] : observers) {
        if (registration.key == key) {
            toCall.push_back(registration.observer);
        }
    }
    for (const auto& observer : toCall) {
        observer(key);
    }
}

UserDefaults::UserDefaults(std::string domain)
    : UserDefaults(std::move(domain), AppPaths::configDirectory()) {}

// The name is checked before a path is built from it, and load() comes last because it needs the
// path and the names for moving a damaged file.
UserDefaults::UserDefaults(std::string domain, std::filesystem::path directory)
    : state_(std::make_unique<State>()) {
    validateDomain(domain);
    state_->domain = std::move(domain);
    state_->directory = std::move(directory);
    state_->path = state_->directory / (state_->domain + ".json");
    state_->load();
}

// Defined here because State is incomplete in the header, and unique_ptr needs the full type to
// delete it.
UserDefaults::~UserDefaults() = default;

const std::string& UserDefaults::domain() const {
    return state_->domain;
}

const std::filesystem::path& UserDefaults::filePath() const {
    return state_->path;
}

// Returns a fresh copy converted on each call, so later changes do not affect it.
std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const {
    const auto found = state_->document.find(key);
    if (found == state_->document.end()) {
        return std::nullopt;
    }
    return valueFromJson(*found);
}

bool UserDefaults::contains(std::string_view key) const {
    return state_->document.contains(key);
}

// Sorted by key, as nlohmann's default object is, and includes keys whose entries object() cannot
// read.
std::vector<std::string> UserDefaults::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : state_->document.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Converts first, so a refused value leaves document, file and observers untouched. Observers run
// last and already see the new value through object().
void UserDefaults::set(std::string_view key, const DefaultsValue& value) {
    auto json = jsonFromValue(value);
    if (!json) {
        log.error("setting {} not stored: a number that is not finite has no stored form", key);
        return;
    }
    auto& document = state_->document;
    const auto found = document.find(key);
    // Compared as typed values: JSON equality would take 1 and 1.0 for the same.
    if (found != document.end() && valueFromJson(*found) == value) {
        return; // the file already says exactly this
    }
    document[std::string(key)] = std::move(*json);
    state_->save();
    state_->notify(key);
}

void UserDefaults::remove(std::string_view key) {
    const auto found = state_->document.find(key);
    if (found == state_->document.end()) {
        return;
    }
    state_->document.erase(found);
    state_->save();
    state_->notify(key);
}

bool UserDefaults::isPersistent() const {
    return state_->persistent;
}

// Ids count up from 1 and are not reused after a removal, so an old id cannot remove a newer
// observer.
UserDefaults::ObserverId UserDefaults::addObserver(std::string key, Observer observer) {
    const ObserverId id = state_->nextObserverId++;
    state_->observers.emplace(id, State::Registration{std::move(key), std::move(observer)});
    return id;
}

// An unknown or already removed id does nothing.
void UserDefaults::removeObserver(ObserverId id) {
    state_->observers.erase(id);
}

} // namespace orvel
