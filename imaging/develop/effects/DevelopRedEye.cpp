#include "imaging/develop/effects/DevelopRedEye.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "imaging/filters/composite/PixelBlend.h"
#include "imaging/filters/framework/FilterRows.h"
#include "platform/ParallelRows.h"

namespace {

double Clamp01(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

void ToHSL(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* l)
{
    RGBToHSL8(r, g, b, h, s, l);
}
void ToHSL(uint16_t r, uint16_t g, uint16_t b, float* h, float* s, float* l)
{
    RGBToHSL16(r, g, b, h, s, l);
}
void FromHSL(float h, float s, float l, uint8_t* r, uint8_t* g, uint8_t* b)
{
    HSLToRGB8(h, s, l, r, g, b);
}
void FromHSL(float h, float s, float l, uint16_t* r, uint16_t* g, uint16_t* b)
{
    HSLToRGB16(h, s, l, r, g, b);
}

}  // namespace

CDevelopRedEye::CDevelopRedEye()
{
    m_vSupportedFormats = {kPixelFormatRGBA64, kPixelFormatBGR24};
}

CDevelopRedEye::~CDevelopRedEye() = default;

CDIBPtr CDevelopRedEye::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const auto* record = dynamic_cast<const CRedEyeParams*>(params);
    if (source.IsNull() || record == nullptr)
        return CDIBPtr();
    try {
        m_pParams = record;
        m_pPointMapper.reset();
        if (m_pDevelopParams != nullptr && m_bUseGeometry != 0) {
            m_pPointMapper = std::make_unique<CDevelopPointMapper>(m_pDevelopParams, m_BaseSize, m_nExtraRotation,
                                                                   m_bMirror, 0, nullptr);
            m_pPointMapper->PrepareGeometry();
            if (m_TargetSize.cx == 0 && m_TargetSize.cy == 0)
                m_TargetSize = m_pPointMapper->m_FinalSize;
        }
        CDIBPtr result;
        if (record->m_bInPlace != 0) {
            result = source;
        } else if (std::shared_ptr<CDIBFactory> factory = GetDIBFactory()) {
            factory->CopyDIB(result, source);
        }
        if (result.IsNull())
            return CDIBPtr();
        m_nMaxValue = source->GetBitCount() == 64 ? 65535 : 255;
        return RemoveRedEye(source, result) ? result : CDIBPtr();
    } catch (const std::bad_alloc&) {
        return CDIBPtr();
    }
}

void CDevelopRedEye::BuildTables()
{
    const size_t entries = static_cast<size_t>(m_nMaxValue) + 1;
    if (m_nMaxValue == m_nTablesMaxValue && m_vecHueWeight.size() == entries && m_vecIdentity.size() == entries &&
        m_vecLightnessWeight.size() == entries)
        return;
    m_vecHueWeight.resize(entries);
    m_vecIdentity.resize(entries);
    m_vecLightnessWeight.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        const double v = static_cast<double>(i) / m_nMaxValue;
        m_vecHueWeight[i] =
            std::max(std::exp(-12.499999999999998 * (v - 1.0) * (v - 1.0)), std::exp(-199.99999999999997 * v * v));
        m_vecIdentity[i] = v;
        m_vecLightnessWeight[i] = 1.0 - v * v;
    }
    m_nTablesMaxValue = m_nMaxValue;
}

