#include "imaging/develop/geometry/VignetteCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/filters/framework/FilterMath.h"
#include "imaging/filters/framework/FilterRows.h"
#include "platform/ParallelRows.h"

namespace {

constexpr int32_t kTables = 256;
constexpr int32_t kEntries = 257;
constexpr int32_t kDitherVariants = 30;

int32_t ClampedStrength(int32_t strength)
{
    return std::clamp(strength, -100, 100);
}

// trunc(2.56 |strength|) - 1: 255 at +-100, 127 at +-50, 1 at +-1.
int32_t StrengthIndex(int32_t strength)
{
    return static_cast<int32_t>(2.56 * std::abs(ClampedStrength(strength))) - 1;
}

// The set of a strength: 256 tables of 257 entries, table i from its factor.
template <class T>
bool BuildTables(std::vector<T>& brighten, std::vector<T>& darken, double s, int32_t M, int32_t strength)
{
    try {
        brighten.assign(static_cast<size_t>(kTables) * kEntries, 0);
        darken.assign(static_cast<size_t>(kTables) * kEntries, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    strength = ClampedStrength(strength);
    if (strength == 0)
        return true;
    std::vector<T>& set = strength > 0 ? brighten : darken;
    const bool brightening = strength > 0;
    RowsOptions options;
    const RowsEnd end = ParallelRows(0, kTables, options, [&](int32_t i) {
        const double k = brightening ? 1.0 + i * 0.0078125 : 1.0 - i / 256.0;
        const double k3 = k * k * k;
        T* table = set.data() + static_cast<size_t>(i) * kEntries;
        for (int32_t x = 0; x < 256; ++x) {
            const double u = x * s / M;
            const double inner = std::log((std::pow(500.0, u * u * u) - 1.0) * 0.9999999999999999 * k3 + 1.0) *
                                 0.1609111924940025;
            const double y = std::pow(inner, 0.3333333333333333);
            const double v = std::trunc(y * M + 0.5);
            table[x] = static_cast<T>(v < 0.0 || !(v == v) ? 0.0 : std::min(v, static_cast<double>(M)));
        }
        table[256] = table[255];
    });
    return end == RowsEnd::Done;
}

int32_t EffectiveMaximum(int32_t maximum)
{
    return maximum < 1 ? 65535 : maximum;
}

// The dithered variants of the 8-bit profile q: at each step between two values the positions
// around the step take the neighbouring value with a probability that grows towards the step.
std::vector<std::vector<uint8_t>> DitherVariants(const std::vector<uint8_t>& q, uint32_t& state)
{
    std::vector<int32_t> steps;
    for (size_t i = 1; i < q.size(); ++i)
        if (q[i] != q[i - 1])
            steps.push_back(static_cast<int32_t>(i));
    std::vector<std::vector<uint8_t>> variants(kDitherVariants, q);
    const int32_t count = static_cast<int32_t>(steps.size());
    for (std::vector<uint8_t>& v : variants) {
        for (int32_t j = 1; j < count; ++j) {
            const int32_t P = steps[static_cast<size_t>(j)];
            const int32_t gap = P - steps[static_cast<size_t>(j - 1)];
            if (gap > 1) {
                int32_t c = gap / 2;
                for (int32_t t = P - gap / 2; t <= P - 1; ++t, --c)
                    if (FilterRandStep(state) > static_cast<int32_t>(static_cast<double>(c) / gap * 32767.0))
                        v[static_cast<size_t>(t)] = q[static_cast<size_t>(P)];
            }
            if (j < count - 1) {
                const int32_t next = steps[static_cast<size_t>(j + 1)];
                const int32_t gap2 = next - P;
                if (gap2 > 1) {
                    int32_t c = 0;
                    for (int32_t t = P; t <= P + gap2 / 2 - 1; ++t, ++c)
                        if (FilterRandStep(state) < static_cast<int32_t>(static_cast<double>(c) / gap2 * 32767.0))
                            v[static_cast<size_t>(t)] = q[static_cast<size_t>(next)];
                }
            }
        }
    }
    return variants;
}

}  // namespace

bool BuildVignetteTables8(std::vector<uint8_t>& brighten, std::vector<uint8_t>& darken, int32_t maximum,
                          int32_t strength)
{
    return BuildTables(brighten, darken, 1.0, 255, strength);
}

bool BuildVignetteTables16(std::vector<uint16_t>& brighten, std::vector<uint16_t>& darken, int32_t maximum,
                           int32_t strength)
{
    return BuildTables(brighten, darken, 256.0, EffectiveMaximum(maximum), strength);
}

CVignetteCorrection::CVignetteCorrection()
{
    m_vSupportedFormats.clear();
    m_vSupportedFormats.push_back(kPixelFormatBGR24);
    m_vSupportedFormats.push_back(kPixelFormatRGBA64);
}

CVignetteCorrection::~CVignetteCorrection()
{
    m_pMask.Release();
}

CDIBPtr CVignetteCorrection::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const auto* record = dynamic_cast<const CVignetteCorrectionParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    if (m_pInputDIB.GetSafe() != source.GetSafe())
        m_pInputDIB = source;
    CDIBPtr result;
    bool done = false;
    try {
        result = record->m_bInPlace != 0 ? source : MakeBitmapLike(source);
        if (!result.IsNull()) {
            if (source->GetBitCount() == 24)
                done = ApplyVignette8(result, source, *record);
            else if (source->GetBitCount() == 64)
                done = ApplyVignette16(result, source, *record);
        }
    } catch (const std::bad_alloc&) {
        done = false;
    }
    ReleaseInput();
    return done ? result : CDIBPtr();
}

bool CVignetteCorrection::BuildMask(int32_t radiusHalf, int32_t width, int32_t height, int32_t strengthIndex,
                                    int32_t linear)
{
    if (!m_pMask.IsNull() && radiusHalf == m_nMaskRadiusHalf && strengthIndex == m_nMaskStrength &&
        width == m_nMaskWidth && height == m_nMaskHeight)
        return true;
    m_pMask.Release();
    if (width < 1 || height < 1)
        return false;

    const int32_t hw = width / 2, hh = height / 2;
    const double d = std::sqrt(static_cast<double>(hw) * hw + static_cast<double>(hh) * hh);
    const int32_t R = std::max(1, static_cast<int32_t>(d + 0.5));
    const int32_t F = std::clamp(static_cast<int32_t>(radiusHalf * 0.01 * (2.0 * R)), 1, R);

    std::vector<float> profile(static_cast<size_t>(R));
    FillGaussianCurveF(0.0f, 0.0f, static_cast<float>(strengthIndex), 0.25f * static_cast<float>(F), profile.data(),
                       R);
    std::vector<uint16_t> profile16;
    std::vector<std::vector<uint8_t>> variants;
    std::vector<int32_t> rowVariant(static_cast<size_t>(hh) + 1, 0);
    if (linear != 0) {
        profile16.resize(profile.size());
        for (size_t i = 0; i < profile.size(); ++i)
            profile16[i] = static_cast<uint16_t>(profile[i] + 0.5f);
    } else {
        std::vector<uint8_t> q(profile.size());
        for (size_t i = 0; i < profile.size(); ++i)
            q[i] = static_cast<uint8_t>(static_cast<int32_t>(profile[i] + 0.5f));
        // One generator for the whole build, in a fixed order: the variants, then the variant of
        // each row, so that the mask does not depend on the threads that fill it.
        uint32_t state = 1;
        variants = DitherVariants(q, state);
        for (int32_t& v : rowVariant)
            v = (FilterRandStep(state) * kDitherVariants - 1) / 32767;
    }

    CDIBPtr mask;
    if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory())
        factory->GetDIB(mask, static_cast<uint32_t>(width), static_cast<uint32_t>(hh + 1), linear != 0 ? 16 : 8, 0,
                        nullptr, linear != 0);
    if (mask.IsNull())
        return false;
    {
        auto lock = mask->Lock(mask);
        std::vector<uint8_t*> rows;
        if (!lock || !CollectRows(*lock, rows))
            return false;
        const int32_t n = width / 2 + 1;
        std::vector<int64_t> dx2(static_cast<size_t>(n));
        for (int32_t x = 0; x < n; ++x)
            dx2[static_cast<size_t>(x)] = static_cast<int64_t>(n - x) * (n - x);
        RowsOptions options;
        const RowsEnd end = ParallelRows(0, hh + 1, options, [&](int32_t j) {
            const int64_t dy = hh - j;
            const uint8_t* variant = linear != 0 ? nullptr : variants[static_cast<size_t>(rowVariant[j])].data();
            uint8_t* row = rows[static_cast<size_t>(j)];
            for (int32_t x = 0; x < n && x < width; ++x) {
                const double distance = std::sqrt(static_cast<double>(dy * dy + dx2[static_cast<size_t>(x)]));
                const int32_t index = std::clamp(static_cast<int32_t>(d - distance), 0, R - 1);
                if (linear != 0) {
                    uint16_t* r16 = reinterpret_cast<uint16_t*>(row);
                    r16[x] = r16[width - 1 - x] = profile16[static_cast<size_t>(index)];
                } else {
                    row[x] = row[width - 1 - x] = variant[index];
                }
            }
        });
        if (end != RowsEnd::Done)
            return false;
    }
    m_pMask = mask;
    m_nMaskRadiusHalf = radiusHalf;
    m_nMaskStrength = strengthIndex;
    m_nMaskWidth = width;
    m_nMaskHeight = height;
    return true;
}

