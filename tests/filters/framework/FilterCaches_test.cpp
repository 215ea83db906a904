// The HSL table and the blurred-image cache of a filter object.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <cstring>

#include "core/CpuFeatures.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "imaging/filters/framework/ImageFilter.h"

namespace {

// The tests call the caching methods of the base class directly and set its m_pInputDIB
// themselves. RunBasic is never called here, so an empty pointer is enough.
class CacheOwner : public CImageFilter {
public:
    CDIBPtr RunBasic(CDIBPtr&, CFilterParams*) override { return CDIBPtr(); }
};

struct Expected {
    // Hue lies in (0, 1] or is -1, while saturation and lightness lie in [0, 1], whatever the
    // channel depth.
    double hue, saturation, lightness;
};

// Hue, saturation and lightness from the textbook definition, in double: hue as a fraction of a
// turn with red at 1, -1 for grey.
Expected Reference(double r, double g, double b, double full)
{
    const double mx = std::max(r, std::max(g, b));
    const double mn = std::min(r, std::min(g, b));
    const double l = (mx + mn) / (2 * full);
    // Grey leaves early because d would be 0 and the hue would divide by it. Black and white leave
    // here too, so neither denominator of the saturation can be 0 further down.
    if (mx == mn)
        return {-1.0, 0.0, l};
    const double d = mx - mn;
    // The two denominators meet at l = 0.5. For R 240, G 250, B 200 the sum is 450 of 510, so the
    // second form applies: 50 / (510 - 450) = 50/60.
    const double s = l <= 0.5 ? d / (mx + mn) : d / (2 * full - mx - mn);
    double h;
    // When two channels share the maximum, either branch gives the same hue, so the order of the
    // tests does not matter. Yellow gives (255 - 0) / 255 = 1 by the red branch and 2 + (0 - 255)
    // / 255 = 1 by the green one.
    if (mx == r)
        h = (g - b) / d;
    else if (mx == g)
        h = 2 + (b - r) / d;
    else
        h = 4 + (r - g) / d;
    h /= 6;
    // Zero is included so that pure red becomes 1 and not 0. Magenta arrives as -1/6 and leaves as
    // 5/6.
    if (h <= 0)
        h += 1;
    return {h, s, l};
}

// Bitmaps come from the global factory, so it must exist before a test body runs. The bitmaps and
// filter objects local to a body are destroyed before TearDown frees the factory.
class FilterCachesTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
    void TearDown() override { FreeDIBFactory(); }

    // 8-bit pixels given as (B, G, R), one row per call of fill.
    static CDIBPtr Make(int32_t width, int32_t height, uint16_t bits)
    {
        // No pixels are written here. A test whose expectations depend on pixel values fills the
        // rows itself.
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bits);
        return dib;
    }
    // Rows are looked up by index, so no test relies on the byte distance between two rows.
    static uint8_t* Row(const CDIBPtr& dib, int32_t row) { return dib->Lock(dib)->GetFunctor_GetRowPointer()(row); }
};

