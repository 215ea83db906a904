#include "imaging/filters/framework/AlphaChannel.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/AlphaChannelVector.h"
#include "imaging/filters/framework/FilterMath.h"
#include "platform/ParallelRows.h"

namespace {

bool IsAlphaFormat(int32_t format)
{
    return format == kPixelFormatBGRA32 || format == kPixelFormatRGBA64;
}

bool SameSize(const CDIBPtr& a, const CDIBPtr& b)
{
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight();
}

// A new bitmap of the source's size and bit count, without palette; empty when it cannot be made.
CDIBPtr MakeLike(const CDIBPtr& source, uint16_t bitCount, bool gray16)
{
    CDIBPtr result;
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (factory)
        factory->GetDIB(result, static_cast<uint32_t>(source->GetWidth()), static_cast<uint32_t>(source->GetHeight()),
                        bitCount, 0, nullptr, gray16, 0);
    return result;
}

uint16_t* Words(uint8_t* row)
{
    return reinterpret_cast<uint16_t*>(row);
}

// Calls fn(row of from, row of to, x) for every pixel, rows in order on the calling thread.
template <class PixelFn>
bool ForEachPixel(const CDIBPtr& from, const CDIBPtr& to, PixelFn fn)
{
    auto source = from->Lock(from);
    auto target = to->Lock(to);
    if (!source || !target)
        return false;
    DIBRowPointerFunctor sourceRows = source->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor targetRows = target->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < target->height; ++y) {
        uint8_t* s = sourceRows(y);
        uint8_t* d = targetRows(y);
        for (int32_t x = 0; x < target->width; ++x)
            fn(s, d, x);
    }
    return true;
}

}  // namespace

CDIBPtr ExtractAlphaChannel(CDIBPtr source)
{
    if (source.IsNull() || !IsAlphaFormat(source->GetFormat()))
        return CDIBPtr();
    const bool deep = source->GetFormat() == kPixelFormatRGBA64;
    CDIBPtr gray = MakeLike(source, deep ? 16 : 8, deep);
    if (gray.IsNull())
        return CDIBPtr();
    const bool ok = ForEachPixel(source, gray, [deep](uint8_t* s, uint8_t* d, int32_t x) {
        if (deep)
            Words(d)[x] = Words(s)[4 * x + 3];
        else
            d[x] = s[4 * x + 3];
    });
    return ok ? gray : CDIBPtr();
}

int32_t MergeAlphaChannel(CDIBPtr gray, CDIBPtr target)
{
    if (gray.IsNull() || target.IsNull() || !SameSize(gray, target) || !IsAlphaFormat(target->GetFormat()))
        return 0;
    const int32_t grayFormat = gray->GetFormat();
    if (grayFormat != kPixelFormatGray8 && grayFormat != kPixelFormatGray16)
        return 0;
    const bool deepGray = grayFormat == kPixelFormatGray16;
    const bool deepTarget = target->GetFormat() == kPixelFormatRGBA64;
    return ForEachPixel(gray, target, [deepGray, deepTarget](uint8_t* s, uint8_t* d, int32_t x) {
        const uint32_t value = deepGray ? Words(s)[x] : s[x];
        if (deepTarget)
            Words(d)[4 * x + 3] = static_cast<uint16_t>(deepGray ? value : value * 257);
        else
            d[4 * x + 3] = static_cast<uint8_t>(deepGray ? value / 257 : value);
    }) ? 1 : 0;
}

int32_t CopyAlphaChannel(CDIBPtr from, CDIBPtr to)
{
    if (from.IsNull() || to.IsNull() || !SameSize(from, to) || from->GetFormat() != to->GetFormat() ||
        !IsAlphaFormat(from->GetFormat()))
        return 0;
    const bool deep = from->GetFormat() == kPixelFormatRGBA64;
    return ForEachPixel(from, to, [deep](uint8_t* s, uint8_t* d, int32_t x) {
        if (deep)
            Words(d)[4 * x + 3] = Words(s)[4 * x + 3];
        else
            d[4 * x + 3] = s[4 * x + 3];
    }) ? 1 : 0;
}

