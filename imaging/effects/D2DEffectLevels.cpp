// The Levels effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/D2DEffectLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "imaging/effects/D2DEffectKernels.h"
#include "imaging/effects/KernelPow.h"

namespace {

using namespace effectkernel;

float LibraryPow(float x, float y)
{
    return std::pow(x, y);
}

// With the straight colour c and, per stage, black b, white w and gamma g: ((c - b)/(w - b))
// clamped to [0, 1], raised to 1/g (g <= 0 counts as 1); w <= b makes a step (1 from b up, else 0).
// The master stage runs first, then the channel's own; alpha kept. Raise is std::pow or its
// faster equal, Pow.
template <float (*Raise)(float, float)>
float LevelsStage(float c, float black, float white, float gamma)
{
    if (white <= black)
        return c >= black ? 1.0f : 0.0f;
    const float x = Clamp01((c - black) / (white - black));
    return gamma > 0.0f ? Raise(x, 1.0f / gamma) : x;
}

// One channel's curve: the master stage, then the channel's own (channel 1, 2 or 3).
template <float (*Raise)(float, float)>
struct LevelsCurve {
    float k[12];
    int channel;
    float operator()(float c) const
    {
        return LevelsStage<Raise>(LevelsStage<Raise>(c, k[0], k[1], k[2]), k[3 * channel], k[3 * channel + 1],
                                  k[3 * channel + 2]);
    }
};

template <float (*Raise)(float, float)>
LevelsCurve<Raise> ChannelCurve(const float (&k)[12], int channel)
{
    LevelsCurve<Raise> curve{};
    std::memcpy(curve.k, k, sizeof k);
    curve.channel = channel;
    return curve;
}

// The plain kernel, the reference of the fast one: every pixel's curves worked out with std::pow.
HRESULT LevelsReferenceKernel(const d2d::KernelCall& call, const float (&k)[12])
{
    const d2d::KernelInput& source = call.inputs[0];
    const LevelsCurve<LibraryPow> r = ChannelCurve<LibraryPow>(k, 1), g = ChannelCurve<LibraryPow>(k, 2),
                                  b = ChannelCurve<LibraryPow>(k, 3);
    return ForEachOutputPixel(call, [&](LONG x, LONG y) {
        const Straight s = Unpremultiply(source.Get(x, y));
        return Premultiply(r(s.r), g(s.g), b(s.b), s.a);
    });
}

using FastCurve = LevelsCurve<Pow>;
using FastMemo = LevelMemo<FastCurve>;

// What a thread keeps for the fast kernel from one call to the next (a kernel drawn in bands of
// rows is called once per band): the constants, the curves' memos, and for pixels whose four
// channels are byte levels i / 255 with every colour level at most alpha's (an 8-bit picture
// premultiplied) each channel's output for each pair of colour and alpha byte, worked out when
// first met. Another set of constants starts afresh.
class LevelsThreadState {
public:
    static constexpr size_t kPairs = 256 * 257 / 2;  // colour byte p <= alpha byte a, at a (a + 1) / 2 + p

    // The state of the calling thread, set to the constants k.
    static LevelsThreadState& For(const float (&k)[12])
    {
        thread_local LevelsThreadState state;
        state.Use(k);
        return state;
    }

    d2d::Pixel Map(const d2d::Pixel& p)
    {
        int a, r, g, b;
        if (m_pairs && ByteLevel(p.a, a) && ByteLevel(p.r, r) && ByteLevel(p.g, g) && ByteLevel(p.b, b) && r <= a &&
            g <= a && b <= a) {
            const size_t row = static_cast<size_t>(a) * static_cast<size_t>(a + 1) / 2;
            return d2d::Pixel{Pair(0, row + static_cast<size_t>(r), p.r, p.a),
                              Pair(1, row + static_cast<size_t>(g), p.g, p.a),
                              Pair(2, row + static_cast<size_t>(b), p.b, p.a), p.a};
        }
        const Straight s = Unpremultiply(p);
        return Premultiply((*m_memos[0])(s.r), (*m_memos[1])(s.g), (*m_memos[2])(s.b), s.a);
    }

private:
    // A NaN's bits that mark a pair not worked out yet (an output with these bits, were there one,
    // would only be worked out again each time).
    static constexpr uint32_t kUnset = 0x7FBADBADu;

    static uint32_t Bits(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }

    void Use(const float (&k)[12])
    {
        if (m_memos[0] && std::memcmp(m_k, k, sizeof k) == 0)
            return;
        std::memcpy(m_k, k, sizeof k);
        for (int c = 0; c < 3; ++c) {
            m_curves[c] = ChannelCurve<Pow>(k, c + 1);
            m_memos[c].emplace(m_curves[c]);
        }
        if (!m_levels[255]) {
            for (int i = 0; i < 256; ++i)
                m_levels[i] = Bits(static_cast<float>(i) / 255.0f);
            // (Without memory for the pairs every pixel takes the curves.)
            m_pairs.reset(new (std::nothrow) uint32_t[3 * kPairs]);
        }
        if (m_pairs)
            std::fill(m_pairs.get(), m_pairs.get() + 3 * kPairs, kUnset);
    }

    // True when v is the byte level i / 255 (i in [0, 255]) to the bit, with i in index.
    bool ByteLevel(float v, int& index) const
    {
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        index = static_cast<int>(v * 255.0f + 0.5f);
        return m_levels[index] == Bits(v);
    }

