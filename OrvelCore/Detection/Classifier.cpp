/*
 * Turns one captured draft into a ClassifiedClip. classify() copies the draft's hints into the
 * metadata, then hands the clip to one of four helpers: files win over an image, an image wins
 * over text unless that text is more than a link, and the last helper takes whatever remains. The
 * chosen helper sets kind, title, search body and content hash, and ends the search body with the
 * same lines about the source. The hash decides which clips count as equal, so what each helper
 * feeds into it, and in what order, must stay stable.
 */
#include "OrvelCore/Detection/Classifier.h"

#include "OrvelCore/Base/Ascii.h"
#include "OrvelCore/Model/CanonicalText.h"
#include "OrvelCore/Detection/CharacterClasses.h"
#include "OrvelCore/Model/ClipDraft.h"
#include "OrvelCore/Detection/FileTypes.h"
#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Model/PasteboardTypes.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/TextDetector.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvel::Classifier {

// Every entry is in NFC, so a name in NFC can be compared with it byte for byte.
constexpr std::array<std::string_view, 32> screenshotNamePrefixes = {
    "Screenshot",
    "Screen Shot",
    "Screen Recording",
    "Bildschirmfoto",
    "Bildschirmaufnahme",
    "Capture d\u2019\u00E9cran",
    "Capture d'\u00E9cran",
    "Enregistrement de l\u2019\u00E9cran",
    "Captura de pantalla",
    "Grabaci\u00F3n de pantalla",
    "Istantanea",
    "Registrazione schermo",
    "Schermafbeelding",
    "Schermopname",
    "Sk\u00E4rmavbild",
    "Skjermbilde",
    "Sk\u00E6rmbillede",
    "N\u00E4ytt\u00F6kuva",
    "Zrzut ekranu",
    "Sn\u00EDmek obrazovky",
    "Ekran Resmi",
    "Ekran Kayd\u0131",
    "\u0421\u043D\u0438\u043C\u043E\u043A \u044D\u043A\u0440\u0430\u043D\u0430",
    "\u0417\u0430\u043F\u0438\u0441\u044C \u044D\u043A\u0440\u0430\u043D\u0430",
    "\u30B9\u30AF\u30EA\u30FC\u30F3\u30B7\u30E7\u30C3\u30C8",
    "\u753B\u9762\u53CE\u9332",
    "\u622A\u5C4F",
    "\u5C4F\u5E55\u5F55\u5236",
    "\u87A2\u5E55\u622A\u5716",
    "\uC2A4\uD06C\uB9B0\uC0F7",
    "Captura de Tela",
    "Captura de ecr\u00E3",
};

namespace {

// Caps metadata.fileNames only; the search body and the hash still cover every file.
constexpr std::size_t maxFileNames = 20;
constexpr std::size_t subkindCharacterLimit = 16'384;
constexpr std::string_view multiplicationSign = "\u00D7";
constexpr std::string_view screenshotTitle = "Screenshot";
constexpr std::string_view imageTitle = "Image";
constexpr std::string_view contentTitle = "Content";
constexpr std::string_view appContentSuffix = " content";

// Ascending by Unicode scalars after canonical composition; the bytes break ties, so
// equivalent spellings (different files on Linux) still sort the same way every time.
void sortCanonically(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& text : texts) {
        // nfc() reads the text before the pair's constructor moves from it, because arguments are
        // evaluated first and std::move is only a cast.
        keyed.emplace_back(Text::nfc(text), std::move(text));
    }
    // Pairs compare by the NFC key first and by the original bytes second. UTF-8 byte order equals
    // scalar order, so a plain string comparison is enough.
    std::ranges::sort(keyed);
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        texts[i] = std::move(keyed[i].second);
    }
}

