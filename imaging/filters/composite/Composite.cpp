#include "imaging/filters/composite/Composite.h"


#include <algorithm>
#include <cstring>
#include <optional>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormatConversion.h"
#include "core/PixelFormatConverters.h"
#include "imaging/filters/composite/BlendModes.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "platform/ParallelRows.h"

namespace {

bool IsDeepBitCount(uint16_t bitCount)
{
    return bitCount == 64 || bitCount == 16;
}

bool IsDeepMask(const CDIBPtr& mask)
{
    return mask->GetFormat() == kPixelFormatRGBA64 || mask->GetFormat() == kPixelFormatGray16;
}

bool SameSize(const CDIBPtr& a, const CDIBPtr& b)
{
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
}

// The pixel rows of one bitmap taking part, locked for the whole composite. An absent bitmap has
// no rows (every row pointer is null).
struct LockedRows {
    std::optional<CDIBLockedBitsPointerAccess> lock;
    DIBRowPointerFunctor rows;

    bool Lock(const CDIBPtr& dib)
    {
        if (dib.IsNull())
            return true;
        lock = dib->Lock(dib);
        if (!lock)
            return false;
        rows = lock->GetFunctor_GetRowPointer();
        return true;
    }
    uint8_t* operator()(int32_t row) const { return rows(row); }
};

// Covered rectangle in storage rows (bottom-up): columns [left, right), rows [low, high).
struct Cover {
    int32_t x0;
    int32_t y0;
    int32_t left;
    int32_t right;
    int32_t low;
    int32_t high;
};

// Runs fn(row) over the covered rows on the parallel-loop threads (static schedule). The calling
// thread (number 0) reports progress with the index of the row it finished, after every tenth one,
// before the first (0) and after the last (the row count); a zero answer stops every thread at its
// next row. Returns 1, or 0 after a cancellation or a failed row.
template <class RowFn>
int32_t RunRows(const Cover& cover, ProgressCallback progress, void* context, const RowFn& fn)
{
    const int32_t rowCount = cover.high - cover.low;
    const auto ask = [&](const RowsReport& r) {
        return progress(context, r.moment == RowsReport::Moment::Row ? r.row : r.done, rowCount) != 0;
    };
    RowsOptions options;
    if (progress != nullptr && context != nullptr)
        options.progress = RowsProgress(ask, 10);
    return ParallelRows(0, rowCount, options, [&](int32_t i) { fn(cover.low + i); }) == RowsEnd::Done ? 1 : 0;
}

inline uint16_t* Words(uint8_t* p)
{
    return reinterpret_cast<uint16_t*>(p);
}

inline int MaskValue(const uint8_t* row, bool deep, int32_t x)
{
    return deep ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

// Full-opacity Normal without masks: the covered bytes of every row are copied, all channels.
bool CompositeCopyRect(const LockedRows& dst, const LockedRows& src, uint16_t bitCount, const Cover& cover)
{
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32 && bitCount != 64)
        return false;
    const size_t bytes = bitCount / 8;
    const size_t length = static_cast<size_t>(cover.right - cover.left) * bytes;
    const size_t to = static_cast<size_t>(cover.left) * bytes;
    const size_t from = static_cast<size_t>(cover.left - cover.x0) * bytes;
    RunRows(cover, nullptr, nullptr, [&](int32_t y) {
        std::memmove(dst(y) + to, src(y - cover.y0) + from, length);
    });
    return true;
}

struct Accumulation {
    const LockedRows* backdrop = nullptr;
    const LockedRows* colour = nullptr;
    const LockedRows* coverage = nullptr;  // 8-bit grey destinations only
    int32_t limit = 100;
};

// Full-opacity Normal through the source mask alone: the mask value is the opacity, pixels under a
// zero mask are skipped. False for bit counts it does not handle.
bool CompositeMaskedNormal(const LockedRows& dst, const LockedRows& src, const LockedRows& mask, bool deepMask,
                           uint16_t bitCount, const CompositeParams& params, const Cover& cover,
                           const Accumulation* accumulation)
{
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32 && bitCount != 64)
        return false;
    const int32_t alphaMode = params.alphaMode;
    RunRows(cover, nullptr, nullptr, [&](int32_t y) {
        uint8_t* d = dst(y);
        const uint8_t* s = src(y - cover.y0);
        const uint8_t* m = mask(y - cover.y0);
        const uint8_t* e = accumulation != nullptr ? (*accumulation->backdrop)(y) : nullptr;
        uint8_t* f = accumulation != nullptr ? (*accumulation->colour)(y) : nullptr;
        uint8_t* g = accumulation != nullptr && accumulation->coverage != nullptr ? (*accumulation->coverage)(y)
                                                                                   : nullptr;
        for (int32_t x = cover.left; x < cover.right; ++x) {
            const int32_t xs = x - cover.x0;
            const int value = MaskValue(m, deepMask, xs);
            if (value == 0)
                continue;
            switch (bitCount) {
            case 24:
                // Normal on three channels: a copy under a full mask, else the opacity move.
                for (int ch = 0; ch < 3; ++ch)
                    d[3 * x + ch] = value >= 255 ? s[3 * xs + ch]
                                                 : static_cast<uint8_t>(MixToward8(d[3 * x + ch], s[3 * xs + ch], value));
                break;
            case 32:
                if (e != nullptr)
                    BlendPixelNormalAccum8(d + 4 * x, s + 4 * xs, value, 4, &params, e + 4 * x, f + 4 * x);
                else
                    BlendPixelNormal8(d + 4 * x, s + 4 * xs, value, 4, alphaMode);
                break;
            case 8:
                if (g != nullptr)
                    BlendPixelGreyNormalAccum8(d + x, s + xs, value, e + x, f + x, g + x, accumulation->limit);
                else
                    d[x] = static_cast<uint8_t>(MixToward8(d[x], s[xs], value));
                break;
            case 64: {
                uint16_t* dw = Words(d) + 4 * x;
                const uint16_t* sw = reinterpret_cast<const uint16_t*>(s) + 4 * xs;
                if (alphaMode == 0) {
                    for (int c = 0; c < 3; ++c)
                        dw[c] = value < 65535 ? static_cast<uint16_t>(MixToward16(dw[c], sw[c], value)) : sw[c];
                } else {
                    BlendPixelNormal16(dw, sw, value, 4, alphaMode);
                }
                break;
            }
            case 16: {
                uint16_t* dw = Words(d) + x;
                *dw = static_cast<uint16_t>(MixToward16(*dw, reinterpret_cast<const uint16_t*>(s)[xs], value));
                break;
            }
            }
        }
    });
    return true;
}

