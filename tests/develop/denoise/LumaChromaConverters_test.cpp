// The luma/chroma converters of the noise reducers: the shared tables against their curves, the
// interpolated lookup, CFloatYCbCrConverter's linear conversion both ways (formula, round trip,
// dither walk, alpha, thread independence) and CYCbCrPlaneConverter's plane codes.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "imaging/develop/denoise/FloatYCbCrConverter.h"
#include "imaging/develop/denoise/LumaChromaTables.h"
#include "imaging/develop/denoise/YCbCrPlaneConverter.h"
#include "filters/support/FilterTestImages.h"

using namespace filtertest;

namespace {

double SrgbEncode(double x)
{
    return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
}
double SrgbDecode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

// The C runtime's generator, written out.
std::vector<int> RandSequence(unsigned seed, int n)
{
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        seed = seed * 214013u + 2531011u;
        out.push_back(static_cast<int>((seed >> 16) & 0x7FFF));
    }
    return out;
}

CDenoiseProgress NoProgress()
{
    return CDenoiseProgress(nullptr, nullptr, 0.0, 1.0);
}

}  // namespace

TEST(LumaChromaTables, FollowTheirCurvesAndRepeatTheEnds)
{
    auto decode = NewGammaTable(), encode = NewGammaTable();
    struct Curve {
        float gamma;
        double (*enc)(double);
        double (*dec)(double);
    };
    const Curve curves[] = {
        {2.2f, &SrgbEncode, &SrgbDecode},
        {1.5f, [](double x) { return x <= 0.00024414 ? 16 * x : std::pow(x, 1 / 1.5); },
         [](double x) { return x <= 0.00390625 ? x / 16 : std::pow(x, 1.5); }},
        {1.0f, [](double x) { return x <= 0.00024414 ? 16 * x : x; },
         [](double x) { return x <= 0.00390625 ? x / 16 : x; }},
    };
    for (const Curve& c : curves) {
        FillGammaTables(c.gamma, decode.get(), encode.get());
        const float* d = decode.get() + kGammaTableHalf;
        const float* e = encode.get() + kGammaTableHalf;
        for (int i : {0, 1, 5, 16, 200, 2650, 10000, 32767, 50000, 65534, 65535}) {
            const double x = i / 65535.0;
            ASSERT_NEAR(d[i], 65535 * c.dec(x), 2e-6 * 65535 + 1e-4) << c.gamma << " " << i;
            ASSERT_NEAR(e[i], 65535 * c.enc(x), 2e-6 * 65535 + 1e-4) << c.gamma << " " << i;
            EXPECT_EQ(d[-i], -d[i]);
            EXPECT_EQ(e[-i], -e[i]);
        }
        EXPECT_EQ(d[65536], d[65535]);
        EXPECT_EQ(d[-65536], d[-65535]);
        EXPECT_EQ(e[65536], e[65535]);
        EXPECT_EQ(e[-65536], e[-65535]);
    }
}

TEST(LumaChromaTables, DitherComesFromTheRuntimeGeneratorSeededWithOne)
{
    auto dither = NewDitherTable();
    FillDitherTable(dither.get());
    EXPECT_FLOAT_EQ(dither[0], 0.0041f);
    EXPECT_FLOAT_EQ(dither[1], 0.8467f);
    const std::vector<int> r = RandSequence(1, kDitherEntries);
    for (int i = 0; i < kDitherEntries; ++i)
        ASSERT_EQ(dither[i], static_cast<float>(r[i] % 10000) * 0.0001f) << i;
}

