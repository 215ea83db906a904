// The variable blur against a plain replay of its rules, written pixel by pixel and column by column
// on integer images: mask mode (radius table, window means, copies), adjustment mode (the per-pixel
// sharpness sum, the box and three-tap rules of both steps, regions, the overlay), the format rules,
// progress and cancel, failures and thread counts.
#include "imaging/develop/effects/VariableBlur.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/PixelFormat.h"
#include "core/PixelFormatConversion.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/composite/PixelBlend.h"

namespace {

// An image as integers: samples per pixel 1 (grey), 3 (B, G, R) or 4 (R, G, B, A); rows in storage
// order.
struct Pixels {
    int32_t w = 0, h = 0, P = 1;
    std::vector<int64_t> v;
    int64_t& at(int32_t x, int32_t y, int c) { return v[(static_cast<size_t>(y) * w + x) * P + c]; }
    int64_t at(int32_t x, int32_t y, int c) const { return v[(static_cast<size_t>(y) * w + x) * P + c]; }
    bool operator==(const Pixels& o) const { return w == o.w && h == o.h && P == o.P && v == o.v; }
};

int SamplesOf(uint16_t bits)
{
    return bits == 24 ? 3 : (bits == 64 ? 4 : 1);
}

Pixels Read(const CDIBPtr& dib)
{
    Pixels p;
    p.w = dib->GetWidth();
    p.h = dib->GetHeight();
    p.P = SamplesOf(dib->GetBitCount());
    p.v.resize(static_cast<size_t>(p.w) * p.h * p.P);
    const bool words = dib->GetBitCount() == 16 || dib->GetBitCount() == 64;
    for (int32_t y = 0; y < p.h; ++y) {
        const uint8_t* row = RowOf(dib, y);
        for (int32_t i = 0; i < p.w * p.P; ++i) {
            if (words) {
                uint16_t word;
                std::memcpy(&word, row + 2 * i, 2);
                p.v[static_cast<size_t>(y) * p.w * p.P + i] = word;
            } else {
                p.v[static_cast<size_t>(y) * p.w * p.P + i] = row[i];
            }
        }
    }
    return p;
}

void Fill(const CDIBPtr& dib, uint32_t seed, int32_t maximum)
{
    TestRandom random(seed);
    const bool words = dib->GetBitCount() == 16 || dib->GetBitCount() == 64;
    const int32_t n = dib->GetWidth() * SamplesOf(dib->GetBitCount());
    for (int32_t y = 0; y < dib->GetHeight(); ++y) {
        uint8_t* row = RowOf(dib, y);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t value = random.Below(static_cast<uint32_t>(maximum) + 1);
            if (words) {
                const uint16_t word = static_cast<uint16_t>(value);
                std::memcpy(row + 2 * i, &word, 2);
            } else {
                row[i] = static_cast<uint8_t>(value);
            }
        }
    }
}

int64_t Mean(const std::vector<int64_t>& line, int32_t lo, int32_t hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, static_cast<int32_t>(line.size()));
    int64_t sum = 0;
    for (int32_t i = lo; i < hi; ++i)
        sum += line[static_cast<size_t>(i)];
    return sum / (hi - lo);
}

// trunc((B - A)(R - rf) + A) with A the mean of [i - R, i + R] and B of [i - R + 1, i + R - 1].
int64_t Box(const std::vector<int64_t>& line, int32_t i, int32_t R, float rf)
{
    const int64_t a = Mean(line, i - R, i + R + 1);
    const int64_t b = Mean(line, i - R + 1, i + R);
    return static_cast<int64_t>(static_cast<float>(b - a) * (static_cast<float>(R) - rf) + static_cast<float>(a));
}

int64_t ThreeTap(int64_t left, int64_t centre, int64_t right, float r)
{
    return static_cast<int64_t>(static_cast<float>((left + right) / 2) * (r / 2) +
                                static_cast<float>(centre) * (1 - r / 2));
}

// ---- mask mode, one pass: rows, then columns in place.
void MaskPassReference(Pixels& out, const Pixels& in, const Pixels& mask, float radius, int32_t passes, int colours)
{
    const float k = std::max(radius, 0.0f) * 0.7f / static_cast<float>(passes) * (1.0f / 255.0f);
    const auto rf = [&](int64_t m) { return static_cast<float>(m) * k; };
    const Pixels before = in;
    for (int32_t y = 0; y < in.h; ++y) {
        bool blank = true;
        for (int32_t x = 0; x < in.w; ++x)
            blank = blank && mask.at(x, y, 0) == 0;
        for (int32_t x = 0; x < in.w; ++x) {
            const float f = rf(mask.at(x, y, 0));
            const int32_t R = static_cast<int32_t>(std::ceil(f));
            if (blank || R == 0) {
                for (int c = 0; c < in.P; ++c)
                    out.at(x, y, c) = before.at(x, y, c);
                continue;
            }
            for (int c = 0; c < colours; ++c) {
                std::vector<int64_t> line;
                for (int32_t i = 0; i < in.w; ++i)
                    line.push_back(before.at(i, y, c));
                out.at(x, y, c) = Box(line, x, R, f);
            }
            if (in.P == 4)
                out.at(x, y, 3) = 65535;
        }
    }
    for (int32_t x = 0; x < out.w; ++x) {
        std::vector<std::vector<int64_t>> column(static_cast<size_t>(colours));
        for (int c = 0; c < colours; ++c)
            for (int32_t y = 0; y < out.h; ++y)
                column[static_cast<size_t>(c)].push_back(out.at(x, y, c));
        for (int32_t y = 0; y < out.h; ++y) {
            const float f = rf(mask.at(x, y, 0));
            const int32_t R = static_cast<int32_t>(std::ceil(f));
            if (R == 0)
                continue;
            for (int c = 0; c < colours; ++c)
                out.at(x, y, c) = Box(column[static_cast<size_t>(c)], y, R, f);
            if (out.P == 4)
                out.at(x, y, 3) = 65535;
        }
    }
}

