// The post-crop vignette's shape: from the frame it is centred on (the image, or the crop
// rectangle) and the vignette's radius, feathering and roundness, an ellipse or a rectangle with
// elliptic corners, and the signed distance of a pixel from its edge.
#pragma once

#include <cstdint>

// The post-crop vignette's shape for one run: an ellipse (roundness above 0) or a rectangle with
// elliptic corners centred on (ac, bc) (roundness at or below 0), both of semi-axes a and b.
struct PostCropVignetteShape {
    double a = 0.0;
    double b = 0.0;
    double ac = 0.0;           // corner centres at (+-ac, +-bc)
    double bc = 0.0;
    double edgeA = 0.0;        // (a - ac)^2
    double edgeB = 0.0;        // (b - bc)^2
    double cornerRatio = 0.0;  // ((b - bc) + (a - ac)) / (b + a)
    double aa = 0.0;           // a^2
    double bb = 0.0;           // b^2
    double feather = 0.0;      // F
    double twoFF = 0.0;        // 2 F^2, formed as (F + F) F
    double roundness = 0.0;
};

// The shape for a frame of width x height (the image, or the crop rectangle) and the record's
// radius, feathering and roundness.
PostCropVignetteShape MakePostCropVignetteShape(double width, double height, double radius, double feathering,
                                                double roundness);

// The signed distance of the offset (dx, dy) from the shape's edge: below 0 inside, 0 on the edge.
double PostCropVignetteDistance(int32_t dx, int32_t dy, const PostCropVignetteShape& shape);
