#pragma once

#include "OrvelCore/Model/DecodingError.h"
#include "OrvelStore/CipherError.h"
#include "OrvelStore/FileError.h"
#include "OrvelStore/SQLiteError.h"

#include <expected>
#include <string>
#include <variant>

namespace orvel {

// What a store operation fails with: the error of the layer that failed, unchanged. The store
// has no error cases of its own; an id that matches no row is never an error.
struct StoreError {
    using Cause = std::variant<SQLiteError, FileError, DecodingError, CipherError>;
    Cause cause;

    StoreError(SQLiteError error) : cause(std::move(error)) {}
    StoreError(FileError error) : cause(std::move(error)) {}
    StoreError(DecodingError error) : cause(error) {}
    StoreError(CipherError error) : cause(error) {}

    template <class Layer> const Layer* as() const { return std::get_if<Layer>(&cause); }

    // One line for logs ("insert failed: %s").
    std::string description() const;

    friend bool operator==(const StoreError&, const StoreError&) = default;
};

template <class T> using StoreResult = std::expected<T, StoreError>;

} // namespace orvel