// ---- adjustment mode

struct AdjustmentSetup {
    CDevelopParams develop{false};
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    RECT imageRect = {};
    float scaleField = 1.0f;
    bool overlay = false;
};

// The sharpness sum of output pixel (x, y), formed as the rule says.
float SharpnessSum(const AdjustmentSetup& s, int32_t x, int32_t y, double k, int32_t ox, int32_t oy, int32_t mw,
                   int32_t mh)
{
    const int32_t mx = std::clamp(static_cast<int32_t>(x * k) + ox, 0, mw - 1);
    const int32_t my = std::clamp(static_cast<int32_t>(y * k) + oy, 0, mh - 1);
    float sum = 0.0f;
    for (const CSelectiveAdjustment& a : s.develop.Detail.Entries) {
        if (a.Mask.IsNull() || a.Active == 0)
            continue;
        const int32_t m = RowOf(a.Mask, my)[mx];
        if (m == 0)
            continue;
        float term = static_cast<float>(m) * 0.003921569f * static_cast<float>(a.Sharpness);
        if (!a.TargetingMask.IsNull())
            term = term * (static_cast<float>(RowOf(a.TargetingMask, my)[mx]) * 0.003921569f);
        sum += term;
    }
    return sum + static_cast<float>(s.develop.Sharpening->Amount) * 0.33333334f;
}