TEST_F(FilterCachesTest, HueSaturationLightnessOfEightBitPixels)
{
    struct Case {
        uint8_t b, g, r;
        Expected expected;
    };
    // The expected values are fractions worked out by hand, mostly independent of Reference. For
    // orange, 1/6 - 191/1530 equals 64/1530, which is (64 - 0) / 255 / 6.
    const Case cases[] = {
        {0, 0, 255, {1.0, 1.0, 0.5}},                                    // red is 1, not 0
        {0, 255, 0, {1.0 / 3, 1.0, 0.5}},                                // green
        {255, 0, 0, {2.0 / 3, 1.0, 0.5}},                                // blue
        {0, 255, 255, {1.0 / 6, 1.0, 0.5}},                              // yellow
        {255, 0, 255, {5.0 / 6, 1.0, 0.5}},                              // magenta
        {255, 255, 0, {0.5, 1.0, 0.5}},                                  // cyan
        {0, 64, 255, {1.0 / 6 - 191.0 / 1530, 1.0, 255.0 / 510}},       // orange
        {128, 128, 128, {-1.0, 0.0, 256.0 / 510}},                       // grey
        {0, 0, 128, {1.0, 1.0, 128.0 / 510}},                            // dark red
        {200, 250, 240, {Reference(240, 250, 200, 255).hue, 50.0 / 60, 450.0 / 510}},  // light
    };
    for (uint16_t bits : {24, 32}) {
        const int32_t n = static_cast<int32_t>(std::size(cases));
        CDIBPtr source = Make(n, 2, bits);
        const int32_t step = bits / 8;
        // The second row repeats the first, which checks that both the source row and the place in
        // the table advance correctly.
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < n; ++x) {
                uint8_t* p = Row(source, r) + step * x;
                p[0] = cases[x].b;
                p[1] = cases[x].g;
                p[2] = cases[x].r;
                // The fourth byte gets a nonzero value that appears in no expectation: the entries
                // must be the same as for 24 bits.
                if (step == 4)
                    p[3] = 17;
            }
        CacheOwner owner;
        owner.m_pInputDIB = source;
        const float* table = owner.GetHSLTableCache(nullptr, nullptr);
        ASSERT_NE(table, nullptr);
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t x = 0; x < n; ++x) {
                // The table is packed, three floats a pixel with no padding between rows. With ten
                // cases, pixel 2 of row 1 starts at float 3 * (10 + 2) = 36.
                const float* e = table + 3 * (r * n + x);
                const Expected& want = cases[x].expected;
                EXPECT_NEAR(e[0], want.hue, 1e-6) << bits << " bits, case " << x;
                EXPECT_NEAR(e[1], want.saturation, 1e-6) << bits << " bits, case " << x;
                EXPECT_NEAR(e[2], want.lightness, 1e-6) << bits << " bits, case " << x;
            }
        // This one is compared exactly, without the tolerance used above, so a hue just below 1 or
        // one of 0 fails.
        EXPECT_EQ(table[0], 1.0f) << "pure red is exactly a full turn";
    }
}

TEST_F(FilterCachesTest, SixtyFourBitPixelsAreRedGreenBlue)
{
    CDIBPtr source = Make(3, 1, 64);
    uint16_t* p = reinterpret_cast<uint16_t*>(Row(source, 0));
    // The words run R, G, B, A, the reverse colour order of the 8-bit formats. The third pixel has
    // three different channels, so a swap shows: its hue is (4 - 1000/2000) / 6 = 0.583, but would
    // be 0.083 with red and blue exchanged.
    const uint16_t pixels[3][4] = {{65535, 0, 0, 1}, {0, 0, 65535, 1}, {1000, 2000, 3000, 1}};
    std::memcpy(p, pixels, sizeof pixels);
    CacheOwner owner;
    owner.m_pInputDIB = source;
    const float* table = owner.GetHSLTableCache(nullptr, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_NEAR(table[0], 1.0, 1e-6);
    EXPECT_NEAR(table[3], 2.0 / 3, 1e-6);
    const Expected third = Reference(1000, 2000, 3000, 65535);
    EXPECT_NEAR(table[6], third.hue, 1e-6);
    EXPECT_NEAR(table[7], third.saturation, 1e-6);
    EXPECT_NEAR(table[8], third.lightness, 1e-6);
}

TEST_F(FilterCachesTest, LargeTableIsTheSameForEveryThreadCount)
{
    // The sizes divide unevenly on purpose of the check: 97 is 24 * 4 + 1, which leaves a single
    // pixel at the end of a row, and 61 rows leave one over when split among 4 or 15 threads.
    const int32_t w = 97, h = 61;
    CDIBPtr source = Make(w, h, 24);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = Row(source, r) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 7 + r);
            p[1] = static_cast<uint8_t>(r * 5);
            p[2] = static_cast<uint8_t>(x ^ (r * 3));
        }
    std::vector<float> single;
    // One thread must come first: that pass fills single and is checked against Reference, and the
    // later passes are compared with it.
    for (int threads : {1, 4, 15}) {
        omp_set_num_threads(threads);
        // A new owner for each thread count forces a new computation. A kept owner would hand back
        // its existing table, since the shape does not change.
        CacheOwner owner;
        owner.m_pInputDIB = source;
        const float* table = owner.GetHSLTableCache(nullptr, nullptr);
        ASSERT_NE(table, nullptr);
        // The values are copied because they are compared in later passes, after this owner has
        // been destroyed.
        std::vector<float> values(table, table + static_cast<size_t>(w) * h * 3);
        if (single.empty()) {
            single = values;
            for (int32_t r = 0; r < h; ++r)
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* p = Row(source, r) + 3 * x;
                    const Expected want = Reference(p[2], p[1], p[0], 255);
                    const float* e = table + 3 * (static_cast<size_t>(r) * w + x);
                    ASSERT_NEAR(e[0], want.hue, 2e-6) << r << "," << x;
                    ASSERT_NEAR(e[1], want.saturation, 2e-6) << r << "," << x;
                    ASSERT_NEAR(e[2], want.lightness, 2e-6) << r << "," << x;
                }
        } else {
            // Comparing bytes is stricter than comparing floats: even 0 and -0 would count as
            // different.
            EXPECT_EQ(std::memcmp(values.data(), single.data(), values.size() * sizeof(float)), 0) << threads;
        }
    }
    // The setting outlasts the test, so it is put back to the processor count for the tests that
    // follow.
    omp_set_num_threads(omp_get_num_procs());
}

