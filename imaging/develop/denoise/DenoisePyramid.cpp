#include "imaging/develop/denoise/DenoisePyramid.h"

#include <initializer_list>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/develop/kernels/DenoiseNLMPlane.h"
#include "imaging/develop/denoise/FloatYCbCrConverter.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/convolution/ImagePyramid.h"

const int32_t kDenoiseBinomialKernel[25] = {
    0, 0, 0, 0, 0,  //
    0, 1, 2, 1, 0,  //
    0, 2, 4, 2, 0,  //
    0, 1, 2, 1, 0,  //
    0, 0, 0, 0, 0,
};

namespace {

constexpr int32_t kScales = 5;

template <class T>
bool GreyToFloatPlane(const CDIBPtr& image, float* plane, float factor, CDenoiseProgress& progress)
{
    if (image.IsNull() || image->GetBitCount() != 8 * sizeof(T))
        return false;
    auto lock = image->Lock(image);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return false;
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    RunDenoiseRows(progress, height, [&](int32_t y) {
        const T* in = reinterpret_cast<const T*>(rows[y]);
        float* out = plane + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x)
            out[x] = static_cast<float>(in[x]) * factor;
    });
    return !progress.IsCancelled();
}

template <class T>
CDIBPtr FloatPlaneToGrey(int32_t width, int32_t height, const float* plane, CDenoiseProgress& progress)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (!factory)
        return CDIBPtr();
    CDIBPtr result;
    factory->GetDIB(result, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    static_cast<uint16_t>(8 * sizeof(T)), 0, nullptr, sizeof(T) == 2, 0);
    if (result.IsNull())
        return CDIBPtr();
    constexpr float max = sizeof(T) == 2 ? 65535.0f : 255.0f;
    {
        auto lock = result->Lock(result);
        std::vector<uint8_t*> rows;
        if (!lock || !CollectRows(*lock, rows))
            return CDIBPtr();
        RunDenoiseRows(progress, height, [&](int32_t y) {
            const float* in = plane + static_cast<size_t>(y) * width;
            T* out = reinterpret_cast<T*>(rows[y]);
            for (int32_t x = 0; x < width; ++x) {
                const float v = in[x] * max;
                out[x] = static_cast<T>(v > 0.0f ? (v < max ? RoundHalfEven(v) : static_cast<int32_t>(max)) : 0);
            }
        });
    }
    if (progress.IsCancelled())
        return CDIBPtr();
    return result;
}

// A mask the drivers can read: an 8-bit bitmap of the source's size.
bool MaskFits(const CDIBPtr& mask, const CDIBPtr& source)
{
    return mask->GetFormat() == kPixelFormatGray8 && mask->GetWidth() == source->GetWidth() &&
           mask->GetHeight() == source->GetHeight();
}

// Alpha of a 32- or 64-bit bitmap set to its maximum.
bool MakeOpaque(const CDIBPtr& image)
{
    auto lock = image->Lock(image);
    std::vector<uint8_t*> rows;
    if (!lock || !CollectRows(*lock, rows))
        return false;
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    const bool wide = image->GetBitCount() == 64;
    return ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
               if (wide) {
                   uint16_t* p = reinterpret_cast<uint16_t*>(rows[y]);
                   for (int32_t x = 0; x < width; ++x)
                       p[4 * x + 3] = 65535;
               } else {
                   uint8_t* p = rows[y];
                   for (int32_t x = 0; x < width; ++x)
                       p[4 * x + 3] = 255;
               }
           }) == RowsEnd::Done;
}

CDIBPtr DeepCopy(const CDIBPtr& source)
{
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    CDIBPtr copy;
    if (factory)
        factory->CopyDIB(copy, source);
    return copy;
}

// The pyramid of a run: binomial kernel, level 0 from Build at the first scale, the top replaced
// at every later one.
class DriverPyramid {
public:
    DriverPyramid() { m_pyramid.SetKernel(kDenoiseBinomialKernel); }

