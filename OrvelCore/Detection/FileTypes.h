#pragma once

#include <optional>
#include <string_view>

// Our own small registry of uniform type identifiers for file-name extensions, with the
// conformance the classifier asks about. Constant tables: safe from any thread.
namespace orvel::FileTypes {

inline constexpr std::string_view data = "public.data";
inline constexpr std::string_view image = "public.image";
inline constexpr std::string_view movie = "public.movie";
inline constexpr std::string_view video = "public.video";

// The type for a file-name extension (without the dot, any ASCII case), among the types
// that conform to public.data; nullopt for an unknown or empty extension.
std::optional<std::string_view> typeForExtension(std::string_view extension);

// True when `type` is `other` or conforms to it through its parents
// ("public.mpeg-4" conforms to "public.movie"); false for a type we do not know.
bool conforms(std::string_view type, std::string_view other);

} // namespace orvel::FileTypes