void AdjustmentPassReference(Pixels& out, const Pixels& in, bool inPlace, const AdjustmentSetup& s)
{
    const CSelectiveAdjustmentGroup& group = s.develop.Detail;
    int32_t mw = 0, mh = 0;
    for (const CSelectiveAdjustment& a : group.Entries)
        if (!a.Mask.IsNull() && a.Active != 0 && mw == 0) {
            mw = a.Mask->GetWidth();
            mh = a.Mask->GetHeight();
        }
    const double k = (mw != 0 && s.fullWidth != 0) ? static_cast<double>(mw) / s.fullWidth : 1.0;
    RECT m = group.MaskRect;
    m.left = std::max<LONG>(m.left, 0);
    m.top = std::max<LONG>(m.top, 0);
    m.right = std::min<LONG>(m.right, mw - 1);
    m.bottom = std::min<LONG>(m.bottom, mh - 1);
    int32_t ox, oy;
    if (m.right > m.left && m.bottom > m.top) {
        ox = m.left;
        oy = mh - m.bottom - 1;
    } else {
        ox = static_cast<int32_t>(s.imageRect.left * k);
        oy = std::max(0, mh - static_cast<int32_t>(s.imageRect.bottom * k) - 1);
    }
    int32_t xoff = 0, boff = 0, w = in.w, h = in.h;
    const RECT& render = group.RenderRect;
    if (render.right > render.left && render.bottom > render.top && (out.w != in.w || out.h != in.h)) {
        xoff = render.left - s.imageRect.left;
        boff = std::max<int32_t>(0, s.imageRect.bottom - render.bottom);
        w = render.right - render.left;
        h = std::min<int32_t>(render.bottom - render.top, in.h - boff);
    }
    const int colours = 3;
    const auto sumAt = [&](int32_t x, int32_t y) { return SharpnessSum(s, x, y, k, ox, oy, mw, mh); };

    // The overlay, drawn on every pass.
    if (s.overlay) {
        CDIBPtr mask;
        uint8_t colour8[3];
        uint16_t colour16[4];
        s.develop.GetActiveDetailMask(mask, colour8, colour16);
        if (!mask.IsNull()) {
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t mx = std::clamp(static_cast<int32_t>(x * k) + ox, 0, mask->GetWidth() - 1);
                    const int32_t my = std::clamp(static_cast<int32_t>(y * k) + oy, 0, mask->GetHeight() - 1);
                    const int32_t opacity = static_cast<int32_t>(RowOf(mask, my)[mx] * 0.5882352941176471);
                    if (out.P == 4) {
                        uint16_t px[4];
                        for (int c = 0; c < 4; ++c)
                            px[c] = static_cast<uint16_t>(in.at(x + xoff, y + boff, c));
                        BlendPixel16(px, colour16, opacity * 257, 0, 0);
                        for (int c = 0; c < 4; ++c)
                            out.at(x, y, c) = px[c];
                    } else {
                        uint8_t px[3];
                        for (int c = 0; c < 3; ++c)
                            px[c] = static_cast<uint8_t>(in.at(x + xoff, y + boff, c));
                        BlendPixel8(px, colour8, opacity, 0, 3, nullptr);
                        for (int c = 0; c < 3; ++c)
                            out.at(x, y, c) = px[c];
                    }
                }
        }
    }
    // Rows: the input row as it is before the row is written.
    const Pixels source = in;
    for (int32_t y = 0; y < h; ++y) {
        std::vector<std::vector<int64_t>> line(colours);
        std::vector<int64_t> alpha;
        const Pixels& rowFrom = inPlace ? out : source;
        for (int32_t x = 0; x < w; ++x) {
            for (int c = 0; c < colours; ++c)
                line[c].push_back(rowFrom.at(x + xoff, y + boff, c));
            if (in.P == 4)
                alpha.push_back(rowFrom.at(x + xoff, y + boff, 3));
        }
        for (int32_t x = 0; x < w; ++x) {
            const float sum = sumAt(x, y);
            const float r = sum < 0 ? -sum * 0.2f / s.scaleField : -1.0f;
            if (r < 0.01f) {
                for (int c = 0; c < colours; ++c)
                    out.at(x, y, c) = line[c][x];
                if (in.P == 4)
                    out.at(x, y, 3) = alpha[x];
            } else if (r >= 2.0f || x == 0 || x == w - 1) {
                const int32_t R = std::max(1, static_cast<int32_t>(std::ceil(r)));
                for (int c = 0; c < colours; ++c)
                    out.at(x, y, c) = Box(line[c], x, R, r);
                if (in.P == 4)
                    out.at(x, y, 3) = 65535;
            } else {
                for (int c = 0; c < colours; ++c) {
                    const int64_t left = inPlace ? out.at(x - 1, y, c) : line[c][x - 1];
                    out.at(x, y, c) = ThreeTap(left, line[c][x], line[c][x + 1], r);
                }
                if (in.P == 4)
                    out.at(x, y, 3) = alpha[x];
            }
        }
    }
    // Columns, in place.
    for (int32_t x = 0; x < w; ++x) {
        std::vector<std::vector<int64_t>> column(colours);
        for (int c = 0; c < colours; ++c)
            for (int32_t y = 0; y < h; ++y)
                column[c].push_back(out.at(x, y, c));
        for (int32_t y = 0; y < h; ++y) {
            const float sum = sumAt(x, y);
            if (!(sum < 0))
                continue;
            const float v = sum * 0.2f / s.scaleField;
            if (v < -1.99f || y == 0 || y == h - 1) {
                const int32_t R = static_cast<int32_t>(std::nearbyint(-v));
                for (int c = 0; c < colours; ++c)
                    out.at(x, y, c) = Mean(column[c], y - R, y + R + 1);
                if (out.P == 4)
                    out.at(x, y, 3) = 65535;
            } else {
                for (int c = 0; c < colours; ++c)
                    out.at(x, y, c) = ThreeTap(out.at(x, y - 1, c), column[c][y], column[c][y + 1], -v);
            }
        }
    }
}