// 1- and 4-bit pixels: the index under a non-zero mask is copied.
inline void CopyIndex(uint8_t* dst, const uint8_t* src, int32_t x, int32_t xs, uint16_t bitCount)
{
    if (bitCount == 1) {
        const int bit = (src[xs >> 3] >> (7 - (xs & 7))) & 1;
        const uint8_t at = static_cast<uint8_t>(0x80 >> (x & 7));
        dst[x >> 3] = static_cast<uint8_t>(bit != 0 ? dst[x >> 3] | at : dst[x >> 3] & ~at);
    } else {
        const int index = (xs & 1) == 0 ? src[xs >> 1] >> 4 : src[xs >> 1] & 0x0F;
        uint8_t& byte = dst[x >> 1];
        byte = static_cast<uint8_t>((x & 1) == 0 ? (byte & 0x0F) | (index << 4) : (byte & 0xF0) | index);
    }
}

int32_t Composite(const CDIBPtr& dest, const CDIBPtr& destMask, const CDIBPtr& source, const CDIBPtr& sourceMask,
                  const CompositeParams* params, ProgressCallback progress, void* context, const CDIBPtr& backdrop,
                  const CDIBPtr& accumulatedColour, const CDIBPtr& accumulatedCoverage)
{
    if (params == nullptr || dest.IsNull() || source.IsNull())
        return 0;
    const uint16_t bitCount = dest->GetBitCount();
    if (source->GetBitCount() != bitCount)
        return 0;
    const bool deep = IsDeepBitCount(bitCount);
    const bool hasB = !destMask.IsNull();
    const bool hasD = !sourceMask.IsNull();
    if (hasB && destMask->GetBitCount() != 8 && destMask->GetBitCount() != 16)
        return 0;
    if (hasD && ((sourceMask->GetBitCount() != 8 && sourceMask->GetBitCount() != 16) || IsDeepMask(sourceMask) != deep))
        return 0;
    if (hasB && (IsDeepMask(destMask) != deep || (hasD && destMask->GetBitCount() != sourceMask->GetBitCount())))
        return 0;
    if (hasB && !SameSize(destMask, dest))
        return 0;
    if (hasD && !SameSize(sourceMask, source))
        return 0;
    // 16 bits per pixel are blended as grey words: a 5-5-5 bitmap, or a 16-bit mask that is not
    // grey, would be taken apart wrongly.
    if (bitCount == 16 && (dest->GetFormat() != kPixelFormatGray16 || source->GetFormat() != kPixelFormatGray16))
        return 0;
    if ((hasB && destMask->GetBitCount() == 16 && !IsDeepMask(destMask)) ||
        (hasD && sourceMask->GetBitCount() == 16 && !IsDeepMask(sourceMask)))
        return 0;

    // The accumulating composite needs the backdrop and the accumulated colour (and for 8-bit grey
    // the coverage); they are read at destination positions, so they must match the destination.
    const bool accumulationDepth = bitCount == 8 || bitCount == 32;
    const bool accumulate = accumulationDepth && !backdrop.IsNull() && !accumulatedColour.IsNull() &&
                            (bitCount != 8 || !accumulatedCoverage.IsNull());
    if (accumulate) {
        if (!SameSize(backdrop, dest) || !SameSize(accumulatedColour, dest) ||
            backdrop->GetBitCount() != bitCount || accumulatedColour->GetBitCount() != bitCount)
            return 0;
        if (bitCount == 8 && (!SameSize(accumulatedCoverage, dest) || accumulatedCoverage->GetBitCount() != 8))
            return 0;
    }

    const int32_t maximum = deep ? 65535 : 255;
    const int32_t op = params->opacity * maximum / 100;
    const double opf = static_cast<double>(op) / static_cast<double>(maximum);
    const int32_t mode = params->blendMode;

    if (mode == kBlendDissolve) {
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        FilterSrand(static_cast<uint32_t>(counter.QuadPart));
    }

    // Placement in storage rows; 64-bit arithmetic keeps far-away positions from wrapping.
    const int64_t widthA = dest->GetWidth();
    const int64_t heightA = dest->GetHeight();
    const int64_t x0 = params->x;
    const int64_t y0 = heightA - source->GetHeight() - static_cast<int64_t>(params->y);
    int64_t left = std::max<int64_t>(x0, 0);
    int64_t right = std::min<int64_t>(x0 + source->GetWidth(), widthA);
    int64_t low = std::max<int64_t>(y0, 0);
    int64_t high = std::min<int64_t>(y0 + source->GetHeight(), heightA);
    if (params->clipRect != nullptr) {
        const RECT& clip = *params->clipRect;
        left = std::max<int64_t>(left, clip.left);
        right = std::min<int64_t>(right, clip.right);
        low = std::max<int64_t>(low, heightA - clip.bottom);
        high = std::min<int64_t>(high, heightA - clip.top);
    }
    if (left >= right || low >= high)
        return 1;
    const Cover cover{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(left),
                      static_cast<int32_t>(right), static_cast<int32_t>(low), static_cast<int32_t>(high)};

    LockedRows a, b, c, d, e, f, g;
    if (!a.Lock(dest) || !c.Lock(source) || !b.Lock(destMask) || !d.Lock(sourceMask))
        return 0;
    if (accumulate && (!e.Lock(backdrop) || !f.Lock(accumulatedColour) ||
                       (bitCount == 8 && !g.Lock(accumulatedCoverage))))
        return 0;
    Accumulation accumulation;
    if (accumulate) {
        accumulation.backdrop = &e;
        accumulation.colour = &f;
        accumulation.coverage = bitCount == 8 ? &g : nullptr;
        accumulation.limit = params->coverageLimit;
    }

    if (!hasB && !hasD && op == maximum && mode == kBlendNormal && params->alphaMode != 1 &&
        CompositeCopyRect(a, c, bitCount, cover))
        return 1;

    // One accumulation bitmap without the other is no accumulation: that case takes the general
    // path, where it blends as plain Normal.
    const bool partialAccumulation = accumulationDepth && !accumulate && (!backdrop.IsNull() || !accumulatedColour.IsNull());
    if (params->opacity == 100 && mode == kBlendNormal && !hasB && hasD && !partialAccumulation &&
        CompositeMaskedNormal(a, c, d, deep, bitCount, *params, cover, accumulate ? &accumulation : nullptr))
        return 1;

    const int32_t alphaMode = params->alphaMode;
    const bool deepMasks = deep;
    const bool greyMaskRounding = bitCount == 8;
    const bool opaqueOver32 = bitCount == 32 && alphaMode == 1 && mode == kBlendNormal && !hasB && !hasD && op == 255;
    const int32_t* amount = params->screenOverlayAmount;
    const int32_t limit = accumulate ? params->coverageLimit : 100;
    // Without masks every pixel has the opacity op; where the mode blends each byte on its own, a
    // row is one run of bytes (24 bits, and 32 bits with alpha blended as a colour channel).
    const bool byteRuns = !hasB && !hasD && mode != kBlendNormal &&
                          (bitCount == 24 || (bitCount == 32 && alphaMode == 2 && !accumulate));
    const int32_t pixelBytes = bitCount / 8;
    // Normal without masks or accumulation: one opacity for the whole row as well.
    const bool normalRuns = !hasB && !hasD && mode == kBlendNormal && !accumulate && !opaqueOver32 &&
                            (bitCount == 24 || bitCount == 32);

    return RunRows(cover, progress, context, [&](int32_t y) {
        const int32_t ys = y - cover.y0;
        uint8_t* dr = a(y);
        const uint8_t* sr = c(ys);
        if (byteRuns && (op == 0 || BlendBytes8(dr + pixelBytes * cover.left, sr + pixelBytes * (cover.left - cover.x0),
                                                pixelBytes * (cover.right - cover.left), op, mode)))
            return;
        if (normalRuns) {
            if (op != 0)
                BlendNormalRun8(dr + pixelBytes * cover.left, sr + pixelBytes * (cover.left - cover.x0),
                                cover.right - cover.left, op, pixelBytes, alphaMode);
            return;
        }
        const uint8_t* br = b(y);
        const uint8_t* mr = d(ys);
        const uint8_t* er = e(y);
        uint8_t* fr = f(y);
        uint8_t* gr = g(y);
        for (int32_t x = cover.left; x < cover.right; ++x) {
            const int32_t xs = x - cover.x0;
            int m = maximum;
            if (hasB && hasD) {
                const int vb = MaskValue(br, deepMasks, x);
                const int vd = MaskValue(mr, deepMasks, xs);
                if (deep)
                    m = static_cast<int>((static_cast<uint64_t>(vd) * static_cast<uint64_t>(vb)) >> 16);
                else if (greyMaskRounding)
                    m = RoundHalfEven(static_cast<float>(vd * vb) / 255.0f);
                else
                    m = (vd * vb) >> 8;
            } else if (hasD) {
                m = MaskValue(mr, deepMasks, xs);
            } else if (hasB) {
                m = MaskValue(br, deepMasks, x);
            }
            switch (bitCount) {
            case 1:
            case 4:
                if (m != 0)
                    CopyIndex(dr, sr, x, xs, bitCount);
                break;
            case 8: {
                const int opacity = RoundHalfEven(static_cast<float>(m * opf));
                if (opacity == 0)
                    break;
                if (accumulate)
                    BlendPixelGreyAccum8(dr + x, sr + xs, opacity, mode, er + x, fr + x, gr + x, limit);
                else
                    BlendPixelGrey8(dr + x, sr + xs, opacity, mode, nullptr);
                break;
            }
            case 16: {
                const int opacity = RoundHalfEven(static_cast<float>(m * opf));
                if (opacity != 0)
                    BlendPixelGrey16(Words(dr) + x, reinterpret_cast<const uint16_t*>(sr) + xs, opacity, mode);
                break;
            }
            case 24: {
                const int opacity = m * op / 255;
                if (opacity == 0)
                    break;
                if (mode == kBlendNormal)
                    BlendPixelNormal8(dr + 3 * x, sr + 3 * xs, opacity, 3, alphaMode);
                else
                    BlendPixel8(dr + 3 * x, sr + 3 * xs, opacity, mode, 3, amount);
                break;
            }
            case 32: {
                uint8_t* dp = dr + 4 * x;
                const uint8_t* sp = sr + 4 * xs;
                if (opaqueOver32) {
                    if (dp[3] == 255) {
                        const float weight = static_cast<float>(sp[3]) / 255.0f;
                        for (int ch = 0; ch < 3; ++ch)
                            dp[ch] = static_cast<uint8_t>(std::min(
                                255.0f, static_cast<float>(sp[ch]) * weight + static_cast<float>(dp[ch]) * (1.0f - weight)));
                    } else {
                        BlendPixelNormal8(dp, sp, 255, 4, 1);
                    }
                    break;
                }
                const int opacity = m * op / 255;
                if (opacity == 0)
                    break;
                const uint8_t* ep = accumulate ? er + 4 * x : nullptr;
                uint8_t* fp = accumulate ? fr + 4 * x : nullptr;
                if (mode == kBlendNormal)
                    BlendPixelNormalAccum8(dp, sp, opacity, 4, params, ep, fp);
                else
                    BlendPixelChannels8(dp, sp, opacity, mode, 4, alphaMode, nullptr, ep, fp, limit);
                break;
            }
            case 64: {
                const int opacity = static_cast<int>(static_cast<uint64_t>(m) * static_cast<uint64_t>(op) / 65535);
                if (opacity == 0)
                    break;
                uint16_t* dp = Words(dr) + 4 * x;
                const uint16_t* sp = reinterpret_cast<const uint16_t*>(sr) + 4 * xs;
                if (mode == kBlendNormal)
                    BlendPixelNormal16(dp, sp, opacity, 4, alphaMode);
                else
                    BlendPixelChannels16(dp, sp, opacity, mode, 4, alphaMode, nullptr);
                break;
            }
            default:
                return;  // other bit counts change nothing
            }
        }
    });
}

}  // namespace