TEST(LumaChromaTables, LookupInterpolatesTowardsTheNextEntryAwayFromZero)
{
    // A small table with entry i = i * i * sign(i), positions -4 .. 4.
    float storage[9];
    for (int i = -4; i <= 4; ++i)
        storage[i + 4] = static_cast<float>(i * std::abs(i));
    const float* t = storage + 4;
    struct Case {
        float v;
        int lo, hi;
        float want;
    };
    const Case cases[] = {
        {2.25f, -3, 3, 4 + 0.25f * 5},
        {-2.25f, -3, 3, -(4 + 0.25f * 5)},
        {3.0f, -3, 3, 9},
        {3.5f, -3, 3, 9 + 0.5f * 7},   // the last allowed position reads its neighbour
        {7.5f, -3, 3, 9 + 0.5f * 7},   // clamped: position 3 with the fraction kept
        {-0.5f, 0, 3, -0.5f},           // a non-negative quantity below 0 reads entry -1
        {-9.25f, -3, 3, -(9 + 0.25f * 7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupInterpolated(t, c.v, c.lo, c.hi), c.want) << c.v;

    auto decode = NewGammaTable(), encode = NewGammaTable();
    FillGammaTables(2.2f, decode.get(), encode.get());
    const float* e = encode.get() + kGammaTableHalf;
    for (float v : {0.3f, 17.75f, 1234.5f, 40000.125f})
        EXPECT_EQ(LookupInterpolated(e, -v, -65535, 65535), -LookupInterpolated(e, v, -65535, 65535)) << v;
}

TEST(FloatYCbCrConverter, LinearPlanesOfKnownColours)
{
    CFloatYCbCrConverter converter;
    converter.SetGamma(1.0f);
    struct Case {
        uint8_t b, g, r;
        float y, cb, cr;
    };
    const Case cases[] = {
        {128, 128, 128, 128 / 255.0f, 0, 0}, {255, 255, 255, 1, 0, 0}, {0, 0, 0, 0, 0, 0},
        {0, 0, 255, 0.2126f, -0.2126f * 0.5389093f, 0.5f}, {255, 0, 0, 0.0722f, 0.5f, -0.0722f * 0.6350012f},
        {0, 255, 0, 0.7152f, -0.7152f * 0.5389093f, -0.7152f * 0.6350012f},
    };
    for (const Case& c : cases) {
        const uint8_t px[4] = {c.b, c.g, c.r, 9};
        float y, cb, cr;
        converter.RowToPlanes8(px, &y, &cb, &cr, 1, 4);
        EXPECT_NEAR(y, c.y, 1e-6) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_NEAR(cb, c.cb, 1e-6) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_NEAR(cr, c.cr, 1e-6) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        const uint16_t wide[4] = {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                  static_cast<uint16_t>(c.b * 257), 0};
        float y16, cb16, cr16;
        converter.RowToPlanes16(wide, &y16, &cb16, &cr16, 1, 4);
        EXPECT_NEAR(y16, c.y, 1e-6);
        EXPECT_NEAR(cb16, c.cb, 1e-6);
        EXPECT_NEAR(cr16, c.cr, 1e-6);
    }
}

TEST(FloatYCbCrConverter, RowsFollowTheDitheredFormula)
{
    CFloatYCbCrConverter converter;
    converter.SetGamma(1.0f);
    const int width = 1500;  // long enough for the dither position to wrap
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-0.6f, 1.2f);
    std::vector<float> y(width), cb(width), cr(width);
    for (int x = 0; x < width; ++x) {
        y[x] = u(rng);
        cb[x] = u(rng) * 0.5f;
        cr[x] = u(rng) * 0.5f;
    }
    const std::vector<int> r = RandSequence(1, kDitherEntries);
    for (int rowIndex : {0, 7, 1234}) {
        std::vector<uint8_t> row8(static_cast<size_t>(width) * 4);
        std::vector<uint16_t> row16(static_cast<size_t>(width) * 3);
        converter.PlanesToRow8(y.data(), cb.data(), cr.data(), row8.data(), width, 4, rowIndex);
        converter.PlanesToRow16(y.data(), cb.data(), cr.data(), row16.data(), width, 3, rowIndex);
        int j = CDitherRowStarts(rowIndex).Next();
        for (int x = 0; x < width; ++x) {
            j = j < 4087 ? j + 3 : 0;
            const float d[3] = {static_cast<float>(r[j] % 10000) * 0.0001f,
                                static_cast<float>(r[j + 1] % 10000) * 0.0001f,
                                static_cast<float>(r[j + 2] % 10000) * 0.0001f};
            const double rgb[3] = {y[x] + 1.5748 * cr[x], y[x] - 0.18732427 * cb[x] - 0.46812427 * cr[x],
                                   y[x] + 1.8556 * cb[x]};
            for (int c = 0; c < 3; ++c) {
                for (double S : {255.0, 65535.0}) {
                    const double v = std::floor(rgb[c] * S + d[c]);
                    const double want = std::max(0.0, std::min(S, v));
                    const int got = S == 255.0 ? row8[4 * x + 2 - c] : row16[3 * x + c];
                    // The float formula may land on the other side of an integer step very close to it.
                    if (std::fabs(rgb[c] * S + d[c] - std::round(rgb[c] * S + d[c])) > 1e-3 * S / 255) {
                        ASSERT_EQ(got, want) << rowIndex << " x " << x << " c " << c << " S " << S;
                    }
                }
            }
            EXPECT_EQ(row8[4 * x + 3], 255);
        }
    }
}

TEST(FloatYCbCrConverter, LinearRowsEqualTheSinglePrecisionFormulaToTheBit)
{
    // The gamma-1 rows in float exactly as written: ((y + a cr) S + d) - 0.5, rounded half to even,
    // held to 0 .. S (NaN 0); over widths that leave partial blocks, wrap the dither position
    // (1500 pixels) or both, with values outside the range and not-a-number among them; 8-bit
    // rows of three and four channels, eight pixels at a time (where the processor has AVX2) and
    // four at a time.
    CFloatYCbCrConverter converter;
    converter.SetGamma(1.0f);
    const float* D = converter.ditherTable.get();
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-0.3f, 1.3f);
    const auto rounded = [](float v, float S) {
        if (!(v > 0.0f))
            return 0;
        if (v >= S)
            return static_cast<int>(S);
        return static_cast<int>(std::nearbyint(v));
    };
    for (int width : {1, 3, 4, 7, 8, 9, 17, 1500, 2731})
        for (int rowIndex : {0, 5, 3001})
            for (int channels8 : {3, 4})
                for (bool vectorRows : {true, false}) {
                    std::vector<float> y(width), cb(width), cr(width);
                    for (int x = 0; x < width; ++x) {
                        y[x] = u(rng);
                        cb[x] = u(rng) - 0.5f;
                        cr[x] = u(rng) - 0.5f;
                        // Values on the half steps of the 8-bit scale, where the rounding rule decides.
                        if (x % 5 == 1)
                            y[x] = static_cast<float>(static_cast<int>(rng() % 256)) / 255.0f;
                    }
                    if (width > 2) {
                        y[1] = std::nanf("");
                        cr[2] = 1e30f;
                    }
                    std::vector<uint8_t> row8(static_cast<size_t>(width) * channels8);
                    std::vector<uint16_t> row16(static_cast<size_t>(width) * 4);
                    const ScopedIsa form(vectorRows ? Isa::Avx2 : Isa::Baseline);
                    converter.PlanesToRow8(y.data(), cb.data(), cr.data(), row8.data(), width, channels8, rowIndex);
                    converter.PlanesToRow16(y.data(), cb.data(), cr.data(), row16.data(), width, 4, rowIndex);
                    int j = CDitherRowStarts(rowIndex).Next();
                    for (int x = 0; x < width; ++x) {
                        j = j < kDitherEntries - 6 ? j + 3 : 0;
                        for (float S : {255.0f, 65535.0f}) {
                            const float R = (y[x] + converter.crToR * cr[x]) * S + D[j] - 0.5f;
                            const float G =
                                (y[x] + converter.cbToG * cb[x] + converter.crToG * cr[x]) * S + D[j + 1] - 0.5f;
                            const float B = (y[x] + converter.cbToB * cb[x]) * S + D[j + 2] - 0.5f;
                            if (S == 255.0f) {
                                const uint8_t* p = &row8[static_cast<size_t>(x) * channels8];
                                ASSERT_EQ(p[2], rounded(R, S)) << width << " x " << x << " " << channels8 << vectorRows;
                                ASSERT_EQ(p[1], rounded(G, S)) << width << " x " << x << " " << channels8 << vectorRows;
                                ASSERT_EQ(p[0], rounded(B, S)) << width << " x " << x << " " << channels8 << vectorRows;
                                if (channels8 == 4) {
                                    ASSERT_EQ(p[3], 255) << width << " x " << x << vectorRows;
                                }
                            } else {
                                ASSERT_EQ(row16[4 * x], rounded(R, S)) << width << " x " << x;
                                ASSERT_EQ(row16[4 * x + 1], rounded(G, S)) << width << " x " << x;
                                ASSERT_EQ(row16[4 * x + 2], rounded(B, S)) << width << " x " << x;
                                ASSERT_EQ(row16[4 * x + 3], 65535);
                            }
                        }
                    }
                }
}

