// Pieces shared by the CPU kernels of the custom effects. Kernels work on straight colour (0 where
// alpha is 0) and premultiply again at the end; luma uses the Rec. 709 weights.
#pragma once

#include "core/CpuFeatures.h"
#include "imaging/effects/framework/D2DEffectKernelRows.h"
#include "platform/d2d/Bitmap.h"
#include "platform/d2d/KernelRegistry.h"
#include "platform/d2d/ResourceTexture.h"
#include "platform/d2d/RowLoops.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace effectkernel {

// Kernels with a fast form keep their plain one as the reference it must equal bit for bit; a
// test can make every such kernel run its reference instead. Off unless a test turns it on.
bool ReferenceKernelsOnly();
void SetReferenceKernelsOnlyForTesting(bool on);

// Whether the kernels take their AVX2 row members (D2DEffectKernelRows.h).
inline bool VectorRowsApply()
{
    return !ReferenceKernelsOnly() && ActiveIsa() == Isa::Avx2;
}

struct Straight {
    float r, g, b, a;
};

inline Straight Unpremultiply(const d2d::Pixel& p)
{
    if (!(p.a > 0.0f))
        return Straight{0.0f, 0.0f, 0.0f, p.a > 0.0f ? p.a : 0.0f};
    return Straight{p.r / p.a, p.g / p.a, p.b / p.a, p.a};
}

inline d2d::Pixel Premultiply(float r, float g, float b, float a)
{
    return d2d::Pixel{r * a, g * a, b * a, a};
}

inline float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

