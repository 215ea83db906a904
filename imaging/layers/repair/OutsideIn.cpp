#include "imaging/layers/repair/OutsideIn.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/FilterRows.h"
#include "imaging/filters/geometry/Crop.h"
#include "platform/ParallelRows.h"

namespace {

constexpr double kCircleEnd = 3.14159265;
constexpr double kCapHalfWidth = 1.74532925;
constexpr double kBodyHalfWidth = 0.2617993875;
constexpr double kStraightHalfWidth = 0.0174532925;
constexpr double kQuarterTurn = 1.570796325;
constexpr double kStepPerRadius = 0.9999999710297988;
// The most the body's pending writes of one batch of points may take.
constexpr size_t kBatchBytes = size_t(32) << 20;

bool IsEmptyRect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// One copy of a pixel: from the source into the patch.
struct PixelCopy {
    uint8_t* to;
    const uint8_t* from;
};

class RayFill {
public:
    RayFill(const std::vector<uint8_t*>& sourceRows, const std::vector<uint8_t*>& patchRows, int32_t width,
            int32_t height, const RECT& region, int32_t pixelBytes, double radius)
        : m_source(sourceRows), m_patch(patchRows), m_width(width), m_height(height), m_pixelBytes(pixelBytes)
    {
        if (!IsEmptyRect(region)) {
            m_originX = region.left;
            m_originY = int64_t(height) - region.bottom;
            m_boundsX = int64_t(region.right) - region.left;
            m_boundsY = int64_t(region.bottom) - region.top;
        } else {
            m_boundsX = width;
            m_boundsY = height;
        }
        const int32_t samples = static_cast<int32_t>(std::ceil(radius));
        m_distances.resize(size_t(samples));
        for (int32_t i = 0; i < samples; ++i)
            m_distances[size_t(i)] = radius + std::min(i * 0.125, 1.0);
        m_step = kStepPerRadius / radius;
    }

    double Step() const { return m_step; }
    size_t Samples() const { return m_distances.size(); }

    // The ray from (px, py) (column, memory row of the source) along (c, s): write(to, from) for
    // each of its pixels until a destination leaves the patch or a sample leaves the source.
    template <class Write>
    void Ray(int64_t px, int64_t py, double c, double s, Write&& write) const
    {
        for (size_t i = 0; i < m_distances.size(); ++i) {
            const double step = static_cast<double>(i);
            const int64_t dx = px - m_originX + static_cast<int64_t>(step * c);
            const int64_t dy = py - m_originY + static_cast<int64_t>(step * s);
            if (dx < 0 || dy < 0 || dx >= m_boundsX || dy >= m_boundsY)
                return;
            const double t = m_distances[i];
            const int64_t sx = px + static_cast<int64_t>(t * c);
            const int64_t sy = py + static_cast<int64_t>(t * s);
            if (sx < 0 || sy < 0 || sx >= m_width || sy >= m_height)
                return;
            write(PixelCopy{m_patch[size_t(dy)] + size_t(dx) * m_pixelBytes,
                            m_source[size_t(sy)] + size_t(sx) * m_pixelBytes});
        }
    }

    // Rays at centre + a for a from -halfWidth up to (not including) halfWidth.
    template <class Write>
    void Fan(int64_t px, int64_t py, double centre, double halfWidth, Write&& write) const
    {
        for (double a = -halfWidth; a < halfWidth; a += m_step) {
            const double phi = centre + a;
            Ray(px, py, std::cos(phi), std::sin(phi), write);
        }
    }

    // The two rays across the stroke at each angle of the fan: at a + theta - a quarter turn and in
    // the opposite direction.
    template <class Write>
    void CrossFan(int64_t px, int64_t py, double theta, double halfWidth, Write&& write) const
    {
        for (double a = -halfWidth; a < halfWidth; a += m_step) {
            const double phi = a + theta - kQuarterTurn;
            const double c = std::cos(phi), s = std::sin(phi);
            Ray(px, py, c, s, write);
            Ray(px, py, -c, -s, write);
        }
    }

    // How many angles a fan of that half-width has.
    size_t Angles(double halfWidth) const
    {
        size_t count = 0;
        for (double a = -halfWidth; a < halfWidth; a += m_step)
            ++count;
        return count;
    }

