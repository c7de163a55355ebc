#pragma once

#include "OrvelCore/Text/MergeSeparator.h"

#include <span>
#include <string>

// Joining several clips' texts into one.
namespace orvel::ClipMerge {

// The texts in order with the separator between neighbours. With trimEach, each text loses
// its surrounding white space and line breaks and the ones left empty are dropped; without
// it, empty texts stay, so separators can meet.
std::string merge(std::span<const std::string> texts, const MergeSeparator& separator, bool trimEach);

} // namespace orvel::ClipMerge