int32_t CompositeImageCore(CDIBPtr dest, CDIBPtr destMask, CDIBPtr source, CDIBPtr sourceMask,
                           const CompositeParams* params, ProgressCallback progress, void* context,
                           CDIBPtr backdrop, CDIBPtr accumulatedColour, CDIBPtr accumulatedCoverage)
{
    // Locking builds row tables, which may fail to get memory; that is a failed composite.
    try {
        return Composite(dest, destMask, source, sourceMask, params, progress, context, backdrop, accumulatedColour,
                         accumulatedCoverage);
    } catch (...) {
        return 0;
    }
}

int32_t CompositeImage(const CDIBPtr& dest, const CDIBPtr& destMask, const CDIBPtr& source,
                       const CDIBPtr& sourceMask, const CompositeParams* params, ProgressCallback progress,
                       void* context, CDIBPtr backdrop, CDIBPtr accumulatedColour, CDIBPtr accumulatedCoverage)
{
    if (source.IsNull() || dest.IsNull())
        return 0;
    CDIBPtr layer = source;
    if (source->GetFormat() != dest->GetFormat()) {
        layer = ConvertDIBFormat(source, dest->GetFormat(), progress, context);
        if (layer.IsNull())
            return 0;
    }
    return CompositeImageCore(dest, destMask, layer, sourceMask, params, nullptr, nullptr, std::move(backdrop),
                              std::move(accumulatedColour), std::move(accumulatedCoverage));
}

