// The RAW tone stage's tests share these: a processor with a RAW description of a known camera,
// camera-value sources, one call of the stage, and the replay of the stage's global steps from the
// set-up's tables, written out from the steps' formulas, with hooks for the steps a test replays
// itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/pipeline/DevelopProcessor.h"
#include "imaging/develop/stages/RawToneColorPass.h"
#include "imaging/develop/tone/LCELightCurve.h"
#include "imaging/filters/composite/PixelBlend.h"

constexpr int32_t kM = 65535;
using Pixel = std::array<int32_t, 3>;

// The value in single precision, to the nearest integer with ties to even.
inline int32_t NearestF(double v)
{
    return static_cast<int32_t>(std::nearbyint(static_cast<float>(v)));
}

inline int32_t NearestClamp(double v)
{
    const float f = static_cast<float>(v);
    if (!(f > 0.0f))
        return 0;
    return f >= 65535.0f ? kM : NearestF(f);
}

// The two forms of the matrix products.
inline double Dot(bool single, const double* a, const int32_t* c, int n)
{
    if (single) {
        float p[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int k = 0; k < n; ++k)
            p[k] = static_cast<float>(a[k]) * static_cast<float>(c[k]);
        return (p[0] + p[1]) + (p[2] + p[3]);
    }
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        s += a[k] * c[k];
    return s;
}

// XYZ (D65) to linear sRGB with the planes weighted 0.6, 1, 0.8.
inline dng_matrix CameraMatrix()
{
    return MakeMatrix3x3(0.6 * 3.2404542, 0.6 * -1.5371385, 0.6 * -0.4985314, -0.9692660, 1.8760108, 0.0415560,
                         0.8 * 0.0556434, 0.8 * -0.2040259, 0.8 * 1.0572252);
}

class RawToneFixture : public DevelopBitmapTest {
protected:
    void TearDown() override
    {
        SetRawToneDotProductsForTesting(RawToneDotProducts::Automatic);
        DevelopBitmapTest::TearDown();
    }

    static void SetUpRaw(CDevelopProcessor& p, int32_t planes = 3)
    {
        p.m_Input.IsRaw = 1;
        RAWImageInfo& info = p.m_Input.RawInfo;
        info.m_nColorPlanes = planes;
        info.m_nWhiteLevel = 16383;
        dng_camera_profile& profile = info.m_RenderParams.m_CameraProfile;
        profile.SetColorMatrix1(CameraMatrix());
        profile.SetCalibrationIlluminant1(lsD65);
        profile.SetColorMatrix2(dng_matrix());
        p.m_Input.AsShotMultipliers[0] = 1.6;
        p.m_Input.AsShotMultipliers[1] = 1.0;
        p.m_Input.AsShotMultipliers[2] = 1.3;
        p.m_Input.AsShotMultipliers[3] = 1.0;
    }

    // Camera values below the white level (plane 3 a second green).
    CDIBPtr Source(int32_t width, int32_t height, uint32_t seed, uint32_t top = 16000)
    {
        CDIBPtr dib = Make(width, height, 64);
        TestRandom random(seed);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t g = static_cast<uint16_t>(random.Below(top));
                PutRGBA64(dib, x, y, static_cast<uint16_t>(random.Below(top)), g, static_cast<uint16_t>(random.Below(top)),
                          g);
            }
        return dib;
    }

    static CDIBPtr Run(CDevelopProcessor& p, CDevelopParams& params, const CDIBPtr& source, int32_t linearInput,
                       int32_t linearSteps, int32_t toneSteps, CDIBPtr fringe = CDIBPtr(), int32_t skipStatistics = 1)
    {
        RECT region{0, 0, source->GetWidth(), source->GetHeight()};
        return p.ApplyRAWToneColorStage(source, region, params, linearInput, skipStatistics, linearSteps, toneSteps,
                                        0, 0, 0, CDIBPtr(), CDIBPtr(), CDIBPtr(), fringe, 0, 0, 0);
    }

    static const uint16_t* At(const CDIBPtr& dib, int32_t x, int32_t y)
    {
        return reinterpret_cast<const uint16_t*>(RowOf(dib, y) + 8 * static_cast<size_t>(x));
    }

    static std::vector<uint16_t> Pixels(const CDIBPtr& dib)
    {
        std::vector<uint16_t> out;
        for (int32_t y = 0; y < dib->GetHeight(); ++y)
            for (int32_t x = 0; x < dib->GetWidth(); ++x)
                out.insert(out.end(), At(dib, x, y), At(dib, x, y) + 4);
        return out;
    }
};

// The global steps of the pass replayed from the set-up's tables (the linear steps up to the camera
// curves, then the tone steps up to the output encode).
struct GlobalReplay {
    const RAWColorSetup* setup = nullptr;
    bool single = false;
    int32_t planes = 3;
    double gain = 1.0;
    double hrInv = 1.0;
    bool highlightOn = false, fillOn = false, legacy = false, cameraCurves = false;
    bool crossOn = false, splitOn = false, toneCurveOn = false, contrastOn = false, output = true;
    double crossStrength = 0.0;
    std::unique_ptr<uint16_t[]> cross;
    std::vector<double> splitWeights;
    std::vector<uint16_t> shadow, highlight;
    float sa = 0.0f, ha = 0.0f;
    const uint16_t* toneCurves = nullptr;
    double A[3][4] = {};
    double B[3][3] = {};
    // Steps a test replays itself, at their places: fill light (on the four raw-scaled values), the
    // steps between the camera matrix and the working encode, and contrast.
    std::function<void(int32_t*)> fill;
    std::function<void(Pixel&)> afterMatrix;
    std::function<void(Pixel&)> contrast;
    // The tone steps before cross process (fringe removal, light curve, colour processor).
    std::function<void(Pixel&)> beforeCross;