TEST(FloatYCbCrConverter, ImagesComeBackWithinOneStepAndOpaque)
{
    for (int bits : {24, 32, 64}) {
        CDIBPtr source = Random(37, 23, bits, 100 + bits);
        if (bits != 24)
            Fill(source, [&](int x, int y, int c) {
                const int max = bits == 64 ? 65535 : 255;
                return c == 3 ? (x + y) % 3 * max / 4 : (x * 37 + y * 101 + c * 59) % (max + 1);
            });
        CFloatYCbCrConverter converter;
        converter.SetGamma(1.0f);
        const size_t n = 37 * 23;
        std::vector<float> y(n), cb(n), cr(n);
        CDenoiseProgress p1 = NoProgress(), p2 = NoProgress();
        const bool wide = bits == 64;
        ASSERT_TRUE(wide ? converter.ImageToPlanes16(source, y.data(), cb.data(), cr.data(), p1)
                         : converter.ImageToPlanes8(source, y.data(), cb.data(), cr.data(), p1));
        const int channels = bits == 24 ? 3 : 4;
        CDIBPtr back = wide ? converter.PlanesToImage16(37, 23, channels, y.data(), cb.data(), cr.data(), p2)
                            : converter.PlanesToImage8(37, 23, channels, y.data(), cb.data(), cr.data(), p2);
        ASSERT_FALSE(back.IsNull());
        EXPECT_EQ(back->GetFormat(), source->GetFormat());
        for (int yy = 0; yy < 23; ++yy)
            for (int x = 0; x < 37; ++x) {
                for (int c = 0; c < 3; ++c)
                    ASSERT_LE(std::abs(Get(back, x, yy, c) - Get(source, x, yy, c)), 1) << bits << " " << x << "," << yy;
                if (channels == 4) {
                    ASSERT_EQ(Get(back, x, yy, 3), wide ? 65535 : 255);
                }
            }
    }
}

