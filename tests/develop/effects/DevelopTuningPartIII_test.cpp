// The clarity, soft-focus and post-crop vignette pass: its tables, its pixels against a model of
// the formulas written out here step by step, its rectangles, masks, overlay, progress and cancel,
// and its failures.
#include "imaging/develop/effects/DevelopTuningPartIII.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/PixelFormat.h"
#include "develop/support/DevelopTestBitmaps.h"
#include "imaging/develop/settings/DevelopParams.h"
#include "imaging/filters/framework/SharedFilterParams.h"
#include "imaging/filters/convolution/GaussianBlur.h"

namespace {

// ---- the model ------------------------------------------------------------------------------

// Pixels in storage order (row 0 at the bottom), channels in memory order.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<int32_t> v;
    int32_t& At(int32_t x, int32_t row, int32_t c) { return v[(static_cast<size_t>(row) * width + x) * channels + c]; }
    int32_t At(int32_t x, int32_t row, int32_t c) const
    {
        return v[(static_cast<size_t>(row) * width + x) * channels + c];
    }
};

int32_t SamplesPerPixel(int32_t bits)
{
    return bits == 8 || bits == 16 ? 1 : (bits == 24 ? 3 : 4);
}

Pixels Read(const CDIBPtr& dib)
{
    Pixels p;
    p.width = dib->GetWidth();
    p.height = dib->GetHeight();
    const int32_t bits = dib->GetBitCount();
    p.channels = SamplesPerPixel(bits);
    const bool wide = bits == 16 || bits == 64;
    p.v.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    for (int32_t row = 0; row < p.height; ++row) {
        const uint8_t* bytes = RowOf(dib, row);
        for (int32_t i = 0; i < p.width * p.channels; ++i) {
            uint16_t w = 0;
            if (wide)
                std::memcpy(&w, bytes + 2 * i, 2);
            p.v[static_cast<size_t>(row) * p.width * p.channels + i] = wide ? w : bytes[i];
        }
    }
    return p;
}

void Write(const CDIBPtr& dib, const Pixels& p)
{
    const bool wide = dib->GetBitCount() == 16 || dib->GetBitCount() == 64;
    for (int32_t row = 0; row < p.height; ++row) {
        uint8_t* bytes = RowOf(dib, row);
        for (int32_t i = 0; i < p.width * p.channels; ++i) {
            const int32_t value = p.v[static_cast<size_t>(row) * p.width * p.channels + i];
            if (wide) {
                const uint16_t w = static_cast<uint16_t>(value);
                std::memcpy(bytes + 2 * i, &w, 2);
            } else {
                bytes[i] = static_cast<uint8_t>(value);
            }
        }
    }
}

// To single precision, held to +-2^30 (a NaN to the lowest integer, which every clamp takes to
// its low end), then to the nearest integer, ties to even (the default rounding mode).
int32_t Rnd(double x)
{
    const float f = static_cast<float>(x);
    if (f != f)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyintf(std::fmin(std::fmax(f, -1073741824.0f), 1073741824.0f)));
}

int32_t Hold(int32_t v, int32_t m)
{
    return std::min(std::max(v, 0), m);
}

// An 8-bit mask in storage order.
struct ModelMask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> v;
    // Column x and row h - ym - 1, both held to the mask.
    int32_t Read(int32_t xm, int32_t ym) const
    {
        const int32_t row = Hold(height - ym - 1, height - 1);
        return v[static_cast<size_t>(row) * width + Hold(xm, width - 1)];
    }
};

struct ModelAdjustment {
    ModelMask mask;
    int32_t clarity = 0;
    bool hasTargeting = false;
    ModelMask targeting;
};

struct Model {
    CDevelopTuningPartIIIParams record;  // the values the pass reads (no develop parameters)
    bool developGiven = false;
    bool exposureActive = true;
    bool tuningActive = false;
    std::vector<ModelAdjustment> adjustments;
    int32_t overlayAdjustment = -1;  // the selected adjustment, shown when the record asks for it
    uint8_t overlayRed = 0, overlayGreen = 0, overlayBlue = 0;
};

double ModelDistance(double dx, double dy, double a, double b, double ac, double bc, double ratio, double r)
{
    if (r > 0.0)
        return std::sqrt(dx * dx / (a * a) + dy * dy / (b * b)) - 1.0;
    const double ea = (a - ac) * (a - ac);
    const double eb = (b - bc) * (b - bc);
    const double corner =
        (std::sqrt(std::min((bc - dy) * (bc - dy), (-bc - dy) * (-bc - dy)) / eb +
                   std::min((ac - dx) * (ac - dx), (-ac - dx) * (-ac - dx)) / ea) -
         1.0) *
        ratio;
    const bool inX = std::fabs(dx) <= ac;
    const bool inY = std::fabs(dy) <= bc;
    const double ey = inX ? std::fabs(dy / b) - 1.0 : 1.0;
    const double ex = inY ? std::fabs(dx / a) - 1.0 : 1.0;
    const double straight = inX && inY ? std::max(ex, ey) : std::min(ex, ey);
    return std::min(straight, corner);
}

int32_t ModelSoftFocus(int32_t c, int32_t bc, double g, double br, double ct, int32_t M)
{
    const double q = (1.0 - std::min(br + ct, 1.0)) * g * 0.75;
    const int32_t c1 = Rnd((1.0 - q) * c + q * bc);
    int32_t c2 = c1;
    if (br * g != 0.0)
        c2 = Rnd((bc - static_cast<int32_t>(static_cast<uint32_t>(bc * c1) / M)) * (br * g) + c1);
    int32_t c3 = c2;
    if (ct * g != 0.0) {
        const int32_t p = static_cast<int32_t>(static_cast<uint32_t>(c2) * static_cast<uint32_t>(bc) / M);
        const int32_t t = bc >= M / 2.0 ? 2 * (c2 + bc - p) - M : 2 * p;
        c3 = Rnd((t - c2) * (ct * g) + c2);
    }
    return Hold(c3, M);
}

