#pragma once

namespace orvel {

// The id of this build: the one the packager set, else the short commit of the checkout it was
// built from; empty when neither is known. Defined in a source file CMake writes (BuildId.cpp.in),
// so that a new commit recompiles that file alone.
const char* buildId();

} // namespace orvel
