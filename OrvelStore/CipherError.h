#pragma once

#include <string_view>

namespace orvel {

// Why a cipher could not seal or open bytes. The store passes these on unchanged.
enum class CipherError {
    incorrectKeySize,       // the key is not 32 bytes
    incorrectParameterSize, // sealed input shorter than nonce and tag together
    authenticationFailure,  // wrong key, or the sealed bytes were changed
    cryptoFailure,          // the crypto library itself failed (random source, context)
};

inline std::string_view rawValue(CipherError error) {
    switch (error) {
    case CipherError::incorrectKeySize: return "incorrectKeySize";
    case CipherError::incorrectParameterSize: return "incorrectParameterSize";
    case CipherError::authenticationFailure: return "authenticationFailure";
    case CipherError::cryptoFailure: return "cryptoFailure";
    }
    return "cryptoFailure";
}

inline std::string_view message(CipherError error) {
    switch (error) {
    case CipherError::incorrectKeySize: return "The lock key has the wrong size.";
    case CipherError::incorrectParameterSize: return "The locked data is too short to be opened.";
    case CipherError::authenticationFailure:
        return "The locked data could not be opened: the key is wrong or the data is damaged.";
    case CipherError::cryptoFailure: return "The encryption library failed.";
    }
    return "The encryption library failed.";
}

} // namespace orvel