    // The end of a scale: the denoised level goes on top (level 0 by Build, later ones in place of
    // the top), is split into its band and the next, half-size level (which becomes current), and
    // every mask level given is reduced alike; each split and reduction is a stage of weight w.
    // A level one pixel wide or high cannot be halved: the pyramid stops there (last set), its
    // coarsest level kept as it is, which is what a further level would give back (its band is
    // flat). False on a failure or a cancel.
    bool Advance(int32_t scale, CDIBPtr& current, std::initializer_list<CDIBPtr*> masks, double w,
                 CDenoiseProgress& progress, bool& last)
    {
        if (scale == 0) {
            if (!m_pyramid.Build(current, 1, nullptr, nullptr, 0.0, 0.0))
                return false;
        } else {
            m_pyramid.SetLevel(m_pyramid.m_nLevelCount - 1, current);
        }
        if (current->GetWidth() < 2 || current->GetHeight() < 2) {
            last = true;
            return true;
        }
        progress.NextStage(w);
        CDenoiseProgress split = progress.MakeStepReporter();
        current = m_pyramid.AddLevel(split.callback, split.context, split.start, split.end);
        if (current.IsNull())
            return false;
        for (CDIBPtr* mask : masks) {
            if (mask->IsNull())
                continue;
            progress.NextStage(w);
            CDenoiseProgress step = progress.MakeStepReporter();
            *mask = m_pyramid.Reduce(*mask, step.callback, step.context, step.start, step.end);
            if (mask->IsNull())
                return false;
        }
        return !progress.IsCancelled();
    }
    CDIBPtr Collapse(CDenoiseProgress& progress)
    {
        return m_pyramid.Collapse(progress.callback, progress.context, progress.StageBegin(), progress.StageFinish());
    }

private:
    CImagePyramid m_pyramid;
};

void MakeLadder(float sigma, float base, float ladder[kScales])
{
    ladder[0] = sigma;
    for (int32_t k = 0; k + 1 < kScales; ++k)
        ladder[k + 1] = ladder[k] * base;
}

void MakeWeights(double sum, double weights[kScales])
{
    for (int32_t k = 0; k < kScales; ++k)
        weights[k] = 0.9 / (static_cast<double>(1 << k) * sum);
}

struct GreyPlanes {
    bool (*toPlane)(const CDIBPtr&, float*, CDenoiseProgress&);
    CDIBPtr (*toImage)(int32_t, int32_t, const float*, CDenoiseProgress&);
};

CDIBPtr DenoiseGrey(const CDIBPtr& source, const CDIBPtr& lumaMask, float lumaSigma, float lumaStrength,
                    float tonalRange, float base, CDenoiseProgress& progress, const GreyPlanes& planes)
{
    if (source.IsNull())
        return CDIBPtr();
    if (!(lumaSigma > 0.0f) || !(lumaStrength > 0.0f))
        return source;
    if (source->GetWidth() < 8 || source->GetHeight() < 8)
        return source;
    const bool masked = !lumaMask.IsNull();
    if (masked && !MaskFits(lumaMask, source))
        return CDIBPtr();
    try {
        float sigma[kScales];
        MakeLadder(lumaSigma, base, sigma);
        double weights[kScales];
        MakeWeights((masked ? 6 : 4) * 2.0375, weights);
        DriverPyramid pyramid;
        CDIBPtr current = DeepCopy(source);
        CDIBPtr maskLevel = masked ? DeepCopy(lumaMask) : CDIBPtr();
        if (current.IsNull() || (masked && maskLevel.IsNull()))
            return CDIBPtr();
        for (int32_t k = 0; k < kScales; ++k) {
            const double w = weights[k];
            if (sigma[k] > 0.0f) {
                const int32_t width = current->GetWidth(), height = current->GetHeight();
                const size_t n = static_cast<size_t>(width) * height;
                std::vector<float> A(n), B(n), M;
                progress.NextStage(w);
                {
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!planes.toPlane(current, A.data(), step))
                        return CDIBPtr();
                }
                if (masked) {
                    M.resize(n);
                    progress.NextStage(w);
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!Grey8ToFloatPlane(maskLevel, M.data(), step))
                        return CDIBPtr();
                }
                progress.NextStage(w);
                {
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!DenoiseNLMPlane(width, height, A.data(), masked ? M.data() : nullptr, B.data(), sigma[k],
                                         lumaStrength, tonalRange, step))
                        return CDIBPtr();
                }
                progress.NextStage(w);
                CDenoiseProgress step = progress.MakeStepReporter();
                current = planes.toImage(width, height, B.data(), step);
                if (current.IsNull())
                    return CDIBPtr();
            }
            bool last = false;
            if (!pyramid.Advance(k, current, {&maskLevel}, w, progress, last))
                return CDIBPtr();
            if (last)
                break;
        }
        progress.NextStage(0.1);
        CDenoiseProgress step = progress.MakeStepReporter();
        return pyramid.Collapse(step);
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

