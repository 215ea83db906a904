#include "imaging/develop/denoise/PyramidNLMPlane.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/denoise/NLMLevelPass.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/convolution/ImagePyramid.h"
#include "imaging/filters/noise/PlaneFilters.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t kMaxScales = 4;

float SearchRadius(float strength)
{
    const float s = 4.0f * std::sqrt(strength);
    return s > 2.0f ? s : 2.0f;
}

CDIBPtr DeepCopy(const CDIBPtr& source)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr copy;
    if (factory)
        factory->CopyDIB(copy, source);
    return copy.IsNull() ? copy : MakeContiguousDIB(copy);
}

// The hybrid-median pre-pass: work becomes the plane mixed with its 5 x 5 hybrid median. It never
// reads what it writes: in place it reads an unchanged copy of the plane.
bool PrePass(const CDIBPtr& plane, CDIBPtr& work, float pre, ProgressCallback callback, void* context, double start,
             double end, bool inPlace)
{
    const uint16_t bits = plane->GetBitCount();
    CDIBPtr from;
    if (inPlace) {
        from = DeepCopy(plane);
        work = MakeContiguousDIB(plane);
    } else {
        from = MakeContiguousDIB(plane);
        std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
        work.Reset();
        if (factory)
            factory->GetDIB(work, static_cast<uint32_t>(plane->GetWidth()), static_cast<uint32_t>(plane->GetHeight()),
                            bits, 0, nullptr, bits == 16, 0);
    }
    if (from.IsNull() || work.IsNull())
        return false;
    PlaneMemory a, b;
    if (!OpenPlane(from, a) || !OpenPlane(work, b))
        return false;
    if (bits == 8)
        return HybridMedianBlend8(a.size, a.bits, b.bits, pre, callback, context, start, end);
    return HybridMedianBlend16(a.size, reinterpret_cast<const uint16_t*>(a.bits), reinterpret_cast<uint16_t*>(b.bits),
                               pre, callback, context, start, end);
}

CDIBPtr Drive(const CDIBPtr& plane, float h, float detail, float pre, int32_t r, float s, int32_t blockMode,
              int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback, void* context, double start,
              double end, int32_t inPlace)
{
    if (plane.IsNull())
        return CDIBPtr();
    const uint16_t bits = plane->GetBitCount();
    if (bits != 8 && bits != 16)
        return CDIBPtr();
    if ((!(h > 0.0f) || !(detail > 0.0f)) && !(pre > 0.0f))
        return plane;

    const int32_t L = PyramidNLMScaleCount(plane->GetWidth(), plane->GetHeight());
    float H[kMaxScales], D[kMaxScales];
    PyramidNLMLadders(h, detail, L, H, D);
    const double step = (end - start) / (L + 1 + (pre > 0.0f ? 1 : 0));
    double p = start;

    CDIBPtr work = plane;
    if (pre > 0.0f) {
        if (!PrePass(plane, work, pre, callback, context, p, p + step, inPlace != 0))
            return CDIBPtr();
        p += step;
    } else if (inPlace == 0) {
        // The pyramid is built in the bitmap it is given: without leave to write into the
        // caller's plane it works on a copy.
        work = DeepCopy(plane);
        if (work.IsNull())
            return CDIBPtr();
    }

    CImagePyramid pyramid;
    if (!pyramid.Build(work, L, callback, context, p, p + step))
        return CDIBPtr();
    p += step;
    for (;;) {
        const int32_t top = pyramid.m_nLevelCount - 1;
        if (top < 0)
            return CDIBPtr();
        CDIBPtr level = pyramid.GetLevel(top);
        if (H[top] > 0.0f) {
            bool ok = false;
            if (!level.IsNull() && level->GetBitCount() == 8)
                ok = NLMLevelPass8(level, H[top], D[top], s, r, blockMode, 1, toneTableOn, toneCurve, callback,
                                   context, p, p + step);
            else if (!level.IsNull() && level->GetBitCount() == 16)
                ok = NLMLevelPass16(level, H[top], D[top], s, r, blockMode, 1, toneTableOn, toneCurve, callback,
                                    context, p, p + step);
            if (!ok)
                return CDIBPtr();
        }
        if (top == 0)
            break;
        if (pyramid.CollapseTopLevel(nullptr, nullptr, 0.0, 0.0).IsNull())
            return CDIBPtr();
        p += step;
    }
    return pyramid.GetLevel(0);
}

template <class T>
void ApplyGain(const CDIBPtr& level, int32_t gain)
{
    constexpr int64_t mid = sizeof(T) == 2 ? 32767 : 127;
    constexpr int64_t max = sizeof(T) == 2 ? 65535 : 255;
    auto lock = level->Lock(level);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return;
    const int32_t width = level->GetWidth(), height = level->GetHeight();
    ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
        T* row = reinterpret_cast<T*>(rows[y]);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t v = (static_cast<int64_t>(row[x]) - mid) * gain + mid;
            row[x] = static_cast<T>(v < 0 ? 0 : (v > max ? max : v));
        }
    });
}

