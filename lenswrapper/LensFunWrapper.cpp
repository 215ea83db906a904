// LensFunWrapper.dll: the lens-correction library of the automatic lens-profile correction. It
// makes lens modifiers (CLensFunModWrapper) from a lens profile (CLensProfileDesc) with the
// distortion and lateral colour (TCA) terms the profile carries; it has no lens database of its
// own, so the two database exports do nothing. The record crosses from the plug-in as it lies in
// memory and by value, so the library is built from the same header by the same compiler;
// LensWrapperInterfaceVersion lets the plug-in refuse any other library of this name.
//
// The model of a modifier set up for an image of W x H pixels, for a point p of the corrected
// image:
//   centre c = ((W - 1) / 2, (H - 1) / 2), unit U = min(W, H) / 2,
//   rho = |p - c| / (U s), with s = m_dScale when it is above 0, else 1;
//   the position in the uncorrected image is c + (p - c) rho_d / rho (c itself at rho = 0), where
//   rho_d follows m_eDistModel with the terms t0 .. t2 (EnableDistortion(0): rho_d = rho):
//     0 none:   rho_d = rho
//     1 poly3:  rho_d = rho (1 - t0 + t0 rho^2)
//     2 poly5:  rho_d = rho (1 + t0 rho^2 + t1 rho^4)
//     3 ptlens: rho_d = rho (t0 rho^3 + t1 rho^2 + t2 rho + 1 - t0 - t1 - t2)
//   with TCA on, red and blue scale rho_d by m_eTCAModel with the terms t0 .. t5 (green keeps it):
//     0 none:   both 1
//     1 linear: red t0, blue t1
//     2 poly3:  red t0 + t1 rho_d + t2 rho_d^2, blue t3 + t4 rho_d + t5 rho_d^2
//   where a leading factor (t0 and t1 of the linear model, t0 and t3 of poly3) of 0 counts as 1.
// A profile with any other model makes no modifier. MapPoints only reads the modifier, so any
// number of threads may call it at once; everything else is called by one thread at a time.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "imaging/filters/lens/LensProfile.h"

namespace {

constexpr uint32_t kInterfaceVersion = static_cast<uint32_t>(sizeof(CLensProfileDesc)) << 8 | 1u;

class LensModifier final : public CLensFunModWrapper {
public:
    explicit LensModifier(const CLensProfileDesc& profile) : m_profile(profile) {}

    void* DeleteThis(uint32_t flags) override
    {
        this->~LensModifier();
        if ((flags & 1u) != 0)
            ::operator delete(this);
        return this;
    }

    int32_t Initialize(int32_t height, int32_t width) override
    {
        m_ready = height >= 1 && width >= 1;
        m_width = m_ready ? width : 0;
        m_height = m_ready ? height : 0;
        if (m_ready) {
            m_cx = (m_width - 1) * 0.5;
            m_cy = (m_height - 1) * 0.5;
            const double unit = (m_width < m_height ? m_width : m_height) * 0.5;
            m_unit = unit * (m_profile.m_dScale > 0.0 ? m_profile.m_dScale : 1.0);
        }
        return m_ready ? 1 : 0;
    }

    void MapPoints(float x, float y, int32_t count, int32_t rows, float* out) override
    {
        if (out == nullptr || count <= 0 || rows <= 0)
            return;
        const bool channels = HasChannelOutput() != 0;
        for (int32_t j = 0; j < rows; ++j) {
            for (int32_t i = 0; i < count; ++i) {
                const double dx = static_cast<double>(x) + i - m_cx;
                const double dy = static_cast<double>(y) + j - m_cy;
                const double r = std::sqrt(dx * dx + dy * dy);
                double green = 1.0, red = 1.0, blue = 1.0;  // rho_d / rho of each channel
                if (m_ready && r > 0.0) {
                    const double rho = r / m_unit;
                    const double rhoD = m_distortion ? Distorted(rho) : rho;
                    green = rhoD / rho;
                    if (channels) {
                        red = green * RedFactor(rhoD);
                        blue = green * BlueFactor(rhoD);
                    }
                }
                if (channels) {
                    out[0] = static_cast<float>(m_cx + dx * red);
                    out[1] = static_cast<float>(m_cy + dy * red);
                    out[2] = static_cast<float>(m_cx + dx * green);
                    out[3] = static_cast<float>(m_cy + dy * green);
                    out[4] = static_cast<float>(m_cx + dx * blue);
                    out[5] = static_cast<float>(m_cy + dy * blue);
                    out += 6;
                } else {
                    out[0] = static_cast<float>(m_cx + dx * green);
                    out[1] = static_cast<float>(m_cy + dy * green);
                    out += 2;
                }
            }
        }
    }

