#pragma once

#include "OrvelCore/Model/ClipKind.h"

#include <string_view>

namespace orvel {

// The symbol that stands for a kind of clip, in rows, tiles, scope chips and the tray menu alike.
constexpr std::string_view kindSymbol(ClipKind kind) {
    switch (kind) {
    case ClipKind::text: return "text.alignleft";
    case ClipKind::link: return "link";
    case ClipKind::email: return "envelope";
    case ClipKind::color: return "paintpalette";
    case ClipKind::code: return "chevron.left.forwardslash.chevron.right";
    case ClipKind::image: return "photo";
    case ClipKind::screenshot: return "camera.viewfinder";
    case ClipKind::video: return "film";
    case ClipKind::file: return "doc";
    }
    return "doc";
}

} // namespace orvel
