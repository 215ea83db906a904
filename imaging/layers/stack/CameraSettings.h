// The camera and lens facts of the image a layer came from, shared by pointer between the layer
// and whoever made it (the Lumo bitmap page writes and reads them).
#pragma once

#include <cstdint>

#include "platform/afx/AfxString.h"

struct CameraSettings {
    double focalLength = 0.0;
    double focalDistance = 1000.0;
    double aperture = 0.0;
    double fNumber = 0.0;
    float shutterSpeed = 0.0f;
    uint32_t isoValue = 0;
    CStringW lensModel;
    CStringW cameraMake;
    CStringW cameraModel;
};
