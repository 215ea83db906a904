#include "imaging/layers/stack/ConformCanvas.h"

#include <algorithm>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBUtils.h"
#include "core/PixelFormat.h"
#include "imaging/filters/composite/Composite.h"
#include "platform/ParallelRows.h"

namespace {

std::shared_ptr<CDIBFactory> Factory()
{
    return GetDIBFactory();
}

// The fast road: true when the pair is one it takes and the canvas was written.
bool PlaceAtBottomLeft(const CDIBPtr& canvas, const CDIBPtr& bitmap)
{
    const int32_t from = bitmap->GetFormat();
    const int32_t to = canvas->GetFormat();
    const bool expand = from == kPixelFormatBGR24 && to == kPixelFormatBGRA32;
    const uint16_t bits = canvas->GetBitCount();
    const bool same = from == to && bitmap->GetBitCount() == bits && bitmap->GetPaletteSize() == 0 &&
                      canvas->GetPaletteSize() == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64);
    if (!expand && !same)
        return false;
    const auto source = bitmap->Lock(bitmap);
    const auto target = canvas->Lock(canvas);
    if (!source || !target)
        return false;
    const DIBRowPointerFunctor sourceRows = source->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor targetRows = target->GetFunctor_GetRowPointer();
    // Memory rows count from the bottom: the bitmap's rows keep their numbers on the canvas.
    const int32_t rows = std::min(bitmap->GetHeight(), canvas->GetHeight());
    const int32_t columns = std::min(bitmap->GetWidth(), canvas->GetWidth());
    const size_t stride = target->stride;
    const size_t pixelBytes = bits / 8;
    const RowsEnd end = ParallelRows(0, canvas->GetHeight(), RowsOptions{}, [&](int32_t r) {
        uint8_t* out = targetRows(r);
        size_t written = 0;
        if (r < rows) {
            const uint8_t* in = sourceRows(r);
            if (expand) {
                for (int32_t x = 0; x < columns; ++x) {
                    out[4 * x] = in[3 * x];
                    out[4 * x + 1] = in[3 * x + 1];
                    out[4 * x + 2] = in[3 * x + 2];
                    out[4 * x + 3] = 255;
                }
            } else {
                std::memcpy(out, in, size_t(columns) * pixelBytes);
            }
            written = size_t(columns) * pixelBytes;
        }
        std::memset(out + written, 0, stride - written);
        return true;
    });
    return end == RowsEnd::Done;
}

}  // namespace

CDIBPtr MakeConformCanvasReference(const CDIBPtr& bitmap, int32_t width, int32_t height, uint16_t bitCount,
                                   bool gray16)
{
    const std::shared_ptr<CDIBFactory> factory = Factory();
    if (!factory || bitmap.IsNull() || width <= 0 || height <= 0)
        return CDIBPtr();
    CDIBPtr canvas;
    factory->GetDIB(canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bitCount, 0, nullptr, gray16);
    if (canvas.IsNull() || !FillDIB(canvas, 0, 0))
        return CDIBPtr();
    // The bitmap's top-left corner at the left edge, height - bitmap height from the top.
    CompositeParams placement{0, 0, height - bitmap->GetHeight(), 0, 100, 100, nullptr, nullptr};
    if (!CompositeImage(canvas, CDIBPtr(), bitmap, CDIBPtr(), &placement, nullptr, nullptr, CDIBPtr(), CDIBPtr(),
                        CDIBPtr()))
        return CDIBPtr();
    return canvas;
}

CDIBPtr MakeConformCanvas(const CDIBPtr& bitmap, int32_t width, int32_t height, uint16_t bitCount, bool gray16)
{
    const std::shared_ptr<CDIBFactory> factory = Factory();
    if (!factory || bitmap.IsNull() || width <= 0 || height <= 0)
        return CDIBPtr();
    CDIBPtr canvas;
    factory->GetDIBForOverwrite(canvas, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bitCount, 0,
                                nullptr, gray16);
    if (!canvas.IsNull() && PlaceAtBottomLeft(canvas, bitmap))
        return canvas;
    canvas.Reset();
    return MakeConformCanvasReference(bitmap, width, height, bitCount, gray16);
}