// The expected result of a run over `source` with the blurred image `blur`, written from the
// pass's description.
Pixels ModelRun(const Pixels& source, const Pixels& blur, const Model& model, bool sixteen)
{
    const CDevelopTuningPartIIIParams& p = model.record;
    const int32_t M = sixteen ? 65535 : 255;
    const int32_t N = M + 1;
    const bool grey = source.channels == 1;
    const int32_t Wb = source.width, Hb = source.height;
    const bool full = p.m_nFullWidth != 0 && p.m_nFullHeight != 0;
    const int32_t W = full ? p.m_nFullWidth : Wb, H = full ? p.m_nFullHeight : Hb;
    const auto nonEmpty = [](const RECT& r) { return r.right != r.left && r.bottom != r.top; };
    const RECT Q = nonEmpty(p.m_rcRegion) ? p.m_rcRegion : RECT{0, 0, Wb, Hb};
    RECT P{0, 0, Wb, Hb};
    int32_t cx = Rnd(W * 0.5), cy = Rnd(H * 0.5);
    double w = W, h = H;
    if (nonEmpty(p.m_rcCrop)) {
        P = p.m_rcCrop;
        cx = Rnd((P.left + P.right) * 0.5);
        cy = Rnd(H - (P.top + P.bottom) * 0.5);
        w = P.right - P.left;
        h = P.bottom - P.top;
    }
    // Shape.
    const double r = p.m_dVignetteRoundness, f = p.m_dVignetteFeathering, rho = p.m_dVignetteRadius;
    const double F = (std::min(0.2 * r, 0.0) + 0.3) * f + 0.001;
    const double S = rho * 0.25 * std::min(0.6 * r + 1.0, 1.0) + 0.4 + F;
    const double rp = std::clamp(r, 0.0, 1.0), rm = std::clamp(r, -1.0, 0.0);
    const double k = (3.0 * F - 1.0) * rm;
    const double mm = (w + h) * 0.5 * rp;
    const double a = (w * (1.0 - rp) + mm) * S, b = (h * (1.0 - rp) + mm) * S;
    const double ac = a * k, bc = b * k;
    const double ratio = ((b - bc) + (a - ac)) / (b + a);
    // Flags.
    // (The fixtures' adjustments each carry clarity or are the selected one, so that the group has
    // an active adjustment whenever it has one at all.)
    const bool overlayAllowed = model.developGiven && model.tuningActive && !model.adjustments.empty() &&
                                p.m_nFullWidth >= 1 && H >= 1;
    bool anyClarity = false;
    for (const ModelAdjustment& adj : model.adjustments)
        anyClarity = anyClarity || adj.clarity != 0;
    const bool perAdjustment = overlayAllowed && anyClarity;
    const bool ignored = model.developGiven && !model.exposureActive;
    const bool clarity = (p.m_dClarityStrength != 0.0 && !ignored) || perAdjustment;
    const double scale = M / 4.0;
    const double base = perAdjustment ? (ignored ? 0.0 : p.m_dClarityStrength) : p.m_dClarityStrength * scale;
    const bool overlay = !grey && overlayAllowed && p.m_bMaskOverlay != 0 && model.overlayAdjustment >= 0;
    // Tables.
    std::vector<double> gauss(N), sine(N);
    for (int32_t i = 0; i < N; ++i) {
        const double x = static_cast<double>(i) / (N - 1) - 0.5;
        gauss[i] = std::exp(-x * x / (2.0 * 0.15 * 0.15));
        sine[i] = i < (sixteen ? 32767 : 128) ? std::sin(i * (3.14 / M)) : 1.0;
    }
    std::vector<int32_t> tin(N), tout(N);
    const bool matrix = !p.m_ColorMatrix.IsEmpty();
    const auto curve = [](int32_t kind, double v) {
        switch (kind) {
        case 0: return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
        case 1: return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
        case 2: return std::pow(v, 1.0 / 1.8);
        case 3: return std::pow(v, 1.8);
        case 4: return std::pow(v, 1.0 / 2.2);
        case 5: return std::pow(v, 2.2);
        default: return v;  // a kind without a curve keeps the channel
        }
    };
    for (int32_t i = 0; i < N; ++i) {
        tin[i] = static_cast<int32_t>(curve(p.m_nInputTransferKind, static_cast<double>(i) / N) * N);
        tout[i] = static_cast<int32_t>(curve(p.m_nOutputTransferKind, static_cast<double>(i) / N) * N);
        if (p.m_nInputTransferKind < 0 || p.m_nInputTransferKind > 5)
            tin[i] = i;
        if (p.m_nOutputTransferKind < 0 || p.m_nOutputTransferKind > 5)
            tout[i] = i;
    }
    const int32_t mw = model.adjustments.empty() ? 0 : model.adjustments[0].mask.width;
    const int32_t mh = model.adjustments.empty() ? 0 : model.adjustments[0].mask.height;
    const double sx = static_cast<double>(mw) / W, sy = static_cast<double>(mh) / H;

    Pixels out = source;
    const int32_t iR = sixteen ? 0 : 2, iB = sixteen ? 2 : 0;
    // Only the source's pixels are processed; the vignette keeps the crop's own frame.
    const RECT Pc{std::max<LONG>(P.left, 0), std::max<LONG>(P.top, 0), std::min<LONG>(P.right, Wb),
                  std::min<LONG>(P.bottom, Hb)};
    for (int32_t y = Pc.top; y < Pc.bottom; ++y) {
        const int32_t s = Hb - Pc.bottom - Pc.top + y;  // the storage row
        const int32_t dy = s + (H - Q.bottom) - cy;
        int32_t ym = static_cast<int32_t>(Q.bottom * sy) - static_cast<int32_t>(s * sy);
        if (mh != 0)
            ym = Hold(ym, mh - 1);
        for (int32_t x = Pc.left; x < Pc.right; ++x) {
            const int32_t dx = x + Q.left - cx;
            const int32_t xm = Rnd((x + Q.left) * sx);
            double A = base;
            if (perAdjustment) {
                double sum = 0.0;
                for (const ModelAdjustment& adj : model.adjustments) {
                    const int32_t m = adj.mask.Read(xm, ym);
                    if (m == 0)
                        continue;
                    double c = m / 255.0 * adj.clarity;
                    if (adj.hasTargeting)
                        c *= adj.targeting.Read(xm, ym) / 255.0;
                    sum += c;
                }
                if (sum != 0.0)
                    sum *= 0.01;
                A = (sum + base) * scale;
            }
            int32_t ch[3];
            int32_t bl[3];
            const int32_t n = grey ? 1 : 3;
            const int32_t index[3] = {grey ? 0 : iR, 1, iB};  // R, G, B (or the grey value)
            for (int32_t i = 0; i < n; ++i) {
                ch[i] = source.At(x, s, index[i]);
                bl[i] = blur.At(x, s, index[i]);
            }
            if (clarity) {
                const double weight =
                    grey ? gauss[bl[0]] : gauss[Hold(Rnd(0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2]), M)];
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t d = ch[i] - bl[i];
                    const double sg = d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0);
                    ch[i] = Hold(ch[i] + Rnd(sg * sine[std::abs(d)] * A * weight), M);
                }
            }
            if (p.m_dSoftFocusStrength != 0.0) {
                const double yOff = grey ? ch[0] / static_cast<double>(M) - 0.5
                                         : ch[0] * (0.2126 / M) + ch[2] * (0.0722 / M) + ch[1] * (0.7152 / M) - 0.5;
                const double tw = p.m_dSoftFocusTonalWidth;
                const double sw = 2.0 * tw * tw + 0.4;
                const double g = std::exp(-2.0 / (sw * sw) * (yOff * yOff)) * p.m_dSoftFocusStrength;
                for (int32_t i = 0; i < n; ++i)
                    ch[i] = ModelSoftFocus(ch[i], bl[i], g, p.m_dSoftFocusBrightness, p.m_dSoftFocusContrast, M);
            }
            if (p.m_dVignetteStrength != 0.0) {
                const double e = ModelDistance(dx, dy, a, b, ac, bc, ratio, r);
                const double wv = e > 0.0 ? 1.0 : std::exp(-(e * e) / ((F + F) * F));
                const double kappa = std::fabs(p.m_dVignetteStrength * wv);
                const double T = p.m_dVignetteStrength > 0.0 ? M : 0.0;
                for (int32_t i = 0; i < n; ++i)
                    ch[i] = Hold(Rnd((1.0 - kappa) * ch[i] + kappa * T), M);
            }
            if (!grey && matrix) {
                const double l[3] = {static_cast<double>(tin[ch[0]]), static_cast<double>(tin[ch[1]]),
                                     static_cast<double>(tin[ch[2]])};
                for (int32_t i = 0; i < 3; ++i) {
                    const dng_matrix& mx = p.m_ColorMatrix;
                    ch[i] = tout[Hold(Rnd(mx[i][0] * l[0] + mx[i][1] * l[1] + mx[i][2] * l[2]), M)];
                }
            }
            if (!grey && p.m_bClippingDisplay != 0) {
                int32_t nh = 0, nl = 0;
                for (int32_t i = 0; i < 3; ++i) {
                    nh += ch[i] >= p.m_nHighlightClippingLevel;
                    nl += ch[i] <= p.m_nShadowClippingLevel;
                }
                if (nh > 0 || nl > 0) {
                    const float phi = static_cast<float>(nh > 0 ? nh : nl) * 0.33333334f;
                    const int32_t gains = nh > 0 ? 0 : 1;  // red, else green
                    for (int32_t i = 0; i < 3; ++i) {
                        const float kept = static_cast<float>(ch[i]) * (1.0f - phi);
                        ch[i] = static_cast<int32_t>(
                            std::nearbyintf(i == gains ? kept + phi * static_cast<float>(M) : kept));
                    }
                }
            }
            if (overlay) {
                const ModelAdjustment& adj = model.adjustments[static_cast<size_t>(model.overlayAdjustment)];
                const int32_t v = adj.mask.Read(xm, ym);
                if (v != 0) {
                    int32_t o = static_cast<int32_t>(v * (sixteen ? 151.1764705882353 : 0.5882352941176471));
                    if (adj.hasTargeting)
                        o = static_cast<int32_t>(adj.targeting.Read(xm, ym) / 255.0 * o);
                    const int32_t colour[3] = {sixteen ? model.overlayRed * 256 : model.overlayRed,
                                               sixteen ? model.overlayGreen * 256 : model.overlayGreen,
                                               sixteen ? model.overlayBlue * 256 : model.overlayBlue};
                    for (int32_t i = 0; i < 3; ++i) {
                        if (sixteen)
                            ch[i] = o >= 65535 ? colour[i]
                                               : static_cast<int32_t>(ch[i] + ((static_cast<int64_t>(colour[i] - ch[i]) * o) >> 16));
                        else
                            ch[i] = o >= 255 ? colour[i]
                                             : ch[i] + static_cast<int32_t>(std::nearbyintf(
                                                           static_cast<float>((colour[i] - ch[i]) * o) * 0.003921569f));
                    }
                }
            }
            for (int32_t i = 0; i < n; ++i)
                out.At(x, s, index[i]) = ch[i];
        }
    }
    return out;
}