int32_t SetAlphaOpaque(CDIBPtr bitmap)
{
    if (bitmap.IsNull() || !IsAlphaFormat(bitmap->GetFormat()))
        return 0;
    const bool deep = bitmap->GetFormat() == kPixelFormatRGBA64;
    return ForEachPixel(bitmap, bitmap, [deep](uint8_t*, uint8_t* d, int32_t x) {
        if (deep)
            Words(d)[4 * x + 3] = 0xFFFF;
        else
            d[4 * x + 3] = 0xFF;
    }) ? 1 : 0;
}

namespace {

// The frame of the premultiplication pair: a new bitmap like the source, rows in parallel, each
// row made by row8 or row16.
CDIBPtr ScaleColourByAlpha(const CDIBPtr& source, void (*row8)(const uint8_t*, uint8_t*, int32_t),
                           void (*row16)(const uint16_t*, uint16_t*, int32_t))
{
    if (source.IsNull() || !IsAlphaFormat(source->GetFormat()))
        return CDIBPtr();
    CDIBPtr result = MakeLike(source, source->GetBitCount(), false);
    if (result.IsNull())
        return CDIBPtr();
    auto from = source->Lock(source);
    auto to = result->Lock(result);
    if (!from || !to)
        return CDIBPtr();
    const bool deep = source->GetFormat() == kPixelFormatRGBA64;
    DIBRowPointerFunctor fromRows = from->GetFunctor_GetRowPointer();
    DIBRowPointerFunctor toRows = to->GetFunctor_GetRowPointer();
    const int32_t width = from->width;
    const int32_t height = from->height;
    const RowsEnd end = ParallelRows(0, height, RowsOptions{}, [&](int32_t y) {
        if (deep)
            row16(Words(fromRows(y)), Words(toRows(y)), width);
        else
            row8(fromRows(y), toRows(y), width);
    });
    return end == RowsEnd::Done ? result : CDIBPtr();
}

// Each pixel of the pair by itself: the reference the four-pixel forms keep to.
inline void PremultiplyPixel8(const uint8_t* p, uint8_t* q)
{
    const float f = static_cast<float>(p[3]) * (1.0f / 255.0f);
    for (int c = 0; c < 3; ++c)
        q[c] = static_cast<uint8_t>(static_cast<float>(p[c]) * f);
    q[3] = p[3];
}

inline void UnpremultiplyPixel8(const uint8_t* p, uint8_t* q)
{
    const float f = p[3] == 0 ? 0.0f : 255.0f / static_cast<float>(p[3]);
    for (int c = 0; c < 3; ++c)
        q[c] = static_cast<uint8_t>(std::min(static_cast<float>(p[c]) * f, 255.0f));
    q[3] = p[3];
}

// Four 8-bit pixels widened to one vector of 32-bit channels each.
inline void Widen(__m128i in, __m128i (&px)[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(in, zero);
    const __m128i hi = _mm_unpackhi_epi8(in, zero);
    px[0] = _mm_unpacklo_epi16(lo, zero);
    px[1] = _mm_unpackhi_epi16(lo, zero);
    px[2] = _mm_unpacklo_epi16(hi, zero);
    px[3] = _mm_unpackhi_epi16(hi, zero);
}

// The four pixels' colour channels narrowed back to bytes beside the alpha bytes of in.
inline __m128i NarrowKeepingAlpha(const __m128i (&px)[4], __m128i in)
{
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(px[0], px[1]), _mm_packs_epi32(px[2], px[3]));
    return _mm_or_si128(_mm_andnot_si128(alphaMask, packed), _mm_and_si128(alphaMask, in));
}

}  // namespace

