#pragma once

#include "OrvelCore/Base/Bytes.h"
#include "OrvelCore/Model/ClipItem.h"

#include <string_view>
#include <vector>

namespace orvel {

struct ImportedClip;

// What every import reader keeps out of the history. An entry that another program marked as a
// secret is not imported at all; bookkeeping markers are dropped from what is imported.
namespace ImportFilter {

// The concealed marker or a legacy private type (whatever its bytes), or the password-manager
// hint with the value "secret".
bool isSecretMarker(std::string_view type, ByteView data);
// Transient, auto-generated, our own marker and the other manager's own types.
bool isDroppedType(std::string_view type);

// True when some representation is a secret marker.
bool carriesSecret(const std::vector<ClipItem>& items);
// Removes dropped types; items left with nothing go.
void dropMarkers(std::vector<ClipItem>& items);

// For a secret entry: no items and nothing derived from them, so the importer skips it.
void conceal(ImportedClip& clip);
// The whole filter on a clip a reader produced (secret check first, then the drop). Returns
// whether the clip was concealed.
bool screen(ImportedClip& clip);

} // namespace ImportFilter

} // namespace orvel