CDIBPtr Grey8(int32_t w, int32_t h)
{
    CDIBPtr dib;
    GetDIBFactory()->GetGray8DIB(dib, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    return dib;
}

// A mask whose levels are 0 on some rows and columns and random elsewhere.
CDIBPtr PatchyMask(int32_t w, int32_t h, uint32_t seed)
{
    CDIBPtr mask = Grey8(w, h);
    TestRandom random(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            PutByte(mask, x, y, (y % 5 == 2 || x % 7 == 3) ? 0 : static_cast<uint8_t>(random.Below(256)));
    return mask;
}

CSelectiveAdjustment Adjustment(const CDIBPtr& mask, int32_t sharpness)
{
    CSelectiveAdjustment a;
    a.Enabled = 1;
    a.Active = 1;
    a.Sharpness = sharpness;
    a.Mask = mask;
    return a;
}

class VariableBlurTest : public DevelopBitmapTest {
protected:
    CDIBPtr Source(int32_t w, int32_t h, uint16_t bits, uint32_t seed, bool chunked = false)
    {
        CDIBPtr dib = chunked ? MakeChunked(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits)
                              : Make(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bits);
        if (!dib.IsNull())
            Fill(dib, seed, bits == 64 || bits == 16 ? 65535 : 255);
        return dib;
    }

    static CDIBPtr Run(CDIBPtr source, CVariableBlurParams& record)
    {
        CVariableBlur filter;
        return filter.RunInStrips(source, &record);
    }

    // The record of adjustment mode for a setup.
    static CVariableBlurParams Record(AdjustmentSetup& s, int32_t passes)
    {
        CVariableBlurParams record;
        record.m_fMaxBlur = 50.0f;
        record.m_nIterations = passes;
        record.m_pDevelopParams = &s.develop;
        record.m_bUseDetailMask = s.overlay ? 1 : 0;
        record.m_fScale = s.scaleField;
        record.m_rcMask = s.imageRect;
        record.m_nFullWidth = s.fullWidth;
        record.m_nFullHeight = s.fullHeight;
        return record;
    }

    static Pixels AdjustmentReference(const CDIBPtr& source, AdjustmentSetup& s, int32_t passes)
    {
        const Pixels in = Read(source);
        Pixels out = in;
        const RECT& render = s.develop.Detail.RenderRect;
        if (render.right > render.left && render.bottom > render.top) {
            out.w = render.right - render.left;
            out.h = render.bottom - render.top;
            out.v.assign(static_cast<size_t>(out.w) * out.h * out.P, 0);
        }
        AdjustmentPassReference(out, in, false, s);
        for (int32_t p = 1; p < passes; ++p)
            AdjustmentPassReference(out, out, true, s);
        return out;
    }
};

TEST_F(VariableBlurTest, MaskModeFollowsTheRadiusTableAndWindowMeans)
{
    struct Case {
        uint16_t bits;
        bool chunked;
        float radius;
        int32_t passes;
    };
    const Case cases[] = {
        {24, false, 12.0f, 2}, {24, true, 12.0f, 2}, {64, false, 20.0f, 3}, {64, true, 7.5f, 1},
        {8, false, 30.0f, 2},  {8, true, 30.0f, 2},  {24, false, 400.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, chunked " << c.chunked << ", radius " << c.radius);
        CDIBPtr source = Source(29, 19, c.bits, 5 + c.bits, c.chunked);
        ASSERT_FALSE(source.IsNull());
        CVariableBlurParams record;
        record.m_fMaxBlur = c.radius;
        record.m_nIterations = c.passes;
        record.m_pMaskDIB = PatchyMask(29, 19, 11);
        CDIBPtr result = Run(source, record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(source->GetFormat(), result->GetFormat());
        const Pixels in = Read(source);
        Pixels expected = in;
        const Pixels mask = Read(record.m_pMaskDIB);
        MaskPassReference(expected, in, mask, c.radius, c.passes, c.bits == 8 ? 1 : 3);
        for (int32_t p = 1; p < c.passes; ++p)
            MaskPassReference(expected, expected, mask, c.radius, c.passes, c.bits == 8 ? 1 : 3);
        EXPECT_TRUE(expected == Read(result));
    }
}

TEST_F(VariableBlurTest, ZeroMaskCopiesTheSourceAlphaIncluded)
{
    for (uint16_t bits : {24, 64}) {
        CDIBPtr source = Source(17, 9, bits, 3);
        CVariableBlurParams record;
        record.m_fMaxBlur = 50.0f;
        record.m_nIterations = 2;
        record.m_pMaskDIB = Grey8(17, 9);
        CDIBPtr result = Run(source, record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_NE(source.GetSafe(), result.GetSafe());
        EXPECT_TRUE(Read(source) == Read(result)) << bits;
    }
}

TEST_F(VariableBlurTest, FullLevelAtRadiusFiftyInTwoPassesMixesRadiiEighteenAndSeventeen)
{
    // One row, so the column step leaves every pixel (a window over the whole column is the pixel).
    CDIBPtr source = Source(60, 1, 24, 21);
    CDIBPtr mask = Grey8(60, 1);
    for (int32_t x = 0; x < 60; ++x)
        PutByte(mask, x, 0, 255);
    CDIBPtr output = Make(60, 1, 24);
    CVariableBlurParams record;
    record.m_fMaxBlur = 50.0f;
    record.m_nIterations = 2;
    CVariableBlur filter;
    ASSERT_EQ(1, filter.MaskPass(output, source, mask, record));
    const Pixels in = Read(source);
    const Pixels out = Read(output);
    for (int32_t x = 0; x < 60; ++x)
        for (int c = 0; c < 3; ++c) {
            std::vector<int64_t> line;
            for (int32_t i = 0; i < 60; ++i)
                line.push_back(in.at(i, 0, c));
            const int64_t a = Mean(line, x - 18, x + 19);
            const int64_t b = Mean(line, x - 17, x + 18);
            EXPECT_EQ(static_cast<int64_t>(static_cast<float>(b - a) * 0.5f + static_cast<float>(a)), out.at(x, 0, c))
                << x;
        }
}

TEST_F(VariableBlurTest, AdjustmentModeFollowsTheSharpnessSumAndBothSteps)
{
    struct Case {
        uint16_t bits;
        bool chunked;
        int32_t passes;
        int32_t maskScale;  // the full image is this many times the mask
        int32_t amount;
        float scaleField;
    };
    const Case cases[] = {
        {24, false, 2, 1, 0, 1.0f}, {64, false, 2, 1, 3, 1.0f},  {24, true, 3, 2, -2, 0.5f},
        {64, true, 2, 2, 0, 2.0f},  {24, false, 1, 1, 0, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, chunked " << c.chunked << ", passes " << c.passes);
        const int32_t W = 34, H = 22;
        CDIBPtr source = Source(W, H, c.bits, 40 + c.passes, c.chunked);
        ASSERT_FALSE(source.IsNull());
        AdjustmentSetup s;
        s.fullWidth = W;
        s.fullHeight = H;
        s.imageRect = RECT{0, 0, W, H};
        s.scaleField = c.scaleField;
        s.develop.Detail.Active = 1;
        s.develop.Sharpening->Amount = c.amount;
        const int32_t mw = W / c.maskScale, mh = H / c.maskScale;
        s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(mw, mh, 7), -60));
        CSelectiveAdjustment second = Adjustment(PatchyMask(mw, mh, 8), -25);
        second.TargetingMask = PatchyMask(mw, mh, 9);
        s.develop.Detail.Entries.push_back(second);
        // Positive sharpness reduces the blur where it overlaps.
        s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(mw, mh, 10), 30));
        CVariableBlurParams record = Record(s, c.passes);
        CDIBPtr result = Run(source, record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(source->GetFormat(), result->GetFormat());
        EXPECT_TRUE(AdjustmentReference(source, s, c.passes) == Read(result));
    }
}

// Broad strokes of one level: long runs of one radius across rows and strip rows (whole-window
// pixels, pixels by the sides, runs ending inside a row), bands of radius below 2 (three taps)
// beside them, and no blur outside; 24 and 64 bits, passes out of place and in place.
TEST_F(VariableBlurTest, BroadStrokesOfOneLevelMatchTheReference)
{
    const int32_t W = 157, H = 61;
    CDIBPtr stroke = Grey8(W, H);
    CDIBPtr band = Grey8(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            PutByte(stroke, x, y, (x >= 9 && x < 120 && y >= 3) ? 255 : (x >= 130 ? 128 : 0));
            PutByte(band, x, y, (x >= 60 && x < 75) || y == 30 ? 255 : 0);
        }
    for (uint16_t bits : {24, 64}) {
        for (int32_t sharpness : {-40, -100}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, sharpness " << sharpness);
            CDIBPtr source = Source(W, H, bits, 77 + bits);
            AdjustmentSetup s;
            s.fullWidth = W;
            s.fullHeight = H;
            s.imageRect = RECT{0, 0, W, H};
            s.develop.Detail.Active = 1;
            s.develop.Detail.Entries.push_back(Adjustment(stroke, sharpness));
            // The band's positive sharpness lowers the stroke's sum to -35 (radius 7) or -8 (radius
            // 1.6: three taps), and on row 30 lowers or cancels the half-level stroke's.
            s.develop.Detail.Entries.push_back(Adjustment(band, sharpness == -40 ? 5 : 92));
            CVariableBlurParams record = Record(s, 2);
            CDIBPtr result = Run(source, record);
            ASSERT_FALSE(result.IsNull());
            EXPECT_TRUE(AdjustmentReference(source, s, 2) == Read(result));
        }
    }
}

// Whole rows of one level (box, no blur, three taps), beside rows of mixed levels, over three
// passes (the later ones take the rows' radii from the first); the output is made over memory
// that a released bitmap of the same size filled with 0xA5, so its row padding and (with a
// render rectangle) the part past the region must come out cleared.
TEST_F(VariableBlurTest, RowsOfOneLevelMatchTheReferenceAndLeaveNoStaleBytes)
{
    const int32_t W = 157, H = 41;
    CDIBPtr level = Grey8(W, H);
    TestRandom random(5);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // Storage rows from the bottom: 255 (radius 8), 0, 40 (radius 1.25: three taps),
            // random, and 255 again.
            const uint8_t v = y < 10 ? 255 : y < 15 ? 0 : y < 20 ? 40 : y < 25 ? static_cast<uint8_t>(random.Below(256)) : 255;
            PutByte(level, x, y, v);
        }
    struct Case {
        uint16_t bits;
        bool render;
    };
    for (const Case c : {Case{24, false}, Case{64, false}, Case{24, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, render rectangle " << c.render);
        CDIBPtr source = Source(W, H, c.bits, 90 + c.bits);
        AdjustmentSetup s;
        s.fullWidth = W;
        s.fullHeight = H;
        s.imageRect = RECT{0, 0, W, H};
        s.develop.Detail.Active = 1;
        s.develop.Detail.Entries.push_back(Adjustment(level, -40));
        if (c.render)
            // Asked for 150 x 41 from column 3: the source has 36 rows below the rectangle's
            // top, so the output's top five rows lie past the region.
            s.develop.Detail.RenderRect = RECT{3, -5, 153, 36};
        {
            CDIBPtr dirty;
            const int32_t dw = c.render ? 150 : W;
            GetDIBFactory()->GetDIB(dirty, static_cast<uint32_t>(dw), static_cast<uint32_t>(H), c.bits);
            ASSERT_FALSE(dirty.IsNull());
            for (int32_t y = 0; y < H; ++y)
                std::memset(RowOf(dirty, y), 0xA5, dirty->GetStride());
        }
        CVariableBlurParams record = Record(s, 3);
        CDIBPtr result = Run(source, record);
        ASSERT_FALSE(result.IsNull());
        Pixels expected = AdjustmentReference(source, s, 3);
        if (c.render) {
            // The first pass leaves the rows past the region at 0; the later passes, in place on
            // the output, blur them with the rest.
            ASSERT_EQ(150, result->GetWidth());
            ASSERT_EQ(41, result->GetHeight());
        }
        EXPECT_TRUE(expected == Read(result));
        const size_t used = static_cast<size_t>(result->GetWidth()) * (c.bits / 8);
        for (int32_t y = 0; y < result->GetHeight(); ++y) {
            const uint8_t* row = RowOf(result, y);
            for (size_t i = used; i < result->GetStride(); ++i)
                ASSERT_EQ(0, row[i]) << "row " << y << ", byte " << i;
        }
    }
}

TEST_F(VariableBlurTest, RenderRectangleMakesTheOutputOfItsSizeFromItsPlaceInTheSource)
{
    for (uint16_t bits : {24, 64}) {
        SCOPED_TRACE(bits);
        // The source is the part (10, 4)-(50, 34) of a 64 x 40 image; the render rectangle
        // (14, 9)-(44, 29) lies inside it.
        CDIBPtr source = Source(40, 30, bits, 61);
        AdjustmentSetup s;
        s.fullWidth = 64;
        s.fullHeight = 40;
        s.imageRect = RECT{10, 4, 50, 34};
        s.develop.Detail.Active = 1;
        s.develop.Detail.RenderRect = RECT{14, 9, 44, 29};
        s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(64, 40, 3), -80));
        CVariableBlurParams record = Record(s, 2);
        CDIBPtr result = Run(source, record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(30, result->GetWidth());
        EXPECT_EQ(20, result->GetHeight());
        EXPECT_TRUE(AdjustmentReference(source, s, 2) == Read(result));
    }
}

TEST_F(VariableBlurTest, FullMinusHundredSharpnessBlursWithRadiusTwenty)
{
    CDIBPtr source = Source(80, 1, 24, 70);
    AdjustmentSetup s;
    s.fullWidth = 80;
    s.fullHeight = 1;
    s.imageRect = RECT{0, 0, 80, 1};
    s.develop.Detail.Active = 1;
    CDIBPtr mask = Grey8(80, 1);
    for (int32_t x = 0; x < 80; ++x)
        PutByte(mask, x, 0, 255);
    s.develop.Detail.Entries.push_back(Adjustment(mask, -100));
    CVariableBlurParams record = Record(s, 1);
    CDIBPtr result = Run(source, record);
    ASSERT_FALSE(result.IsNull());
    const Pixels in = Read(source);
    const Pixels out = Read(result);
    // r = 20 (to single precision): the radius-20 window mean, within the truncation.
    for (int c = 0; c < 3; ++c) {
        std::vector<int64_t> line;
        for (int32_t i = 0; i < 80; ++i)
            line.push_back(in.at(i, 0, c));
        for (int32_t x = 0; x < 80; ++x)
            EXPECT_NEAR(static_cast<double>(Mean(line, x - 20, x + 21)), static_cast<double>(out.at(x, 0, c)), 1.0)
                << x;
    }
    EXPECT_TRUE(AdjustmentReference(source, s, 1) == out);
}

TEST_F(VariableBlurTest, PositiveSumLeavesTheImageAndRadiusOneMixesNeighboursHalfAndHalf)
{
    CDIBPtr source = Source(12, 1, 24, 90);
    AdjustmentSetup s;
    s.fullWidth = 12;
    s.fullHeight = 1;
    s.imageRect = RECT{0, 0, 12, 1};
    s.develop.Detail.Active = 1;
    CSelectiveAdjustment noiseOnly = Adjustment(Grey8(12, 1), 0);
    noiseOnly.LumaNoise = 10;
    s.develop.Detail.Entries.push_back(noiseOnly);

    // Amount 30: the sum is 10, nothing is blurred.
    s.develop.Sharpening->Amount = 30;
    CVariableBlurParams record = Record(s, 2);
    CDIBPtr result = Run(source, record);
    ASSERT_FALSE(result.IsNull());
    EXPECT_TRUE(Read(source) == Read(result));

    // Amount -15: the sum is -5 and r = 1 everywhere.
    s.develop.Sharpening->Amount = -15;
    record = Record(s, 1);
    result = Run(source, record);
    ASSERT_FALSE(result.IsNull());
    const Pixels in = Read(source);
    const Pixels out = Read(result);
    for (int c = 0; c < 3; ++c) {
        // The first and last columns: the mean of the radius-1 window.
        EXPECT_EQ((in.at(0, 0, c) + in.at(1, 0, c)) / 2, out.at(0, 0, c));
        EXPECT_EQ((in.at(10, 0, c) + in.at(11, 0, c)) / 2, out.at(11, 0, c));
        for (int32_t x = 1; x < 11; ++x) {
            const int64_t pair = (in.at(x - 1, 0, c) + in.at(x + 1, 0, c)) / 2;
            EXPECT_EQ(static_cast<int64_t>(static_cast<float>(pair) * 0.5f + static_cast<float>(in.at(x, 0, c)) * 0.5f),
                      out.at(x, 0, c))
                << x;
        }
    }
}

TEST_F(VariableBlurTest, OverlayShowsFromTheSecondPassOn)
{
    for (uint16_t bits : {24, 64}) {
        SCOPED_TRACE(bits);
        CDIBPtr source = Source(26, 14, bits, 31);
        AdjustmentSetup s;
        s.fullWidth = 26;
        s.fullHeight = 14;
        s.imageRect = RECT{0, 0, 26, 14};
        s.overlay = true;
        s.develop.Detail.Active = 1;
        s.develop.Detail.MaskColor = RGB(250, 10, 90);
        CSelectiveAdjustment selected = Adjustment(PatchyMask(26, 14, 12), -40);
        selected.MaskSelected = 1;
        s.develop.Detail.Entries.push_back(selected);

        CVariableBlurParams record = Record(s, 1);
        CDIBPtr once = Run(source, record);
        ASSERT_FALSE(once.IsNull());
        record.m_bUseDetailMask = 0;
        CDIBPtr plain = Run(source, record);
        ASSERT_FALSE(plain.IsNull());
        EXPECT_TRUE(Read(plain) == Read(once));

        record = Record(s, 2);
        CDIBPtr twice = Run(source, record);
        ASSERT_FALSE(twice.IsNull());
        const Pixels expected = AdjustmentReference(source, s, 2);
        EXPECT_TRUE(expected == Read(twice));
        record.m_bUseDetailMask = 0;
        CDIBPtr twicePlain = Run(source, record);
        EXPECT_FALSE(Read(twicePlain) == Read(twice));
    }
}

TEST_F(VariableBlurTest, GreySourcesComeBackInTheirFormat)
{
    AdjustmentSetup s;
    s.fullWidth = 21;
    s.fullHeight = 13;
    s.imageRect = RECT{0, 0, 21, 13};
    s.develop.Detail.Active = 1;
    s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(21, 13, 4), -70));

    CDIBPtr grey8 = Grey8(21, 13);
    Fill(grey8, 5, 255);
    CVariableBlurParams record = Record(s, 2);
    CDIBPtr result = Run(grey8, record);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(kPixelFormatGray8, result->GetFormat());
    CDIBPtr wide = ConvertDIBFormat(grey8, kPixelFormatBGR24, nullptr, nullptr);
    Pixels blurred = AdjustmentReference(wide, s, 2);
    CDIBPtr back = Make(21, 13, 24);
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x)
            PutBGR(back, x, y, static_cast<uint8_t>(blurred.at(x, y, 0)), static_cast<uint8_t>(blurred.at(x, y, 1)),
                   static_cast<uint8_t>(blurred.at(x, y, 2)));
    EXPECT_TRUE(Read(ConvertDIBFormat(back, kPixelFormatGray8, nullptr, nullptr)) == Read(result));

    // A 16-bit grey source goes through 64 bits in mask mode too.
    CDIBPtr grey16 = Make(21, 13, 16, 0, nullptr, true);
    Fill(grey16, 6, 65535);
    CVariableBlurParams maskRecord;
    maskRecord.m_fMaxBlur = 25.0f;
    maskRecord.m_nIterations = 2;
    maskRecord.m_pMaskDIB = PatchyMask(21, 13, 2);
    result = Run(grey16, maskRecord);
    ASSERT_FALSE(result.IsNull());
    EXPECT_EQ(kPixelFormatGray16, result->GetFormat());
    const Pixels in64 = Read(ConvertDIBFormat(grey16, kPixelFormatRGBA64, nullptr, nullptr));
    Pixels expected = in64;
    const Pixels mask = Read(maskRecord.m_pMaskDIB);
    MaskPassReference(expected, in64, mask, 25.0f, 2, 3);
    MaskPassReference(expected, expected, mask, 25.0f, 2, 3);
    CDIBPtr expected64 = Make(21, 13, 64);
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 21; ++x)
            PutRGBA64(expected64, x, y, static_cast<uint16_t>(expected.at(x, y, 0)),
                      static_cast<uint16_t>(expected.at(x, y, 1)), static_cast<uint16_t>(expected.at(x, y, 2)),
                      static_cast<uint16_t>(expected.at(x, y, 3)));
    EXPECT_TRUE(Read(ConvertDIBFormat(expected64, kPixelFormatGray16, nullptr, nullptr)) == Read(result));
}

