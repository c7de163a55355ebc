#pragma once

namespace orvel {

// Thrown by an export's or an import's progress callback to stop it where it stands. The export
// then leaves no file behind (its hidden file and scratch folder go as the stack unwinds); the
// import removes the clips it added before passing the exception on.
struct TransferCancelled {};

} // namespace orvel
