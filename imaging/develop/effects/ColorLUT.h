// CColorLUT (filter 72): maps every colour through a three-dimensional colour table by the 3D LUT
// Direct2D effect, drawn on a context of its own for every run; the table goes in as a tiled
// texture, which the filter keeps until the next run. Formats 48 and 296.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>

#include "imaging/develop/effects/ColorLUTParams.h"
#include "imaging/filters/framework/ImageFilter.h"

class CColorLUT : public CImageFilter {
public:
    CColorLUT();
    ~CColorLUT() override;

    // Without a record or table data the source itself, untouched. Otherwise the table of edge N
    // (the first extent) as a texture of max(1, ceil(sqrt(N))) x ceil(N / that) tiles, Dims = the
    // tile grid and TileSize = N. A failed registration writes "3D LUT effect registration
    // failed!", a failed creation "3D LUT effect creation failed!" to the debugger; then, and
    // whenever the texture cannot be made or Direct2D cannot draw, the result is empty.
    CDIBPtr RunBasic(CDIBPtr& source, CFilterParams* params) override;
    int32_t GetFilterId() override { return 72; }
    uint32_t GetNameStringId() override { return 8890; }
    int32_t SupportsAlpha(CFilterParams*) override { return 1; }

    Microsoft::WRL::ComPtr<ID2D1Bitmap1> m_pLUTTexture;
};