    void Copy(const PixelCopy& copy) const { std::memcpy(copy.to, copy.from, size_t(m_pixelBytes)); }

private:
    const std::vector<uint8_t*>& m_source;
    const std::vector<uint8_t*>& m_patch;
    int64_t m_width;
    int64_t m_height;
    int32_t m_pixelBytes;
    int64_t m_originX = 0;
    int64_t m_originY = 0;
    int64_t m_boundsX = 0;
    int64_t m_boundsY = 0;
    std::vector<double> m_distances;
    double m_step = 0.0;
};

bool RunRayFill(const CDIBPtr& source, const CDIBPtr& patch, const COutsideInParams& params)
{
    const uint16_t bits = source->GetBitCount();
    if ((bits != 24 && bits != 64) || patch->GetBitCount() != bits)
        return false;
    const std::vector<POINT>& points = params.m_vecPoints;
    const double radius = params.m_nBlendWidth * 0.5;
    if (points.empty() || !(radius > 0.0))
        return true;
    auto from = source->Lock(source);
    auto to = patch->Lock(patch);
    std::vector<uint8_t*> sourceRows, patchRows;
    if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, patchRows))
        return false;
    const int32_t height = from->height;
    const RayFill fill(sourceRows, patchRows, from->width, height, params.m_rcRegion, bits / 8, radius);
    // A stroke point at column x and memory row H - y.
    const auto column = [&](size_t k) { return int64_t(points[k].x); };
    const auto row = [&](size_t k) { return int64_t(height) - points[k].y; };
    const auto copy = [&](const PixelCopy& c) { fill.Copy(c); };
    const size_t n = points.size();
    if (n < 3) {
        fill.Fan(column(0), row(0), 0.0, kCircleEnd, copy);
        return true;
    }
    const double startTheta = std::atan2(double(points[2].y) - points[0].y, double(points[0].x) - points[2].x);
    fill.Fan(column(0), row(0), startTheta, kCapHalfWidth, copy);
    const double endTheta =
        std::atan2(double(points[n - 2].y) - points[n - 1].y, double(points[n - 1].x) - points[n - 2].x);
    fill.Fan(column(n - 1), row(n - 1), endTheta, kCapHalfWidth, copy);
    if (n < 5)
        return true;

    // The body: each point's writes are gathered on some thread, then made in stroke order.
    const auto halfWidth = [&](size_t k) {
        bool sameX = true, sameY = true;
        for (size_t j = k - 2; j <= k + 2; ++j) {
            sameX = sameX && points[j].x == points[k].x;
            sameY = sameY && points[j].y == points[k].y;
        }
        return sameX || sameY ? kStraightHalfWidth : kBodyHalfWidth;
    };
    const size_t most = std::max(fill.Angles(kBodyHalfWidth), fill.Angles(kStraightHalfWidth)) * 2 * fill.Samples();
    const size_t bodyPoints = n - 4;
    const size_t batch =
        std::max<size_t>(1, std::min(bodyPoints, kBatchBytes / std::max<size_t>(1, most * sizeof(PixelCopy))));
    std::vector<PixelCopy> pending(batch * most);
    std::vector<size_t> counts(batch);
    for (size_t first = 2; first <= n - 3; first += batch) {
        const int32_t count = static_cast<int32_t>(std::min(batch, n - 2 - first));
        RowsOptions options;
        options.chunk = 1;
        if (ParallelRows(0, count, options, [&](int32_t j) {
            const size_t k = first + size_t(j);
            PixelCopy* out = pending.data() + size_t(j) * most;
            size_t written = 0;
            const double theta =
                std::atan2(double(points[k + 2].y) - points[k - 2].y, double(points[k - 2].x) - points[k + 2].x);
            fill.CrossFan(column(k), row(k), theta, halfWidth(k), [&](const PixelCopy& c) { out[written++] = c; });
            counts[size_t(j)] = written;
        }) != RowsEnd::Done)
            return false;
        for (int32_t j = 0; j < count; ++j) {
            const PixelCopy* writes = pending.data() + size_t(j) * most;
            for (size_t i = 0; i < counts[size_t(j)]; ++i)
                fill.Copy(writes[i]);
        }
    }
    return true;
}

bool RunMeanFill(const CDIBPtr& source, const CDIBPtr& patch, const COutsideInParams& params)
{
    if (source->GetBitCount() != 24 || patch->GetBitCount() != 24)
        return false;
    auto from = source->Lock(source);
    auto to = patch->Lock(patch);
    std::vector<uint8_t*> sourceRows, patchRows;
    if (!from || !to || !CollectRows(*from, sourceRows) || !CollectRows(*to, patchRows))
        return false;
    const int32_t w = from->width, h = from->height;
    const int32_t cx = w / 2, cy = h / 2;
    const int64_t limit = static_cast<int64_t>(std::sqrt(double(h) * h + double(w) * w) * 0.4);
    const int32_t pw = to->width, ph = to->height;
    const auto distance = [&](int32_t x, int32_t y) {
        const double dx = double(x) - cx, dy = double(y) - cy;
        return static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
    };
    int64_t sum[3] = {0, 0, 0};
    int64_t counted = 0;
    for (int32_t y = 0; y < ph; ++y) {
        const uint8_t* s = sourceRows[size_t(y)];
        for (int32_t x = 0; x < pw; ++x)
            if (distance(x, y) > limit) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += s[size_t(x) * 3 + c];
                ++counted;
            }
        if (!ReportProgress(params, y, ph))
            return false;
    }
    if (counted == 0)
        return true;
    const uint8_t mean[3] = {static_cast<uint8_t>(sum[0] / counted), static_cast<uint8_t>(sum[1] / counted),
                             static_cast<uint8_t>(sum[2] / counted)};
    for (int32_t y = 0; y < ph; ++y) {
        const uint8_t* s = sourceRows[size_t(y)];
        uint8_t* d = patchRows[size_t(y)];
        for (int32_t x = 0; x < pw; ++x)
            std::memcpy(d + size_t(x) * 3, distance(x, y) < limit ? mean : s + size_t(x) * 3, 3);
        if (!ReportProgress(params, y, ph))
            return false;
    }
    return true;
}

}  // namespace

CDIBPtr COutsideIn::RunBasic(CDIBPtr& source, CFilterParams* params)
{
    const COutsideInParams* record = dynamic_cast<const COutsideInParams*>(params);
    std::shared_ptr<CDIBFactory> factory = GetDIBFactory();
    if (record == nullptr || source.IsNull() || !factory)
        return CDIBPtr();
    m_pInputDIB = source;
    CDIBPtr patch;
    try {
        if (!IsEmptyRect(record->m_rcRegion)) {
            CCrop crop;
            CCropParams cut;
            cut.m_rcCrop = record->m_rcRegion;
            patch = crop.RunInStrips(source, &cut);
        } else {
            factory->CopyDIB(patch, source);
        }
        if (!patch.IsNull()) {
            const bool filled = record->m_bBorderBlend == 0 ? RunMeanFill(source, patch, *record)
                                                            : RunRayFill(source, patch, *record);
            if (!filled)
                patch.Reset();
        }
    } catch (const std::bad_alloc&) {
        patch.Reset();
    }
    ReleaseInput();
    return patch;
}