    int32_t Matches(const CLensProfileDesc& profile, int32_t height, int32_t width) override
    {
        return m_ready && height == m_height && width == m_width && profile.IsEqual(m_profile) ? 1 : 0;
    }

    int32_t HasChannelOutput() override { return m_profile.m_bDoTCA != 0 && m_tca ? 1 : 0; }
    void EnableTCA(int32_t on) override { m_tca = on != 0; }
    void EnableDistortion(int32_t on) override { m_distortion = on != 0; }
    int32_t IsReady() override { return m_ready ? 1 : 0; }

private:
    ~LensModifier() = default;

    double Distorted(double rho) const
    {
        const double* t = m_profile.m_dDistortionTerms;
        const double rho2 = rho * rho;
        switch (m_profile.m_eDistModel) {
        case 1:
            return rho * (1.0 - t[0] + t[0] * rho2);
        case 2:
            return rho * (1.0 + t[0] * rho2 + t[1] * rho2 * rho2);
        case 3:
            return rho * (t[0] * rho2 * rho + t[1] * rho2 + t[2] * rho + 1.0 - t[0] - t[1] - t[2]);
        default:
            return rho;
        }
    }

    static double Leading(double factor) { return factor == 0.0 ? 1.0 : factor; }

    double RedFactor(double rhoD) const
    {
        const double* t = m_profile.m_dTCATerms;
        switch (m_profile.m_eTCAModel) {
        case 1:
            return Leading(t[0]);
        case 2:
            return Leading(t[0]) + t[1] * rhoD + t[2] * rhoD * rhoD;
        default:
            return 1.0;
        }
    }

    double BlueFactor(double rhoD) const
    {
        const double* t = m_profile.m_dTCATerms;
        switch (m_profile.m_eTCAModel) {
        case 1:
            return Leading(t[1]);
        case 2:
            return Leading(t[3]) + t[4] * rhoD + t[5] * rhoD * rhoD;
        default:
            return 1.0;
        }
    }

    CLensProfileDesc m_profile;
    bool m_ready = false;
    bool m_tca = true;
    bool m_distortion = true;
    int32_t m_width = 0;
    int32_t m_height = 0;
    double m_cx = 0.0;
    double m_cy = 0.0;
    double m_unit = 1.0;
};

bool KnownModels(const CLensProfileDesc& profile)
{
    return profile.m_eDistModel >= 0 && profile.m_eDistModel <= 3 && profile.m_eTCAModel >= 0 &&
           profile.m_eTCAModel <= 2;
}

}  // namespace

extern "C" {

__declspec(dllexport) uint32_t LensWrapperInterfaceVersion()
{
    return kInterfaceVersion;
}

// The profile arrives as the caller's copy, which the caller destroys after the call; the modifier
// keeps a copy of its own.
__declspec(dllexport) CLensFunModWrapper* CreateLensFunModWrapper(CLensProfileDesc profile)
{
    if (!KnownModels(profile))
        return nullptr;
    try {
        return new LensModifier(profile);
    } catch (...) {
        return nullptr;
    }
}

// The library has no lens database of its own.
__declspec(dllexport) void RetrieveLensFunDB() {}
__declspec(dllexport) void ReleaseLensFunDB() {}

}  // extern "C"