TEST_F(FilterCachesTest, PackedAndSinglePixelPathsGiveTheSameBits)
{
    // Rows of five pixels: the first four take the packed path, the fifth the one-pixel path.
    // Pixel 0 and pixel 4 of each row hold the same colour, so their entries must match bit for
    // bit; the colours sweep the branch cases, ties of maximum and minimum included.
    std::vector<std::array<uint8_t, 3>> colours;
    // Nine levels give 729 colours. The values about 128 put maximum plus minimum on both sides of
    // 255, where the saturation formula changes: 127 + 128 is exactly lightness 0.5, and 127 + 129
    // is just above.
    const uint8_t levels[] = {0, 1, 64, 127, 128, 129, 200, 254, 255};
    for (uint8_t b : levels)
        for (uint8_t g : levels)
            for (uint8_t r : levels)
                colours.push_back({b, g, r});
    uint32_t state = 12345;
    for (int i = 0; i < 500; ++i) {
        // Unsigned arithmetic wraps, and the fixed seed gives the same colours on every run. The
        // lowest byte is left out because the low bits of such a generator repeat after short
        // periods.
        state = state * 1103515245u + 12345u;
        colours.push_back({static_cast<uint8_t>(state >> 8), static_cast<uint8_t>(state >> 16),
                           static_cast<uint8_t>(state >> 24)});
    }
    const int32_t h = static_cast<int32_t>(colours.size());
    for (uint16_t bits : {24, 64}) {
        CDIBPtr source = Make(5, h, bits);
        for (int32_t r = 0; r < h; ++r) {
            for (int32_t x = 0; x < 5; ++x) {
                // Pixels 0 and 4 take colour r, and pixels 1 to 3 take the next three, wrapping at
                // the end of the list. The packed block therefore works on a mixture of colours
                // rather than on four copies of one.
                const std::array<uint8_t, 3>& c = colours[static_cast<size_t>(x == 4 ? r : (r + x) % h)];
                if (bits == 24) {
                    std::memcpy(Row(source, r) + 3 * x, c.data(), 3);
                } else {
                    uint16_t* p = reinterpret_cast<uint16_t*>(Row(source, r)) + 4 * x;
                    // Multiplying by 257 spreads 0..255 over 0..65535, and the small remainder
                    // yields values that are not multiples of 257. The sum may wrap: c[2] = 255
                    // with c[0] = 255 gives 65535 + 3, stored as 2. The comparison is unaffected,
                    // because pixels 0 and 4 get the same words.
                    p[0] = static_cast<uint16_t>(c[2] * 257 + c[0] % 7);
                    p[1] = static_cast<uint16_t>(c[1] * 257);
                    p[2] = static_cast<uint16_t>(c[0] * 257 + c[2] % 5);
                    p[3] = 65535;
                }
            }
            if (bits == 64) {
                uint16_t* p = reinterpret_cast<uint16_t*>(Row(source, r));
                // Pixel 4 starts at word 16, and 8 bytes are one whole pixel, alpha included.
                std::memcpy(p + 16, p, 8);
            }
        }
        CacheOwner owner;
        owner.m_pInputDIB = source;
        const float* table = owner.GetHSLTableCache(nullptr, nullptr);
        ASSERT_NE(table, nullptr);
        // A row has 15 floats, and pixel 4 starts 12 floats in. The final 12 is a byte count, the
        // three floats of one entry.
        for (int32_t r = 0; r < h; ++r)
            ASSERT_EQ(std::memcmp(table + 15 * r, table + 15 * r + 12, 12), 0) << bits << " bits, row " << r;
    }
}