// ---- fixtures -------------------------------------------------------------------------------

struct Variant {
    const char* name;
    int32_t bits;
    bool sixteen;
};
const Variant kVariants[] = {{"grey8", 8, false}, {"grey16", 16, true}, {"colour24", 24, false}, {"colour64", 64, true}};

// The OpenMP team size while the object lives.
class ScopedThreads {
public:
    explicit ScopedThreads(int32_t n) : m_previous(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~ScopedThreads() { omp_set_num_threads(m_previous); }

private:
    int32_t m_previous;
};

class TuningPassTest : public DevelopBitmapTest {
protected:
    CDIBPtr MakeImage(int32_t bits, int32_t width, int32_t height)
    {
        CDIBPtr dib;
        if (bits == 8)
            factory->GetGray8DIB(dib, width, height);
        else
            factory->GetDIB(dib, width, height, static_cast<uint16_t>(bits), 0, nullptr, bits == 16);
        return dib;
    }

    // Every sample drawn from the whole range; alpha samples too, so that a change shows.
    static Pixels RandomPixels(int32_t bits, int32_t width, int32_t height, uint32_t seed)
    {
        Pixels p;
        p.width = width;
        p.height = height;
        p.channels = SamplesPerPixel(bits);
        TestRandom random(seed);
        const uint32_t range = bits == 16 || bits == 64 ? 65536u : 256u;
        p.v.resize(static_cast<size_t>(width) * height * p.channels);
        for (int32_t& v : p.v)
            v = static_cast<int32_t>(random.Below(range));
        return p;
    }

    static Pixels Uniform(int32_t bits, int32_t width, int32_t height, int32_t value)
    {
        Pixels p = RandomPixels(bits, width, height, 1);
        std::fill(p.v.begin(), p.v.end(), value);
        return p;
    }

    CDIBPtr Image(int32_t bits, const Pixels& p)
    {
        CDIBPtr dib = MakeImage(bits, p.width, p.height);
        Write(dib, p);
        return dib;
    }

    CDIBPtr MaskImage(const ModelMask& m)
    {
        CDIBPtr dib;
        factory->GetGray8DIB(dib, m.width, m.height);
        for (int32_t row = 0; row < m.height; ++row)
            std::memcpy(RowOf(dib, row), m.v.data() + static_cast<size_t>(row) * m.width, m.width);
        return dib;
    }

    // The run reads `blur` as the blurred input at the record's radius.
    static void SeedBlur(CDevelopTuningPartIII& filter, const CDIBPtr& blur, int32_t radius)
    {
        filter.m_pBlurCache = std::make_shared<CBlurDIBCache>();
        CBlurDIBCache& cache = *filter.m_pBlurCache;
        cache.m_pBlurred = blur;
        cache.m_fRadius = static_cast<float>(radius);
        cache.m_nMode = 0;
        cache.m_nWidth = blur->GetWidth();
        cache.m_nHeight = blur->GetHeight();
        cache.m_nFormat = blur->GetFormat();
    }

    // A develop parameter set holding the model's Tuning adjustments (owned by the fixture).
    CDevelopParams* Develop(const Model& model)
    {
        auto params = std::make_unique<CDevelopParams>(false);
        params->Exposure->Active = model.exposureActive ? 1 : 0;
        params->Tuning.Active = model.tuningActive ? 1 : 0;
        params->Tuning.MaskColor = model.overlayRed | (model.overlayGreen << 8) | (model.overlayBlue << 16);
        for (size_t i = 0; i < model.adjustments.size(); ++i) {
            const ModelAdjustment& m = model.adjustments[i];
            CSelectiveAdjustment a;
            a.Enabled = 1;
            a.Active = 1;
            a.Mask = MaskImage(m.mask);
            a.Clarity = m.clarity;
            if (m.hasTargeting)
                a.TargetingMask = MaskImage(m.targeting);
            a.MaskSelected = static_cast<int32_t>(i) == model.overlayAdjustment ? 1 : 0;
            params->Tuning.Entries.push_back(a);
        }
        m_develop.push_back(std::move(params));
        return m_develop.back().get();
    }