inline float Luma709(float r, float g, float b)
{
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// A colour in the HSL model: hue in turns [0, 1), saturation and lightness in [0, 1].
struct Hsl {
    float h, s, l;
};
struct Rgb {
    float r, g, b;
};

inline Hsl ToHsl(float r, float g, float b)
{
    const float hi = std::max({r, g, b});
    const float lo = std::min({r, g, b});
    const float l = 0.5f * (hi + lo);
    if (hi == lo)
        return Hsl{0.0f, 0.0f, l};
    const float d = hi - lo;
    const float s = l > 0.5f ? d / (2.0f - hi - lo) : d / (hi + lo);
    float h;
    if (hi == r)
        h = (g - b) / d + (g < b ? 6.0f : 0.0f);
    else if (hi == g)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    return Hsl{h / 6.0f, s, l};
}

inline float HueToChannel(float p, float q, float t)
{
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

inline Rgb FromHsl(const Hsl& c)
{
    if (c.s == 0.0f)
        return Rgb{c.l, c.l, c.l};
    const float q = c.l < 0.5f ? c.l * (1.0f + c.s) : c.l + c.s - c.l * c.s;
    const float p = 2.0f * c.l - q;
    return Rgb{HueToChannel(p, q, c.h + 1.0f / 3.0f), HueToChannel(p, q, c.h), HueToChannel(p, q, c.h - 1.0f / 3.0f)};
}

// The HSL adjustment: hue turned by H/2 (wrapped into [0, 1)), saturation scaled by 1 + S,
// lightness moved toward white by L (L > 0) or scaled toward black, the last two clamped.
inline Hsl AdjustHsl(const Hsl& c, float hue, float saturation, float lightness)
{
    float h = c.h + 0.5f * hue;
    h -= std::floor(h);
    const float s = Clamp01(c.s * (1.0f + saturation));
    const float l = Clamp01(lightness > 0.0f ? c.l + lightness * (1.0f - c.l) : c.l * (1.0f + lightness));
    return Hsl{h, s, l};
}

// The normalised coordinate at which a table of count texels along an axis is read for position
// v·(count - 1): position k lands on the centre of texel k, positions between two centres read
// both linearly.
inline float TableCoordinate(float position, unsigned count)
{
    return (position + 0.5f) / static_cast<float>(count);
}

// The coordinate of a level in [0, 1] (clamped) along a 256-texel table: level·255 + 0.5 over
// 256, so that every column is hit exactly at its own level.
inline float LevelColumn(float level)
{
    return TableCoordinate(Clamp01(level) * 255.0f, 256);
}

// Reads a resource texture as its own Sample does, to the bit, without the general path's per-call
// work: one- and two-dimensional textures with a linear filter and clamped edges are read here
// (their texel centres at (i + 0.5) / n, the corners weighted in double and summed in the same
// order, corners of weight 0 left out); any other texture, and coordinates that are not numbers,
// are handed to its Sample.
class TableSampler {
public:
    explicit TableSampler(const d2d::ResourceTexture& texture)
        : m_texture(texture),
          m_texels(texture.TexelData()),
          m_width(static_cast<LONG>(texture.Extent(0))),
          m_height(static_cast<LONG>(texture.Extent(1))),
          m_channels(texture.Channels()),
          m_twoDimensional(texture.Dimensions() == 2)
    {
        m_direct = texture.Dimensions() <= 2 && texture.Filter() != D2D1_FILTER_MIN_MAG_MIP_POINT &&
                   (m_channels == 1 || m_channels == 4) && texture.ExtendMode(0) == D2D1_EXTEND_MODE_CLAMP &&
                   (!m_twoDimensional || texture.ExtendMode(1) == D2D1_EXTEND_MODE_CLAMP);
    }

    d2d::Pixel Sample(float u, float v = 0.5f) const
    {
        if (!m_direct)
            return m_texture.Sample(u, v);
        const double tx = static_cast<double>(u) * m_width - 0.5;
        const double fx = std::floor(tx);
        const LONG x0 = static_cast<LONG>(fx);
        const double rx = tx - fx;
        double ry = 0.0;
        LONG y0 = 0;
        if (m_twoDimensional) {
            const double ty = static_cast<double>(v) * m_height - 0.5;
            const double fy = std::floor(ty);
            y0 = static_cast<LONG>(fy);
            ry = ty - fy;
        }
        // Coordinates that are not numbers: which NaN the general path passes on depends on
        // the order of its products, so it answers them itself.
        if (std::isnan(rx) || std::isnan(ry))
            return m_texture.Sample(u, v);
        const size_t left = static_cast<size_t>(Clamp(x0, m_width)) * m_channels;
        const size_t right = static_cast<size_t>(Clamp(x0 + 1, m_width)) * m_channels;
        const size_t top = static_cast<size_t>(Clamp(y0, m_height)) * static_cast<size_t>(m_width) * m_channels;
        const size_t bottom =
            static_cast<size_t>(Clamp(y0 + 1, m_height)) * static_cast<size_t>(m_width) * m_channels;
        // The corner weights as the general path forms them: (1 x-weight) y-weight; the lower
        // corners of a one-dimensional texture do not exist.
        const double w00 = (1 - rx) * (1 - ry), w10 = rx * (1 - ry);
        const double w01 = m_twoDimensional ? (1 - rx) * ry : 0.0;
        const double w11 = m_twoDimensional ? rx * ry : 0.0;
        const float* a = m_texels + top + left;
        const float* b = m_texels + top + right;
        const float* c = m_texels + bottom + left;
        const float* d = m_texels + bottom + right;
        float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (UINT32 k = 0; k < m_channels; ++k) {
            double sum = 0;
            if (w00 != 0)
                sum += w00 * a[k];
            if (w10 != 0)
                sum += w10 * b[k];
            if (w01 != 0)
                sum += w01 * c[k];
            if (w11 != 0)
                sum += w11 * d[k];
            out[k] = static_cast<float>(sum);
        }
        return d2d::Pixel{out[0], out[1], out[2], out[3]};
    }

    // The rows and weight Sample reads at row position v, for the row members to read channel 0
    // of many columns there; false when Sample would hand the read to the texture, v is not a
    // number, the table is wider than the row members read, or a channel-0 texel of those rows
    // is not finite (the order in which the plain sum
    // meets two NaNs is not the row members' to copy).
    bool RowLanes(float v, TableRowLanes& lanes) const
    {
        if (!m_direct || m_width <= 0 || m_width > kRowTableColumns)
            return false;
        double ry = 0.0;
        LONG y0 = 0;
        if (m_twoDimensional) {
            const double ty = static_cast<double>(v) * m_height - 0.5;
            const double fy = std::floor(ty);
            if (!(std::fabs(fy) < 1073741824.0))
                return false;
            y0 = static_cast<LONG>(fy);
            ry = ty - fy;
        }
        const size_t rowFloats = static_cast<size_t>(m_width) * m_channels;
        lanes.top = m_texels + static_cast<size_t>(Clamp(y0, m_height)) * rowFloats;
        lanes.bottom =
            m_twoDimensional ? m_texels + static_cast<size_t>(Clamp(y0 + 1, m_height)) * rowFloats : lanes.top;
        lanes.ry = ry;
        lanes.twoDimensional = m_twoDimensional;
        lanes.width = static_cast<int32_t>(m_width);
        lanes.channels = static_cast<int32_t>(m_channels);
        for (size_t i = 0; i < rowFloats; i += m_channels)
            if (!std::isfinite(lanes.top[i]) || (m_twoDimensional && !std::isfinite(lanes.bottom[i])))
                return false;
        return true;
    }

private:
    static LONG Clamp(LONG i, LONG n) { return i < 0 ? 0 : (i < n ? i : n - 1); }

    const d2d::ResourceTexture& m_texture;
    const float* m_texels;
    LONG m_width, m_height;
    UINT32 m_channels;
    bool m_twoDimensional;
    bool m_direct = false;
};

// Writes fn(state, x, y) to every pixel of the output rectangle, rows spread over the threads
// (or on the calling thread inside a band of the renderer), each thread with its own state from
// makeState() (every pixel depends on the inputs only, so the result does not depend on the
// thread count).
template <class MakeState, class PixelFn>
HRESULT ForEachOutputPixelWith(const d2d::KernelCall& call, MakeState makeState, PixelFn fn)
{
    if (call.output == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L r = call.outputRect;
    return d2d::ForEachRowWith(r.top, r.bottom, makeState, [&](auto& state, LONG y) {
        float* o = call.output->At(r.left, y);
        for (LONG x = r.left; x < r.right; ++x, o += 4) {
            const d2d::Pixel p = fn(state, x, y);
            o[0] = p.r;
            o[1] = p.g;
            o[2] = p.b;
            o[3] = p.a;
        }
    });
}

// Writes fn(x, y) to every pixel of the output rectangle, rows spread over the threads.
template <class PixelFn>
HRESULT ForEachOutputPixel(const d2d::KernelCall& call, PixelFn fn)
{
    return ForEachOutputPixelWith(
        call, [] { return 0; }, [&](int, LONG x, LONG y) { return fn(x, y); });
}

// Writes every pixel of the output rectangle, rows spread over the threads, each pixel made by
// pixel(input pixel) from the source's pixel at its place. A row that the source holds whole (its
// surface's columns, or a bitmap read where it stands, a row at a time) goes to
// row(in, out, count) instead while vectorRows is set. When the renderer asks for the output's
// clamp (KernelCall::clampOutput), each row is clamped as soon as it is written, with the
// renderer's own ClampPixels, and the call says so (KernelCall::clamped).
template <class RowFn, class PixelFn>
HRESULT ForEachOutputRowClamping(const d2d::KernelCall& call, const d2d::KernelInput& source, bool vectorRows,
                                 RowFn row, PixelFn pixel)
{
    if (call.output == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L r = call.outputRect;
    const LONG n = r.right - r.left;
    const d2d::Surface* surface = source.surface;
    const bool columns = surface != nullptr && r.left >= surface->rect.left && r.right <= surface->rect.right;
    const bool bitmap = surface == nullptr && source.bitmap != nullptr;
    d2d::RowScratch<float> scratch;
    if (bitmap && !scratch.Allocate(static_cast<size_t>(std::max<LONG>(n, 0)) * 4))
        return E_OUTOFMEMORY;
    const auto put = [](float* d, const d2d::Pixel& p) {
        d[0] = p.r;
        d[1] = p.g;
        d[2] = p.b;
        d[3] = p.a;
    };
    const bool clamp = call.clampOutput;
    const HRESULT hr = d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        float* o = call.output->At(r.left, y);
        const float* in = nullptr;
        if (columns && y >= surface->rect.top && y < surface->rect.bottom) {
            in = surface->At(r.left, y);
        } else if (bitmap) {
            float* line = scratch.Get();
            source.ReadBitmapRow(y, r.left, n, line);
            in = line;
        }
        if (in != nullptr && vectorRows) {
            row(in, o, static_cast<size_t>(n));
        } else if (in != nullptr) {
            for (LONG i = 0; i < n; ++i)
                put(o + static_cast<size_t>(i) * 4, pixel(d2d::Pixel{in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3]}));
        } else {
            for (LONG x = r.left; x < r.right; ++x)
                put(o + static_cast<size_t>(x - r.left) * 4, pixel(source.Get(x, y)));
        }
        if (clamp)
            d2d::ClampPixels(o, o, n);
    });
    call.clamped = clamp && SUCCEEDED(hr);
    return hr;
}

// As ForEachOutputPixel with fn(p, x, y), p the pixel of input at (x, y) as its Get reads it: each
// row of the input is taken once, straight from its surface or, for a bitmap read where it stands,
// decoded into a row of the thread's own.
template <class PixelFn>
HRESULT ForEachOutputPixelOver(const d2d::KernelCall& call, const d2d::KernelInput& input, PixelFn fn)
{
    if (call.output == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L r = call.outputRect;
    const LONG width = r.right - r.left;
    return d2d::ForEachRowWith(
        r.top, r.bottom, [width] { return std::vector<float>(static_cast<size_t>(width) * 4); },
        [&](std::vector<float>& room, LONG y) {
            const float* in = input.Row(y, r.left, width, room.data());
            float* o = call.output->At(r.left, y);
            for (LONG x = r.left; x < r.right; ++x, o += 4, in += 4) {
                const d2d::Pixel p = fn(d2d::Pixel{in[0], in[1], in[2], in[3]}, x, y);
                o[0] = p.r;
                o[1] = p.g;
                o[2] = p.b;
                o[3] = p.a;
            }
        });
}

// As ForEachOutputPixel with fn(straight colour of the source's pixel) for a kernel with a row
// member: each row that the source's surface holds whole goes to fastRow(in, out, count, rest),
// which hands the pixels it does not take to rest; the other rows, and those pixels, are
// pixel(Unpremultiply(source pixel)).
template <class FastRow, class PixelFn>
HRESULT MapStraightRows(const d2d::KernelCall& call, const d2d::KernelInput& source, FastRow fastRow, PixelFn pixel)
{
    if (call.output == nullptr)
        return E_INVALIDARG;
    const D2D1_RECT_L r = call.outputRect;
    const d2d::Surface* surface = source.surface;
    const bool columns = surface != nullptr && r.left >= surface->rect.left && r.right <= surface->rect.right;
    const auto put = [](float* o, const d2d::Pixel& p) {
        o[0] = p.r;
        o[1] = p.g;
        o[2] = p.b;
        o[3] = p.a;
    };
    return d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        float* o = call.output->At(r.left, y);
        if (columns && y >= surface->rect.top && y < surface->rect.bottom) {
            const float* in = surface->At(r.left, y);
            auto plain = [&](size_t first, size_t count) {
                for (size_t i = first; i < first + count; ++i) {
                    const float* p = in + i * 4;
                    put(o + i * 4, pixel(Unpremultiply(d2d::Pixel{p[0], p[1], p[2], p[3]})));
                }
            };
            using Plain = decltype(plain);
            const RowRest rest{[](void* context, size_t first, size_t count) {
                                   (*static_cast<Plain*>(context))(first, count);
                               },
                               &plain};
            fastRow(in, o, static_cast<size_t>(r.right - r.left), rest);
            return;
        }
        for (LONG x = r.left; x < r.right; ++x, o += 4)
            put(o, pixel(Unpremultiply(source.Get(x, y))));
    });
}

