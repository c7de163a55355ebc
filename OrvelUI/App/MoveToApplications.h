#pragma once

// The offer to move the application into an Applications folder. Linux has no such folder to
// move into (programs come from packages), no translocation, quarantine mark or disk images:
// the offer never applies.
namespace orvel::MoveToApplications {

// True when a relaunch from the installed place has been started and the caller must exit.
// Always false on Linux; nothing is read, shown or written.
inline bool offerIfNeeded() {
    return false;
}

} // namespace orvel::MoveToApplications