struct ProgressLog {
    std::vector<int32_t> positions;
    int32_t answer = 1;
};

int32_t LogProgress(void* context, int32_t done, int32_t total)
{
    ProgressLog* log = static_cast<ProgressLog*>(context);
    EXPECT_EQ(100, total);
    log->positions.push_back(done);
    return log->answer;
}

TEST_F(VariableBlurTest, ProgressIsTheShareOfLinesInTheRangeAndACancelGivesNothing)
{
    const int previous = omp_get_max_threads();
    omp_set_num_threads(1);
    CDIBPtr source = Source(20, 30, 24, 8);
    CVariableBlurParams record;
    record.m_fMaxBlur = 10.0f;
    record.m_nIterations = 2;
    record.m_pMaskDIB = PatchyMask(20, 30, 1);
    record.m_dProgressStart = 0.2;
    record.m_dProgressEnd = 0.6;
    ProgressLog log;
    record.m_pfnProgress = &LogProgress;
    record.m_pProgressContext = &log;
    EXPECT_FALSE(Run(source, record).IsNull());
    // Lines in all: (20 + 30) x 2; the first report comes after the first row, the last after the
    // last strip of columns.
    ASSERT_FALSE(log.positions.empty());
    const double start = record.m_dProgressStart;
    const double span = record.m_dProgressEnd - start;
    EXPECT_EQ(static_cast<int32_t>((1.0 / 100 * span + start) * 100), log.positions.front());
    EXPECT_EQ(static_cast<int32_t>((100.0 / 100 * span + start) * 100), log.positions.back());
    EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));

    log = ProgressLog{};
    log.answer = 0;
    EXPECT_TRUE(Run(source, record).IsNull());
    EXPECT_EQ(1u, log.positions.size());
    omp_set_num_threads(previous);

    // On several threads a cancel gives nothing either.
    log = ProgressLog{};
    log.answer = 0;
    EXPECT_TRUE(Run(source, record).IsNull());
}