void PremultiplyRow8(const uint8_t* p, uint8_t* q, int32_t count)
{
    // Truncating the single-precision product c x (alpha x (1 / 255)) gives floor(c x alpha / 255)
    // for every pair of bytes (none of the products lies within rounding of an integer it does not
    // reach), and that quotient is (x + 1 + (x >> 8)) >> 8 for x = c x alpha <= 65025: two pixels'
    // channels in 16-bit lanes at a time, four pixels a step.
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int32_t x = ActiveIsa() == Isa::Avx2 ? PremultiplyRow8Avx2(p, q, count) : 0;
    p += 4 * x;
    q += 4 * x;
    for (; x + 4 <= count; x += 4, p += 16, q += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i half[2] = {_mm_unpacklo_epi8(in, zero), _mm_unpackhi_epi8(in, zero)};
        for (__m128i& v : half) {
            const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                                      _MM_SHUFFLE(3, 3, 3, 3));
            const __m128i product = _mm_mullo_epi16(v, alpha);
            v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, one), _mm_srli_epi16(product, 8)), 8);
        }
        const __m128i packed = _mm_packus_epi16(half[0], half[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                         _mm_or_si128(_mm_andnot_si128(alphaMask, packed), _mm_and_si128(alphaMask, in)));
    }
    for (; x < count; ++x, p += 4, q += 4)
        PremultiplyPixel8(p, q);
}

void UnpremultiplyRow8(const uint8_t* p, uint8_t* q, int32_t count)
{
    // Every channel as a float times 255 / alpha (0 for alpha 0), held at 255 and truncated; the
    // same single-precision quotient (from a table of the 256 of them) and products as
    // UnpremultiplyPixel8.
    static const std::array<float, 256> factors = [] {
        std::array<float, 256> f{};
        for (int a = 1; a < 256; ++a)
            f[static_cast<size_t>(a)] = 255.0f / static_cast<float>(a);
        return f;
    }();
    // full[a]: the colour bytes of the pixel (a, a, a, a) as UnpremultiplyPixel8 makes them, in
    // the three colour bytes of a pixel.
    static const std::array<uint32_t, 256> full = [] {
        std::array<uint32_t, 256> f{};
        for (int a = 0; a < 256; ++a) {
            const uint8_t pixel[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(a), static_cast<uint8_t>(a),
                                      static_cast<uint8_t>(a)};
            uint8_t made[4];
            UnpremultiplyPixel8(pixel, made);
            f[static_cast<size_t>(a)] = made[0] | uint32_t(made[1]) << 8 | uint32_t(made[2]) << 16;
        }
        return f;
    }();
    const __m128 most = _mm_set1_ps(255.0f);
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int32_t x = ActiveIsa() == Isa::Avx2 ? UnpremultiplyRow8Avx2(p, q, count, factors.data()) : 0;
    p += 4 * x;
    q += 4 * x;
    for (; x + 4 <= count; x += 4, p += 16, q += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Four opaque pixels keep their colour (c x 1); four transparent ones are all zero bytes.
        const __m128i alphas = _mm_and_si128(in, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), in);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, _mm_setzero_si128())) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_setzero_si128());
            continue;
        }
        // Four pixels whose colour bytes are each 0 or their alpha (white and black premultiplied):
        // 0 stays 0, and a colour equal to its alpha a > 0 becomes full[a], the general form's
        // a x (255 / a) held at 255 and truncated (254 for some alphas).
        const __m128i spread = _mm_or_si128(_mm_or_si128(alphas, _mm_srli_epi32(alphas, 8)),
                                            _mm_or_si128(_mm_srli_epi32(alphas, 16), _mm_srli_epi32(alphas, 24)));
        const __m128i atAlpha = _mm_cmpeq_epi8(in, spread);
        if (_mm_movemask_epi8(_mm_or_si128(atAlpha, _mm_cmpeq_epi8(in, _mm_setzero_si128()))) == 0xFFFF) {
            const __m128i colours = _mm_setr_epi32(static_cast<int>(full[p[3]]), static_cast<int>(full[p[7]]),
                                                   static_cast<int>(full[p[11]]), static_cast<int>(full[p[15]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_or_si128(_mm_and_si128(atAlpha, colours), alphas));
            continue;
        }
        __m128i px[4];
        Widen(in, px);
        for (int k = 0; k < 4; ++k) {
            const __m128 f = _mm_set1_ps(factors[p[4 * k + 3]]);
            px[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(px[k]), f), most));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), NarrowKeepingAlpha(px, in));
    }
    for (; x < count; ++x, p += 4, q += 4)
        UnpremultiplyPixel8(p, q);
}

