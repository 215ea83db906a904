// CustomTextRenderer: the DirectWrite text renderer of the text layers. It draws onto the device
// context of the TextDrawingContext it is handed: glyph runs in their range's colour (a
// CustomFormatSpecifier's, or the default brush), slanted by 12 degrees for fake italic and
// stroked and filled for fake bold; in path mode each cluster of a run is placed at its offset
// along the path, turned to the path's direction; underlines (not in path mode) and
// strikethroughs as filled rectangles; inline objects draw themselves through it.
//
// Each callback answers S_OK, E_INVALIDARG for a missing context or argument, E_OUTOFMEMORY when
// a range's brush or a fake-bold outline cannot be made for want of memory, and, as its COM guard
// turns what it catches, E_OUTOFMEMORY or E_FAIL for an exception thrown by what it calls (the
// device context, a drawing effect, the path, an inline object): nothing unwinds into DirectWrite.
//
// The reference count is a plain integer (one thread) and starts at 0.
#pragma once

#include <d2d1_1.h>
#include <dwrite.h>

class CustomTextRenderer final : public IDWriteTextRenderer {
public:
    CustomTextRenderer() = default;
    CustomTextRenderer(const CustomTextRenderer&) = delete;
    CustomTextRenderer& operator=(const CustomTextRenderer&) = delete;

    // Answers IDWriteTextRenderer, IDWritePixelSnapping and IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Pixel snapping stays on; the transform and the pixels per DIP are the device context's.
    HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void* clientDrawingContext, BOOL* isDisabled) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTransform(void* clientDrawingContext, DWRITE_MATRIX* transform) override;
    HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void* clientDrawingContext, FLOAT* pixelsPerDip) override;

    HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* clientDrawingContext, FLOAT baselineOriginX, FLOAT baselineOriginY,
                                           DWRITE_MEASURING_MODE measuringMode, const DWRITE_GLYPH_RUN* glyphRun,
                                           const DWRITE_GLYPH_RUN_DESCRIPTION* glyphRunDescription,
                                           IUnknown* clientDrawingEffect) override;
    HRESULT STDMETHODCALLTYPE DrawUnderline(void* clientDrawingContext, FLOAT baselineOriginX, FLOAT baselineOriginY,
                                            const DWRITE_UNDERLINE* underline, IUnknown* clientDrawingEffect) override;
    HRESULT STDMETHODCALLTYPE DrawStrikethrough(void* clientDrawingContext, FLOAT baselineOriginX,
                                                FLOAT baselineOriginY, const DWRITE_STRIKETHROUGH* strikethrough,
                                                IUnknown* clientDrawingEffect) override;
    HRESULT STDMETHODCALLTYPE DrawInlineObject(void* clientDrawingContext, FLOAT originX, FLOAT originY,
                                               IDWriteInlineObject* inlineObject, BOOL isSideways,
                                               BOOL isRightToLeft, IUnknown* clientDrawingEffect) override;

private:
    ~CustomTextRenderer() = default;

    ULONG m_references = 0;
};
