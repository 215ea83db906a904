// CDevelopPointMapper carries single points of the unprocessed source (a red-eye centre, a clone or
// heal stroke point) through the geometry that the develop processor applies to the pixels, in its
// order: the orientation of the run (mirror, extra quarter turns) with the Rotation quarter turn,
// the lens distortion with the automatic lens profile, the perspective correction, the
// straightening and the crop. A user makes one per run, calls PrepareGeometry once and then maps
// points one at a time; the stage sizes tell it the frames in between.
//
// The mirror turns x into width - x - 1, a left-right mirror, while the geometry stage's flip of a
// RAW source reverses the rows; the two are kept as they are (the red-eye and clone/heal positions
// of stored settings rely on the mirror).
//
// The lens profile's modifier maps a corrected point to its source position, the opposite of what
// the mapper needs: the mapper applies the radial model forward and then solves M(q) = p for the
// modifier M by fixed-point steps q <- q + (p - M(q)), starting at q = p, at most 8 of them,
// stopping once both coordinates of the remainder are below 1/64 pixel.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "imaging/filters/lens/LensProfile.h"

class CDevelopParams;
class CDevelopCropParams;

class CDevelopPointMapper {
public:
    // Every size zero, then the source size; a copy of the parameters (a new set with the not-RAW
    // defaults when null), whose Crop.Active a non-zero cropOff clears and whose crop box a crop
    // override then replaces (with its Active flag); the extra rotation (degrees, a multiple of
    // 90) and the mirror flag. Throws std::bad_alloc when the copy cannot be made.
    CDevelopPointMapper(const CDevelopParams* params, SIZE source, int32_t extraRotation, int32_t mirror,
                        int32_t cropOff, const CDevelopCropParams* cropOverride);
    ~CDevelopPointMapper();
    CDevelopPointMapper(const CDevelopPointMapper&) = delete;
    CDevelopPointMapper& operator=(const CDevelopPointMapper&) = delete;

    // Fills the stage sizes from the settings; before MapPoints.
    void PrepareGeometry();
    // The point of the processed image that shows the source point in (nothing is clamped).
    void MapPoints(const POINT& in, POINT& out);
    // The straightening turn of one point from a frame of size before into its bounding frame
    // after (angle in degrees).
    static void RotatePoint(POINT& point, SIZE before, SIZE after, double angle);

    const CDevelopParams& GetParams() const { return *m_pParams; }

    // The sizes in the order of the geometry.
    SIZE m_SourceSize = {0, 0};
    SIZE m_SizeBeforeQuarterTurn = {0, 0};
    SIZE m_SizeAfterQuarterTurn = {0, 0};
    SIZE m_StageSizes[2] = {{0, 0}, {0, 0}};
    SIZE m_SizeBeforeCrop = {0, 0};
    SIZE m_SizeAfterCrop = {0, 0};
    SIZE m_SizeBeforeStraighten = {0, 0};
    SIZE m_SizeAfterStraighten = {0, 0};
    SIZE m_PerspectiveFrame = {0, 0};
    SIZE m_SizeAfterPerspective = {0, 0};
    SIZE m_FinalSize = {0, 0};

private:
    // The lens step of MapPoints on p in a frame of the given size.
    void MapThroughLens(POINT& p, SIZE frame);
    // The source position q whose modifier position is p (see the header comment).
    POINT InvertModifier(POINT p) const;

    std::shared_ptr<CDevelopParams> m_pParams;
    std::shared_ptr<CLensFunModWrapper> m_pLensModifier;
    int32_t m_nExtraRotation = 0;
    int32_t m_bMirror = 0;
};
