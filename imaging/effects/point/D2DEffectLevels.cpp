// The Levels effect: registration, constant buffer and CPU kernel.
#include "imaging/effects/point/D2DEffectLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/effects/framework/D2DEffectKernels.h"
#include "imaging/effects/framework/KernelPow.h"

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

// What a thread keeps for the fast kernel from one call to the next (a kernel drawn in bands of
// rows is called once per band): the constants, and for pixels whose four channels are byte
// levels i / 255 with every colour level at most alpha's (an 8-bit picture premultiplied) each
// channel's output for each pair of colour and alpha byte, worked out for all colours of an alpha
// when that alpha is first met. Other
// pixels have their straight levels gathered by the chunk of a row and each stage applied to a
// channel's chunk at a time, the powers through PowRow. Another set of constants starts afresh.
class LevelsThreadState {
public:
    static constexpr size_t kPairs = 256 * 257 / 2;  // colour byte p <= alpha byte a, at a (a + 1) / 2 + p
    static constexpr size_t kChunk = 1024;
    static constexpr int kRowsSkipped = 15;

    // The state of the calling thread, set to the constants k.
    static LevelsThreadState& For(const float (&k)[12])
    {
        thread_local LevelsThreadState state;
        state.Use(k);
        return state;
    }

    // Writes the output pixels of row y from left to right at out: where the source holds the row
    // whole, byte pixels eight at a time in vector lanes while VectorRowsApply(). After a row with
    // no eight byte pixels together (a picture of more than 8 bits) the next rows skip the lanes'
    // search.
    void MapRow(const d2d::KernelInput& source, LONG left, LONG right, LONG y, float* out)
    {
        const d2d::Surface* surface = source.surface;
        if (m_skipRows > 0) {
            --m_skipRows;
        } else if (m_pairs && m_vectorLevels && VectorRowsApply() && surface != nullptr &&
                   left >= surface->rect.left && right <= surface->rect.right && y >= surface->rect.top &&
                   y < surface->rect.bottom) {
            struct Rest {
                LevelsThreadState* self;
                const d2d::KernelInput* source;
                LONG left, y;
                float* out;
            } context{this, &source, left, y, out};
            const RowRest rest{[](void* c, size_t first, size_t count) {
                                   const Rest& r = *static_cast<Rest*>(c);
                                   r.self->MapPixels(*r.source, r.left, r.left + static_cast<LONG>(first),
                                                     r.left + static_cast<LONG>(first + count), r.y, r.out);
                               },
                               &context};
            const BytePairTables tables{m_pairs.get(), kPairs, m_rowReady};
            if (BytePairRowAvx2(surface->At(left, y), out, static_cast<size_t>(right - left), tables, rest) == 0)
                m_skipRows = kRowsSkipped;
            return;
        }
        MapPixels(source, left, left, right, y, out);
    }

private:
    // Writes the output pixels first to last - 1 of row y into the row at out, which starts at
    // column left.
    void MapPixels(const d2d::KernelInput& source, LONG left, LONG first, LONG last, LONG y, float* out)
    {
        size_t gathered = 0;
        for (LONG x = first; x < last; ++x) {
            const d2d::Pixel p = source.Get(x, y);
            float* o = out + static_cast<size_t>(x - left) * 4;
            int a, r, g, b;
            if (m_pairs && ByteLevel(p.a, a) && ByteLevel(p.r, r) && ByteLevel(p.g, g) && ByteLevel(p.b, b) &&
                r <= a && g <= a && b <= a) {
                if (!m_rowReady[a])
                    FillRow(a);
                const size_t row = static_cast<size_t>(a) * static_cast<size_t>(a + 1) / 2;
                o[0] = Pair(0, row + static_cast<size_t>(r));
                o[1] = Pair(1, row + static_cast<size_t>(g));
                o[2] = Pair(2, row + static_cast<size_t>(b));
                o[3] = p.a;
                continue;
            }
            const Straight s = Unpremultiply(p);
            m_levels[0][gathered] = s.r;
            m_levels[1][gathered] = s.g;
            m_levels[2][gathered] = s.b;
            m_alpha[gathered] = s.a;
            m_column[gathered] = static_cast<uint32_t>(x - left);
            if (++gathered == kChunk) {
                Flush(gathered, out);
                gathered = 0;
            }
        }
        Flush(gathered, out);
    }

    static uint32_t Bits(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }

    void Use(const float (&k)[12])
    {
        if (m_used && std::memcmp(m_k, k, sizeof k) == 0)
            return;
        std::memcpy(m_k, k, sizeof k);
        for (int c = 0; c < 3; ++c)
            m_curves[c] = ChannelCurve<Pow>(k, c + 1);
        if (!m_used) {
            // The vector lanes recognise byte levels by ByteLevelParts(i), which must be i / 255.0f
            // for every i.
            m_vectorLevels = true;
            for (int i = 0; i < 256; ++i) {
                m_byteLevels[i] = Bits(static_cast<float>(i) / 255.0f);
                if (Bits(ByteLevelParts(i)) != m_byteLevels[i])
                    m_vectorLevels = false;
            }
            // (Without memory for the pairs every pixel is gathered.)
            m_pairs.reset(new (std::nothrow) uint32_t[3 * kPairs]);
            m_used = true;
        }
        std::fill(m_rowReady, m_rowReady + 256, uint8_t{0});
    }