// The AVX2 member of the 8-bit rows against the SSE2 blocks, bit for bit, for every one of the
// 2^24 colours, as 3-byte and 4-byte pixels: slices of 2^20 colours in rows of 4096 (a whole number
// of groups of eight, so under AVX2 every colour goes through the vector lanes). Then rows of 1 to
// 19 pixels, where the last one to seven pixels of a row are left to the SSE2 blocks.
TEST_F(FilterCachesTest, EveryEightBitColourGetsTheSameEntryFromBothInstructionSets)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the SSE2 blocks run";
    // Computes the table with the given instruction set selected for the duration of the call. It
    // uses a new owner so that nothing is reused, and copies the floats before that owner goes
    // away. An empty vector stands for a null table.
    const auto table = [](const CDIBPtr& source, Isa isa) {
        const ScopedIsa form(isa);
        CacheOwner owner;
        owner.m_pInputDIB = source;
        const float* t = owner.GetHSLTableCache(nullptr, nullptr);
        const size_t n = static_cast<size_t>(source->GetWidth()) * source->GetHeight() * 3;
        return t == nullptr ? std::vector<float>() : std::vector<float>(t, t + n);
    };
    const int32_t w = 4096, h = 256;
    for (uint16_t bits : {24, 32}) {
        const int32_t step = bits / 8;
        CDIBPtr source = Make(w, h, bits);
        // Sixteen slices keep the buffers small. One table for all 2^24 colours would take 192
        // MiB, and two are held at a time.
        for (uint32_t slice = 0; slice < 16; ++slice) {
            for (int32_t r = 0; r < h; ++r) {
                uint8_t* p = Row(source, r);
                for (int32_t x = 0; x < w; ++x, p += step) {
                    // x supplies bits 0 to 11, the row bits 12 to 19 and the slice bits 20 to 23.
                    // Slice 1, row 2, x 3 gives 0x102003, that is B 0x03, G 0x20, R 0x10.
                    const uint32_t colour = (slice << 20) | (static_cast<uint32_t>(r) << 12) | static_cast<uint32_t>(x);
                    p[0] = static_cast<uint8_t>(colour);
                    p[1] = static_cast<uint8_t>(colour >> 8);
                    p[2] = static_cast<uint8_t>(colour >> 16);
                    if (step == 4)
                        p[3] = static_cast<uint8_t>(colour * 7);
                }
            }
            const std::vector<float> packed = table(source, Isa::Baseline);
            const std::vector<float> wide = table(source, Isa::Avx2);
            // Without this check two failed computations would compare as equal, since both
            // vectors would be empty.
            ASSERT_FALSE(packed.empty());
            ASSERT_EQ(wide.size(), packed.size());
            // The whole block is compared at once, and the search for the first differing float
            // runs only after a mismatch.
            if (std::memcmp(wide.data(), packed.data(), packed.size() * sizeof(float)) != 0) {
                for (size_t i = 0; i < packed.size(); ++i)
                    if (std::memcmp(&wide[i], &packed[i], sizeof(float)) != 0) {
                        // Rows of 4096 pixels without padding make i / 3 the low 20 bits of the
                        // colour, so the failing colour can be rebuilt without reading the bitmap.
                        // The remainder i % 3 is 0 for hue, 1 for saturation and 2 for lightness.
                        const uint32_t colour = (slice << 20) | static_cast<uint32_t>(i / 3);
                        FAIL() << bits << " bits, colour B " << (colour & 255) << " G " << ((colour >> 8) & 255)
                               << " R " << (colour >> 16) << ", field " << i % 3 << ": " << wide[i] << " against "
                               << packed[i];
                    }
            }
        }
    }
    uint32_t state = 99;
    for (uint16_t bits : {24, 32})
        for (int32_t width = 1; width <= 19; ++width) {
            CDIBPtr source = Make(width, 3, bits);
            for (int32_t r = 0; r < 3; ++r)
                for (int32_t i = 0; i < width * (bits / 8); ++i) {
                    state = state * 1103515245u + 12345u;
                    Row(source, r)[i] = static_cast<uint8_t>(state >> 16);
                }
            const std::vector<float> packed = table(source, Isa::Baseline);
            const std::vector<float> wide = table(source, Isa::Avx2);
            ASSERT_FALSE(packed.empty());
            ASSERT_EQ(wide.size(), packed.size());
            EXPECT_EQ(std::memcmp(wide.data(), packed.data(), packed.size() * sizeof(float)), 0)
                << bits << " bits, width " << width;
        }
}

