#pragma once

namespace orvel {

// A rectangle in normalized image coordinates: 0 to 1 on both axes, origin at the image's
// lower-left corner, y growing upwards. Text recognition reports its boxes this way, so they
// do not depend on the pixel size the engine worked at.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    // The smallest rectangle holding both.
    NormalizedRect united(const NormalizedRect& other) const;

    // A box measured in pixels from the top-left corner of a width x height image, with
    // edges on the cracks between pixels (the top-left pixel is 0,0 -> 1,1).
    static NormalizedRect fromTopLeftPixels(double left, double top, double right, double bottom,
                                            double imageWidth, double imageHeight);

    friend bool operator==(const NormalizedRect&, const NormalizedRect&) = default;
};

} // namespace orvel