    // True when v is the byte level i / 255 (i in [0, 255]) to the bit, with i in index.
    bool ByteLevel(float v, int& index) const
    {
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        index = static_cast<int>(v * 255.0f + 0.5f);
        return m_byteLevels[index] == Bits(v);
    }

    // Works out every pair of alpha byte a for the three channels: what the reference computes,
    // the curve of the straight level times alpha.
    void FillRow(int a)
    {
        uint32_t* row = m_pairs.get() + static_cast<size_t>(a) * static_cast<size_t>(a + 1) / 2;
        float alpha;
        std::memcpy(&alpha, &m_byteLevels[a], sizeof alpha);
        for (int p = 0; p <= a; ++p) {
            float level;
            std::memcpy(&level, &m_byteLevels[p], sizeof level);
            const Straight s = Unpremultiply(d2d::Pixel{level, level, level, alpha});
            for (int c = 0; c < 3; ++c)
                row[static_cast<size_t>(c) * kPairs + static_cast<size_t>(p)] = Bits(m_curves[c](s.r) * s.a);
        }
        m_rowReady[a] = 1;
    }

    // Channel c's output for pair i, whose row is worked out.
    float Pair(int c, size_t i) const
    {
        float v;
        std::memcpy(&v, &m_pairs[static_cast<size_t>(c) * kPairs + i], sizeof v);
        return v;
    }

    // LevelsStage over n levels.
    void Stage(float* v, size_t n, float black, float white, float gamma)
    {
        if (white <= black) {
            for (size_t i = 0; i < n; ++i)
                v[i] = v[i] >= black ? 1.0f : 0.0f;
            return;
        }
        for (size_t i = 0; i < n; ++i)
            v[i] = Clamp01((v[i] - black) / (white - black));
        if (gamma > 0.0f)
            PowRow(v, n, 1.0f / gamma, m_scratch);
    }

    // The curves of the n gathered pixels, premultiplied into their columns of out.
    void Flush(size_t n, float* out)
    {
        if (n == 0)
            return;
        for (int c = 0; c < 3; ++c) {
            const int stage = 3 * (c + 1);
            Stage(m_levels[c], n, m_k[0], m_k[1], m_k[2]);
            Stage(m_levels[c], n, m_k[stage], m_k[stage + 1], m_k[stage + 2]);
        }
        for (size_t i = 0; i < n; ++i) {
            float* o = out + static_cast<size_t>(m_column[i]) * 4;
            const float a = m_alpha[i];
            o[0] = m_levels[0][i] * a;
            o[1] = m_levels[1][i] * a;
            o[2] = m_levels[2][i] * a;
            o[3] = a;
        }
    }

    bool m_used = false;
    bool m_vectorLevels = false;
    int m_skipRows = 0;
    float m_k[12] = {};
    LevelsCurve<Pow> m_curves[3] = {};
    uint32_t m_byteLevels[256] = {};
    std::unique_ptr<uint32_t[]> m_pairs;
    uint8_t m_rowReady[256] = {};  // whether the pairs of alpha byte a are worked out
    float m_levels[3][kChunk] = {};
    float m_alpha[kChunk] = {};
    uint32_t m_column[kChunk] = {};
    uint32_t m_scratch[kChunk] = {};
};

// Each channel's curve depends on that channel's level alone: each thread remembers the outputs
// of byte pairs, and works the others out a chunk of a channel at a time.
HRESULT LevelsKernel(const d2d::KernelCall& call)
{
    float k[12];
    if (call.inputs.size() != 1 || !call.constants.Read(k))
        return E_INVALIDARG;
    if (ReferenceKernelsOnly())
        return LevelsReferenceKernel(call, k);
    if (call.output == nullptr)
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    const D2D1_RECT_L r = call.outputRect;
    // Each thread takes its own state (kept from one band to the next) at its first row.
    return d2d::ForEachRowWith(
        r.top, r.bottom, [] { return static_cast<LevelsThreadState*>(nullptr); },
        [&](LevelsThreadState*& state, LONG y) {
            if (state == nullptr)
                state = &LevelsThreadState::For(k);
            state->MapRow(source, r.left, r.right, y, call.output->At(r.left, y));
        });
}

}  // namespace

void CD2DEffectLevels::RegisterKernel()
{
    d2d::KernelRegistry::Ensure(kShaderId, d2d::KernelKind::Pixel, &LevelsKernel, d2d::KernelReach::SameChannel);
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