    // Runs the filter on a copy of the source with `blur` seeded; compares with the model.
    void ExpectModel(const Variant& v, const Pixels& source, const Pixels& blur, Model model, int32_t threads = 0)
    {
        CDIBPtr image = Image(v.bits, source);
        CDevelopTuningPartIII filter;
        SeedBlur(filter, Image(v.bits, blur), model.record.m_nBlurRadius);
        if (model.developGiven)
            model.record.m_pDevelopParams = Develop(model);
        model.record.m_bInPlace = 1;
        std::unique_ptr<ScopedThreads> team;
        if (threads > 0)
            team = std::make_unique<ScopedThreads>(threads);
        CDIBPtr result = filter.RunBasic(image, &model.record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(image.GetSafe(), result.GetSafe());
        const Pixels expected = ModelRun(source, blur, model, v.sixteen);
        const Pixels actual = Read(result);
        size_t wrong = 0;
        for (size_t i = 0; i < expected.v.size(); ++i) {
            if (expected.v[i] != actual.v[i] && wrong++ < 5)
                ADD_FAILURE() << "sample " << i << " (pixel " << i / expected.channels << ", row "
                              << i / expected.channels / expected.width << "): expected " << expected.v[i] << ", got "
                              << actual.v[i];
        }
        EXPECT_EQ(0u, wrong);
    }

    std::vector<std::unique_ptr<CDevelopParams>> m_develop;
};

// A mask with a pattern of zero and non-zero bytes.
ModelMask PatternMask(int32_t width, int32_t height, uint32_t seed)
{
    ModelMask m;
    m.width = width;
    m.height = height;
    m.v.resize(static_cast<size_t>(width) * height);
    TestRandom random(seed);
    for (uint8_t& b : m.v)
        b = random.Below(4) == 0 ? 0 : static_cast<uint8_t>(random.Below(256));
    return m;
}

ModelMask FullMask(int32_t width, int32_t height, uint8_t value)
{
    ModelMask m;
    m.width = width;
    m.height = height;
    m.v.assign(static_cast<size_t>(width) * height, value);
    return m;
}

// ---- the tables ---------------------------------------------------------------------------

TEST_F(TuningPassTest, SineAndGaussianTablesAtBothDepthsAndWhenTheyAreRebuilt)
{
    CDevelopTuningPartIII filter;
    CDevelopTuningPartIIIParams record;
    record.m_dClarityStrength = 0.5;
    record.m_bInPlace = 1;
    CDIBPtr grey = Image(8, RandomPixels(8, 4, 3, 2));
    SeedBlur(filter, Image(8, RandomPixels(8, 4, 3, 3)), record.m_nBlurRadius);
    ASSERT_FALSE(filter.RunBasic(grey, &record).IsNull());
    ASSERT_EQ(256u, filter.SineCount());
    ASSERT_EQ(256u, filter.GaussianCount());
    const double* sine = filter.SineTable();
    EXPECT_EQ(0.0, sine[0]);
    EXPECT_EQ(std::sin(127 * (3.14 / 255)), sine[127]);
    EXPECT_NEAR(0.99998, sine[127], 1e-5);
    EXPECT_LT(sine[127], 1.0);
    EXPECT_EQ(1.0, sine[128]);
    EXPECT_EQ(1.0, sine[255]);
    const double x = 100.0 / 255 - 0.5;
    EXPECT_DOUBLE_EQ(std::exp(-x * x / (2.0 * 0.15 * 0.15)), filter.GaussianTable()[100]);
    EXPECT_NEAR(0.7722, filter.GaussianTable()[100], 5e-5);

    // A second run at the same depth keeps both tables.
    const double* sineBefore = filter.SineTable();
    const double* gaussBefore = filter.GaussianTable();
    ASSERT_FALSE(filter.RunBasic(grey, &record).IsNull());
    EXPECT_EQ(sineBefore, filter.SineTable());
    EXPECT_EQ(gaussBefore, filter.GaussianTable());

    // A run at the other depth rebuilds them.
    CDIBPtr wide = Image(64, RandomPixels(64, 4, 3, 4));
    SeedBlur(filter, Image(64, RandomPixels(64, 4, 3, 5)), record.m_nBlurRadius);
    ASSERT_FALSE(filter.RunBasic(wide, &record).IsNull());
    ASSERT_EQ(65536u, filter.SineCount());
    ASSERT_EQ(65536u, filter.GaussianCount());
    EXPECT_LT(filter.SineTable()[32766], 1.0);
    EXPECT_EQ(std::sin(32766 * (3.14 / 65535)), filter.SineTable()[32766]);
    EXPECT_EQ(1.0, filter.SineTable()[32767]);
    const double middle = 32767.0 / 65535 - 0.5;
    EXPECT_DOUBLE_EQ(std::exp(-middle * middle / (2.0 * 0.15 * 0.15)), filter.GaussianTable()[32767]);
}

TEST_F(TuningPassTest, TransferTablesOnlyWhileARunHasAMatrix)
{
    CDevelopTuningPartIII filter;
    CDevelopTuningPartIIIParams record;
    record.m_bInPlace = 1;
    record.m_ColorMatrix = MakeMatrix3x3(1, 0, 0, 0, 1, 0, 0, 0, 1);
    record.m_nInputTransferKind = 1;
    record.m_nOutputTransferKind = 0;
    CDIBPtr image = Image(24, RandomPixels(24, 5, 4, 6));
    ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
    ASSERT_NE(nullptr, filter.InputTransferTable());
    ASSERT_NE(nullptr, filter.OutputTransferTable());
    // Entry 1 of the 256-entry sRGB encoding: trunc(12.92 / 256 x 256) = 12.
    EXPECT_EQ(12, filter.OutputTransferTable()[1]);
    EXPECT_EQ(255, filter.OutputTransferTable()[255]);
    record.m_ColorMatrix = dng_matrix();
    ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
    EXPECT_EQ(nullptr, filter.InputTransferTable());
    EXPECT_EQ(nullptr, filter.OutputTransferTable());
}

TEST_F(TuningPassTest, ProgressPointsOfTheRange)
{
    CDevelopTuningPartIII filter;
    CDevelopTuningPartIIIParams record;
    record.m_dProgressStart = 0.2;
    record.m_dProgressEnd = 0.6;
    CDIBPtr image = Image(8, RandomPixels(8, 3, 3, 7));
    ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
    const double* p = filter.ProgressPoints();
    EXPECT_EQ(0.2, p[0]);
    EXPECT_EQ(0.2 + 0.1 * (0.6 - 0.2), p[1]);
    EXPECT_EQ(0.2 + 0.7 * (0.6 - 0.2), p[2]);
    EXPECT_EQ(0.6, p[3]);
}

// ---- pixels against the model ---------------------------------------------------------------

struct Effects {
    const char* name;
    double clarity;
    double softStrength, softBrightness, softContrast, softWidth;
    double vignette, radius, feathering, roundness;
    bool matrix;
    int32_t inputKind, outputKind;
    bool clipping;
};

const Effects kEffects[] = {
    {"clarity", 0.7, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"negative clarity", -0.4, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"soft focus", 0, 0.6, 0.3, 0.2, 0.5, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"soft focus, screen and hard light only", 0, 0.8, 0.7, 0.5, 0.8, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"soft focus, mix only", 0, 1.0, 0, 0, 0.3, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"soft focus, hard light only", 0, 0.9, 0, 0.6, 0.5, 0, 0.5, 0.5, 0, false, 1, 0, false},
    {"vignette ellipse", 0, 0, 0, 0, 0.5, 0.5, 0.1, 0.5, 0.5, false, 1, 0, false},
    {"vignette rounded", 0, 0, 0, 0, 0.5, -0.6, 0.2, 0.3, 0, false, 1, 0, false},
    {"vignette rectangle", 0, 0, 0, 0, 0.5, -0.8, 0.0, 0.4, -1, false, 1, 0, false},
    {"vignette corners", 0, 0, 0, 0, 0.5, 0.3, 0.05, 0.2, -0.4, false, 1, 0, false},
    {"matrix", 0, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, true, 1, 0, false},
    {"matrix, kind without a curve", 0, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, true, 7, 3, false},
    {"clipping display", 0, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, false, 1, 0, true},
    {"everything", 0.5, 0.4, 0.2, 0.3, 0.6, -0.5, 0.3, 0.6, -0.2, true, 5, 4, true},
};

CDevelopTuningPartIIIParams RecordOf(const Effects& e, bool sixteen)
{
    CDevelopTuningPartIIIParams r;
    r.m_dClarityStrength = e.clarity;
    r.m_dSoftFocusStrength = e.softStrength;
    r.m_dSoftFocusBrightness = e.softBrightness;
    r.m_dSoftFocusContrast = e.softContrast;
    r.m_dSoftFocusTonalWidth = e.softWidth;
    r.m_dVignetteStrength = e.vignette;
    r.m_dVignetteRadius = e.radius;
    r.m_dVignetteFeathering = e.feathering;
    r.m_dVignetteRoundness = e.roundness;
    if (e.matrix)
        r.m_ColorMatrix = MakeMatrix3x3(0.9, 0.15, -0.05, 0.1, 0.8, 0.1, -0.1, 0.2, 1.05);
    r.m_nInputTransferKind = e.inputKind;
    r.m_nOutputTransferKind = e.outputKind;
    r.m_bClippingDisplay = e.clipping ? 1 : 0;
    r.m_nShadowClippingLevel = sixteen ? 2000 : 10;
    r.m_nHighlightClippingLevel = sixteen ? 65280 : 245;
    return r;
}

TEST_F(TuningPassTest, EveryEffectAtEveryDepthFollowsTheFormulas)
{
    for (const Variant& v : kVariants) {
        for (const Effects& e : kEffects) {
            SCOPED_TRACE(std::string(v.name) + ", " + e.name);
            Model model;
            model.record = RecordOf(e, v.sixteen);
            ExpectModel(v, RandomPixels(v.bits, 37, 23, 11), RandomPixels(v.bits, 37, 23, 12), model);
        }
    }
}

// The vignette alone and beside another effect on an image large enough for wide bands of each
// weight form (full outside the shape, fading, too faint to change a value), both signs, an
// ellipse and rounded rectangles, at every depth.
TEST_F(TuningPassTest, VignetteOverWholeBandsOfItsWeightsFollowsTheFormula)
{
    const struct {
        const char* name;
        double strength, radius, feathering, roundness;
        bool clipping;
    } shapes[] = {
        {"darker ellipse", -0.4, 0.5, 0.5, 0.2, false},
        {"lighter ellipse", 0.4, 0.5, 0.5, 0.2, false},
        {"strong rounded", -1.0, 0.1, 0.8, -0.5, false},
        {"faint rectangle", 0.03, 0.3, 0.3, -1.0, false},
        {"beyond full, with the clipping display", -1.6, 0.2, 0.6, 0.4, true},
    };
    for (const Variant& v : kVariants) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(v.name) + ", " + shape.name);
            Model model;
            model.record.m_dVignetteStrength = shape.strength;
            model.record.m_dVignetteRadius = shape.radius;
            model.record.m_dVignetteFeathering = shape.feathering;
            model.record.m_dVignetteRoundness = shape.roundness;
            model.record.m_bClippingDisplay = shape.clipping ? 1 : 0;
            model.record.m_nShadowClippingLevel = v.sixteen ? 2000 : 10;
            model.record.m_nHighlightClippingLevel = v.sixteen ? 65280 : 245;
            ExpectModel(v, RandomPixels(v.bits, 203, 151, 21), RandomPixels(v.bits, 203, 151, 22), model);
        }
    }
}