// A path as text, without the "/" a folder URL ends with (the root stays "/").
std::string pathText(const Url& url) {
    std::string path = url.filePath();
    // The size test keeps the root as "/"; without it, the loop would empty that path.
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

// The host exactly as the URL spells it: Url::host() lower-cases, and lower-casing keeps
// the length, so the written form is the same span right after "//" and any user info.
std::optional<std::string> writtenHost(const Url& url) {
    const auto host = url.host();
    if (!host) {
        return std::nullopt;
    }
    const std::string_view text = url.absoluteString();
    std::size_t start = text.find("//");
    if (start == std::string_view::npos) {
        return host;
    }
    start += 2;
    const std::size_t authorityEnd = std::min(text.find_first_of("/?#", start), text.size());
    if (const std::size_t at = text.substr(start, authorityEnd - start).find('@');
        at != std::string_view::npos) {
        start += at + 1;
    }
    return std::string(text.substr(start, host->size()));
}

// The letters of these prefixes have no non-ASCII upper-case forms, so comparing ASCII
// case-insensitively is the same as lower-casing first. The characters dropped are counted
// as characters, in case a combining mark clings to the last one.
std::string_view dropPrefixCaseless(std::string_view text, std::string_view lowerPrefix) {
    if (!Ascii::startsWithCaseless(text, lowerPrefix)) {
        return text;
    }
    return text.substr(Text::byteOffsetOfCharacter(text, lowerPrefix.size()));
}

// An unknown type counts as no recording, so a file with a screenshot name and an unrecognised
// extension ends up as a screenshot.
bool isScreenRecordingType(const std::optional<std::string_view>& type) {
    return type && FileTypes::conforms(*type, FileTypes::movie);
}

// Needs at least one file: the first one supplies the title, the file type and the stored path for
// the whole group.
void classifyFiles(const ClipDraft& draft, const std::vector<const Url*>& files, ClassifiedClip& clip) {
    const std::size_t n = files.size();
    std::vector<std::string> names;
    names.reserve(n);
    for (const Url* url : files) {
        names.push_back(url->lastPathComponent());
    }

    auto& metadata = clip.metadata;
    metadata.fileNames = std::vector<std::string>(names.begin(), names.begin() + std::min(n, maxFileNames));
    const auto type = FileTypes::typeForExtension(files.front()->pathExtension());
    metadata.fileType = type ? std::optional<std::string>(*type) : std::nullopt;
    metadata.firstFilePath = pathText(*files.front());

    // The draft's own flag holds for any number of files, but a telling name counts only when the
    // file is alone. This test comes before the type tests, or a screenshot would be filed as a
    // plain image.
    if (draft.isScreenshot || (n == 1 && isScreenshotFileName(names.front()))) {
        clip.kind = isScreenRecordingType(type) ? ClipKind::video : ClipKind::screenshot;
    } else if (n != 1) {
        clip.kind = ClipKind::file;
    } else if (type && (FileTypes::conforms(*type, FileTypes::movie) ||
                        FileTypes::conforms(*type, FileTypes::video))) {
        clip.kind = ClipKind::video;
    } else if (type && FileTypes::conforms(*type, FileTypes::image)) {
        clip.kind = ClipKind::image;
    } else {
        clip.kind = ClipKind::file;
    }

    // Three files whose first is "a.png" give "a.png + 2 more".
    clip.title = names.front();
    if (n != 1) {
        clip.title += " + " + NumberFormat::integer(static_cast<std::int64_t>(n - 1)) + " more";
    }

    std::string& body = clip.searchBody;
    body = names.front();
    for (std::size_t i = 1; i < n; ++i) {
        body += '\n';
        body += names[i];
    }
    // The folders follow the names so that a search for a folder finds the clip. A folder shared
    // by several files is written once per file.
    for (const Url* url : files) {
        body += '\n';
        body += pathText(url->deletingLastPathComponent());
    }
    body += sourceSearchText(draft.source);

    // The hash covers the paths and not the files' contents. Sorting them first makes the same
    // files picked in another order hash alike; "/b" and "/a" are fed as "files\n/a\n/b".
    std::vector<std::string> paths;
    paths.reserve(n);
    for (const Url* url : files) {
        paths.push_back(url->standardizedPath());
    }
    sortCanonically(paths);
    Sha256 hash;
    hash.update(std::string_view("files"));
    for (const auto& path : paths) {
        hash.update(std::string_view("\n"));
        hash.update(path);
    }
    clip.contentHash = hash.finish();
}

void classifyImage(const ClipDraft& draft, ByteView image, ClassifiedClip& clip) {
    clip.kind = draft.isScreenshot ? ClipKind::screenshot : ClipKind::image;
    clip.title = draft.isScreenshot ? screenshotTitle : imageTitle;
    const auto& hints = draft.hints;
    // The size is added only when both sides are known, as in "Image 640×480"; with one side
    // missing the title stays a bare word.
    if (hints.pixelWidth && hints.pixelHeight) {
        clip.title += ' ';
        clip.title += NumberFormat::integer(*hints.pixelWidth);
        clip.title += multiplicationSign;
        clip.title += NumberFormat::integer(*hints.pixelHeight);
    }
    clip.searchBody = clip.title + sourceSearchText(draft.source);

    // The bytes go to the digest in place: an image can be tens of megabytes.
    Sha256 hash;
    // The leading tag keeps an image apart from a text clip made of the same bytes.
    hash.update(std::string_view("image"));
    hash.update(image);
    clip.contentHash = hash.finish();
}

bool offersRichText(const ClipDraft& draft) {
    for (const auto& item : draft.items) {
        for (const auto& representation : item.representations) {
            for (const std::string_view type :
                 {PasteboardTypes::rtf, PasteboardTypes::rtfd, PasteboardTypes::html}) {
                // Type names match here under canonical equivalence, whereas imageData() compares
                // them byte for byte.
                if (CanonicalText::equal(representation.type, type)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The tests run from the narrowest form to the widest and the first success settles the kind, so a
// text reaches the code test only after failing as an email, a link and a colour.
void classifyText(const ClipDraft& draft, std::string_view text, ClassifiedClip& clip) {
    auto& metadata = clip.metadata;
    const auto stats = TextDetector::stats(text);
    metadata.wordCount = stats.words;
    metadata.characterCount = stats.characters;
    metadata.lineCount = stats.lines;
    metadata.isRichText = offersRichText(draft);

    if (auto address = TextDetector::email(text)) {
        clip.kind = ClipKind::email;
        clip.title = std::move(*address);
    } else if (TextDetector::link(text)) {
        clip.kind = ClipKind::link;
        clip.title = linkDisplayTitle(text);
    } else if (auto hex = TextDetector::colorHex(text)) {
        clip.kind = ClipKind::color;
        // The title keeps the colour as it was written, while the metadata holds the hex form the
        // detector returned.
        clip.title = Text::trimmed(text);
        metadata.colorHex = std::move(*hex);
    } else if (auto language = TextDetector::codeLanguage(text)) {
        clip.kind = ClipKind::code;
        clip.title = firstLine(text);
        // This comparison has to come before the move below, which leaves the language string
        // unspecified.
        if (*language == "json") {
            metadata.textSubkind = TextSubkind::json;
        }
        metadata.codeLanguage = std::move(*language);
    } else {
        clip.kind = ClipKind::text;
        clip.title = firstLine(text);
        metadata.textSubkind = textSubkind(text);
    }

    // Only the index text is cut. The hash below takes the whole trimmed text, so two long texts
    // that differ beyond the limit remain different clips.
    clip.searchBody = Text::prefixCharacters(text, maxIndexedCharacters);
    clip.searchBody += sourceSearchText(draft.source);

    // Fed in two parts so that a long text is never copied just to be hashed.
    Sha256 hash;
    hash.update(std::string_view("text\n"));
    // Trimming makes copies that differ only in the white space around them hash the same.
    hash.update(Text::trimmed(text));
    clip.contentHash = hash.finish();
}

// Takes drafts with no file URL, no image and no non-empty plain text. With an app called "Studio"
// the title is "Studio content".
void classifyOther(const ClipDraft& draft, ClassifiedClip& clip) {
    clip.kind = ClipKind::text;
    clip.title = draft.source.appName ? *draft.source.appName + std::string(appContentSuffix)
                                      : std::string(contentTitle);

    const auto typeSet = draft.allTypes();
    std::vector<std::string> types(typeSet.begin(), typeSet.end());
    // Sorting makes the search body independent of the order in which the type set yields its
    // entries.
    sortCanonically(types);
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i > 0) {
            clip.searchBody += ' ';
        }
        clip.searchBody += types[i];
    }
    clip.searchBody += sourceSearchText(draft.source);

    Sha256 hash;
    // Types and bytes are fed in draft order, so the same representations in a different order
    // give a different hash.
    for (const auto& item : draft.items) {
        for (const auto& representation : item.representations) {
            hash.update(std::string_view(representation.type));
            hash.update(ByteView(representation.data));
        }
    }
    clip.contentHash = hash.finish();
}

} // namespace

ClassifiedClip classify(const ClipDraft& draft) {
    ClassifiedClip clip;
    clip.metadata = draft.hints;

    std::optional<std::string_view> text;
    // An empty string counts as no text, so such a draft can still become an image or fall through
    // to classifyOther().
    if (draft.plainText && !draft.plainText->empty()) {
        text = *draft.plainText;
    }

    // Holds pointers into the draft, which outlives this call. URLs that are not file URLs are
    // dropped here, so a draft with only web addresses is judged by its image or text.
    std::vector<const Url*> files;
    for (const auto& url : draft.fileURLs) {
        if (url.isFileUrl()) {
            files.push_back(&url);
        }
    }

    if (!files.empty()) {
        // A link beside an image is taken as its address, so the image wins; any other text beside
        // an image makes the clip a text.
        classifyFiles(draft, files, clip);
    } else if (const auto image = imageData(draft); image && (!text || TextDetector::link(*text))) {
        classifyImage(draft, *image, clip);
    } else if (text) {
        classifyText(draft, *text, clip);
    } else {
        classifyOther(draft, clip);
    }
    return clip;
}

// Nothing is required after the prefix, so "Screenshots.txt" matches as well.
bool isScreenshotFileName(std::string_view name) {
    const std::string composed = Text::nfc(name);
    for (const std::string_view prefix : screenshotNamePrefixes) {
        // A byte match must also end on a character boundary: "Screenshot" + U+0301 begins
        // with an accented "t", not with "Screenshot".
        if (std::string_view(composed).starts_with(prefix) &&
            Text::byteOffsetOfCharacter(composed, Text::characterCount(prefix)) == prefix.size()) {
            return true;
        }
    }
    return false;
}

// For "\n  \n\tfoo\nbar" the first two pieces trim to nothing and the third gives "foo".
std::string firstLine(std::string_view text) {
    // Line breaks are always characters of their own (CR LF aside, whose halves only make
    // an empty piece more), so splitting at their code points splits at characters.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = start;
        // Starting at the end of the text makes a last line without a break finish the outer loop.
        // Both loops advance by decoded.length, so it must never be zero.
        std::size_t next = text.size();
        while (end < text.size()) {
            const auto decoded = Text::decodeCodePoint(text, end);
            if (Text::isNewline(decoded.codePoint)) {
                next = end + decoded.length;
                break;
            }
            end += decoded.length;
        }
        const std::string_view line = Text::trimmedSpacesAndTabs(text.substr(start, end - start));
        if (!line.empty()) {
            return std::string(Text::prefixCharacters(line, maxTitleLength));
        }
        start = next;
    }
    // Reached only when no line holds more than spaces and tabs, which includes the empty text.
    return std::string(Text::prefixCharacters(Text::trimmed(text), maxTitleLength));
}

std::optional<ByteView> imageData(const ClipDraft& draft) {
    for (const std::string_view type : PasteboardTypes::imageTypes) {
        for (const auto& item : draft.items) {
            for (const auto& representation : item.representations) {
                if (representation.type == type) {
                    // The first match is returned even if it holds no bytes, and the view is valid
                    // only while the draft's data lives.
                    return ByteView(representation.data);
                }
            }
        }
    }
    return std::nullopt;
}

// Hashes the bytes as given, without the tag and trimming of classifyText(), so it cannot stand in
// for a text clip's contentHash.
Sha256::Digest sha256(std::string_view text) {
    return Sha256::digest(asBytes(text));
}

std::string sourceSearchText(const ClipSource& source) {
    std::string out;
    // Each value brings its own leading line feed, so the result can be appended straight to a
    // body and is empty when the source tells nothing.
    const auto add = [&out](std::string_view value) {
        out += '\n';
        out += value;
    };
    if (source.appName) {
        add(*source.appName);
    }
    if (source.url) {
        if (const auto host = writtenHost(*source.url)) {
            add(*host);
        }
        add(source.url->absoluteString());
    }
    if (source.pageTitle) {
        add(*source.pageTitle);
    }
    return out;
}

std::string linkDisplayTitle(std::string_view text) {
    std::string_view t = Text::trimmed(text);
    t = dropPrefixCaseless(t, "https://");
    t = dropPrefixCaseless(t, "http://");
    t = dropPrefixCaseless(t, "www.");
    // Compares a whole character, so a slash carrying a combining mark stays. Only one slash goes:
    // "a//" becomes "a/".
    if (Text::suffixCharacters(t, 1) == "/") {
        t.remove_suffix(1);
    }
    return std::string(Text::prefixCharacters(t, maxTitleLength));
}

std::optional<TextSubkind> textSubkind(std::string_view text) {
    const std::string_view t = Text::trimmed(text);
    // The text is trimmed before this test, so a line feed at either end does not make it count as
    // several lines.
    if (CharacterClasses::exceedsCharacters(t, subkindCharacterLimit) ||
        t.find('\n') != std::string_view::npos) {
        return std::nullopt;
    }
    // The first test that accepts the text wins. Phone comes before number, so digits that both
    // would accept are labelled as a phone number.
    if (TextDetector::isUUID(t)) {
        return TextSubkind::uuid;
    }
    if (TextDetector::isJWT(t)) {
        return TextSubkind::jwt;
    }
    if (TextDetector::isFilePath(t)) {
        return TextSubkind::filePath;
    }
    if (TextDetector::isPhoneNumber(t)) {
        return TextSubkind::phone;
    }
    if (TextDetector::isNumber(t)) {
        return TextSubkind::number;
    }
    return std::nullopt;
}

} // namespace orvel::Classifier
