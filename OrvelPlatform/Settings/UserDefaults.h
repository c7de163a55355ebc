#pragma once

#include "OrvelPlatform/Settings/DefaultsValue.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// A settings domain: one JSON file, <config folder>/<domain>.json, that keeps typed values
// under string keys, the Linux stand-in for a user-defaults domain.
//
// File form: booleans, integers, floating-point numbers (always written with a fraction
// or exponent, so 7.0 stays a real), strings and arrays are plain JSON; data is the object
// {"$data": "<standard Base64>"}. Entries of any other form (written by a newer version or
// by hand) are not readable as values but are kept as they are when the file is rewritten.
//
// Every change is written at once and atomically (temporary file, fsync, rename), with mode
// 0600 in a folder of mode 0700. A file that cannot be parsed, nests deeper than
// StrictJSON::maximumDepth or is larger than maximumFileSize is moved aside as
// "<domain>.json.corrupt-<UTC time>" and logged; the domain then starts empty. A file that
// cannot be read at all is left alone and nothing is written over it for this run.
//
// Used on one thread (the main thread) only.
class UserDefaults {
public:
    static constexpr std::string_view standardDomain = "com.velmorecraft.tavra";
    // Larger files are treated as damaged: a few dozen settings, the longest a list of rules or
    // application names, stay far below this.
    static constexpr std::uintmax_t maximumFileSize = 1024 * 1024;

    // The domain's file in AppPaths::configDirectory().
    explicit UserDefaults(std::string domain = std::string(standardDomain));
    // The domain's file in another folder. Throws std::invalid_argument when the domain is
    // not a plain file name (empty, ".", "..", or containing "/" or NUL).
    UserDefaults(std::string domain, std::filesystem::path directory);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domain() const;
    const std::filesystem::path& filePath() const;

    // The value under the key, or nullopt when the key is absent or its entry has a form
    // this version cannot read.
    std::optional<DefaultsValue> object(std::string_view key) const;
    // Whether the file holds the key at all, readable or not.
    bool contains(std::string_view key) const;
    std::vector<std::string> keys() const;

    // Stores the value and writes the file. A real number that is not finite has no JSON
    // form: it is refused with a logged error and the key keeps its value.
    void set(std::string_view key, const DefaultsValue& value);
    // Removes the key and writes the file; nothing happens when the key is absent.
    void remove(std::string_view key);

    // False when the file could not be read (or moved aside) at start: then changes live in
    // memory only, so the unreadable file is never overwritten.
    bool isPersistent() const;

    // Observers of a key are called after its stored entry changed (set to a different
    // value, or removed); storing an equal value calls nobody.
    using Observer = std::function<void(std::string_view key)>;
    using ObserverId = std::uint64_t;
    ObserverId addObserver(std::string key, Observer observer);
    void removeObserver(ObserverId id);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace orvel