// Rows that do more than the vignette (here beside the clipping display) take its weights a block
// of distances at a time: rows wide enough for several blocks on each side of the centre.
TEST_F(TuningPassTest, AVignetteBesideAnotherEffectOnWideRowsFollowsTheFormula)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Model model;
        model.record.m_dVignetteStrength = -0.7;
        model.record.m_dVignetteRadius = 0.2;
        model.record.m_dVignetteFeathering = 0.6;
        model.record.m_dVignetteRoundness = 0.3;
        model.record.m_bClippingDisplay = 1;
        model.record.m_nShadowClippingLevel = v.sixteen ? 2000 : 10;
        model.record.m_nHighlightClippingLevel = v.sixteen ? 65280 : 245;
        ExpectModel(v, RandomPixels(v.bits, 1301, 5, 31), RandomPixels(v.bits, 1301, 5, 32), model);
    }
}

// Strengths so large that the weights too faint to change a value begin below e^-700, where the
// estimate of e^x stops: with a feather of 0.025 the exponents -700 .. -709 lie on a thin ring
// near the centre (a distance of 0.06 of the semi-axes), whose pixels take the library's e^x.
TEST_F(TuningPassTest, VignetteBeyondTheRangeOfItsEstimateFollowsTheFormula)
{
    for (const Variant& v : kVariants) {
        for (const double strength : {1e305, -1e305}) {
            SCOPED_TRACE(testing::Message() << v.name << ", strength " << strength);
            Model model;
            model.record.m_dVignetteStrength = strength;
            model.record.m_dVignetteRadius = 0.5;
            model.record.m_dVignetteFeathering = 0.08;
            model.record.m_dVignetteRoundness = 0.2;
            ExpectModel(v, RandomPixels(v.bits, 203, 151, 23), RandomPixels(v.bits, 203, 151, 24), model);
        }
    }
}

// A strength that is not a number or infinite makes every blend NaN, which the rounding takes to
// 0: every colour channel of the processed pixels is 0, alpha and what lies outside the crop keep
// their values.
TEST_F(TuningPassTest, AVignetteStrengthThatIsNotFiniteTakesEveryChannelToZero)
{
    const int32_t W = 45, H = 13;
    const RECT crop{3, 2, 42, 12};
    for (const Variant& v : kVariants) {
        for (const double strength : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            for (const double roundness : {0.3, -0.5}) {
                SCOPED_TRACE(testing::Message() << v.name << ", strength " << strength << ", roundness " << roundness);
                const Pixels source = RandomPixels(v.bits, W, H, 25);
                CDIBPtr image = Image(v.bits, source);
                CDevelopTuningPartIII filter;
                CDevelopTuningPartIIIParams record;
                record.m_bInPlace = 1;
                record.m_dVignetteStrength = strength;
                record.m_dVignetteRoundness = roundness;
                record.m_rcCrop = crop;
                ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
                const Pixels out = Read(image);
                // Colour images keep their alpha (the fourth sample of a 64-bit pixel).
                const int32_t colours = source.channels == 4 ? 3 : source.channels;
                size_t wrong = 0;
                for (int32_t y = 0; y < H; ++y) {
                    // Storage row y is image row H - 1 - y from the top.
                    const bool rowInside = H - 1 - y >= crop.top && H - 1 - y < crop.bottom;
                    for (int32_t x = 0; x < W; ++x) {
                        const bool inside = rowInside && x >= crop.left && x < crop.right;
                        for (int32_t c = 0; c < source.channels; ++c) {
                            const size_t i = (static_cast<size_t>(y) * W + x) * source.channels + c;
                            const int32_t expected = inside && c < colours ? 0 : source.v[i];
                            if (out.v[i] != expected && wrong++ < 5)
                                ADD_FAILURE() << "x " << x << ", y " << y << ", channel " << c << ": " << out.v[i];
                        }
                    }
                }
                EXPECT_EQ(0u, wrong);
            }
        }
    }
}

TEST_F(TuningPassTest, NothingToDoLeavesEveryPixelInPlaceAndInACopy)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Pixels source = RandomPixels(v.bits, 9, 7, 21);
        for (int32_t inPlace = 0; inPlace < 2; ++inPlace) {
            CDIBPtr image = Image(v.bits, source);
            CDevelopTuningPartIII filter;
            CDevelopTuningPartIIIParams record;
            record.m_bInPlace = inPlace;
            record.m_bMaskOverlay = 0;
            CDevelopParams* develop = Develop(Model());
            develop->Exposure->Active = 1;
            record.m_pDevelopParams = develop;
            CDIBPtr result = filter.RunBasic(image, &record);
            ASSERT_FALSE(result.IsNull());
            EXPECT_EQ(inPlace != 0, result.GetSafe() == image.GetSafe());
            EXPECT_EQ(source.v, Read(result).v);
            EXPECT_EQ(source.v, Read(image).v);
        }
    }
}