TEST(FloatYCbCrConverter, WholeImageConversionsDoNotDependOnTheThreadCount)
{
    const int w = 53, h = 41;
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-0.1f, 1.1f);
    std::vector<float> y(w * h), cb(w * h), cr(w * h);
    for (int i = 0; i < w * h; ++i) {
        y[i] = u(rng);
        cb[i] = u(rng) - 0.5f;
        cr[i] = u(rng) - 0.5f;
    }
    InitDIBFactory();
    const int all = omp_get_max_threads();
    CDIBPtr images[2];
    for (int t = 0; t < 2; ++t) {
        omp_set_num_threads(t == 0 ? 1 : 15);
        CFloatYCbCrConverter converter;
        converter.SetGamma(1.0f);
        CDenoiseProgress progress = NoProgress();
        images[t] = converter.PlanesToImage8(w, h, 3, y.data(), cb.data(), cr.data(), progress);
    }
    omp_set_num_threads(all);
    ASSERT_FALSE(images[0].IsNull());
    EXPECT_TRUE(SameSamples(images[0], images[1]));
}

TEST(FloatYCbCrConverter, CancelledConversionsFail)
{
    CDIBPtr source = Random(20, 30, 24, 2);
    std::vector<float> y(600), cb(600), cr(600);
    CFloatYCbCrConverter converter;
    converter.SetGamma(1.0f);
    auto refuse = [](void*, int32_t, int32_t) -> int32_t { return 0; };
    CDenoiseProgress p1(refuse, nullptr, 0.0, 1.0), p2(refuse, nullptr, 0.0, 1.0);
    EXPECT_FALSE(converter.ImageToPlanes8(source, y.data(), cb.data(), cr.data(), p1));
    EXPECT_TRUE(converter.PlanesToImage8(20, 30, 3, y.data(), cb.data(), cr.data(), p2).IsNull());
}

