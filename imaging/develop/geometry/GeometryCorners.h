// The corner model of the develop geometry: where the four corners of an image go under the
// perspective settings and the straightening angle. The geometry stage warps with it, and the size
// questions and the point mapper answer with it, so that all three agree on the developed frame.
#pragma once

#include <windows.h>

#include <cstdint>

class CDevelopParams;
class CDevelopLensDistortionParams;
class CDevelopCropParams;

// Maps four points (x[i], y[i]) of a w x h frame in place through the four perspective corrections,
// one after the other: horizontal, vertical, trapezoid H, trapezoid V. Each correction's target
// quadrilateral is built from the incoming points before any mapping; each mapping is the
// projective transform taking the frame corners (0, 0), (w, 0), (w, h), (0, h) to its corners.
// The strengths are (h x horizontal) x 0.004, (w x vertical) x 0.004, (w x trapezoidH) x 0.002
// and (h x trapezoidV) x 0.002, each product formed in 32-bit integers (wrapping).
void ApplyPerspectiveToCorners(double x[4], double y[4], SIZE frame, int32_t horizontal, int32_t vertical,
                               int32_t trapezoidH, int32_t trapezoidV);

// The corners of a w x h image (top-left, top-right, bottom-right, bottom-left; y downward) after the
// perspective values (whether or not Perspective.Active is set) and, when Rotation.Active is set,
// the straightening angle about the centre of their bounding box; rounded to whole pixels (halves
// away from zero) and shifted so that the smallest x and y are 0. outSize is the largest x and y.
void TransformImageCorners(SIZE size, const CDevelopParams& params, POINT corners[4], SIZE& outSize);

// The quarter turn of the Rotation settings in degrees: -90, 90 or 180 for Rotate90 -1, 1 or 2
// while Rotation.Active is set; 0 otherwise (any other Rotate90 value among them).
int32_t SettingsQuarterTurn(const CDevelopParams& params);

// The output scale in percent of the lens-distortion correction for correction value n on a
// bitmap of this size: 100 + (-n) / 10 for a negative value; for a positive one 100 - n / 14 with
// the legacy scale calculation, otherwise the scale at which the corrected half of the shorter
// side reaches the frame (the cubic of the distortion model solved at that radius); 100 for 0.
// Every warp and region question of the develop geometry takes its scale from here.
int32_t DistortionScale(const CDevelopLensDistortionParams& d, SIZE size);

// The bounding box of n points (n >= 1), right and bottom one past the largest coordinates.
RECT PointsBoundingBox(const POINT* points, int32_t n);
// The corners of a rectangle (right and bottom exclusive) as its pixels: top-left, top-right,
// bottom-right, bottom-left.
void RectangleCorners(const RECT& rect, POINT corners[4]);

// The crop box of the settings in pixels of a W x H frame: (max(0, L), max(0, T), min(W, L + CW),
// min(H, T + CH)) with L = trunc(Left W + 0.5), T = trunc(Top H + 0.5), CW = trunc((Right - Left)
// W + 0.5) and CH = trunc((Bottom - Top) H + 0.5).
RECT CropBoxRectangle(const CDevelopCropParams& crop, int32_t W, int32_t H);