TEST_F(TuningPassTest, WorkedValues)
{
    // An 8-bit grey pixel 200 over a blur of 100 at clarity 1: 200 + round(63.75 x 0.9429 x 0.7722).
    {
        Pixels source = Uniform(8, 3, 1, 200);
        source.v[1] = 77;  // equal to its blurred value: clarity leaves it
        Pixels blur = Uniform(8, 3, 1, 100);
        blur.v[1] = 77;
        source.v[2] = 40;
        blur.v[2] = 240;  // a difference of 200: the sine table's 1.0
        CDevelopTuningPartIII filter;
        CDevelopTuningPartIIIParams record;
        record.m_dClarityStrength = 1.0;
        record.m_bInPlace = 1;
        CDIBPtr image = Image(8, source);
        SeedBlur(filter, Image(8, blur), record.m_nBlurRadius);
        ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
        const Pixels out = Read(image);
        EXPECT_EQ(246, out.v[0]);
        EXPECT_EQ(77, out.v[1]);
        const double x = 240.0 / 255 - 0.5;
        EXPECT_EQ(40 + Rnd(-1.0 * 63.75 * std::exp(-x * x / (2 * 0.15 * 0.15))), out.v[2]);
        EXPECT_EQ(39, out.v[2]);
    }
    // A vignette of +-0.5 on a pixel outside the shape: round(0.5 c + 127.5) and round(0.5 c).
    for (double strength : {0.5, -0.5}) {
        Pixels source = Uniform(8, 41, 41, 101);
        CDevelopTuningPartIII filter;
        CDevelopTuningPartIIIParams record;
        record.m_dVignetteStrength = strength;
        record.m_dVignetteRadius = 0.0;
        record.m_bInPlace = 1;
        CDIBPtr image = Image(8, source);
        ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
        EXPECT_EQ(strength > 0 ? Rnd(0.5 * 101 + 127.5) : Rnd(0.5 * 101), Read(image).v[0]);
        EXPECT_EQ(strength > 0 ? 178 : 50, Read(image).v[0]);
    }
    // Clipping display: one channel at the highlight level keeps two thirds of each channel and
    // gains 85 in red.
    {
        Pixels source = Uniform(24, 1, 1, 0);
        source.v = {30, 120, 255};  // B, G, R
        CDevelopTuningPartIII filter;
        CDevelopTuningPartIIIParams record;
        record.m_bClippingDisplay = 1;
        record.m_nShadowClippingLevel = 0;
        record.m_bInPlace = 1;
        CDIBPtr image = Image(24, source);
        ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
        EXPECT_EQ((std::vector<int32_t>{20, 80, 255}), Read(image).v);
    }
}

// ---- rectangles -----------------------------------------------------------------------------

TEST_F(TuningPassTest, ACropChangesOnlyItsPixelsAndCentresTheVignetteOnIt)
{
    // Uniform grey, a vignette and a crop whose middle is not the image's, in neither direction.
    const int32_t W = 40, H = 30;
    const RECT crop{4, 3, 25, 14};  // centre column 14.5 -> 14, 30 - 8.5 = 21.5 -> 22 rows from the bottom
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Pixels source = Uniform(v.bits, W, H, v.sixteen ? 30000 : 117);
        CDevelopTuningPartIII filter;
        CDevelopTuningPartIIIParams record;
        record.m_dVignetteStrength = -0.7;
        record.m_dVignetteRadius = 0.0;
        record.m_rcCrop = crop;
        record.m_bInPlace = 1;
        CDIBPtr image = Image(v.bits, source);
        ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
        const Pixels out = Read(image);
        // Storage row of image row r from the top: H - 1 - r.
        const auto at = [&](int32_t x, int32_t r) { return out.At(x, H - 1 - r, 0); };
        for (int32_t r = 0; r < H; ++r) {
            for (int32_t x = 0; x < W; ++x) {
                if (x < crop.left || x >= crop.right || r < crop.top || r >= crop.bottom) {
                    ASSERT_EQ(source.At(x, H - 1 - r, 0), at(x, r)) << x << ", " << r;
                }
            }
        }
        // Centred on (14, 22 from the bottom = image row 7): mirror pixels about it match, and the
        // centre is the least changed.
        for (int32_t d = 1; d <= 10; ++d)
            EXPECT_EQ(at(14 - d, 7), at(14 + d, 7)) << d;
        for (int32_t d = 1; d <= 4; ++d)
            EXPECT_EQ(at(14, 7 - d), at(14, 7 + d)) << d;
        EXPECT_GT(at(14, 7), at(crop.left, crop.top));
        EXPECT_GT(at(14, 7), at(crop.right - 1, crop.bottom - 1));
        Model model;
        model.record = record;
        ExpectModel(v, source, source, model);
        // A crop reaching outside the image is held to it.
        model.record.m_rcCrop = RECT{-5, 20, 12, 45};
        ExpectModel(v, RandomPixels(v.bits, W, H, 5), source, model);
    }
}

TEST_F(TuningPassTest, ARegionOfTheImageGetsThePixelsOfTheWholeImageRun)
{
    const int32_t W = 40, H = 30;
    const RECT region{8, 5, 28, 21};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Pixels whole = RandomPixels(v.bits, W, H, 31);
        CDevelopTuningPartIIIParams record;
        record.m_dVignetteStrength = 0.6;
        record.m_dVignetteRadius = 0.1;
        record.m_dVignetteRoundness = -0.3;
        record.m_bInPlace = 1;
        CDevelopTuningPartIII filter;
        CDIBPtr full = Image(v.bits, whole);
        ASSERT_FALSE(filter.RunBasic(full, &record).IsNull());
        const Pixels wholeOut = Read(full);

        // The same pixels cut out, placed by the region rectangle in the whole image's frame.
        Pixels part;
        part.width = region.right - region.left;
        part.height = region.bottom - region.top;
        part.channels = whole.channels;
        part.v.resize(static_cast<size_t>(part.width) * part.height * part.channels);
        for (int32_t row = 0; row < part.height; ++row)
            for (int32_t x = 0; x < part.width; ++x)
                for (int32_t c = 0; c < part.channels; ++c)
                    part.At(x, row, c) = whole.At(region.left + x, H - region.bottom + row, c);
        record.m_nFullWidth = W;
        record.m_nFullHeight = H;
        record.m_rcRegion = region;
        CDevelopTuningPartIII partFilter;
        CDIBPtr cut = Image(v.bits, part);
        ASSERT_FALSE(partFilter.RunBasic(cut, &record).IsNull());
        const Pixels partOut = Read(cut);
        for (int32_t row = 0; row < part.height; ++row)
            for (int32_t x = 0; x < part.width; ++x)
                for (int32_t c = 0; c < part.channels; ++c)
                    ASSERT_EQ(wholeOut.At(region.left + x, H - region.bottom + row, c), partOut.At(x, row, c))
                        << x << ", " << row;
    }
}

// ---- painted adjustments and the overlay ----------------------------------------------------

TEST_F(TuningPassTest, APaintedClarityOfFiftyUnderAFullMaskIsAGlobalHalf)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Pixels source = RandomPixels(v.bits, 12, 10, 41);
        const Pixels blur = RandomPixels(v.bits, 12, 10, 42);
        const auto run = [&](const Model& m) {
            Model model = m;
            CDIBPtr image = Image(v.bits, source);
            CDevelopTuningPartIII filter;
            SeedBlur(filter, Image(v.bits, blur), model.record.m_nBlurRadius);
            model.record.m_pDevelopParams = Develop(model);
            model.record.m_nFullWidth = 12;
            model.record.m_nFullHeight = 10;
            model.record.m_bInPlace = 1;
            EXPECT_FALSE(filter.RunBasic(image, &model.record).IsNull());
            return Read(image).v;
        };
        Model global;
        global.developGiven = true;
        global.tuningActive = true;
        global.record.m_dClarityStrength = 0.5;
        Model painted = global;
        painted.record.m_dClarityStrength = 0.0;
        ModelAdjustment adjustment;
        adjustment.mask = FullMask(12, 10, 255);
        adjustment.clarity = 50;
        painted.adjustments.push_back(adjustment);
        const std::vector<int32_t> globalResult = run(global);
        EXPECT_NE(source.v, globalResult);
        EXPECT_EQ(globalResult, run(painted));

        // Exposure.Active 0 silences the global value only.
        Model silenced = global;
        silenced.exposureActive = false;
        EXPECT_EQ(source.v, run(silenced));
        Model paintedSilenced = painted;
        paintedSilenced.exposureActive = false;
        paintedSilenced.record.m_dClarityStrength = 0.3;
        EXPECT_EQ(globalResult, run(paintedSilenced));

        // A targeting byte of 0 removes the adjustment.
        Model targeted = painted;
        targeted.adjustments[0].hasTargeting = true;
        targeted.adjustments[0].targeting = FullMask(12, 10, 0);
        EXPECT_EQ(source.v, run(targeted));
    }
}