TEST(FloatYCbCrConverter, OtherGammasWorkOnEncodedValues)
{
    // Gamma 2.2 planes of a grey pixel: Y is the grey value itself (decode then encode), no chroma.
    CFloatYCbCrConverter converter;
    converter.BuildTables();
    for (int v : {0, 40, 128, 255}) {
        const uint8_t px[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)};
        float y, cb, cr;
        converter.RowToPlanes8(px, &y, &cb, &cr, 1, 3);
        EXPECT_NEAR(y, (256 * v + 127) / 65535.0, 2e-5) << v;
        EXPECT_NEAR(cb, 0.0, 2e-5);
        EXPECT_NEAR(cr, 0.0, 2e-5);
        uint8_t out[3];
        converter.PlanesToRow8(&y, &cb, &cr, out, 1, 3, 0);
        for (uint8_t o : out)
            EXPECT_LE(std::abs(o - v), 1) << v;
    }
    // Pure red at gamma 2.2: Cr is the encoded (1 - kr) / 2 of full scale.
    const uint8_t red[3] = {0, 0, 255};
    float y, cb, cr;
    converter.RowToPlanes8(red, &y, &cb, &cr, 1, 3);
    // Byte 0 sits at table position 127, so green and blue are not quite 0 in linear light.
    const double R = SrgbDecode((256 * 255 + 127) / 65535.0), other = SrgbDecode(127 / 65535.0);
    const double Y = 0.2126 * R + 0.7152 * other + 0.0722 * other;
    EXPECT_NEAR(y, SrgbEncode(Y), 2e-5);
    EXPECT_NEAR(cr, SrgbEncode((R - Y) * 0.6350012), 2e-5);
}

