#include "imaging/develop/denoise/DenoiseDetailView.h"

#include <new>
#include <optional>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/denoise/YCbCrPlaneConverter.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/convolution/ImagePyramid.h"

namespace {

// Every sample v of a grey level becomes (v - mid) x m + mid within the sample range.
template <class T>
bool ScaleAroundMid(const CDIBPtr& level, int32_t m, CDenoiseProgress& progress)
{
    constexpr int32_t mid = sizeof(T) == 2 ? 32767 : 127;
    constexpr int32_t max = sizeof(T) == 2 ? 65535 : 255;
    auto lock = level->Lock(level);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return false;
    const int32_t width = level->GetWidth(), height = level->GetHeight();
    RunDenoiseRows(progress, height, [&](int32_t y) {
        T* p = reinterpret_cast<T*>(rows[y]);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t v = (static_cast<int64_t>(p[x]) - mid) * m + mid;
            p[x] = static_cast<T>(v < 0 ? 0 : (v > max ? max : v));
        }
    });
    return !progress.IsCancelled();
}

template <class T>
bool AmplifyDetail(CDIBPtr& image, int32_t factor, CDenoiseProgress& progress)
{
    if (image.IsNull() || image->GetBitCount() != 8 * sizeof(T) || image->GetWidth() < 2 || image->GetHeight() < 2)
        return false;
    // From here on the bitmap is being rewritten: a failure leaves it half done.
    const auto fail = [&progress]() {
        progress.cancelled.store(1);
        return false;
    };
    CImagePyramid pyramid;
    progress.NextStage(0.25);
    {
        CDenoiseProgress step = progress.MakeStepReporter();
        if (!pyramid.Build(image, 2, step.callback, step.context, step.start, step.end))
            return fail();
    }
    progress.NextStage(0.25);
    for (int32_t i = 0; i < 2 && !progress.IsCancelled(); ++i) {
        progress.NextStage(0.25);
        if (!ScaleAroundMid<T>(pyramid.GetLevel(i), i == 0 ? factor : 0, progress))
            return fail();
    }
    if (progress.IsCancelled())
        return false;
    progress.NextStage(0.25);
    CDenoiseProgress step = progress.MakeStepReporter();
    CDIBPtr collapsed = pyramid.Collapse(step.callback, step.context, step.start, step.end);
    if (collapsed.IsNull())
        return fail();
    image = collapsed;
    return true;
}

// The image and its three plane bitmaps locked, with their row tables, for one pass over the rows.
struct ViewRows {
    bool Take(const CDIBPtr& image, const CDIBPtr (&planes)[3])
    {
        imageLock = image->Lock(image);
        if (!imageLock || !CollectRows(*imageLock, imageRows))
            return false;
        for (int32_t c = 0; c < 3; ++c) {
            planeLocks[c] = planes[c]->Lock(planes[c]);
            if (!planeLocks[c] || !CollectRows(*planeLocks[c], planeRows[c]))
                return false;
        }
        return true;
    }
    std::optional<CDIBLockedBitsPointerAccess> imageLock, planeLocks[3];
    std::vector<uint8_t*> imageRows, planeRows[3];
};

template <class T>
bool RenderColourView(CDIBPtr& image, int32_t lumaFactor, int32_t colorFactor, CDenoiseProgress& progress)
{
    constexpr bool wide = sizeof(T) == 2;
    if (image.IsNull() || (wide ? image->GetBitCount() != 64
                                : (image->GetBitCount() != 24 && image->GetBitCount() != 32)))
        return false;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return false;
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    const int32_t channels = image->GetChannelCount();
    struct {
        CDIBPtr planes[3];  // Y', Cb', Cr'
    } set;
    for (CDIBPtr& plane : set.planes) {
        factory->GetDIB(plane, static_cast<uint32_t>(width), static_cast<uint32_t>(height), wide ? 16 : 8, 0, nullptr,
                        wide, 0);
        if (plane.IsNull())
            return false;
    }
    CYCbCrPlaneConverter converter(2.2f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    converter.BuildTables();

    {
        ViewRows view;
        if (!view.Take(image, set.planes))
            return false;
        const auto& imageRows = view.imageRows;
        const auto& planeRows = view.planeRows;
        progress.NextStage(0.2);
        RunDenoiseRows(progress, height, [&](int32_t y) {
            T* py = reinterpret_cast<T*>(planeRows[0][y]);
            T* pcb = reinterpret_cast<T*>(planeRows[1][y]);
            T* pcr = reinterpret_cast<T*>(planeRows[2][y]);
            if constexpr (wide)
                converter.RowToPlanes16(reinterpret_cast<const uint16_t*>(imageRows[y]), py, pcb, pcr, width);
            else
                converter.RowToPlanes8(imageRows[y], py, pcb, pcr, width, channels);
        });
    }
    if (progress.IsCancelled())
        return false;
    const int32_t factors[3] = {lumaFactor, colorFactor, colorFactor};
    for (int32_t c = 0; c < 3; ++c) {
        progress.NextStage(0.2);
        CDenoiseProgress step = progress.MakeStepReporter();
        const bool done = wide ? AmplifyDetailPlane16(set.planes[c], factors[c], step)
                               : AmplifyDetailPlane8(set.planes[c], factors[c], step);
        if (!done) {
            progress.cancelled.store(1);
            return false;
        }
    }
    {
        ViewRows view;
        if (!view.Take(image, set.planes))
            return false;
        const auto& imageRows = view.imageRows;
        const auto& planeRows = view.planeRows;
        progress.NextStage(0.2);
        RunDenoiseRows(progress, height, [&](int32_t y) {
            const T* py = reinterpret_cast<const T*>(planeRows[0][y]);
            const T* pcb = reinterpret_cast<const T*>(planeRows[1][y]);
            const T* pcr = reinterpret_cast<const T*>(planeRows[2][y]);
            if constexpr (wide)
                converter.PlanesToRow16(py, pcb, pcr, reinterpret_cast<uint16_t*>(imageRows[y]), width);
            else
                converter.PlanesToRow8(py, pcb, pcr, imageRows[y], width, channels, y);
        });
    }
    return !progress.IsCancelled();
}

}  // namespace

bool AmplifyDetailPlane8(CDIBPtr& image, int32_t factor, CDenoiseProgress& progress)
{
    return AmplifyDetail<uint8_t>(image, factor, progress);
}

bool AmplifyDetailPlane16(CDIBPtr& image, int32_t factor, CDenoiseProgress& progress)
{
    return AmplifyDetail<uint16_t>(image, factor, progress);
}

bool RenderColorDetailView8(CDIBPtr& image, int32_t lumaFactor, int32_t colorFactor, CDenoiseProgress& progress)
{
    return RenderColourView<uint8_t>(image, lumaFactor, colorFactor, progress);
}

bool RenderColorDetailView16(CDIBPtr& image, int32_t lumaFactor, int32_t colorFactor, CDenoiseProgress& progress)
{
    return RenderColourView<uint16_t>(image, lumaFactor, colorFactor, progress);
}