TEST_F(TuningPassTest, MasksOfEverySizeAreReadInsideThemselves)
{
    // Adjustment masks smaller and larger than the image, in both directions; targeting masks of
    // yet other sizes; the overlay of the selected adjustment with its targeting.
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        for (int32_t overlay = 0; overlay < 2; ++overlay) {
            SCOPED_TRACE(overlay);
            Model model;
            model.developGiven = true;
            model.tuningActive = true;
            model.record.m_dClarityStrength = 0.2;
            model.record.m_nFullWidth = 37;
            model.record.m_nFullHeight = 23;
            model.record.m_bMaskOverlay = overlay;
            model.overlayRed = 250;
            model.overlayGreen = 40;
            model.overlayBlue = 90;
            ModelAdjustment a;
            a.mask = PatternMask(13, 9, 51);  // xm reaches 13 at the right edge
            a.clarity = 70;
            a.hasTargeting = true;
            a.targeting = PatternMask(7, 30, 52);
            ModelAdjustment b;
            b.mask = PatternMask(50, 5, 53);
            b.clarity = -35;
            ModelAdjustment c;
            c.mask = PatternMask(20, 40, 54);
            c.clarity = 0;  // the selected adjustment shows, adding no clarity
            c.hasTargeting = true;
            c.targeting = PatternMask(37, 23, 55);
            model.adjustments = {a, b, c};
            model.overlayAdjustment = 2;
            ExpectModel(v, RandomPixels(v.bits, 37, 23, 56), RandomPixels(v.bits, 37, 23, 57), model);
        }
    }
}

// The selected adjustment's full mask shown over a width x height image.
Model OverlayModel(int32_t width, int32_t height)
{
    Model model;
    model.developGiven = true;
    model.tuningActive = true;
    model.record.m_nFullWidth = width;
    model.record.m_nFullHeight = height;
    model.record.m_bMaskOverlay = 1;
    ModelAdjustment a;
    a.mask = FullMask(width, height, 255);
    model.adjustments = {a};
    model.overlayAdjustment = 0;
    return model;
}

TEST_F(TuningPassTest, OverlayOpacityOfAFullMaskByte)
{
    // A mask byte of 255 gives opacity 150 (8 bits) and 38550 (16 bits); a byte of 0 leaves the pixel.
    for (const Variant& v : {kVariants[2], kVariants[3]}) {
        SCOPED_TRACE(v.name);
        Model model = OverlayModel(2, 1);
        model.overlayRed = 255;
        model.adjustments[0].mask.v[1] = 0;
        CDIBPtr image = MakeImage(v.bits, 2, 1);
        Pixels source = Read(image);
        const int32_t grey = v.sixteen ? 20000 : 100;
        for (int32_t c = 0; c < 3; ++c)
            source.At(0, 0, c) = source.At(1, 0, c) = grey;
        Write(image, source);
        CDevelopTuningPartIII filter;
        model.record.m_pDevelopParams = Develop(model);
        model.record.m_bInPlace = 1;
        ASSERT_FALSE(filter.RunBasic(image, &model.record).IsNull());
        const Pixels out = Read(image);
        const int32_t iR = v.sixteen ? 0 : 2;
        if (v.sixteen) {
            EXPECT_EQ(20000 + (((65280 - 20000) * 38550LL) >> 16), out.At(0, 0, iR));
            EXPECT_EQ(20000 + (((0 - 20000) * 38550LL) >> 16), out.At(0, 0, 1));
        } else {
            EXPECT_EQ(100 + Rnd(static_cast<float>((255 - 100) * 150) * 0.003921569f), out.At(0, 0, iR));
            EXPECT_EQ(100 + Rnd(static_cast<float>((0 - 100) * 150) * 0.003921569f), out.At(0, 0, 1));
        }
        for (int32_t c = 0; c < 3; ++c)
            EXPECT_EQ(grey, out.At(1, 0, c));
    }
}

TEST_F(TuningPassTest, GreyImagesShowNoOverlay)
{
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        SCOPED_TRACE(v.name);
        Model model = OverlayModel(6, 4);
        model.record.m_bClippingDisplay = 1;
        const Pixels source = RandomPixels(v.bits, 6, 4, 61);
        CDIBPtr image = Image(v.bits, source);
        CDevelopTuningPartIII filter;
        model.record.m_pDevelopParams = Develop(model);
        model.record.m_bInPlace = 1;
        ASSERT_FALSE(filter.RunBasic(image, &model.record).IsNull());
        EXPECT_EQ(source.v, Read(image).v);
    }
}

// ---- threads, progress, cancel --------------------------------------------------------------

TEST_F(TuningPassTest, TeamSizesGiveTheSameBytes)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Model model;
        model.record = RecordOf(kEffects[std::size(kEffects) - 1], v.sixteen);
        model.developGiven = true;
        model.tuningActive = true;
        model.record.m_nFullWidth = 61;
        model.record.m_nFullHeight = 47;
        model.record.m_bMaskOverlay = 1;
        ModelAdjustment a;
        a.mask = PatternMask(30, 20, 71);
        a.clarity = 40;
        model.adjustments = {a};
        model.overlayAdjustment = 0;
        for (int32_t threads : {1, 4, 15}) {
            SCOPED_TRACE(threads);
            ExpectModel(v, RandomPixels(v.bits, 61, 47, 72), RandomPixels(v.bits, 61, 47, 73), model, threads);
        }
    }
}

TEST_F(TuningPassTest, ACallersRoundingModeDoesNotReachThePixels)
{
    // The pass rounds to nearest whatever mode the calling thread is in.
    ScopedThreads one(1);
    for (const Variant& v : {kVariants[2], kVariants[3]}) {
        SCOPED_TRACE(v.name);
        Model model;
        model.record = RecordOf(kEffects[std::size(kEffects) - 1], v.sixteen);
        const Pixels source = RandomPixels(v.bits, 23, 11, 77);
        const Pixels blur = RandomPixels(v.bits, 23, 11, 78);
        const int previous = std::fegetround();
        std::fesetround(FE_DOWNWARD);
        CDIBPtr image = Image(v.bits, source);
        CDevelopTuningPartIII filter;
        SeedBlur(filter, Image(v.bits, blur), model.record.m_nBlurRadius);
        model.record.m_bInPlace = 1;
        const bool ran = !filter.RunBasic(image, &model.record).IsNull();
        const bool downward = std::fegetround() == FE_DOWNWARD;
        std::fesetround(previous);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(downward);  // and the caller's mode is left as it was
        EXPECT_EQ(ModelRun(source, blur, model, v.sixteen).v, Read(image).v);
    }
}

struct ProgressLog {
    std::vector<int32_t> positions;
    int32_t cancelAt = -1;  // the answer 0 to this position
};

int32_t LogProgress(void* context, int32_t position, int32_t range)
{
    auto* log = static_cast<ProgressLog*>(context);
    EXPECT_EQ(100, range);
    log->positions.push_back(position);
    return position == log->cancelAt ? 0 : 1;
}