TEST(YCbCrPlaneConverter, NeutralColoursHaveMidChroma)
{
    CYCbCrPlaneConverter converter(2.2f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    converter.BuildTables();
    struct Case {
        int grey, y;
    };
    const Case cases[] = {{0, 0}, {255, 255}, {128, 128}, {64, 64}, {200, 200}};
    for (const Case& c : cases) {
        const uint8_t px[4] = {static_cast<uint8_t>(c.grey), static_cast<uint8_t>(c.grey),
                               static_cast<uint8_t>(c.grey), 77};
        uint8_t y, cb, cr;
        converter.RowToPlanes8(px, &y, &cb, &cr, 1, 4);
        EXPECT_EQ(y, c.y) << c.grey;
        EXPECT_EQ(cb, 128) << c.grey;
        EXPECT_EQ(cr, 128) << c.grey;
        uint8_t back[4] = {1, 2, 3, 77};
        converter.PlanesToRow8(&y, &cb, &cr, back, 1, 4, 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(back[k] - c.grey), 1) << c.grey;
        EXPECT_EQ(back[3], 77);
        const uint16_t wide[4] = {static_cast<uint16_t>(c.grey * 257), static_cast<uint16_t>(c.grey * 257),
                                  static_cast<uint16_t>(c.grey * 257), 5};
        uint16_t y16, cb16, cr16;
        converter.RowToPlanes16(wide, &y16, &cb16, &cr16, 1);
        EXPECT_NEAR(y16, c.grey * 257, 1) << c.grey;
        EXPECT_NEAR(cb16, 32768, 1);
        EXPECT_NEAR(cr16, 32768, 1);
        uint16_t back16[4];
        converter.PlanesToRow16(&y16, &cb16, &cr16, back16, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(std::abs(back16[k] - c.grey * 257), 2) << c.grey;
        EXPECT_EQ(back16[3], 65535);
    }
}

TEST(YCbCrPlaneConverter, PlaneCodesFollowTheLinearLightFormula)
{
    CYCbCrPlaneConverter converter(2.2f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    std::mt19937 rng(12);
    for (int i = 0; i < 300; ++i) {
        const uint8_t px[3] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
        uint8_t y, cb, cr;
        converter.RowToPlanes8(px, &y, &cb, &cr, 1, 3);
        const double B = SrgbDecode((256 * px[0] + 127) / 65535.0), G = SrgbDecode((256 * px[1] + 127) / 65535.0),
                     R = SrgbDecode((256 * px[2] + 127) / 65535.0);
        const double Y = kr * R + kg * G + kb * B;
        auto enc = [](double v) { return v < 0 ? -SrgbEncode(-v) : SrgbEncode(v); };
        const double wantY = 65535 * enc(Y) / 256 + 0.5;
        const double wantCb = 65535 * enc((B - Y) / (1 - kb)) / 512 + 128.5;
        const double wantCr = 65535 * enc((R - Y) / (1 - kr)) / 512 + 128.5;
        // Codes are integer parts; near an integer the float path may fall on either side.
        auto check = [](int got, double want, const char* what) {
            const double clamped = std::max(0.0, std::min(255.0, want));
            if (std::fabs(want - std::round(want)) > 0.01) {
                EXPECT_EQ(got, static_cast<int>(std::floor(clamped))) << what << " " << want;
            }
        };
        check(y, wantY, "Y");
        check(cb, wantCb, "Cb");
        check(cr, wantCr, "Cr");
    }
}

TEST(YCbCrPlaneConverter, SixteenBitRowsComeBackOpaqueAndClose)
{
    CYCbCrPlaneConverter converter(1.5f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    std::mt19937 rng(13);
    const int width = 64;
    std::vector<uint16_t> row(4 * width), back(4 * width);
    for (uint16_t& v : row)
        v = static_cast<uint16_t>(rng());
    std::vector<uint16_t> y(width), cb(width), cr(width);
    converter.RowToPlanes16(row.data(), y.data(), cb.data(), cr.data(), width);
    converter.PlanesToRow16(y.data(), cb.data(), cr.data(), back.data(), width);
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(back[4 * x + c], row[4 * x + c], 400) << x << " " << c;
        EXPECT_EQ(back[4 * x + 3], 65535);
    }
}

TEST(FloatYCbCrConverter, NewGammaRebuildsCurvesAndKeepsTheDither)
{
    CFloatYCbCrConverter converter;
    EXPECT_FALSE(converter.HasTables());
    EXPECT_EQ(converter.gamma, 2.2f);
    converter.BuildTables();
    const float* dither = converter.ditherTable.get();
    const float srgbMid = converter.encodeTable[kGammaTableHalf + 32768];
    converter.SetGamma(1.0f);
    EXPECT_EQ(converter.ditherTable.get(), dither);
    EXPECT_FLOAT_EQ(converter.encodeTable[kGammaTableHalf + 32768], 32768.0f);
    EXPECT_NEAR(srgbMid, 65535 * SrgbEncode(32768 / 65535.0), 0.2);
}

namespace {

// The gamma-1.5 curves as the tables hold them, in double: a power with a linear toe.
double Decode15(double x)
{
    return x <= 0.00390625 ? x * 0.0625 : std::pow(x, 1.5);
}
double Encode15(double x)
{
    return x <= 0.00024414 ? 16 * x : std::pow(x, 1 / 1.5);
}
double SignedEncode15(double v)
{
    return v < 0 ? -65535 * Encode15(-v / 65535) : 65535 * Encode15(v / 65535);
}

// Near an integer the float path may land on either side of the truncation.
void ExpectTruncated(int got, double want, int max, const char* what)
{
    const double clamped = std::max(0.0, std::min(static_cast<double>(max), want));
    if (std::fabs(want - std::round(want)) > 0.02) {
        EXPECT_EQ(got, static_cast<int>(std::floor(clamped))) << what << " " << want;
    }
}

}  // namespace

TEST(YCbCrPlaneConverter, EightBitPixelsToSixteenBitPlanesFollowTheFormula)
{
    CYCbCrPlaneConverter converter(1.5f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    converter.BuildTables();
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    std::mt19937 rng(21);
    for (int i = 0; i < 400; ++i) {
        const uint8_t px[4] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                               99};
        uint16_t y, cb, cr;
        converter.Row8ToPlanes16(px, &y, &cb, &cr, 1, i % 2 == 0 ? 3 : 4);
        auto lin = [](int v) { return 65535 * Decode15((256 * v + 127) / 65535.0); };
        const double B = lin(px[0]), G = lin(px[1]), R = lin(px[2]);
        const double Y = kr * R + kg * G + kb * B;
        ExpectTruncated(y, SignedEncode15(Y) + 0.5, 65535, "Y'");
        ExpectTruncated(cb, SignedEncode15((B - Y) / (1 - kb)) * 0.5 + 32768.5, 65535, "Cb'");
        ExpectTruncated(cr, SignedEncode15((R - Y) / (1 - kr)) * 0.5 + 32768.5, 65535, "Cr'");
    }
    for (int grey = 0; grey < 256; ++grey) {
        const uint8_t px[3] = {static_cast<uint8_t>(grey), static_cast<uint8_t>(grey), static_cast<uint8_t>(grey)};
        uint16_t y, cb, cr;
        converter.Row8ToPlanes16(px, &y, &cb, &cr, 1, 3);
        EXPECT_EQ(cb, 32768) << grey;
        EXPECT_EQ(cr, 32768) << grey;
    }
}

TEST(YCbCrPlaneConverter, SixteenBitPlanesToEightBitPixelsDitherFromTheRowStarts)
{
    CYCbCrPlaneConverter converter(1.5f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    converter.BuildTables();
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    std::mt19937 rng(22);
    const int width = 50;
    std::vector<uint16_t> y(width), cb(width), cr(width);
    for (int x = 0; x < width; ++x) {
        y[x] = static_cast<uint16_t>(10000 + rng() % 40000);
        cb[x] = static_cast<uint16_t>(32768 + static_cast<int>(rng() % 4001) - 2000);
        cr[x] = static_cast<uint16_t>(32768 + static_cast<int>(rng() % 4001) - 2000);
    }
    for (int rowIndex : {0, 7, 1234}) {
        std::vector<uint8_t> row(4 * width, 0xAB);
        converter.Planes16ToRow8(y.data(), cb.data(), cr.data(), row.data(), width, 4, rowIndex);
        CDitherRowStarts starts(rowIndex);
        const int jr = starts.Next();
        int jg = starts.Next(), jb = starts.Next();
        for (int x = 0; x < width; ++x) {
            auto dec = [](double v) { return v < 0 ? -65535 * Decode15(-v / 65535) : 65535 * Decode15(v / 65535); };
            const double Yl = dec(y[x]);
            const double Cbl = dec(2.0 * cb[x] - 65536) * (1 - kb), Crl = dec(2.0 * cr[x] - 65536) * (1 - kr);
            const double B = Yl + Cbl, R = Yl + Crl, G = Yl - Cbl * (kb / kg) - Crl * (kr / kg);
            auto byte = [&](double v, int j) {
                return SignedEncode15(std::max(0.0, std::min(65535.0, v))) / 256 + converter.ditherTable[j];
            };
            ExpectTruncated(row[4 * x + 0], byte(B, jb), 255, "B");
            ExpectTruncated(row[4 * x + 1], byte(G, jg), 255, "G");
            ExpectTruncated(row[4 * x + 2], byte(R, jr), 255, "R");
            EXPECT_EQ(row[4 * x + 3], 0xAB);
            jg = (jg + 1) % kDitherEntries;
            jb = (jb + 2) % kDitherEntries;
        }
    }
}

TEST(YCbCrPlaneConverter, EightBitRoundTripThroughSixteenBitPlanesIsWithinOne)
{
    CYCbCrPlaneConverter converter(1.5f);
    converter.SetCoefficients(0.2126f, 0.0722f);
    converter.BuildTables();
    std::mt19937 rng(23);
    const int width = 300;
    std::vector<uint8_t> row(3 * width), back(3 * width);
    for (uint8_t& v : row)
        v = static_cast<uint8_t>(rng());
    std::vector<uint16_t> y(width), cb(width), cr(width);
    converter.Row8ToPlanes16(row.data(), y.data(), cb.data(), cr.data(), width, 3);
    converter.Planes16ToRow8(y.data(), cb.data(), cr.data(), back.data(), width, 3, 5);
    for (int i = 0; i < 3 * width; ++i)
        EXPECT_LE(std::abs(back[i] - row[i]), 1) << i;
}
