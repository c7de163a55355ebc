/*
 * Derives the texts, preview kind and picture path of a card from a clip header, keeping no state
 * between calls. The preview choice, the title and the tooltip test the lock before anything else,
 * so a locked clip gets neutral wording there whatever its kind. The link helpers build on one
 * another: the host and path are read from the address, which comes from the title or, failing
 * that, the source page, and the title of a link clip ends up at that host when no page name is
 * known. Finding the picture is the one step that looks at the disk.
 */
#include "OrvelUI/Notch/NotchCardFacts.h"

#include "OrvelCore/Base/Calendar.h"
#include "OrvelStore/AssetStore.h"
#include "OrvelUI/Panel/AgeText.h"
#include "OrvelUI/Panel/ClipRowFacts.h"
#include "OrvelUI/Shared/Brand.h"
#include "OrvelUI/Shared/Tr.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <utility>

namespace orvel::NotchCardFacts {
namespace {

using ui::Tr;

// Keys are compared with a lower-cased id, so a new key must be written in lower case or it will
// never match. Two ids may share a name, as shell and bash do.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> languages{{
    {"typescript", "TypeScript"}, {"javascript", "JavaScript"}, {"json", "JSON"},   {"sql", "SQL"},
    {"html", "HTML"},             {"css", "CSS"},               {"yaml", "YAML"},   {"xml", "XML"},
    {"csharp", "C#"},             {"cpp", "C++"},               {"objc", "Objective-C"},
    {"shell", "Shell"},           {"bash", "Shell"},            {"graphql", "GraphQL"},
    {"jsx", "JSX"},               {"tsx", "TSX"},               {"php", "PHP"},
}};

std::string withoutWWW(std::string host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

QString whitespaceTitle() {
    return Tr::tr("Whitespace");
}

QString toolTipText(bool locked) {
    return locked ? Tr::tr("Locked item") : Tr::tr("Click to paste, or drag it into any app");
}

} // namespace

// The lock is tested before the kind, so the kind of a locked clip does not influence its preview.
Preview preview(const ClipHeader& clip) {
    if (clip.isLocked) {
        return Preview::lock;
    }
    switch (clip.kind) {
    case ClipKind::text:
    case ClipKind::email: return Preview::text;
    case ClipKind::code: return Preview::code;
    // A link gets the picture layout only when its metadata holds an image asset; otherwise it is
    // drawn as a plain card.
    case ClipKind::link: return clip.metadata.linkImageAsset ? Preview::linkImage : Preview::linkCard;
    case ClipKind::color: return Preview::colour;
    case ClipKind::file: return Preview::file;
    case ClipKind::image:
    case ClipKind::screenshot:
    case ClipKind::video: return Preview::media;
    }
    return Preview::text;
}

// The line break is added only once something has been kept, so a blank title followed by the
// excerpt "abc" gives "abc" with no empty first line. Unlike the title, this does not consult the
// lock.
std::string previewText(const ClipHeader& clip) {
    std::string text;
    for (const std::optional<std::string>& part : {std::optional(clip.title), clip.excerpt}) {
        if (!part) {
            continue;
        }
        const std::string trimmed = trimmedText(*part);
        if (trimmed.empty()) {
            continue;
        }
        if (!text.empty()) {
            text += '\n';
        }
        text += trimmed;
    }
    return text.empty() ? whitespaceTitle().toStdString() : text;
}

std::string languageName(std::string_view id) {
    std::string lower(id);
    // The cast to unsigned char matters: passing a negative char to tolower is undefined, and
    // bytes of non-ASCII text can be negative.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [key, name] : languages) {
        if (key == lower) {
            return std::string(name);
        }
    }
    // Starts again from the id as given, not the lower-cased copy, so inner capitals survive:
    // "CPP" is found in the table as "C++", while "myLang" is not and becomes "MyLang".
    std::string shown(id);
    if (!shown.empty()) {
        shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
    }
    return shown;
}

std::optional<Url> linkAddress(const ClipHeader& clip) {
    std::string text = trimmedText(clip.title);
    if (text.find("://") == std::string::npos) {
        text = "https://" + text;
    }
    if (auto url = Url::parse(text)) {
        return url;
    }
    if (clip.source.url) {
        return *clip.source.url;
    }
    return std::nullopt;
}

std::optional<std::string> linkHost(const ClipHeader& clip) {
    if (const auto address = linkAddress(clip)) {
        if (auto host = address->host()) {
            return withoutWWW(std::move(*host));
        }
    }
    // Reached when there is no address or the address has no host, so the source page gets a
    // second chance to supply one.
    if (clip.source.url) {
        if (auto host = clip.source.url->host()) {
            return withoutWWW(std::move(*host));
        }
    }
    return std::nullopt;
}