TEST_F(TuningPassTest, ProgressEveryTenthRowFromSeventyPercentToTheEnd)
{
    ScopedThreads one(1);
    ProgressLog log;
    CDevelopTuningPartIII filter;
    CDevelopTuningPartIIIParams record;
    record.m_dSoftFocusStrength = 0.5;
    record.m_dProgressStart = 0.1;
    record.m_dProgressEnd = 0.9;
    record.m_pfnProgress = &LogProgress;
    record.m_pProgressContext = &log;
    record.m_bInPlace = 1;
    const int32_t H = 35;
    CDIBPtr image = Image(24, RandomPixels(24, 5, H, 81));
    SeedBlur(filter, Image(24, RandomPixels(24, 5, H, 82)), record.m_nBlurRadius);  // no blur progress
    ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
    const double p70 = 0.1 + 0.7 * (0.9 - 0.1);
    std::vector<int32_t> expected;
    for (int32_t y = 0; y < H; y += 10)
        expected.push_back(static_cast<int32_t>((static_cast<double>(y) / H * (0.9 - p70) + p70) * 100));
    EXPECT_EQ(expected, log.positions);
}

// The vignette alone: with one thread every tenth row in order; with a team, the calling thread's
// rows whose index is a multiple of 10, in increasing order, each by the formula.
TEST_F(TuningPassTest, ProgressOfTheVignetteAloneComesFromTheCallingThreadsTenthRows)
{
    const int32_t H = 95;
    const double p70 = 0.7;
    std::vector<int32_t> every;
    for (int32_t y = 0; y < H; y += 10)
        every.push_back(static_cast<int32_t>((static_cast<double>(y) / H * (1.0 - p70) + p70) * 100));
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        ScopedThreads team(threads);
        ProgressLog log;
        CDevelopTuningPartIII filter;
        CDevelopTuningPartIIIParams record;
        record.m_dVignetteStrength = -0.6;
        record.m_pfnProgress = &LogProgress;
        record.m_pProgressContext = &log;
        record.m_bInPlace = 1;
        CDIBPtr image = Image(24, RandomPixels(24, 21, H, 83));
        ASSERT_FALSE(filter.RunBasic(image, &record).IsNull());
        if (threads == 1) {
            EXPECT_EQ(every, log.positions);
        } else {
            EXPECT_TRUE(std::is_sorted(log.positions.begin(), log.positions.end()));
            for (const int32_t position : log.positions)
                EXPECT_NE(every.end(), std::find(every.begin(), every.end(), position)) << position;
        }
    }
}

TEST_F(TuningPassTest, ACancelAtRowTenLeavesTheRowsNotBegunAndFailsTheRun)
{
    ScopedThreads one(1);
    const int32_t H = 35;
    const Pixels source = RandomPixels(24, 5, H, 91);
    ProgressLog log;
    // Row 10's report: trunc((10 / 35 x 0.3 + 0.7) x 100) = 78.
    log.cancelAt = static_cast<int32_t>((10.0 / H * (1.0 - 0.7) + 0.7) * 100);
    ASSERT_EQ(78, log.cancelAt);
    CDevelopTuningPartIII filter;
    CDevelopTuningPartIIIParams record;
    record.m_dVignetteStrength = 1.0;
    record.m_dVignetteRadius = 0.0;
    record.m_pfnProgress = &LogProgress;
    record.m_pProgressContext = &log;
    record.m_bInPlace = 1;
    CDIBPtr image = Image(24, source);
    EXPECT_TRUE(filter.RunBasic(image, &record).IsNull());
    const Pixels out = Read(image);
    Model model;
    model.record = record;
    const Pixels done = ModelRun(source, source, model, false);
    for (int32_t row = 0; row < H; ++row)
        for (int32_t x = 0; x < 5; ++x)
            for (int32_t c = 0; c < 3; ++c)
                ASSERT_EQ(row <= 10 ? done.At(x, row, c) : source.At(x, row, c), out.At(x, row, c)) << row;
    EXPECT_NE(source.v, done.v);
}

// ---- the blur and the failures --------------------------------------------------------------

TEST_F(TuningPassTest, TheBlurIsTheInputsGaussianBlurAtTheRadiusAndIsKept)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Pixels source = RandomPixels(v.bits, 31, 17, 101);
        CDIBPtr input = Image(v.bits, source);
        // The blur the cache makes: Gaussian, integer width, edges renormalised, no GPU.
        CGaussianBlur gaussian;
        CGaussianBlurParams blurParams;
        blurParams.m_fRadius = 3.0f;
        blurParams.m_bIntegerWidth = 1;
        blurParams.m_bRenormalizeEdges = 1;
        blurParams.m_bGpuFor64Bit = 0;
        blurParams.m_bForceGpu = 0;
        CDIBPtr work = input;
        CDIBPtr blurred = gaussian.RunInStrips(work, &blurParams);
        ASSERT_FALSE(blurred.IsNull());
        Model model;
        model.record.m_dClarityStrength = 0.8;
        model.record.m_dSoftFocusStrength = 0.5;
        model.record.m_nBlurRadius = 3;
        model.record.m_bInPlace = 0;
        CDevelopTuningPartIII filter;
        CDIBPtr result = filter.RunBasic(input, &model.record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_NE(input.GetSafe(), result.GetSafe());
        EXPECT_EQ(source.v, Read(input).v);
        EXPECT_EQ(ModelRun(source, Read(blurred), model, v.sixteen).v, Read(result).v);
        ASSERT_TRUE(filter.m_pBlurCache);
        const CDIB* kept = filter.m_pBlurCache->m_pBlurred.GetSafe();
        ASSERT_NE(nullptr, kept);
        EXPECT_FALSE(filter.RunBasic(input, &model.record).IsNull());
        EXPECT_EQ(kept, filter.m_pBlurCache->m_pBlurred.GetSafe());
        EXPECT_TRUE(filter.m_pInputDIB.IsNull());
    }
}

TEST_F(TuningPassTest, FailuresGiveAnEmptyResult)
{
    CDevelopTuningPartIIIParams record;
    record.m_dVignetteStrength = 0.4;
    CDevelopTuningPartIII filter;
    CDIBPtr empty;
    EXPECT_TRUE(filter.RunBasic(empty, &record).IsNull());
    // Bit counts the pass has no form for, given directly.
    for (uint16_t bits : {uint16_t(1), uint16_t(32)}) {
        SCOPED_TRACE(bits);
        CDIBPtr image = Make(6, 4, bits);
        ASSERT_FALSE(image.IsNull());
        EXPECT_TRUE(filter.RunBasic(image, &record).IsNull());
    }
    // Through the strip runner a 32-bit source is converted first, and its alpha comes back.
    {
        CDIBPtr image = Make(6, 4, 32);
        FillPattern(image, 3);
        CDIBPtr result = filter.RunInStrips(image, &record);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(kPixelFormatBGRA32, result->GetFormat());
    }
    // A blur that cannot be made (a negative radius) fails the run and leaves the image.
    {
        CDevelopTuningPartIIIParams blurred;
        blurred.m_dClarityStrength = 0.5;
        blurred.m_nBlurRadius = -3;
        blurred.m_bInPlace = 1;
        const Pixels source = RandomPixels(24, 6, 4, 111);
        CDIBPtr image = Image(24, source);
        EXPECT_TRUE(filter.RunBasic(image, &blurred).IsNull());
        EXPECT_EQ(source.v, Read(image).v);
    }
    // A colour matrix that is not 3 x 3.
    {
        CDevelopTuningPartIIIParams odd;
        odd.m_ColorMatrix = dng_matrix(3, 4);
        CDIBPtr image = Image(24, RandomPixels(24, 6, 4, 112));
        EXPECT_TRUE(filter.RunBasic(image, &odd).IsNull());
    }
}

}  // namespace