// A one-input kernel of N float constants whose every output pixel depends on the straight colour
// of the same input pixel alone: makePixel(constants) gives the function from that colour to the
// premultiplied output pixel. E_INVALIDARG without exactly one input or with fewer constants.
template <size_t N, class MakePixel>
HRESULT MapStraightPixels(const d2d::KernelCall& call, MakePixel makePixel)
{
    float constants[N];
    if (call.inputs.size() != 1 || !call.constants.Read(constants))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    const auto pixel = makePixel(constants);
    return ForEachOutputPixel(call, [&](LONG x, LONG y) { return pixel(Unpremultiply(source.Get(x, y))); });
}

// As MapStraightPixels, with a row member for the rows the source holds whole while
// VectorRowsApply(): makeRow(constants) gives the fastRow of MapStraightRows.
template <size_t N, class MakePixel, class MakeRow>
HRESULT MapStraightPixelRows(const d2d::KernelCall& call, MakePixel makePixel, MakeRow makeRow)
{
    float constants[N];
    if (call.inputs.size() != 1 || !call.constants.Read(constants))
        return E_INVALIDARG;
    if (!VectorRowsApply())
        return MapStraightPixels<N>(call, makePixel);
    return MapStraightRows(call, call.inputs[0], makeRow(constants), makePixel(constants));
}

