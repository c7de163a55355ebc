/*
 * Turns lock errors into text: description() gives the sentence for the user, either the message
 * the error carries or one that words() picks by key problem, while the rawValue() overloads give
 * fixed, untranslated names equal to the enumerators'.
 */
#include "OrvelServices/Lock/LockError.h"

#include "OrvelServices/Words/Tr.h"

namespace orvel {

namespace {

using services::Tr;

QString words(LockError::KeyProblem problem) {
    using KeyProblem = LockError::KeyProblem;
    switch (problem) {
    case KeyProblem::unavailable:
        return Tr::tr(
            "Keyring error: the keyring is locked or no Secret Service is running. Unlock the keyring "
            "and try again.");
    case KeyProblem::keyMissing:
        return Tr::tr(
            "Keyring error: the key of your locked clips is missing from the keyring. No new key was "
            "made, so the locked clips stay sealed.");
    case KeyProblem::lockedClipsUnknown:
        return Tr::tr("Keyring error: the keyring holds no lock key and the library could not tell whether "
                      "locked clips exist, so no new key was made.");
    case KeyProblem::damaged: return Tr::tr("Keyring error: the lock key in the keyring is damaged.");
    // Shares the general sentence below with any value outside the enumerators.
    case KeyProblem::failed: break;
    }
    return Tr::tr("Keyring error: the keyring could not complete the request.");
}

} // namespace

std::string LockError::description() const {
    // The kind is tested first because an authentication error also has a key problem, set to
    // `failed` as a filler, which would otherwise select a keyring sentence.
    if (kind_ == Kind::authenticationFailed) {
        return message_;
    }
    return words(problem_).toStdString();
}

std::string_view rawValue(LockError::Kind kind) {
    switch (kind) {
    case LockError::Kind::authenticationFailed: return "authenticationFailed";
    case LockError::Kind::keychain: return "keychain";
    }
    // Reached only by a value that is no enumerator; without a default label the compiler can warn
    // when a new one is not handled.
    return "keychain";
}

std::string_view rawValue(LockError::KeyProblem problem) {
    switch (problem) {
    case LockError::KeyProblem::unavailable: return "unavailable";
    case LockError::KeyProblem::keyMissing: return "keyMissing";
    case LockError::KeyProblem::lockedClipsUnknown: return "lockedClipsUnknown";
    case LockError::KeyProblem::damaged: return "damaged";
    case LockError::KeyProblem::failed: return "failed";
    }
    return "failed";
}

} // namespace orvel