bool CDevelopRedEye::RemoveRedEye(const CDIBPtr& source, const CDIBPtr& result)
{
    BuildTables();
    m_vecEyeRects.clear();
    const CRedEyeParams& p = *m_pParams;
    if (p.m_vecEyePositions.size() != p.m_vecEyeSizes.size())
        return false;
    const SIZE target = m_TargetSize;
    for (size_t i = 0; i < p.m_vecEyePositions.size(); ++i) {
        const double px = p.m_vecEyePositions[i].x, py = p.m_vecEyePositions[i].y, s = p.m_vecEyeSizes[i];
        RECT rect;
        if (m_pPointMapper) {
            const SIZE base = m_pPointMapper->m_SourceSize;
            const double w = base.cx, h = base.cy;
            POINT mapped{0, 0};
            m_pPointMapper->MapPoints(POINT{static_cast<LONG>(w * px), static_cast<LONG>(h * py)}, mapped);
            const LONG R = static_cast<LONG>(std::sqrt(w * w + h * h) * s);
            rect = RECT{mapped.x - R, mapped.y - R, mapped.x + R, mapped.y + R};
            const SIZE final = m_pPointMapper->m_FinalSize;
            if (target.cx != final.cx || target.cy != final.cy) {
                const double ow = final.cx, oh = final.cy;
                rect.left = static_cast<LONG>(target.cx * (rect.left / ow));
                rect.right = static_cast<LONG>(target.cx * (rect.right / ow));
                rect.top = static_cast<LONG>(target.cy * (rect.top / oh));
                rect.bottom = static_cast<LONG>(target.cy * (rect.bottom / oh));
            }
        } else {
            const double W0 = m_BaseSize.cx, H0 = m_BaseSize.cy;
            const LONG R = static_cast<LONG>(std::sqrt(W0 * W0 + H0 * H0) * s);
            const double cx = W0 * px, cy = H0 * py;
            rect = RECT{static_cast<LONG>(cx - R), static_cast<LONG>(cy - R), static_cast<LONG>(cx + R),
                        static_cast<LONG>(cy + R)};
            if (target.cx != m_BaseSize.cx || target.cy != m_BaseSize.cy) {
                rect.left = static_cast<LONG>(rect.left / W0 * target.cx);
                rect.right = static_cast<LONG>(rect.right / W0 * target.cx);
                rect.top = static_cast<LONG>(rect.top / H0 * target.cy);
                rect.bottom = static_cast<LONG>(rect.bottom / H0 * target.cy);
            }
        }
        m_vecEyeRects.push_back(rect);
    }

    const RECT& area = m_rcSource;
    const int32_t width = source->GetWidth(), height = source->GetHeight();
    if (area.right - area.left != width || area.bottom - area.top != height)
        return false;
    auto from = source->Lock(source);
    auto to = result->Lock(result);
    std::vector<uint8_t*> in, out;
    if (!from || !to || !CollectRows(*from, in) || !CollectRows(*to, out))
        return false;
    const bool deep = source->GetBitCount() == 64;
    if (!deep && source->GetBitCount() != 24)
        return false;

    const auto ask = [&](const RowsReport& r) {
        if (r.moment != RowsReport::Moment::Row)
            return true;
        return ReportProgress(p, r.done, height);
    };
    RowsOptions options;
    options.progress = RowsProgress(ask);
    const RowsEnd end = ParallelRows(0, height, options, [&](int32_t j) {
        const int32_t y = area.bottom - 1 - j;
        // The columns where an eye can reach this row: outside them no pixel is a hit.
        LONG first = area.right, last = area.left - 1;
        for (const RECT& e : m_vecEyeRects) {
            const LONG cx = (e.left + e.right) / 2, cy = (e.top + e.bottom) / 2;
            const double r = (e.right - e.left) * 0.5;
            if (std::abs(static_cast<double>(y - cy)) >= r)
                continue;
            first = std::min<LONG>(first, cx - static_cast<LONG>(r) - 1);
            last = std::max<LONG>(last, cx + static_cast<LONG>(r) + 1);
        }
        first = std::max<LONG>(first, area.left);
        last = std::min<LONG>(last, area.right - 1);
        for (LONG x = first; x <= last; ++x) {
            double a = 0.0, b = 0.0;
            if (!GetEyeWeights(x, y, a, b))
                continue;
            const size_t i = static_cast<size_t>(x - area.left);
            if (deep) {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(in[static_cast<size_t>(j)]) + 4 * i;
                uint16_t* o = reinterpret_cast<uint16_t*>(out[static_cast<size_t>(j)]) + 4 * i;
                uint16_t red = s[0], green = s[1], blue = s[2];
                RepairPixel16(red, green, blue, b, a);
                o[0] = red;
                o[1] = green;
                o[2] = blue;
            } else {
                const uint8_t* s = in[static_cast<size_t>(j)] + 3 * i;
                uint8_t* o = out[static_cast<size_t>(j)] + 3 * i;
                uint8_t red = s[2], green = s[1], blue = s[0];
                RepairPixel8(red, green, blue, b, a);
                o[0] = blue;
                o[1] = green;
                o[2] = red;
            }
        }
    });
    return end == RowsEnd::Done;
}

bool CDevelopRedEye::GetEyeWeights(int32_t x, int32_t y, double& weightA, double& weightB) const
{
    const std::vector<double>& darkening = m_pParams->m_vecDarkeningAmounts;
    if (darkening.size() != m_vecEyeRects.size())
        return false;
    bool hit = false;
    for (size_t i = 0; i < m_vecEyeRects.size(); ++i) {
        const RECT& e = m_vecEyeRects[i];
        const LONG cx = (e.left + e.right) / 2, cy = (e.top + e.bottom) / 2;
        const double r = (e.right - e.left) * 0.5;
        const double dx = x - cx, dy = y - cy;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (!(distance < r))
            continue;
        const double d = distance / r;
        weightA = std::min(1.0, Clamp01(2.0 * (1.0 - d)) + weightA);
        weightB = std::min(1.0, Clamp01((0.7 - d) * 2.857) * darkening[i] + weightB);
        hit = true;
    }
    return hit;
}

void CDevelopRedEye::RepairPixel8(uint8_t& red, uint8_t& green, uint8_t& blue, double weightB, double weightA) const
{
    RepairPixel(red, green, blue, weightB, weightA);
}

void CDevelopRedEye::RepairPixel16(uint16_t& red, uint16_t& green, uint16_t& blue, double weightB,
                                   double weightA) const
{
    RepairPixel(red, green, blue, weightB, weightA);
}

template <class T>
void CDevelopRedEye::RepairPixel(T& red, T& green, T& blue, double weightB, double weightA) const
{
    float h = 0.0f, s = 0.0f, l = 0.0f;
    ToHSL(red, green, blue, &h, &s, &l);
    const int32_t M = m_nMaxValue;
    const float Mf = static_cast<float>(M);
    const auto index = [&](float v) { return static_cast<size_t>(std::clamp(static_cast<int32_t>(Mf * v), 0, M)); };
    const double c = Clamp01(3.5 * m_vecIdentity[index(s)] * m_vecHueWeight[index(h)]);
    const double k = c * m_vecLightnessWeight[index(l)] * weightA;
    const double s2 = s * (1.0 - c * weightA);
    const double l2 = (1.0 - weightB) * l * k + (1.0 - k) * l;
    FromHSL(h, static_cast<float>(s2), static_cast<float>(l2), &red, &green, &blue);
}
