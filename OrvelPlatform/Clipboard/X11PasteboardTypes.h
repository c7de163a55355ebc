#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How X11 clipboard targets (MIME types and a few X atoms, as Qt lists them) and
// pasteboard type identifiers translate into each other.
namespace orvel::X11PasteboardTypes {

inline constexpr std::string_view uriListTarget = "text/uri-list";

// The type identifier a target is read as; nullopt for the bookkeeping targets,
// which carry no content. Targets without an identifier of their own keep their
// name. "text/uri-list" gives "public.file-url": the clipboard turns it into one
// item per URL, and telling files from other URLs needs its data.
std::optional<std::string> identifierForTarget(std::string_view target);

// The targets an identifier is written as, in order. "public.file-url" and
// "public.url" are not among them: they are gathered into one "text/uri-list".
std::vector<std::string> targetsForIdentifier(std::string_view identifier);

// The URIs of a text/uri-list in order, without comment and blank lines.
std::vector<std::string> parseUriList(std::string_view text);

// A text/uri-list of the URIs, each line ended by CR LF.
std::string uriList(std::span<const std::string> uris);

// "public.file-url" for a file: URI, "public.url" for any other.
std::string_view identifierForUri(std::string_view uri);

} // namespace orvel::X11PasteboardTypes