TEST_F(VariableBlurTest, BadRequestsGiveNothing)
{
    CDIBPtr source = Source(16, 12, 24, 2);
    AdjustmentSetup s;
    s.fullWidth = 16;
    s.fullHeight = 12;
    s.imageRect = RECT{0, 0, 16, 12};
    s.develop.Detail.Active = 1;
    s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(16, 12, 5), -50));

    struct Case {
        const char* what;
        std::function<void(CVariableBlurParams&)> change;
    };
    const Case cases[] = {
        {"neither mask nor settings", [](CVariableBlurParams& r) { r.m_pDevelopParams = nullptr; }},
        {"no pass", [](CVariableBlurParams& r) { r.m_nIterations = 0; }},
        {"16-bit mask",
         [this](CVariableBlurParams& r) {
             r.m_pDevelopParams = nullptr;
             r.m_pMaskDIB = Make(16, 12, 16, 0, nullptr, true);
         }},
        {"mask of another size",
         [](CVariableBlurParams& r) {
             r.m_pDevelopParams = nullptr;
             r.m_pMaskDIB = Grey8(15, 12);
         }},
        {"scale field 0", [](CVariableBlurParams& r) { r.m_fScale = 0.0f; }},
        {"region left of the source", [](CVariableBlurParams& r) { r.m_rcMask = RECT{6, 0, 22, 12}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVariableBlurParams record = Record(s, 2);
        if (std::string(c.what) == "region left of the source")
            s.develop.Detail.RenderRect = RECT{2, 0, 10, 12};
        c.change(record);
        EXPECT_TRUE(Run(source, record).IsNull());
        s.develop.Detail.RenderRect = RECT{0, 0, 0, 0};
    }

    // Settings without a Detail mask.
    AdjustmentSetup bare;
    bare.fullWidth = 16;
    bare.fullHeight = 12;
    CVariableBlurParams record = Record(bare, 2);
    EXPECT_TRUE(Run(source, record).IsNull());
}

TEST_F(VariableBlurTest, ThreadCountsGiveTheSameBits)
{
    const int previous = omp_get_max_threads();
    CDIBPtr source = Source(101, 67, 64, 13);
    AdjustmentSetup s;
    s.fullWidth = 101;
    s.fullHeight = 67;
    s.imageRect = RECT{0, 0, 101, 67};
    s.develop.Detail.Active = 1;
    s.develop.Detail.Entries.push_back(Adjustment(PatchyMask(101, 67, 14), -90));
    CDIBPtr colour = Source(101, 67, 24, 15);
    std::vector<Pixels> first;
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        CVariableBlurParams adjustment = Record(s, 2);
        CVariableBlurParams masked;
        masked.m_fMaxBlur = 60.0f;
        masked.m_nIterations = 2;
        masked.m_pMaskDIB = PatchyMask(101, 67, 16);
        CDIBPtr a = Run(source, adjustment);
        CDIBPtr b = Run(colour, masked);
        ASSERT_FALSE(a.IsNull());
        ASSERT_FALSE(b.IsNull());
        if (first.empty()) {
            first = {Read(a), Read(b)};
        } else {
            EXPECT_TRUE(first[0] == Read(a)) << threads;
            EXPECT_TRUE(first[1] == Read(b)) << threads;
        }
    }
    omp_set_num_threads(previous);
}

}  // namespace