CDIBPtr& BlendImages(CDIBPtr& result, const CDIBPtr& base, const CDIBPtr& baseMask, const CDIBPtr& top,
                     const CDIBPtr& topMask, const CompositeParams* params, ProgressCallback progress,
                     void* context)
{
    result.Reset();
    CDIBPtr copy;
    if (!base.IsNull()) {
        if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
            factory->CopyDIB(copy, base);
    }
    if (copy.IsNull() || top.IsNull())
        return result;
    CDIBPtr layer = top;
    if (layer->GetFormat() != copy->GetFormat()) {
        layer = ConvertDIBFormat(top, copy->GetFormat(), nullptr, nullptr);
        if (layer.IsNull())
            return result;
    }
    // 16-bit images take 16-bit grey masks.
    CDIBPtr layerMask = topMask;
    if (IsDeepBitCount(layer->GetBitCount()) && !layerMask.IsNull() && !IsDeepMask(layerMask)) {
        layerMask = ConvertToGray16(topMask, progress, context);
        if (layerMask.IsNull())
            return result;
    }
    CDIBPtr copyMask = baseMask;
    if (IsDeepBitCount(copy->GetBitCount()) && !copyMask.IsNull() && !IsDeepMask(copyMask)) {
        copyMask = ConvertToGray16(baseMask, progress, context);
        if (copyMask.IsNull())
            return result;
    }
    if (CompositeImageCore(copy, copyMask, layer, layerMask, params, progress, context, CDIBPtr(), CDIBPtr(),
                           CDIBPtr()) != 0)
        result = copy;
    return result;
}