struct ColourPlanes {
    bool (CFloatYCbCrConverter::*toPlanes)(const CDIBPtr&, float*, float*, float*, CDenoiseProgress&);
    CDIBPtr (CFloatYCbCrConverter::*toImage)(int32_t, int32_t, int32_t, const float*, const float*, const float*,
                                             CDenoiseProgress&);
};

CDIBPtr DenoiseColour(const CDIBPtr& source, const CDIBPtr& lumaMask, const CDIBPtr& colorMask, float lumaSigma,
                      float lumaStrength, float tonalRange, float colorSigma, float colorStrength, float base,
                      CDenoiseProgress& progress, const ColourPlanes& planes)
{
    if (source.IsNull())
        return CDIBPtr();
    const bool lumaOn = lumaSigma > 0.0f;
    const bool colourOn = colorSigma > 0.0f && colorStrength > 0.0f;
    if (!lumaOn && !colourOn)
        return source;
    if (source->GetWidth() < 16 || source->GetHeight() < 16)
        return source;
    const bool lumaMasked = !lumaMask.IsNull(), colourMasked = !colorMask.IsNull();
    if ((lumaMasked && !MaskFits(lumaMask, source)) || (colourMasked && !MaskFits(colorMask, source)))
        return CDIBPtr();
    try {
        CFloatYCbCrConverter converter;
        converter.SetGamma(1.0f);
        float lumaLadder[kScales], colourLadder[kScales];
        MakeLadder(lumaSigma, base, lumaLadder);
        MakeLadder(colourOn ? colorSigma : 0.0f, base, colourLadder);
        const int32_t stepsPerScale = 3 + (lumaSigma > 0.0f && lumaStrength > 0.0f ? 1 : 0) + (colourOn ? 2 : 0) +
                                      (lumaMasked ? 2 : 0) + (colourMasked ? 2 : 0);
        double weights[kScales];
        MakeWeights(stepsPerScale * 1.9375, weights);
        DriverPyramid pyramid;
        const int32_t channels = source->GetChannelCount();
        CDIBPtr current = DeepCopy(source);
        CDIBPtr lumaMaskLevel = lumaMasked ? DeepCopy(lumaMask) : CDIBPtr();
        CDIBPtr colourMaskLevel = colourMasked ? DeepCopy(colorMask) : CDIBPtr();
        if (current.IsNull() || (lumaMasked && lumaMaskLevel.IsNull()) ||
            (colourMasked && colourMaskLevel.IsNull()))
            return CDIBPtr();
        for (int32_t k = 0; k < kScales; ++k) {
            const double w = weights[k];
            const bool lumaHere = lumaLadder[k] > 0.0f, colourHere = colourLadder[k] > 0.0f;
            if (lumaHere || colourHere) {
                const int32_t width = current->GetWidth(), height = current->GetHeight();
                const size_t n = static_cast<size_t>(width) * height;
                std::vector<float> Y(n), Cb(n), Cr(n), lumaM, colourM, Yd, Cbd, Crd;
                progress.NextStage(w);
                {
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!(converter.*planes.toPlanes)(current, Y.data(), Cb.data(), Cr.data(), step))
                        return CDIBPtr();
                }
                if (lumaMasked) {
                    lumaM.resize(n);
                    progress.NextStage(w);
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!Grey8ToFloatPlane(lumaMaskLevel, lumaM.data(), step))
                        return CDIBPtr();
                }
                if (colourMasked) {
                    colourM.resize(n);
                    progress.NextStage(w);
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!Grey8ToFloatPlane(colourMaskLevel, colourM.data(), step))
                        return CDIBPtr();
                }
                const float* outY = Y.data();
                const float* outCb = Cb.data();
                const float* outCr = Cr.data();
                if (lumaHere) {
                    Yd.resize(n);
                    progress.NextStage(w);
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!DenoiseNLMPlane(width, height, Y.data(), lumaMasked ? lumaM.data() : nullptr, Yd.data(),
                                         lumaLadder[k], lumaStrength, tonalRange, step))
                        return CDIBPtr();
                    outY = Yd.data();
                }
                if (colourHere) {
                    const float* m = colourMasked ? colourM.data() : nullptr;
                    Cbd.resize(n);
                    Crd.resize(n);
                    progress.NextStage(w);
                    {
                        CDenoiseProgress step = progress.MakeStepReporter();
                        if (!DenoiseNLMPlane(width, height, Cb.data(), m, Cbd.data(), colourLadder[k], colorStrength,
                                             0.25f, step))
                            return CDIBPtr();
                    }
                    progress.NextStage(w);
                    CDenoiseProgress step = progress.MakeStepReporter();
                    if (!DenoiseNLMPlane(width, height, Cr.data(), m, Crd.data(), colourLadder[k], colorStrength, 0.25f,
                                         step))
                        return CDIBPtr();
                    outCb = Cbd.data();
                    outCr = Crd.data();
                }
                progress.NextStage(w);
                CDenoiseProgress step = progress.MakeStepReporter();
                current = (converter.*planes.toImage)(width, height, channels, outY, outCb, outCr, step);
                if (current.IsNull())
                    return CDIBPtr();
            }
            bool last = false;
            if (!pyramid.Advance(k, current, {&lumaMaskLevel, &colourMaskLevel}, w, progress, last))
                return CDIBPtr();
            if (last)
                break;
        }
        progress.NextStage(0.1);
        CDenoiseProgress step = progress.MakeStepReporter();
        CDIBPtr result = pyramid.Collapse(step);
        // The collapse limits every channel to twice the band offset (254, 65534); the alpha the
        // conversions wrote opaque is made opaque again.
        if (!result.IsNull() && channels == 4 && !MakeOpaque(result))
            return CDIBPtr();
        return result;
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

}  // namespace