    void Matrices()
    {
        dng_matrix a, b;
        setup->GetCameraToWorkingMatrix(a);
        setup->GetWorkingToOutputMatrix(b);
        for (uint32_t r = 0; r < 3; ++r) {
            for (uint32_t c = 0; c < 4; ++c)
                A[r][c] = c < a.Cols() && !(planes == 3 && c == 3) ? a[r][c] : 0.0;
            for (uint32_t c = 0; c < 3; ++c)
                B[r][c] = b[r][c];
        }
    }

    void SplitTone(const CDevelopSplitToneParams& s)
    {
        splitOn = true;
        sa = static_cast<float>(s.ShadowsSaturation) * 0.0075f;
        ha = static_cast<float>(s.HighlightsSaturation) * 0.0075f;
        const double centre = 0.25 + 0.75 * static_cast<float>(std::abs(s.Balance) * 0.02);
        std::vector<double> w(65536);
        CLCELightCurve::MakeGaussianCurve(centre, 0.0, 1.0, 0.216, 1, 0, w.data(), 65536);
        splitWeights = w;
        if (s.Balance >= 0)
            for (int i = 0; i <= kM; ++i)
                splitWeights[i] = 1.0 - w[kM - i];
        shadow.resize(4 * 65536);
        highlight.resize(4 * 65536);
        for (int i = 0; i <= kM; ++i) {
            const float l = static_cast<float>(i) / 65535.0f;
            HSLToRGB16(s.ShadowsHue * 0.0027777778f, 1.0f, l, &shadow[4 * i], &shadow[4 * i + 1], &shadow[4 * i + 2]);
            HSLToRGB16(s.HighlightsHue * 0.0027777778f, 1.0f, l, &highlight[4 * i], &highlight[4 * i + 1],
                       &highlight[4 * i + 2]);
        }
    }

    Pixel Linear(const uint16_t* p) const
    {
        int32_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = setup->GetRawScale(k)[p[k]];
        if (highlightOn)
            for (int32_t& v : c)
                v = setup->GetHighlight()[v];
        if (fill)
            fill(c);
        else if (fillOn)
            for (int32_t& v : c)
                v = setup->GetFillLight()[v];
        Pixel out;
        if (planes == 1) {
            out = {c[0], c[0], c[0]};
        } else {
            const int32_t T = static_cast<int32_t>(gain * kM);
            if (!highlightOn && c[0] <= T && c[1] <= T && c[2] <= T && c[3] <= T) {
                for (int i = 0; i < 3; ++i)
                    out[i] = NearestClamp(Dot(single, A[i], c, 4));
            } else {
                double d[3], e[3];
                int32_t u[4];
                for (int k = 0; k < 4; ++k) {
                    u[k] = setup->GetRawScale(k)[p[k]];
                    if (highlightOn)
                        u[k] = NearestF(u[k] * hrInv + 0.5);
                    u[k] = std::min(u[k], T);
                }
                double s1 = 0.0, s2 = 0.0;
                for (int i = 0; i < 3; ++i) {
                    d[i] = std::max(Dot(single, A[i], c, 4), 0.0);
                    e[i] = std::max(Dot(single, A[i], u, 4), 0.0);
                    s1 += d[i];
                    s2 += e[i];
                }
                for (int i = 0; i < 3; ++i)
                    out[i] = s2 == 0.0 ? 0 : NearestClamp(s1 / s2 * e[i] + 0.5);
            }
        }
        if (afterMatrix)
            afterMatrix(out);
        if (!legacy)
            for (int32_t& v : out)
                v = setup->GetWorkingEncode()[v];
        if (cameraCurves) {
            out[0] = setup->GetCurveR()[out[0]];
            out[1] = setup->GetCurveG()[out[1]];
            out[2] = setup->GetCurveB()[out[2]];
        }
        return out;
    }

    Pixel Tone(Pixel c) const
    {
        if (beforeCross)
            beforeCross(c);
        if (crossOn) {
            for (int i = 0; i < 3; ++i)
                c[i] = NearestClamp(cross[4 * c[i] + i] * crossStrength + (1.0 - crossStrength) * c[i]);
        }
        if (splitOn) {
            float h, s, l;
            RGBToHSL16(c[0], c[1], c[2], &h, &s, &l);
            const int32_t i = NearestClamp(kM * l);
            const double w = splitWeights[i];
            for (int k = 0; k < 3; ++k)
                c[k] = NearestClamp((shadow[4 * i + k] * sa + (1.0f - sa) * c[k]) * w +
                                    (highlight[4 * i + k] * ha + (1.0f - ha) * c[k]) * (1.0 - w));
        }
        if (toneCurveOn)
            for (int i = 0; i < 3; ++i)
                c[i] = toneCurves[i * 65536 + c[i]];
        if (contrast)
            contrast(c);
        else if (contrastOn)
            for (int32_t& v : c)
                v = static_cast<int32_t>(setup->GetContrast()[v]);
        return Output(c);
    }

    // The output conversion: working decode, output matrix, output encode.
    Pixel Output(Pixel c) const
    {
        if (output) {
            const int32_t lin[3] = {setup->GetWorkingDecode()[c[0]], setup->GetWorkingDecode()[c[1]],
                                    setup->GetWorkingDecode()[c[2]]};
            for (int i = 0; i < 3; ++i)
                c[i] = setup->GetOutputEncode()[NearestClamp(Dot(single, B[i], lin, 3))];
        }
        return c;
    }
};