    // Channel c's output for the colour level and alpha of pair i: what the reference computes,
    // the curve of the straight level times alpha.
    float Pair(int c, size_t i, float level, float alpha)
    {
        uint32_t& slot = m_pairs[static_cast<size_t>(c) * kPairs + i];
        float v;
        if (slot != kUnset) {
            std::memcpy(&v, &slot, sizeof v);
            return v;
        }
        const Straight s = Unpremultiply(d2d::Pixel{level, level, level, alpha});
        v = m_curves[c](s.r) * s.a;
        slot = Bits(v);
        return v;
    }

    float m_k[12] = {};
    FastCurve m_curves[3] = {};
    std::optional<FastMemo> m_memos[3];
    uint32_t m_levels[256] = {};
    std::unique_ptr<uint32_t[]> m_pairs;
};

// Each channel's curve depends on that channel's level alone, so each thread remembers the
// curves' results, per pair of byte levels and per level.
HRESULT LevelsKernel(const d2d::KernelCall& call)
{
    float k[12];
    if (call.inputs.size() != 1 || !call.constants.Read(k))
        return E_INVALIDARG;
    if (ReferenceKernelsOnly())
        return LevelsReferenceKernel(call, k);
    const d2d::KernelInput& source = call.inputs[0];
    return ForEachOutputPixelWith(
        call, [&] { return &LevelsThreadState::For(k); },
        [&](LevelsThreadState* state, LONG x, LONG y) { return state->Map(source.Get(x, y)); });
}

}  // namespace

void CD2DEffectLevels::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &LevelsKernel, d2d::KernelReach::SamePixel);
}

HRESULT CD2DEffectLevels::Register(ID2D1Factory1* factory)
{
    using Self = CD2DEffectLevels;
    static const D2D1_PROPERTY_BINDING kBindings[] = {
        {L"BlackPointRGB", &SetClampedFloatProperty<Self, &Self::m_blackRgb, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackRgb>},
        {L"WhitePointRGB", &SetClampedFloatProperty<Self, &Self::m_whiteRgb, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteRgb>},
        {L"GammaRGB", &SetClampedFloatProperty<Self, &Self::m_gammaRgb, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaRgb>},
        {L"BlackPointRed", &SetClampedFloatProperty<Self, &Self::m_blackRed, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackRed>},
        {L"WhitePointRed", &SetClampedFloatProperty<Self, &Self::m_whiteRed, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteRed>},
        {L"GammaRed", &SetClampedFloatProperty<Self, &Self::m_gammaRed, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaRed>},
        {L"BlackPointGreen", &SetClampedFloatProperty<Self, &Self::m_blackGreen, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackGreen>},
        {L"WhitePointGreen", &SetClampedFloatProperty<Self, &Self::m_whiteGreen, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteGreen>},
        {L"GammaGreen", &SetClampedFloatProperty<Self, &Self::m_gammaGreen, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaGreen>},
        {L"BlackPointBlue", &SetClampedFloatProperty<Self, &Self::m_blackBlue, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_blackBlue>},
        {L"WhitePointBlue", &SetClampedFloatProperty<Self, &Self::m_whiteBlue, 0.0f, 1.0f>,
         &GetEffectProperty<Self, &Self::m_whiteBlue>},
        {L"GammaBlue", &SetClampedFloatProperty<Self, &Self::m_gammaBlue, 0.0f, 10.0f>,
         &GetEffectProperty<Self, &Self::m_gammaBlue>},
    };
    const EffectDescriptionText text{
        L"Levels",
        kEffectAuthorMicrosoft,
        kEffectCategoryStylize,
        kEffectRippleDescription,
        {L"Source"},
        {
         {L"BlackPointRGB", L"float", L"BlackPointRGB", nullptr, nullptr, nullptr},
         {L"WhitePointRGB", L"float", L"WhitePointRGB", nullptr, nullptr, nullptr},
         {L"GammaRGB", L"float", L"GammaRGB", nullptr, nullptr, nullptr},
         {L"BlackPointRed", L"float", L"BlackPointRed", nullptr, nullptr, nullptr},
         {L"WhitePointRed", L"float", L"WhitePointRed", nullptr, nullptr, nullptr},
         {L"GammaRed", L"float", L"GammaRed", nullptr, nullptr, nullptr},
         {L"BlackPointGreen", L"float", L"BlackPointGreen", nullptr, nullptr, nullptr},
         {L"WhitePointGreen", L"float", L"WhitePointGreen", nullptr, nullptr, nullptr},
         {L"GammaGreen", L"float", L"GammaGreen", nullptr, nullptr, nullptr},
         {L"BlackPointBlue", L"float", L"BlackPointBlue", nullptr, nullptr, nullptr},
         {L"WhitePointBlue", L"float", L"WhitePointBlue", nullptr, nullptr, nullptr},
         {L"GammaBlue", L"float", L"GammaBlue", nullptr, nullptr, nullptr},
        },
    };
    return RegisterCustomEffect(factory, CLSID_D2DEffectLevels, text, kBindings, 12, &CreateEffect);
}

IFACEMETHODIMP CD2DEffectLevels::PrepareForRender(D2D1_CHANGE_TYPE)
{
    const float constants[12] = {m_blackRgb, m_whiteRgb, m_gammaRgb, m_blackRed, m_whiteRed, m_gammaRed, m_blackGreen, m_whiteGreen, m_gammaGreen, m_blackBlue, m_whiteBlue, m_gammaBlue};
    return SetConstants(constants, sizeof constants);
}
