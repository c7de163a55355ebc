/*
 * Builds the rows of two palettes: the actions for one clip and the transforms for one text. The
 * function actions checks the clip's kind, metadata and lock in a fixed sequence, and the order of
 * its add calls is the order of the rows. Each row's run function comes from later, which copies
 * the operation and its arguments, so the row can run after the caller's references have gone. The
 * function transforms applies each applicable transform once for the preview and again when the
 * row is run.
 */
#include "OrvelUI/Panel/ActionsCatalogue.h"

#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/ColorValue.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Text/TextTransform.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/Tr.h"

#include <memory>

namespace orvel::ActionsCatalogue {
namespace {

using KeyCodes::ctrlMask;
using KeyCodes::shiftMask;
using ui::Tr;

// Key codes of the letters the entries name.
constexpr std::uint16_t keyG = 5;
constexpr std::uint16_t keyJ = 38;
constexpr std::uint16_t keyL = 37;
constexpr std::uint16_t keyO = 31;
constexpr std::uint16_t keyP = 35;
constexpr std::uint16_t keyR = 15;
constexpr std::uint16_t keyS = 1;
constexpr std::uint16_t keyT = 17;
constexpr std::uint16_t keyY = 16;

// Without modifiers the text names the key alone.
std::string keys(std::uint16_t key, std::uint32_t modifiers = 0) {
    return KeyCodes::displayText(key, modifiers);
}

// Runs `operation` when it is set.
template <class Operation, class... Arguments> std::function<void()> later(const Operation& operation, Arguments... arguments) {
    // Everything is captured by value: a clip passed here is copied into the row, and later
    // changes to the caller's clip don't reach it. The operation is tested when the row runs, so
    // an unset one still yields a row.
    return [operation, arguments...] {
        if (operation) {
            operation(arguments...);
        }
    };
}

// Links and emails count as text for the transform and AI rows, while the snippet row takes only
// text and code.
bool isTextual(ClipKind kind) {
    return kind == ClipKind::text || kind == ClipKind::code || kind == ClipKind::link || kind == ClipKind::email;
}

// The open entry's title: the first row that applies, or none.
std::optional<QString> openTitle(const ClipHeader& clip) {
    // A file path wins over the kind and the source. A copied file that also has a source URL gets
    // "Open", not "Jump Back to Source".
    if (clip.metadata.firstFilePath) {
        return Tr::tr("Open");
    }
    if (clip.kind == ClipKind::link) {
        return Tr::tr("Open Link");
    }
    if (clip.kind == ClipKind::email) {
        return Tr::tr("New Email");
    }
    // Reached only by clips that are neither files, links nor emails; their own content gives
    // nothing to open, so the source is offered.
    if (clip.source.url) {
        return Tr::tr("Jump Back to Source");
    }
    return std::nullopt;
}

QString transformName(TextTransform::Transform transform) {
    using enum TextTransform::Transform;
    // With no default label, compilers can warn when a new transform has no name here. A value
    // outside the list falls through to an empty title.
    switch (transform) {
    case uppercase: return Tr::tr("UPPERCASE");
    case lowercase: return Tr::tr("lowercase");
    case titleCase: return Tr::tr("Title Case");
    case sentenceCase: return Tr::tr("Sentence case");
    case camelCase: return Tr::tr("camelCase");
    case snakeCase: return Tr::tr("snake_case");
    case kebabCase: return Tr::tr("kebab-case");
    case trimWhitespace: return Tr::tr("Trim Whitespace");
    case collapseWhitespace: return Tr::tr("Collapse Whitespace");
    case removeLineBreaks: return Tr::tr("Remove Line Breaks");
    case urlEncode: return Tr::tr("URL Encode");
    case urlDecode: return Tr::tr("URL Decode");
    case base64Encode: return Tr::tr("Base64 Encode");
    case base64Decode: return Tr::tr("Base64 Decode");
    case jsonPretty: return Tr::tr("Pretty-print JSON");
    case jsonMinify: return Tr::tr("Minify JSON");
    case sortLines: return Tr::tr("Sort Lines (A\u2192Z)");
    case sortLinesDescending: return Tr::tr("Sort Lines (Z\u2192A)");
    case reverseLines: return Tr::tr("Reverse Lines");
    case removeDuplicateLines: return Tr::tr("Remove Duplicate Lines");
    case removeEmptyLines: return Tr::tr("Remove Empty Lines");
    case smartQuotesToStraight: return Tr::tr("Straighten Quotes");
    case stripMarkdown: return Tr::tr("Strip Markdown");
    }
    return {};
}

QString actionsTitleText(const ClipHeader& clip) {
    // A locked clip's own title is kept out of the palette's heading.
    if (clip.isLocked) {
        return Tr::tr("Actions for locked item");
    }
    return Tr::tr("Actions for %1")
        .arg(QString::fromStdString(std::string(Text::prefixCharacters(clip.title, titleLimit))));
}

} // namespace

std::string actionsTitle(const ClipHeader& clip) {
    return actionsTitleText(clip).toStdString();
}

std::vector<PaletteItem> actions(const ClipHeader& clip, std::size_t selectedCount, const Operations& ops) {
    std::vector<PaletteItem> items;
    // Rows start out as neither destructive nor leaving the device. A row that differs has to be
    // changed after it is added, as the delete row is.
    const auto add = [&](std::string id, const QString& title, std::string symbol,
                         std::optional<std::string> shortcut, std::function<void()> run) {
        items.push_back(PaletteItem{.id = std::move(id),
                                    .title = title.toStdString(),
                                    .subtitle = std::nullopt,
                                    .symbol = std::move(symbol),
                                    .shortcut = std::move(shortcut),
                                    .isDestructive = false,
                                    .leavesDevice = false,
                                    .run = std::move(run)});
    };
    const bool locked = clip.isLocked;
    // The two paste rows share one operation; its last argument chooses plain text.
    add("paste", Tr::tr("Paste"), "doc.on.clipboard", keys(KeyCodes::returnKey),
        later(ops.paste, clip, false));
    add("plain", Tr::tr("Paste as Plain Text"), "textformat", keys(KeyCodes::returnKey, shiftMask),
        later(ops.paste, clip, true));
    add("copy", Tr::tr("Copy"), "doc.on.doc", keys(KeyCodes::ansiC, ctrlMask), later(ops.copy, clip));
    add("preview", Tr::tr("Preview"), "eye", keys(keyY, ctrlMask), later(ops.preview));
    // A colour clip gets one row per format of its parsed value. If the hex text is absent or
    // can't be parsed, these rows are left out and the rest of the list is unaffected.
    if (clip.kind == ClipKind::color && clip.metadata.colorHex) {
        if (const auto colour = ColorValue::parseHex(*clip.metadata.colorHex)) {
            for (const ColorValue::Format& format : colour->formats()) {
                // The format's name makes the id distinct within the group, and its value is
                // captured now, so running the row needs no second parse.
                add("color-" + format.name, Tr::tr("Copy as %1").arg(QString::fromStdString(format.name)),
                    "paintpalette", std::nullopt, later(ops.copyText, format.value));
            }
        }
    }
    if (isTextual(clip.kind) && !locked) {
        add("transform", Tr::tr("Transform Text\u2026"), "wand.and.stars", keys(keyT, ctrlMask),
            later(ops.transform));
        add("ai", Tr::tr("AI Actions\u2026"), "sparkles", keys(keyJ, ctrlMask), later(ops.openAI));
    }
    // An unset flag counts as no recognized text.
    if (clip.metadata.hasRecognizedText.value_or(false)) {
        add("ocr", Tr::tr("Copy Text from Image"), "text.viewfinder", std::nullopt,
            later(ops.copyRecognizedText, clip));
    }
    if ((clip.kind == ClipKind::image || clip.kind == ClipKind::screenshot) && !locked) {
        add("redact", Tr::tr("Redact Sensitive Text"), "eye.slash", std::nullopt, later(ops.redact, clip));
    }
    // Offered only where a Paste Stack can start.
    if (ops.startStack) {
        // A selection of 0 or 1 gives "Start Paste Stack". With 3 selected, %n becomes 3 and the
        // translation can choose its plural form; tr takes that count as an int, hence the cast.
        add("stack",
            selectedCount < 2 ? Tr::tr("Start Paste Stack")
                              : Tr::tr("Paste Stack (%n item(s))", nullptr, static_cast<int>(selectedCount)),
            "square.stack.3d.up", keys(KeyCodes::returnKey, ctrlMask), later(ops.startStack));
    }
    // The id stays "pin" in both states; only the title and symbol follow the clip, as it was when
    // the list was built.
    add("pin", clip.isPinned ? Tr::tr("Unpin") : Tr::tr("Pin"), clip.isPinned ? "pin.slash" : "pin",
        keys(keyP, ctrlMask), later(ops.togglePin));
    // Shares its letter with the pin row, so the Shift modifier is what tells the two shortcuts
    // apart.
    add("protect", clip.isProtected ? Tr::tr("Unprotect") : Tr::tr("Protect"), "lock.shield",
        keys(keyP, ctrlMask | shiftMask), later(ops.toggleProtect));
    add("lock", locked ? Tr::tr("Remove Lock\u2026") : Tr::tr("Lock with Password"),
        locked ? "lock.open" : "lock", keys(keyL, ctrlMask), later(ops.toggleLock));
    add("collection", Tr::tr("Add to Collection\u2026"), "folder.badge.plus", keys(keyG, ctrlMask),
        later(ops.addToCollection));
    // A snippet would keep a locked clip's text in plain form.
    if ((clip.kind == ClipKind::text || clip.kind == ClipKind::code) && !locked) {
        add("snippet", Tr::tr("Save as Snippet\u2026"), "text.badge.plus", keys(keyS, ctrlMask),
            later(ops.saveAsSnippet));
    }
    // One row with one id serves files, links, emails and sources; only its title tells them
    // apart.
    if (const auto title = openTitle(clip)) {
        add("open", *title, "arrow.up.right.square", keys(keyO, ctrlMask), later(ops.open));
    }
    if (clip.metadata.firstFilePath) {
        add("reveal", Tr::tr("Show in Folder"), "folder", keys(keyR, ctrlMask), later(ops.revealInFolder));
    }
    if (clip.kind == ClipKind::link) {
        // The address is parsed from the clip's title. A title that doesn't parse as a link gives
        // no row, and the row keeps only the resulting URL string, not the clip.
        if (const auto url = TextDetector::link(clip.title)) {
            add("md", Tr::tr("Copy as Markdown Link"), "link", std::nullopt,
                later(ops.copyMarkdownLink, url->absoluteString()));
        }
    }
    // A link clip gets no such row even when it has a source URL.
    if (clip.source.url && clip.kind != ClipKind::link) {
        add("source", Tr::tr("Copy Source Link"), "link.badge.plus", std::nullopt,
            later(ops.copySourceLink, clip));
    }
    // Withheld from a locked clip, like the transform, AI, redact and snippet rows.
    if (!locked) {
        add("qr", Tr::tr("Show QR Code"), "qrcode", std::nullopt, later(ops.showQRCode, clip));
        add("share", Tr::tr("Send by E-mail\u2026"), "square.and.arrow.up", std::nullopt,
            later(ops.sendByEmail, clip));
    }
    add("delete", Tr::tr("Delete"), "trash", keys(KeyCodes::deleteKey, ctrlMask), later(ops.deleteSelection));
    // Marks the row added just before, so nothing may be added between these two lines.
    items.back().isDestructive = true;
    return items;
}

QString aiTitle() {
    return Tr::tr("AI actions\u2026");
}

QString transformTitle() {
    return Tr::tr("Transform and paste\u2026");
}

std::vector<PaletteItem> transforms(std::string_view text, std::function<void(const std::string&)> pasteText) {
    std::vector<PaletteItem> items;
    // One copy of the text for all entries, kept while the palette lives.
    const auto shared = std::make_shared<const std::string>(text);
    for (const TextTransform::Transform transform : TextTransform::applicable(text)) {
        std::optional<std::string> preview;
        // A transform that gives no result keeps its row, without a subtitle.
        if (const auto result = TextTransform::apply(transform, text)) {
            // The limit is applied to the result before line breaks are replaced, so a long text
            // isn't walked in full below.
            std::string cut(Text::prefixCharacters(*result, previewLimit));
            // Turns the absent preview into an empty string that can be appended to. An empty
            // result therefore shows an empty subtitle, not a missing one.
            preview.emplace();
            // Going byte by byte is fine in UTF-8, where the newline byte never occurs inside a
            // longer character. "a\nb" becomes a, the return mark, then b.
            for (const char c : cut) {
                if (c == '\n') {
                    *preview += "\u23CE";
                } else {
                    *preview += c;
                }
            }
        }
        items.push_back(PaletteItem{.id = "t-" + std::string(TextTransform::rawValue(transform)),
                                    .title = transformName(transform).toStdString(),
                                    .subtitle = std::move(preview),
                                    .symbol = "wand.and.stars",
                                    .shortcut = std::nullopt,
                                    .isDestructive = false,
                                    .leavesDevice = false,
                                    .run = [shared, transform, pasteText] {
                                        // Works from the full shared text, since the preview was
                                        // cut and its line breaks replaced. Nothing is pasted if
                                        // the transform fails or no paste function was given.
                                        if (const auto result = TextTransform::apply(transform, *shared);
                                            result && pasteText) {
                                            pasteText(*result);
                                        }
                                    }});
    }
    return items;
}

} // namespace orvel::ActionsCatalogue