// The same for 16-bit pixels (R, G, B, A words): greys, ties of the largest or smallest channel,
// colours of lightness 0.5 and random ones, in rows of 1 to 19 pixels and of 1021.
TEST_F(FilterCachesTest, SixteenBitPixelsGetTheSameEntriesFromBothInstructionSets)
{
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this CPU: only the SSE2 blocks run";
    uint32_t state = 7;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<uint16_t>(state >> 12);
    };
    std::vector<int32_t> widths;
    for (int32_t width = 1; width <= 19; ++width)
        widths.push_back(width);
    widths.push_back(1021);
    for (int32_t width : widths) {
        // The wide case supplies the bulk of the colours, 1021 * 257 = 262397 pixels. Its rows are
        // 127 groups of eight with five pixels left over.
        const int32_t h = width == 1021 ? 257 : 3;
        CDIBPtr source = Make(width, h, 64);
        for (int32_t r = 0; r < h; ++r) {
            uint16_t* p = reinterpret_cast<uint16_t*>(Row(source, r));
            for (int32_t x = 0; x < width; ++x, p += 4) {
                for (int32_t c = 0; c < 4; ++c)
                    p[c] = next();
                // Random words are written first, then five of the six patterns overwrite some of
                // them. Whether a tie in cases 1 to 3 is of the largest or the smallest channel
                // depends on the random third one.
                switch ((r * width + x) % 6) {
                case 0: p[1] = p[2] = p[0]; break;
                case 1: p[1] = p[0]; break;
                case 2: p[2] = p[1]; break;
                case 3: p[0] = p[2]; break;
                case 4:
                    // Red and blue add up to 65535, and green is then placed between them, so
                    // maximum plus minimum stays 65535 and lightness is 0.5. With p[0] = 1000,
                    // p[2] is 64535, and a random green of 65000 becomes 1000 + 65000 % 63536 =
                    // 2464. The + 1 keeps the divisor above 0.
                    p[2] = static_cast<uint16_t>(65535 - p[0]);
                    p[1] = static_cast<uint16_t>(std::min(p[0], p[2]) + p[1] % (std::abs(p[0] - p[2]) + 1));
                    break;
                default: break;
                }
            }
        }
        std::vector<float> forms[2];
        for (Isa isa : {Isa::Baseline, Isa::Avx2}) {
            const ScopedIsa form(isa);
            CacheOwner owner;
            owner.m_pInputDIB = source;
            const float* t = owner.GetHSLTableCache(nullptr, nullptr);
            ASSERT_NE(t, nullptr);
            // The comparison serves as the index: 0 holds the baseline result and 1 the AVX2 one.
            forms[isa == Isa::Avx2].assign(t, t + static_cast<size_t>(width) * h * 3);
        }
        EXPECT_EQ(std::memcmp(forms[1].data(), forms[0].data(), forms[0].size() * sizeof(float)), 0)
            << "width " << width;
    }
}

