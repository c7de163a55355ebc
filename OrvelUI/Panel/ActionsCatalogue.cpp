#include "OrvelUI/Panel/ActionsCatalogue.h"

#include "OrvelCore/Base/NumberFormat.h"
#include "OrvelCore/Base/Text.h"
#include "OrvelCore/Detection/ColorValue.h"
#include "OrvelCore/Detection/TextDetector.h"
#include "OrvelCore/Text/TextTransform.h"
#include "OrvelPlatform/Input/KeyCodes.h"
#include "OrvelUI/Shared/PlatformWords.h"

#include <memory>

namespace orvel::ActionsCatalogue {
namespace {

using KeyCodes::ctrlMask;
using KeyCodes::shiftMask;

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

std::string keys(std::uint16_t key, std::uint32_t modifiers = 0) {
    return KeyCodes::displayText(key, modifiers);
}

// Runs `operation` when it is set.
template <class Operation, class... Arguments> std::function<void()> later(const Operation& operation, Arguments... arguments) {
    return [operation, arguments...] {
        if (operation) {
            operation(arguments...);
        }
    };
}

bool isTextual(ClipKind kind) {
    return kind == ClipKind::text || kind == ClipKind::code || kind == ClipKind::link || kind == ClipKind::email;
}

// The open entry's title: the first row that applies, or none.
std::optional<std::string> openTitle(const ClipHeader& clip) {
    if (clip.metadata.firstFilePath) {
        return "Open";
    }
    if (clip.kind == ClipKind::link) {
        return "Open Link";
    }
    if (clip.kind == ClipKind::email) {
        return "New Email";
    }
    if (clip.source.url) {
        return "Jump Back to Source";
    }
    return std::nullopt;
}

} // namespace

std::string actionsTitle(const ClipHeader& clip) {
    return "Actions for " + (clip.isLocked ? std::string("locked item")
                                           : std::string(Text::prefixCharacters(clip.title, titleLimit)));
}

std::vector<PaletteItem> actions(const ClipHeader& clip, std::size_t selectedCount, const Operations& ops) {
    std::vector<PaletteItem> items;
    const auto add = [&](std::string id, std::string_view title, std::string symbol, std::optional<std::string> shortcut,
                         std::function<void()> run) {
        items.push_back(PaletteItem{.id = std::move(id),
                                    .title = PlatformWords::apply(title),
                                    .subtitle = std::nullopt,
                                    .symbol = std::move(symbol),
                                    .shortcut = std::move(shortcut),
                                    .isDestructive = false,
                                    .leavesDevice = false,
                                    .run = std::move(run)});
    };
    const bool locked = clip.isLocked;
    add("paste", "Paste", "doc.on.clipboard", keys(KeyCodes::returnKey), later(ops.paste, clip, false));
    add("plain", "Paste as Plain Text", "textformat", keys(KeyCodes::returnKey, shiftMask), later(ops.paste, clip, true));
    add("copy", "Copy", "doc.on.doc", keys(KeyCodes::ansiC, ctrlMask), later(ops.copy, clip));
    add("preview", "Quick Look", "eye", keys(keyY, ctrlMask), later(ops.preview));
    if (clip.kind == ClipKind::color && clip.metadata.colorHex) {
        if (const auto colour = ColorValue::parseHex(*clip.metadata.colorHex)) {
            for (const ColorValue::Format& format : colour->formats()) {
                add("color-" + format.name, "Copy as " + format.name, "paintpalette", std::nullopt,
                    later(ops.copyText, format.value));
            }
        }
    }
    if (isTextual(clip.kind) && !locked) {
        add("transform", "Transform Text\u2026", "wand.and.stars", keys(keyT, ctrlMask), later(ops.transform));
        add("ai", "AI Actions\u2026", "sparkles", keys(keyJ, ctrlMask), later(ops.openAI));
    }
    if (clip.metadata.hasRecognizedText.value_or(false)) {
        add("ocr", "Copy Text from Image", "text.viewfinder", std::nullopt, later(ops.copyRecognizedText, clip));
    }
    if ((clip.kind == ClipKind::image || clip.kind == ClipKind::screenshot) && !locked) {
        add("redact", "Redact Sensitive Text", "eye.slash", std::nullopt, later(ops.redact, clip));
    }
    // Offered only where a Paste Stack can start.
    if (ops.startStack) {
        add("stack",
            selectedCount < 2
                ? std::string("Start Paste Stack")
                : "Paste Stack (" + NumberFormat::integer(static_cast<std::int64_t>(selectedCount)) + " items)",
            "square.stack.3d.up", keys(KeyCodes::returnKey, ctrlMask), later(ops.startStack));
    }
    add("pin", clip.isPinned ? "Unpin" : "Pin", clip.isPinned ? "pin.slash" : "pin", keys(keyP, ctrlMask),
        later(ops.togglePin));
    add("protect", clip.isProtected ? "Unprotect" : "Protect", "lock.shield", keys(keyP, ctrlMask | shiftMask),
        later(ops.toggleProtect));
    add("lock", locked ? "Remove Lock\u2026" : "Lock with Touch ID", locked ? "lock.open" : "lock",
        keys(keyL, ctrlMask), later(ops.toggleLock));
    add("collection", "Add to Collection\u2026", "folder.badge.plus", keys(keyG, ctrlMask), later(ops.addToCollection));
    // A snippet would keep a locked clip's text in plain form.
    if ((clip.kind == ClipKind::text || clip.kind == ClipKind::code) && !locked) {
        add("snippet", "Save as Snippet\u2026", "text.badge.plus", keys(keyS, ctrlMask), later(ops.saveAsSnippet));
    }
    if (const auto title = openTitle(clip)) {
        add("open", *title, "arrow.up.right.square", keys(keyO, ctrlMask), later(ops.open));
    }
    if (clip.metadata.firstFilePath) {
        add("reveal", "Reveal in Finder", "folder", keys(keyR, ctrlMask), later(ops.revealInFolder));
    }
    if (clip.kind == ClipKind::link) {
        if (const auto url = TextDetector::link(clip.title)) {
            add("md", "Copy as Markdown Link", "link", std::nullopt, later(ops.copyMarkdownLink, url->absoluteString()));
        }
    }
    if (clip.source.url && clip.kind != ClipKind::link) {
        add("source", "Copy Source Link", "link.badge.plus", std::nullopt, later(ops.copySourceLink, clip));
    }
    if (!locked) {
        add("qr", "Show QR Code", "qrcode", std::nullopt, later(ops.showQRCode, clip));
        add("share", "Send by E-mail\u2026", "square.and.arrow.up", std::nullopt, later(ops.sendByEmail, clip));
    }
    add("delete", "Delete", "trash", keys(KeyCodes::deleteKey, ctrlMask), later(ops.deleteSelection));
    items.back().isDestructive = true;
    return items;
}

std::vector<PaletteItem> transforms(std::string_view text, std::function<void(const std::string&)> pasteText) {
    std::vector<PaletteItem> items;
    // One copy of the text for all entries, kept while the palette lives.
    const auto shared = std::make_shared<const std::string>(text);
    for (const TextTransform::Transform transform : TextTransform::applicable(text)) {
        std::optional<std::string> preview;
        if (const auto result = TextTransform::apply(transform, text)) {
            std::string cut(Text::prefixCharacters(*result, previewLimit));
            preview.emplace();
            for (const char c : cut) {
                if (c == '\n') {
                    *preview += "\u23CE";
                } else {
                    *preview += c;
                }
            }
        }
        items.push_back(PaletteItem{.id = "t-" + std::string(TextTransform::rawValue(transform)),
                                    .title = std::string(TextTransform::title(transform)),
                                    .subtitle = std::move(preview),
                                    .symbol = "wand.and.stars",
                                    .shortcut = std::nullopt,
                                    .isDestructive = false,
                                    .leavesDevice = false,
                                    .run = [shared, transform, pasteText] {
                                        if (const auto result = TextTransform::apply(transform, *shared);
                                            result && pasteText) {
                                            pasteText(*result);
                                        }
                                    }});
    }
    return items;
}

} // namespace orvel::ActionsCatalogue