// The 8-bit form (d2d::ByteRowKernel) of a kernel whose output pixel is pixel(straight colour of
// its input pixel): each B8G8R8A8 premultiplied pixel read as the bitmap reads it and its output
// encoded as the target stores it (the encoding's own clamp to [0, 1] is the drawing's). While
// VectorRowsApply(), vectorRow(in, out, width, rest) takes each row first, handing rest the
// pixels it leaves, or answers false to leave the whole row to the plain form.
template <class PixelFn, class VectorRow>
void MapStraightByteRows(const BYTE* const* in, BYTE* const* out, UINT32 rows, UINT32 width, PixelFn pixel,
                         VectorRow vectorRow)
{
    const bool vector = VectorRowsApply();
    for (UINT32 r = 0; r < rows; ++r) {
        const BYTE* from = in[r];
        BYTE* to = out[r];
        auto plain = [&](size_t first, size_t count) {
            for (size_t i = first; i < first + count; ++i) {
                const BYTE* p = from + i * 4;
                const d2d::Pixel o = pixel(Unpremultiply(d2d::Pixel{p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f}));
                const float f[4] = {o.r, o.g, o.b, o.a};
                d2d::Bitmap::EncodeRow(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED, f, 1, to + i * 4);
            }
        };
        using Plain = decltype(plain);
        const RowRest rest{[](void* context, size_t first, size_t count) {
                               (*static_cast<Plain*>(context))(first, count);
                           },
                           &plain};
        if (!vector || !vectorRow(from, to, static_cast<size_t>(width), rest))
            plain(0, width);
    }
}