std::optional<std::string> linkPath(const ClipHeader& clip) {
    const auto address = linkAddress(clip);
    // A path of "" or "/" says nothing beyond the host and counts as none; "/docs" is returned.
    if (!address || address->path().size() <= 1) {
        return std::nullopt;
    }
    return address->path();
}

namespace {

QString titleText(const ClipHeader& clip, std::string_view localeID) {
    if (clip.isLocked) {
        return Tr::tr("Locked item");
    }
    const ClipMetadata& meta = clip.metadata;
    switch (clip.kind) {
    case ClipKind::text:
        if (!meta.wordCount) {
            return Tr::tr("Text");
        }
        // The count is used twice: clamped to int it selects the plural form, and in full it fills
        // the placeholder. A count of 5,000,000,000 picks its form by INT_MAX yet is still shown
        // whole.
        return Tr::tr("%1 word(s)", nullptr,
                      static_cast<int>(std::min<std::int64_t>(*meta.wordCount, INT_MAX)))
            .arg(QString::fromStdString(groupedInteger(*meta.wordCount, localeID)));
    case ClipKind::link:
        if (meta.linkTitle) {
            return QString::fromStdString(*meta.linkTitle);
        }
        if (clip.source.pageTitle) {
            return QString::fromStdString(*clip.source.pageTitle);
        }
        if (const std::optional<std::string> host = linkHost(clip)) {
            return QString::fromStdString(*host);
        }
        return Tr::tr("Link");
    case ClipKind::email: return Tr::tr("Email");
    case ClipKind::color: return Tr::tr("Color");
    case ClipKind::code:
        return meta.codeLanguage ? QString::fromStdString(languageName(*meta.codeLanguage)) : Tr::tr("Code");
    case ClipKind::file:
        if (meta.fileNames && !meta.fileNames->empty()) {
            return QString::fromStdString(meta.fileNames->front());
        }
        return QString::fromStdString(clip.title);
    case ClipKind::image:
    case ClipKind::screenshot:
    case ClipKind::video: {
        const QString name = clip.kind == ClipKind::image        ? Tr::tr("Image")
                             : clip.kind == ClipKind::screenshot ? Tr::tr("Screenshot")
                                                                 : Tr::tr("Video");
        // Both dimensions are needed; with just one known, the bare name is shown. Passing the
        // three values to a single arg call fills the markers in one pass, so a percent sign in
        // the translated name is not taken for a marker.
        if (meta.pixelWidth && meta.pixelHeight) {
            return QStringLiteral("%1 · %2×%3")
                .arg(name, QString::number(*meta.pixelWidth), QString::number(*meta.pixelHeight));
        }
        return name;
    }
    }
    return QString::fromStdString(clip.title);
}

} // namespace

std::string title(const ClipHeader& clip, std::string_view localeID) {
    return titleText(clip, localeID).toStdString();
}

std::string subtitle(const ClipHeader& clip, Date now, std::string_view localeID) {
    std::string text;
    // The page host is tried only when no application name is set. If neither gives any text, the
    // age stands alone without a separator.
    if (clip.source.appName) {
        text = *clip.source.appName;
    } else if (clip.source.url) {
        text = clip.source.url->host().value_or("");
    }
    const std::string age = localeID.empty() ? ageText(clip.lastUsedAt, now)
                                             : ageText(clip.lastUsedAt, now, Calendar::current(), localeID);
    return text.empty() ? age : text + " · " + age;
}

bool isLightColour(const ClipHeader& clip) {
    if (!clip.metadata.colorHex) {
        return false;
    }
    const auto colour = Brand::colorFromHex(*clip.metadata.colorHex);
    if (!colour) {
        return false;
    }
    const QColor rgb = colour->toRgb();
    // Weighted by how bright each channel looks: yellow FFFF00 gives 0.299 + 0.587 = 0.886 and is
    // light, while pure green 00FF00 gives 0.587 and is not. A missing or unreadable hex was
    // already answered with false.
    return 0.299 * rgb.redF() + 0.587 * rgb.greenF() + 0.114 * rgb.blueF() > 0.62;
}

std::optional<std::filesystem::path> previewImage(const ClipHeader& clip, const AssetStore* assets) {
    // A preview asset settles the matter: without a store the result is empty, and the clip's own
    // file is not tried instead.
    if (clip.previewAsset) {
        if (assets != nullptr) {
            return assets->path(*clip.previewAsset);
        }
        return std::nullopt;
    }
    if (clip.metadata.firstFilePath && clip.kind != ClipKind::video) {
        std::error_code error;
        const std::filesystem::path file(*clip.metadata.firstFilePath);
        // The overload taking an error code reports failures such as a denied folder as false
        // instead of throwing in the middle of a drawing.
        if (std::filesystem::exists(file, error)) {
            return file;
        }
    }
    return std::nullopt;
}

std::string toolTip(const ClipHeader& clip) {
    return toolTipText(clip.isLocked).toStdString();
}

} // namespace orvel::NotchCardFacts