void PremultiplyRow16Reference(const uint16_t* p, uint16_t* q, int32_t count)
{
    for (int32_t x = 0; x < count; ++x, p += 4, q += 4) {
        const float f = static_cast<float>(p[3]) * (1.0f / 65535.0f);
        for (int c = 0; c < 3; ++c)
            q[c] = static_cast<uint16_t>(static_cast<float>(p[c]) * f);
        q[3] = p[3];
    }
}

void UnpremultiplyRow16Reference(const uint16_t* p, uint16_t* q, int32_t count)
{
    for (int32_t x = 0; x < count; ++x, p += 4, q += 4) {
        const float f = p[3] == 0 ? 0.0f : 65535.0f / static_cast<float>(p[3]);
        for (int c = 0; c < 3; ++c)
            q[c] = static_cast<uint16_t>(std::min(static_cast<float>(p[c]) * f, 65535.0f));
        q[3] = p[3];
    }
}

void PremultiplyRow16(const uint16_t* p, uint16_t* q, int32_t count)
{
    const int32_t done = ActiveIsa() == Isa::Avx2 ? PremultiplyRow16Avx2(p, q, count) : 0;
    PremultiplyRow16Reference(p + 4 * done, q + 4 * done, count - done);
}

void UnpremultiplyRow16(const uint16_t* p, uint16_t* q, int32_t count)
{
    const int32_t done = ActiveIsa() == Isa::Avx2 ? UnpremultiplyRow16Avx2(p, q, count) : 0;
    UnpremultiplyRow16Reference(p + 4 * done, q + 4 * done, count - done);
}

CDIBPtr UnpremultiplyAlpha(CDIBPtr source)
{
    return ScaleColourByAlpha(source, &UnpremultiplyRow8, &UnpremultiplyRow16);
}

RECT GetContentBoundingRect(CDIBPtr bitmap)
{
    if (bitmap.IsNull())
        return RECT{0, 0, 0, 0};
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    const int32_t format = bitmap->GetFormat();
    const bool alpha = IsAlphaFormat(format);
    if (!alpha && !bitmap->IsGrayscale())
        return RECT{0, 0, width, height};
    const int32_t bits = bitmap->GetBitCount();
    if (!alpha && bits != 8 && bits != 16)
        return RECT{width, height, 0, 0};
    auto access = bitmap->Lock(bitmap);
    if (!access)
        return RECT{width, height, 0, 0};
    DIBRowPointerFunctor rows = access->GetFunctor_GetRowPointer();
    // Each pixel's content sample: every fourth of a 296 or 48 pixel, every sample of a grey one.
    const int32_t step = alpha ? 4 : 1;
    const int32_t offset = alpha ? 3 : 0;
    const bool words = format == kPixelFormatRGBA64 || bits == 16;
    // Each thread's bounds of the rows it ran, joined afterwards.
    const RowsOptions options;
    PerThreadScratch<RECT> bounds;
    if (!bounds.Make(options, [&] { return RECT{width, height, 0, 0}; }))
        return RECT{width, height, 0, 0};
    const RowsEnd end = ParallelRowsWith(0, height, options, bounds, [&](int32_t r, RECT& own) {
        const uint8_t* row = rows(r);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(x) * step + offset;
            const uint32_t value = words ? reinterpret_cast<const uint16_t*>(row)[at] : row[at];
            if (value != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            const int32_t y = height - 1 - r;
            own.left = std::min<LONG>(own.left, first);
            own.right = std::max<LONG>(own.right, last);
            own.top = std::min<LONG>(own.top, y);
            own.bottom = std::max<LONG>(own.bottom, y);
        }
    });
    RECT all{width, height, 0, 0};
    if (end != RowsEnd::Done)
        return all;
    for (const RECT& own : bounds.All()) {
        all.left = std::min(all.left, own.left);
        all.top = std::min(all.top, own.top);
        all.right = std::max(all.right, own.right);
        all.bottom = std::max(all.bottom, own.bottom);
    }
    return all;
}

CDIBPtr PremultiplyAlpha(CDIBPtr source)
{
    return ScaleColourByAlpha(source, &PremultiplyRow8, &PremultiplyRow16);
}