bool Grey8ToFloatPlane(const CDIBPtr& image, float* plane, CDenoiseProgress& progress)
{
    return GreyToFloatPlane<uint8_t>(image, plane, 0.003921569f, progress);
}

bool Grey16ToFloatPlane(const CDIBPtr& image, float* plane, CDenoiseProgress& progress)
{
    return GreyToFloatPlane<uint16_t>(image, plane, 1.5259022e-5f, progress);
}

CDIBPtr FloatPlaneToGrey8(int32_t width, int32_t height, const float* plane, CDenoiseProgress& progress)
{
    return FloatPlaneToGrey<uint8_t>(width, height, plane, progress);
}

CDIBPtr FloatPlaneToGrey16(int32_t width, int32_t height, const float* plane, CDenoiseProgress& progress)
{
    return FloatPlaneToGrey<uint16_t>(width, height, plane, progress);
}

CDIBPtr DenoisePyramidGrey8(const CDIBPtr& source, const CDIBPtr& lumaMask, float lumaSigma, float lumaStrength,
                            float tonalRange, float base, CDenoiseProgress& progress)
{
    return DenoiseGrey(source, lumaMask, lumaSigma, lumaStrength, tonalRange, base, progress,
                       GreyPlanes{&Grey8ToFloatPlane, &FloatPlaneToGrey8});
}

CDIBPtr DenoisePyramidGrey16(const CDIBPtr& source, const CDIBPtr& lumaMask, float lumaSigma, float lumaStrength,
                             float tonalRange, float base, CDenoiseProgress& progress)
{
    return DenoiseGrey(source, lumaMask, lumaSigma, lumaStrength, tonalRange, base, progress,
                       GreyPlanes{&Grey16ToFloatPlane, &FloatPlaneToGrey16});
}

CDIBPtr DenoisePyramidColor8(const CDIBPtr& source, const CDIBPtr& lumaMask, const CDIBPtr& colorMask,
                             float lumaSigma, float lumaStrength, float tonalRange, float colorSigma,
                             float colorStrength, float base, CDenoiseProgress& progress)
{
    return DenoiseColour(source, lumaMask, colorMask, lumaSigma, lumaStrength, tonalRange, colorSigma, colorStrength,
                         base, progress,
                         ColourPlanes{&CFloatYCbCrConverter::ImageToPlanes8, &CFloatYCbCrConverter::PlanesToImage8});
}

CDIBPtr DenoisePyramidColor16(const CDIBPtr& source, const CDIBPtr& lumaMask, const CDIBPtr& colorMask,
                              float lumaSigma, float lumaStrength, float tonalRange, float colorSigma,
                              float colorStrength, float base, CDenoiseProgress& progress)
{
    return DenoiseColour(source, lumaMask, colorMask, lumaSigma, lumaStrength, tonalRange, colorSigma, colorStrength,
                         base, progress,
                         ColourPlanes{&CFloatYCbCrConverter::ImageToPlanes16, &CFloatYCbCrConverter::PlanesToImage16});
}