// Clamp01 in four lanes, to the bit: MAXPS answers its second operand for NaN and for two zeros,
// so v > 0 ? v : 0, then v < 1 ? v : 1.
inline __m128 Clamp01Lanes(__m128 v)
{
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// The first three lanes of v with a in the last.
inline __m128 WithAlphaLane(__m128 v, float a)
{
    return _mm_movelh_ps(v, _mm_unpackhi_ps(v, _mm_set1_ps(a)));
}

// As MapStraightPixels, with a second form of the kernel on the lanes of one pixel:
// makeLanes(constants) gives the function from the straight colour in lanes (r/a, g/a, b/a, 1) and
// alpha a > 0 to the premultiplied output pixel, the same floats pixel gives. Pixels whose alpha
// is not above 0, and every pixel while ReferenceKernelsOnly(), take pixel.
template <size_t N, class MakePixel, class MakeLanes>
HRESULT MapStraightPixelLanes(const d2d::KernelCall& call, MakePixel makePixel, MakeLanes makeLanes)
{
    float constants[N];
    if (call.inputs.size() != 1 || !call.constants.Read(constants))
        return E_INVALIDARG;
    const d2d::KernelInput& source = call.inputs[0];
    const auto pixel = makePixel(constants);
    if (ReferenceKernelsOnly())
        return ForEachOutputPixel(call, [&](LONG x, LONG y) { return pixel(Unpremultiply(source.Get(x, y))); });
    if (call.output == nullptr)
        return E_INVALIDARG;
    const auto lanes = makeLanes(constants);
    const D2D1_RECT_L r = call.outputRect;
    return d2d::ForEachRow(r.top, r.bottom, true, [&](LONG y) {
        float* o = call.output->At(r.left, y);
        for (LONG x = r.left; x < r.right; ++x, o += 4) {
            const d2d::Pixel p = source.Get(x, y);
            if (p.a > 0.0f) {
                const __m128 straight = _mm_div_ps(_mm_setr_ps(p.r, p.g, p.b, p.a), _mm_set1_ps(p.a));
                _mm_storeu_ps(o, lanes(straight, p.a));
                continue;
            }
            const d2d::Pixel q = pixel(Unpremultiply(p));
            o[0] = q.r;
            o[1] = q.g;
            o[2] = q.b;
            o[3] = q.a;
        }
    });
}

}  // namespace effectkernel
