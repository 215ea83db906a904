// The camera of the RAW benchmarks: the 16-bit image taken as its demosaiced values (or a mosaic
// of them), the same camera whose colour matrix and D65 neutral the LibRaw peer writes into its
// DNGs of those pixels. Header only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/develop/pipeline/DevelopProcessor.h"

namespace BenchmarkCamera {

// XYZ (D65) to the camera's planes: linear sRGB weighted 0.6, 1, 0.8 (the LibRaw peer's matrix).
inline dng_matrix CameraMatrix()
{
    return MakeMatrix3x3(0.6 * 3.2404542, 0.6 * -1.5371385, 0.6 * -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                         0.8 * 0.0556434, 0.8 * -0.2040259, 0.8 * 1.0572252);
}

// A RAW develop input of that camera (three planes, white level 65535, as shot under D65) with
// the mosaic pattern (0 for demosaiced values).
inline DevelopInput CameraInput(int32_t pattern)
{
    DevelopInput input;
    input.IsRaw = 1;
    RAWImageInfo& info = input.RawInfo;
    info.m_nColorPlanes = 3;
    info.m_nWhiteLevel = 65535;
    info.m_nCFAPattern = pattern;
    dng_camera_profile& profile = info.m_RenderParams.m_CameraProfile;
    const dng_matrix cm = CameraMatrix();
    profile.SetColorMatrix1(cm);
    profile.SetCalibrationIlluminant1(lsD65);
    profile.SetColorMatrix2(dng_matrix());
    const double xyz[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
    double neutral[3];
    double top = 0.0;
    for (int r = 0; r < 3; ++r) {
        neutral[r] = cm[r][0] * xyz[0] + cm[r][1] * xyz[1] + cm[r][2] * xyz[2];
        top = std::max(top, neutral[r]);
    }
    for (int c = 0; c < 3; ++c)
        input.AsShotMultipliers[c] = top / neutral[c];
    input.AsShotMultipliers[3] = input.AsShotMultipliers[1];
    return input;
}

}  // namespace BenchmarkCamera