bool CVignetteCorrection::ApplyVignette8(const CDIBPtr& result, const CDIBPtr& source,
                                         const CVignetteCorrectionParams& params)
{
    return ApplyVignette<uint8_t>(result, source, params);
}

bool CVignetteCorrection::ApplyVignette16(const CDIBPtr& result, const CDIBPtr& source,
                                          const CVignetteCorrectionParams& params)
{
    return ApplyVignette<uint16_t>(result, source, params);
}

template <class T>
bool CVignetteCorrection::ApplyVignette(const CDIBPtr& result, const CDIBPtr& source,
                                        const CVignetteCorrectionParams& params)
{
    constexpr bool is16 = sizeof(T) == 2;
    const int32_t W = source->GetWidth(), H = source->GetHeight();
    const bool rectMode = params.m_nFullWidth > 0 && params.m_nFullHeight > 0;
    const RECT& rc = params.m_rcSource;
    if (rectMode && (rc.left < 0 || rc.right > params.m_nFullWidth || rc.top < 0 || rc.bottom > params.m_nFullHeight ||
                     rc.right - rc.left != W || rc.bottom - rc.top != H))
        return false;
    const int32_t maskW = rectMode ? params.m_nFullWidth : W, maskH = rectMode ? params.m_nFullHeight : H;
    const bool direct = is16 && params.m_bUseWhiteLevel != 0;
    const int32_t strength = ClampedStrength(params.m_nStrength);
    const int32_t maximum = EffectiveMaximum(params.m_nWhiteLevel);

    auto from = source->Lock(source);
    auto to = result->Lock(result);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return false;
    const int32_t channels = is16 ? 4 : 3;
    if (strength == 0) {
        // No correction: the pixels as they are.
        if (result.GetSafe() != source.GetSafe())
            for (int32_t y = 0; y < H; ++y)
                std::memcpy(out[static_cast<size_t>(y)], in[static_cast<size_t>(y)],
                            static_cast<size_t>(W) * channels * sizeof(T));
        return true;
    }

    const int32_t S = StrengthIndex(strength);
    if (!BuildMask(params.m_nRadius / 2, maskW, maskH, direct ? S * 256 : S, direct ? 1 : 0))
        return false;
    std::vector<T> brighten, darken;
    if (!direct) {
        bool built;
        if constexpr (is16)
            built = BuildVignetteTables16(brighten, darken, maximum, strength);
        else
            built = BuildVignetteTables8(brighten, darken, maximum, strength);
        if (!built)
            return false;
    }
    const T* tables = strength < 0 ? darken.data() : brighten.data();

    auto maskLock = m_pMask->Lock(m_pMask);
    std::vector<uint8_t*> maskRows;
    if (!maskLock || !CollectRows(*maskLock, maskRows))
        return false;
    const int32_t offX = rectMode ? rc.left : 0;
    const int32_t offY = rectMode ? params.m_nFullHeight - rc.bottom : 0;
    const int32_t H2 = maskH / 2;
    // Held to the 16-bit range so that a larger white level cannot wrap a channel.
    const double maxValue = std::min(maximum, 65535);

    const auto ask = [&](const RowsReport& r) {
        if (r.moment != RowsReport::Moment::Row)
            return true;
        return ReportProgress(params, r.row, H);
    };
    RowsOptions options;
    options.progress = RowsProgress(ask, 10);
    const RowsEnd end = ParallelRows(0, H, options, [&](int32_t y) {
        const int32_t yy = y + offY;
        const int32_t j = H2 - std::abs(yy - H2);
        const uint8_t* maskRow = maskRows[static_cast<size_t>(j)];
        const T* src = reinterpret_cast<const T*>(in[static_cast<size_t>(y)]);
        T* dst = reinterpret_cast<T*>(out[static_cast<size_t>(y)]);
        for (int32_t x = 0; x < W; ++x) {
            const T* s = src + static_cast<size_t>(x) * channels;
            T* o = dst + static_cast<size_t>(x) * channels;
            if constexpr (!is16) {
                const T* table = tables + static_cast<size_t>(maskRow[x + offX]) * kEntries;
                o[0] = table[s[0]];
                o[1] = table[s[1]];
                o[2] = table[s[2]];
            } else if (direct) {
                const uint16_t m = reinterpret_cast<const uint16_t*>(maskRow)[x + offX];
                const double g = 1.0 + m * 3.5511363636363635e-5;
                for (int c = 0; c < 4; ++c) {
                    const double v = std::min(s[c] * g, maxValue);
                    o[c] = static_cast<T>(v > 0.0 ? static_cast<int32_t>(v) : 0);
                }
            } else {
                const T* table = tables + static_cast<size_t>(reinterpret_cast<const uint8_t*>(maskRow)[x + offX]) *
                                              kEntries;
                for (int c = 0; c < 4; ++c) {
                    const int32_t h = s[c] >> 8, l = s[c] & 255;
                    const int32_t step = static_cast<int32_t>(table[h + 1]) - static_cast<int32_t>(table[h]);
                    o[c] = static_cast<T>(table[h] +
                                          RoundHalfEven(static_cast<float>(static_cast<double>(step * l) * 0.00390625)));
                }
            }
        }
    });
    return end == RowsEnd::Done;
}

template bool CVignetteCorrection::ApplyVignette<uint8_t>(const CDIBPtr&, const CDIBPtr&,
                                                          const CVignetteCorrectionParams&);
template bool CVignetteCorrection::ApplyVignette<uint16_t>(const CDIBPtr&, const CDIBPtr&,
                                                           const CVignetteCorrectionParams&);
