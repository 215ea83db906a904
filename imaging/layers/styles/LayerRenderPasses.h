// The Direct2D drawing steps with which the compositor turns one layer into pixels:
// RenderLayerEffects draws a layer (its bitmap, or the output of an adjustment layer's chain
// over the image beneath) through its mask with its opacity, transform, styles and blend mode over
// the background into a new bitmap; RenderMaskedBitmap draws a bitmap through a mask into a new
// bitmap; BlurMaskBitmap and TransformBitmap prepare masks for them.
//
// They run between the caller's BeginDraw and EndDraw and never call either. They retarget the
// device context only for a moment: the target and the drawing transform in place when they are
// called are always put back. Intermediate bitmaps taken from the wrapper's pool go back to it
// with ReleaseBitmap as soon as a pass is done with them; the returned bitmap belongs to the
// caller. Failures of effect creation, brushes, property settings and drawing are not checked
// here: the device context reports them when the caller ends drawing.
#pragma once

#include <windows.h>

#include <d2d1_1.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

class CAdjustmentLayerEffectChain;
class CDirect2DContextWrapper;
class CLayerEffectStack;

// A size in layer pixels.
struct LayerPixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// What the compositor hands RenderLayerEffects for one layer; the pass only reads it.
struct LayerRenderRequest {
    std::shared_ptr<CDirect2DContextWrapper> context;       // required
    float opacity = 1.0f;                                   // 0 to 1; the brush's and the styles' opacity
    uint32_t blendMode = 0;                                 // layer blend-mode id; 0 Normal
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> background;        // the image beneath; required
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> layerBitmap;       // may be empty for an adjustment layer
    Microsoft::WRL::ComPtr<ID2D1Bitmap1> mask;              // an alpha bitmap; may be empty
    std::shared_ptr<CAdjustmentLayerEffectChain> adjustmentChain;  // set for adjustment layers
    int32_t maskFeather = 0;                                // mask blur radius in layer pixels; 0 none
    D2D1_MATRIX_3X2_F transform{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    int32_t layerPremultiplied = 1;       // non-zero: the layer bitmap holds premultiplied colour
    int32_t backgroundPremultiplied = 1;  // non-zero: the background holds premultiplied colour
    uint32_t usePool = 1;                 // non-zero: intermediates come from the wrapper's pool
    float featherScale = 1.0f;            // multiplies the mask feather
    LayerPixelSize fullSize;              // the layer's full size; also the styles' size
    RECT region{0, 0, 0, 0};              // the part of the document being rendered
    int32_t regionValid = 0;              // non-zero: the region is used
    LayerPixelSize storedSize;            // the size in which the layer bitmap is held
    int32_t cropToRegion = 0;             // non-zero: drawn at the layer's size, then cut to the region
    uint8_t keepLayerSize = 0;            // non-zero: the stored layer bitmap is never rescaled
    std::shared_ptr<CLayerEffectStack> styles;  // the layer's styles, may be empty
    float styleScale = 1.0f;              // the styles' scale
};

// The layer composited over the background, a new bitmap of the region's size (the background's
// when no region is used) in the background's pixel format. Empty without a context, a
// background, or something to draw (a layer bitmap, or an adjustment chain with at least one
// effect), when a size to divide by is zero, or when a bitmap cannot be had.
Microsoft::WRL::ComPtr<ID2D1Bitmap1> RenderLayerEffects(const LayerRenderRequest& request);

// The bitmap drawn with the opacity and transform (the identity when null) through the mask
// (may be empty; blurred by the feather when that is above 0) into a new B8G8R8A8 bitmap of the
// size. A mask narrower than the bitmap has the bitmap scaled down to it first; a wider one is
// stretched over the target. Empty when the bitmap or the context is empty, the bitmap has no
// pixels, or a bitmap cannot be had.
Microsoft::WRL::ComPtr<ID2D1Bitmap1> RenderMaskedBitmap(const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                                                        const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                        const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& mask,
                                                        D2D1_SIZE_U size, float opacity,
                                                        const D2D1_MATRIX_3X2_F* transform, int32_t premultiplied,
                                                        float feather);

// The alpha of the bitmap blurred with the radius as standard deviation (hard border), as a new
// A8 bitmap of its size; the bitmap itself when the radius is 0. Empty when the bitmap or the
// context is empty or a bitmap cannot be had.
Microsoft::WRL::ComPtr<ID2D1Bitmap1> BlurMaskBitmap(const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                                                    const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                    uint32_t radius);

// The bitmap drawn through the matrix into a new bitmap of its size in the format (A8 for masks,
// B8G8R8A8 for colour). Empty when the bitmap or the context is empty or a bitmap cannot be had.
Microsoft::WRL::ComPtr<ID2D1Bitmap1> TransformBitmap(const Microsoft::WRL::ComPtr<ID2D1Bitmap1>& bitmap,
                                                     const std::shared_ptr<CDirect2DContextWrapper>& context,
                                                     const D2D1_MATRIX_3X2_F& transform, DXGI_FORMAT format);