TEST_F(FilterCachesTest, TableIsReusedOnlyForTheSameShape)
{
    CDIBPtr first = Make(4, 3, 24);
    std::memset(Row(first, 0), 0, 12);
    Row(first, 0)[2] = 255;  // red in the first pixel
    CacheOwner owner;
    owner.m_pInputDIB = first;
    float* table = owner.GetHSLTableCache(nullptr, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 1.0f);

    // Same shape, other content: the table is kept (the input is the caller's to reset).
    CDIBPtr sameShape = Make(4, 3, 24);
    std::memset(Row(sameShape, 0), 0x40, 12);
    // The new bitmap is grey, so a recomputed table would start with -1. The same pointer and a
    // first entry still at 1 show that the content was not looked at. Whoever changes the pixels
    // has to empty the cache.
    owner.m_pInputDIB = sameShape;
    EXPECT_EQ(owner.GetHSLTableCache(nullptr, nullptr), table);
    EXPECT_EQ(table[0], 1.0f);

    // Another size or another format: a table of its own.
    struct Shape {
        int32_t w, h;
        uint16_t bits;
    };
    // Each shape differs from the one cached just before it. The uniform grey gives hue -1 and
    // lightness (64 + 64) / 510, which cannot be confused with the red entry of the first table.
    for (Shape shape : {Shape{2, 2, 24}, Shape{4, 5, 24}, Shape{4, 3, 32}}) {
        CDIBPtr other = Make(shape.w, shape.h, shape.bits);
        for (int32_t r = 0; r < shape.h; ++r)
            std::memset(Row(other, r), 0x40, static_cast<size_t>(shape.w) * shape.bits / 8);
        owner.m_pInputDIB = other;
        const float* fresh = owner.GetHSLTableCache(nullptr, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh[0], -1.0f) << shape.w << "x" << shape.h << "x" << shape.bits;
        EXPECT_NEAR(fresh[2], 128.0 / 510, 1e-6);
    }
    // A table is still cached at this point, yet without an input the result must be null.
    owner.m_pInputDIB.Reset();
    EXPECT_EQ(owner.GetHSLTableCache(nullptr, nullptr), nullptr) << "no input, no table";
}

int g_calls = 0;
// Returning 0 asks the computation to stop, and Count returns 1 to let it go on. The counter is
// set to 0 by the test before use.
int32_t StopAtOnce(void*, int32_t, int32_t)
{
    ++g_calls;
    return 0;
}
int32_t Count(void* context, int32_t done, int32_t total)
{
    auto* last = static_cast<std::pair<int32_t, int32_t>*>(context);
    // The count may repeat but not fall. EXPECT is used because the ASSERT macros return without a
    // value and so cannot stand in a function that returns one.
    EXPECT_GE(done, last->first);
    *last = {done, total};
    return 1;
}

TEST_F(FilterCachesTest, CancelledFillLeavesNoTable)
{
    CDIBPtr source = Make(8, 40, 24);
    for (int32_t r = 0; r < 40; ++r)
        std::memset(Row(source, r), r, 24);
    CacheOwner owner;
    owner.m_pInputDIB = source;
    g_calls = 0;
    EXPECT_EQ(owner.GetHSLTableCache(&StopAtOnce, nullptr), nullptr);
    EXPECT_GE(g_calls, 1);
    // Cancelling leaves the cache object in place with a null table, so a partly filled table is
    // not taken for a finished one by the next call.
    ASSERT_TRUE(owner.m_pHSLTableCache);
    EXPECT_EQ(owner.m_pHSLTableCache->m_pTable, nullptr);
    // With one thread the calls to Count come one after another, so its unguarded pair and its
    // check of the rising count hold. The last call must report 40 of 40, the number of rows.
    omp_set_num_threads(1);
    std::pair<int32_t, int32_t> last{0, 0};
    EXPECT_NE(owner.GetHSLTableCache(&Count, &last), nullptr) << "the next call computes the table";
    EXPECT_EQ(last, (std::pair<int32_t, int32_t>{40, 40}));
    omp_set_num_threads(omp_get_num_procs());
}

