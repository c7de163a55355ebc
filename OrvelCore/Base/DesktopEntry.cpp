/*
 * Turns the text of a desktop file into a DesktopEntry in two steps. One pass over the lines
 * collects the raw values of the main group into a map; lookups then unescape them and treat an
 * empty value as absent. The type and the name decide whether there is an entry at all, while the
 * other fields may be missing. The name is searched from the most specific locale suffix down to
 * the plain key.
 */
#include "OrvelCore/Base/DesktopEntry.h"

#include <algorithm>
#include <map>
#include <vector>

namespace orvel {
namespace {

// The first word of an Exec value, in double quotes or up to a space.
std::optional<std::string> execProgram(const std::optional<std::string>& exec) {
    // A quoted program may hold spaces: "/opt/My App/run" %U gives /opt/My App/run. If the closing
    // quote is missing, the rest of the value is taken.
    if (!exec) {
        return std::nullopt;
    }
    std::string_view rest = *exec;
    std::string program;
    if (rest.starts_with('"')) {
        rest.remove_prefix(1);
        program = std::string(rest.substr(0, rest.find('"')));
    } else {
        program = std::string(rest.substr(0, rest.find(' ')));
    }
    if (program.empty()) {
        return std::nullopt;
    }
    return program;
}

// A carriage return is stripped at the end, so files with CRLF line ends read the same as others.
std::string_view stripSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// The escapes of a desktop-file string value: \s \n \t \r \\.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // The index moves past both characters, so an escaped backslash followed by n stays a
        // backslash and an n, not a line break.
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // An unknown escape is kept whole, backslash included.
        default: out += '\\', out += value[i]; break;
        }
    }
    return out;
}

// The locale suffixes to try for a POSIX locale name, best first:
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localeCandidates(std::string_view locale) {
    // The modifier is cut off first because it stands behind the character set: "de_DE.UTF-8@euro"
    // leaves "euro" and then "de_DE".
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) {
        locale = locale.substr(0, dot);
    }
    // These locales ask for no translation, so the empty list makes parse use the plain Name.
    // "C.UTF-8" ends here too, its character set already cut.
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::string_view lang = locale;
    std::string_view country;
    if (const auto underscore = locale.find('_'); underscore != std::string_view::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> candidates;
    const auto add = [&](std::string_view withCountry, std::string_view withModifier) {
        std::string c(lang);
        if (!withCountry.empty()) {
            c += '_';
            c += withCountry;
        }
        if (!withModifier.empty()) {
            c += '@';
            c += withModifier;
        }
        if (std::ranges::find(candidates, c) == candidates.end()) {
            candidates.push_back(std::move(c));
        }
    };
    if (!country.empty() && !modifier.empty()) {
        add(country, modifier);
    }
    if (!country.empty()) {
        add(country, {});
    }
    if (!modifier.empty()) {
        add({}, modifier);
    }
    // The bare language comes last. "de_DE@euro" yields de_DE@euro, de_DE, de@euro, de.
    add({}, {});
    return candidates;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string id,
                                                std::string_view locale) {
    std::map<std::string, std::string, std::less<>> values;
    bool inMainGroup = false;
    bool seenGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = stripSpaces(text.substr(0, end));
        // A last line without a line break empties the text and so ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // The main group comes first; whatever follows it (actions) is not ours.
            if (seenGroup && inMainGroup) {
                break;
            }
            seenGroup = true;
            // Lines of any group before the main one are passed over, because the key check below
            // needs inMainGroup.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them: "Exec=env A=1 app"
        // has the value "env A=1 app".
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string key(stripSpaces(line.substr(0, equals)));
        // When a key is repeated, the first value stays.
        values.try_emplace(key, stripSpaces(line.substr(equals + 1)));
    }

    // Unescaping comes after the spaces were stripped, so a leading space written as \s survives.
    const auto value = [&](std::string_view key) -> std::optional<std::string> {
        if (const auto it = values.find(key); it != values.end() && !it->second.empty()) {
            return unescape(it->second);
        }
        return std::nullopt;
    };
    // A missing Type compares unequal as well and gives no entry.
    if (value("Type") != "Application") {
        return std::nullopt;
    }
    std::optional<std::string> name;
    // An empty translation counts as absent, so the search goes on to the next, less specific
    // suffix.
    for (const auto& candidate : localeCandidates(locale)) {
        if ((name = value("Name[" + candidate + "]"))) {
            break;
        }
    }
    if (!name && !(name = value("Name"))) {
        return std::nullopt;
    }
    // The flags need the exact word "true"; any other spelling, or no key, reads as false. Exec is
    // already unescaped when execProgram looks for the quotes.
    return DesktopEntry{
        .id = std::move(id),
        .name = std::move(*name),
        .icon = value("Icon"),
        .startupWMClass = value("StartupWMClass"),
        .hidden = value("Hidden") == "true",
        .noDisplay = value("NoDisplay") == "true",
        .program = execProgram(value("Exec")),
    };
}

} // namespace orvel
