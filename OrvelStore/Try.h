#pragma once

#include <expected>
#include <utility>

// Early returns for std::expected, so store code reads as a straight sequence of steps. The
// enclosing function returns std::expected with an error type the failed one converts to.

// Evaluates an expected; on failure returns its error.
#define ORVEL_TRY(expression)                                                                                \
    do {                                                                                                     \
        if (auto orvelTryResult_ = (expression); !orvelTryResult_) {                                         \
            return std::unexpected(std::move(orvelTryResult_).error());                                      \
        }                                                                                                    \
    } while (false)

#define ORVEL_TRY_CONCAT_(a, b) a##b
#define ORVEL_TRY_NAME_(line) ORVEL_TRY_CONCAT_(orvelTryValue_, line)

// Declares `declaration` from an expected's value; on failure returns its error.
//     ORVEL_TRY_ASSIGN(auto statement, db.cached(sql));
#define ORVEL_TRY_ASSIGN(declaration, expression)                                                            \
    auto ORVEL_TRY_NAME_(__LINE__) = (expression);                                                           \
    if (!ORVEL_TRY_NAME_(__LINE__)) {                                                                        \
        return std::unexpected(std::move(ORVEL_TRY_NAME_(__LINE__)).error());                                \
    }                                                                                                        \
    declaration = std::move(*ORVEL_TRY_NAME_(__LINE__))