TEST_F(FilterCachesTest, DepthsWithoutColourTripletsGiveNoTable)
{
    // No pixels are written, because the answer has to follow from the format. Null is also the
    // result for a missing input or a cancelled fill, so the return value alone does not tell
    // these apart.
    for (uint16_t bits : {8, 16}) {
        CDIBPtr source;
        GetDIBFactory()->GetDIB(source, 6, 6, bits, 0, nullptr, bits == 16);
        CacheOwner owner;
        owner.m_pInputDIB = source;
        EXPECT_EQ(owner.GetHSLTableCache(nullptr, nullptr), nullptr) << bits;
    }
}

TEST_F(FilterCachesTest, ResetCachesEmptiesWhatExists)
{
    CacheOwner fresh;
    // Resetting must not create cache objects that were never requested.
    fresh.ResetCaches();
    EXPECT_FALSE(fresh.m_pBlurCache);
    EXPECT_FALSE(fresh.m_pHSLTableCache);

    CacheOwner owner;
    owner.m_pInputDIB = Make(3, 3, 24);
    ASSERT_NE(owner.GetHSLTableCache(nullptr, nullptr), nullptr);
    // The blur cache is filled by hand, so no blur has to run. Radius 5 and mode 0 are chosen to
    // differ from the emptied state, -99999 and 1, so the reset is visible.
    owner.m_pBlurCache = std::make_shared<CBlurDIBCache>();
    owner.m_pBlurCache->m_pBlurred = Make(3, 3, 24);
    owner.m_pBlurCache->m_fRadius = 5.0f;
    owner.m_pBlurCache->m_nMode = 0;
    owner.EnableCache(1);
    EXPECT_NE(owner.m_pHSLTableCache->m_pTable, nullptr);
    // Enabling keeps the contents, as the check above shows, while disabling empties them. The two
    // cache objects themselves survive, which the dereferences below rely on.
    owner.EnableCache(0);
    EXPECT_EQ(owner.m_pHSLTableCache->m_pTable, nullptr);
    EXPECT_TRUE(owner.m_pBlurCache->m_pBlurred.IsNull());
    EXPECT_EQ(owner.m_pBlurCache->m_fRadius, -99999.0f);
    EXPECT_EQ(owner.m_pBlurCache->m_nMode, 1);
}

TEST_F(FilterCachesTest, FirstBlurRequestMakesTheCacheAndFillsIt)
{
    CacheOwner owner;
    CDIBPtr source = Make(8, 8, 24);
    // The source is passed as an argument, and m_pInputDIB stays unset. Its pixels are not filled,
    // since the checks look at the pointers and the radius and not at the blurred image.
    const CDIBPtr blurred = owner.GetBlurFromCache(5.0f, 0, nullptr, nullptr, source, 0.0, 1.0, 1);
    ASSERT_FALSE(blurred.IsNull());
    ASSERT_TRUE(owner.m_pBlurCache) << "the cache object exists after the first request";
    EXPECT_EQ(owner.m_pBlurCache->m_fRadius, 5.0f);
    EXPECT_EQ(owner.m_pBlurCache->m_pBlurred, blurred);
    // A negative radius blurs nothing and leaves the cache empty.
    EXPECT_TRUE(owner.GetBlurFromCache(-1.0f, 0, nullptr, nullptr, source, 0.0, 1.0, 1).IsNull());
    // The entry stored for radius 5 is gone as well: a refused request does not keep the earlier
    // result.
    EXPECT_EQ(owner.m_pBlurCache->m_fRadius, -99999.0f);
}

}  // namespace
