#pragma once

#include "OrvelCore/Base/Bytes.h"

#include <memory>
#include <optional>

namespace orvel {

// Gives a PNG-only image a TIFF flavour, produced when a reader asks for it. Copies
// of a provider share the PNG bytes; nothing is cached, each call converts anew.
class TIFFProvider {
public:
    explicit TIFFProvider(Bytes png) : png_(std::make_shared<const Bytes>(std::move(png))) {}

    // TIFF bytes of the same image; nullopt when the PNG does not decode or the
    // image cannot be written as TIFF.
    std::optional<Bytes> operator()() const;

    const Bytes& png() const { return *png_; }

private:
    std::shared_ptr<const Bytes> png_;
};

} // namespace orvel