template <class T>
bool DetailView(CDIBPtr& plane, int32_t gainCoarse, int32_t gainFine, ProgressCallback callback, void* context)
{
    if (plane.IsNull() || plane->GetBitCount() != 8 * sizeof(T))
        return false;
    CImagePyramid pyramid;
    if (!pyramid.Build(plane, 3, callback, context, 0.0, 1.0))
        return false;
    for (int32_t i = 0; i < pyramid.m_nLevelCount; ++i) {
        if (callback != nullptr && callback(context, 1, 1) == 0)
            return false;
        CDIBPtr level = pyramid.GetLevel(i);
        if (level.IsNull() || level->GetBitCount() != 8 * sizeof(T))
            return false;
        ApplyGain<T>(level, i == 0 ? gainFine : gainCoarse);
    }
    CDIBPtr collapsed = pyramid.Collapse(callback, context, 0.0, 1.0);
    if (collapsed.IsNull())
        return false;
    plane = collapsed;
    return true;
}

// The driver and, when asked for, the detail view of its result.
CDIBPtr DenoiseAndView(const CDIBPtr& plane, const NLMPlaneSettings& k, float detail, float pre, int32_t toneTableOn,
                       int32_t view, ProgressCallback callback, void* context, double start, double end,
                       int32_t inPlace)
{
    try {
        CDIBPtr result = Drive(plane, k.h, detail, pre, k.r, k.s, k.blockMode, toneTableOn, k.toneCurve, callback,
                               context, start, end, inPlace);
        if (result.IsNull() || view == 0)
            return result;
        if (result == plane && inPlace == 0) {
            result = DeepCopy(plane);
            if (result.IsNull())
                return result;
        }
        const bool ok = result->GetBitCount() == 8 ? DetailView<uint8_t>(result, 0, 5, callback, context)
                                                   : DetailView<uint16_t>(result, 0, 5, callback, context);
        return ok ? result : CDIBPtr();
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

}  // namespace

NLMPlaneSettings GreyPlaneSettings(float h)
{
    return NLMPlaneSettings{h, SearchRadius(h), 2, 1, 0};
}

NLMPlaneSettings ChromaPlaneSettings(float c)
{
    return NLMPlaneSettings{2.0f * c, SearchRadius(c), 1, 0, 1};
}

int32_t PyramidNLMScaleCount(int32_t width, int32_t height)
{
    const int32_t side = std::max(1, std::min(width, height));
    const int32_t L = static_cast<int32_t>(std::log(static_cast<float>(side)) * 1.442695f);
    return std::max(1, std::min(kMaxScales, L));
}

void PyramidNLMLadders(float h, float detail, int32_t levels, float H[], float D[])
{
    for (int32_t i = 0; i < levels; ++i) {
        H[i] = std::min(std::pow(0.15f, static_cast<float>(i)) * (h * h), 1.0f);
        D[i] = i == 0 ? detail : std::min(1.2f * detail, 1.0f);
    }
}

CDIBPtr PyramidNLMDenoise8(const CDIBPtr& plane, float h, float detail, float pre, int32_t r, float s,
                           int32_t blockMode, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                           void* context, double start, double end, int32_t inPlace)
{
    try {
        return Drive(plane, h, detail, pre, r, s, blockMode, toneTableOn, toneCurve, callback, context, start, end,
                     inPlace);
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

CDIBPtr PyramidNLMDenoise16(const CDIBPtr& plane, float h, float detail, float pre, int32_t r, float s,
                            int32_t blockMode, int32_t toneTableOn, int32_t toneCurve, ProgressCallback callback,
                            void* context, double start, double end, int32_t inPlace)
{
    return PyramidNLMDenoise8(plane, h, detail, pre, r, s, blockMode, toneTableOn, toneCurve, callback, context, start,
                              end, inPlace);
}

bool RenderPlaneDetailView8(CDIBPtr& plane, int32_t gainCoarse, int32_t gainFine, ProgressCallback callback,
                            void* context)
{
    try {
        return DetailView<uint8_t>(plane, gainCoarse, gainFine, callback, context);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool RenderPlaneDetailView16(CDIBPtr& plane, int32_t gainCoarse, int32_t gainFine, ProgressCallback callback,
                             void* context)
{
    try {
        return DetailView<uint16_t>(plane, gainCoarse, gainFine, callback, context);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

CDIBPtr DenoiseGreyPlane8(const CDIBPtr& plane, float h, float detail, float pre, int32_t viewLuma,
                          ProgressCallback callback, void* context, double start, double end, int32_t inPlace)
{
    return DenoiseAndView(plane, GreyPlaneSettings(h), detail, pre, 1, viewLuma, callback, context, start, end,
                          inPlace);
}

CDIBPtr DenoiseGreyPlane16(const CDIBPtr& plane, float h, float detail, float pre, int32_t toneTableOn,
                           int32_t viewLuma, ProgressCallback callback, void* context, double start, double end,
                           int32_t inPlace)
{
    return DenoiseAndView(plane, GreyPlaneSettings(h), detail, pre, toneTableOn, viewLuma, callback, context, start,
                          end, inPlace);
}

CDIBPtr DenoiseChromaPlane16(const CDIBPtr& plane, float c, float detail, float pre, int32_t toneTableOn,
                             int32_t viewFlag, ProgressCallback callback, void* context, double start, double end,
                             int32_t inPlace)
{
    return DenoiseAndView(plane, ChromaPlaneSettings(c), detail, pre, toneTableOn, viewFlag, callback, context,
                          start, end, inPlace);
}
