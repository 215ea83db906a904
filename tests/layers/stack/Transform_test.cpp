// The matrix transform: its CPU loop replayed in the test with the samplers it hands the pixels
// to, the Direct2D path against the CPU path bit for bit, and the edge cases of the filter.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBMemory.h"
#include "filters/support/FilterTestImages.h"
#include "imaging/filters/sample/PixelSamplers.h"
#include "imaging/layers/stack/Transform.h"
#include "platform/d2d/Matrix.h"
#include "platform/d2d/Renderer.h"

using namespace filtertest;

namespace {

constexpr D2D1_MATRIX_3X2_F kIdentity = {{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}}};

// The matrix is for row vectors, as in Direct2D, and the last two entries keep the centre where it
// is. For 10 degrees about (18, 14) they are about 4.70 and -2.91. Angles are worked out in double
// and rounded to float once.
D2D1_MATRIX_3X2_F Rotation(double degrees, float cx, float cy)
{
    const float c = static_cast<float>(std::cos(degrees * 3.14159265358979323846 / 180.0));
    const float s = static_cast<float>(std::sin(degrees * 3.14159265358979323846 / 180.0));
    // About (cx, cy): p -> (p - c) R + c.
    return D2D1_MATRIX_3X2_F{{{c, s, -s, c, cx - cx * c + cy * s, cy - cx * s - cy * c}}};
}

struct NamedMatrix {
    const char* name;
    D2D1_MATRIX_3X2_F matrix;
};

// Later tests pick entries by position: 0 as the rotation, 1 as the reduction, and an index modulo
// 4 for the threads. A change of order or number changes what they cover.
const NamedMatrix kMatrices[] = {
    {"rotation", Rotation(10.0, 18.0f, 14.0f)},
    {"scale 0.37", D2D1_MATRIX_3X2_F{{{0.37f, 0.0f, 0.0f, 0.37f, 1.5f, 2.0f}}}},
    {"shear", D2D1_MATRIX_3X2_F{{{1.0f, 0.0f, 0.3f, 1.0f, -4.0f, 0.0f}}}},
    {"translation by 0.5", D2D1_MATRIX_3X2_F{{{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f}}}},
};

// Random channels; alpha 0 in a pattern of patches, so that the transparent-edge rule matters.
CDIBPtr Source(int w, int h, int bits, uint32_t seed)
{
    CDIBPtr dib = Blank(w, h, bits);
    std::mt19937 rng(seed);
    const int max = bits == 64 ? 65535 : 255;
    Fill(dib, [&](int x, int y, int c) {
        // Taking the remainder by max + 1 covers the full range of the depth, 0 to 255 or 0 to
        // 65535.
        const int v = static_cast<int>(rng() % (max + 1));
        // Patches of 5 x 4 pixels, every third one transparent along a row.
        if (c == 3 && (x / 5 + y / 4) % 3 == 0)
            return 0;
        // A random alpha of 0 outside the patches is raised to 1, so full transparency appears in
        // the patches and nowhere else.
        return c == 3 && v == 0 ? 1 : v;
    });
    return dib;
}

// The common starting point: transparent background and edge fallback switched on, no progress
// callback set. Tests change single fields afterwards.
CTransformParams Record(const D2D1_MATRIX_3X2_F& matrix, int outW, int outH, int interpolation)
{
    CTransformParams p;
    p.m_Matrix = matrix;
    p.m_nOutputWidth = outW;
    p.m_nOutputHeight = outH;
    p.m_nInterpolation = interpolation;
    p.m_clrBackground = RGB(10, 20, 30);
    p.m_bTransparentBackground = 1;
    p.m_bTransparentEdgeFallback = 1;
    return p;
}

// The output takes the bit depth of the source, which the choice between the 32-bit and 64-bit
// entry points relies on.
CDIBPtr Output(const CDIBPtr& source, int w, int h)
{
    CDIBPtr out;
    GetDIBFactory()->GetDIB(out, w, h, source->GetBitCount());
    return out;
}

// The transform written out in the test: each output pixel from the inverse matrix in floats,
// the background outside, the nearest pixel, the bilinear rows or the four clamped bicubic rows
// (the nearest pixel where the bicubic sampler refuses).
template <class T>
std::vector<T> Replay(const CDIBPtr& source, const CTransformParams& p)
{
    D2D1_MATRIX_3X2_F m = p.m_Matrix;
    EXPECT_TRUE(d2d::Invert(m));
    const int W = source->GetWidth(), H = source->GetHeight();
    const int OW = p.m_nOutputWidth, OH = p.m_nOutputHeight;
    // A COLORREF keeps red in the lowest byte, then green, then blue.
    const uint64_t r = p.m_clrBackground & 0xFF, g = (p.m_clrBackground >> 8) & 0xFF, b = (p.m_clrBackground >> 16) & 0xFF;
    const bool deep = sizeof(T) == 2;
    // The background is packed so that channel 0 lies lowest: red for 64-bit pixels, blue for
    // 32-bit ones. Multiplying by 257 widens a byte to 16 bits exactly, 255 to 65535 and 10 to
    // 2570.
    uint64_t background;
    if (deep)
        background = r * 257 | g * 257 << 16 | b * 257 << 32 | uint64_t(p.m_bTransparentBackground ? 0 : 65535) << 48;
    else
        background = b | g << 8 | r << 16 | uint64_t(p.m_bTransparentBackground ? 0 : 255) << 24;
    // The lock stays alive to the end of the function because the row pointers gathered below are
    // used until then.
    auto lock = source->Lock(source);
    std::vector<const T*> rows(H);
    for (int y = 0; y < H; ++y)
        rows[y] = reinterpret_cast<const T*>(lock->GetFunctor_GetRowPointer()(y));
    // Packed without row padding, the same layout that Samples returns, so the two vectors can be
    // compared directly.
    std::vector<T> out(size_t(OW) * OH * 4);
    for (int y = 0; y < OH; ++y)
        for (int x = 0; x < OW; ++x) {
            T* o = out.data() + (size_t(y) * OW + x) * 4;
            // Kept in float and in this order of operations, since the comparison is exact and
            // another rounding could pick another pixel. With the reduction by 0.37, output column
            // 10 comes from (10 - 1.5) / 0.37, about 22.97, so the nearest mode reads column 22.
            const float sx = static_cast<float>(x) * m._11 + static_cast<float>(y) * m._21 + m._31;
            const float sy = static_cast<float>(x) * m._12 + static_cast<float>(y) * m._22 + m._32;
            // Written as a negated "inside" test so that a position that is not a number also
            // lands in the background. Past this point the position is within the source, so the
            // casts below round down and give valid indices.
            if (!(sx >= 0 && sx < W && sy >= 0 && sy < H)) {
                // The shift takes one byte or one 16-bit word per channel: channel 3 is at bit 24
                // or at bit 48.
                for (int c = 0; c < 4; ++c)
                    o[c] = static_cast<T>(background >> (c * 8 * sizeof(T)));
                continue;
            }
            const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
            const T* nearest = rows[iy] + ix * 4;
            bool sampled = true;
            if (p.m_nInterpolation == 0) {
                sampled = false;
            } else if (p.m_nInterpolation == 1) {
                // On the last row the row below is the row itself, so nothing is read past the
                // image.
                const T* below = rows[std::min(iy + 1, H - 1)];
                // Both branches name functions for one pixel type, so the unused one must be
                // discarded at compile time and not merely skipped.
                if constexpr (sizeof(T) == 1)
                    InterpolateBilinearRows32(rows[iy], below, W, o, sx, sy, iy);
                else
                    InterpolateBilinearRows64(rows[iy], below, W, o, sx, sy, iy);
            } else {
                // The rows from one above to two below, held inside the image: iy = 0 gives rows
                // 0, 0, 1, 2, and iy = 28 of 29 rows gives 27, 28, 28, 28.
                const T* four[4];
                for (int i = 0; i < 4; ++i)
                    four[i] = rows[std::clamp(iy - 1 + i, 0, H - 1)];
                if constexpr (sizeof(T) == 1)
                    sampled = InterpolateBicubic32(four, o, W, H, sx, sy, iy, 0, uint32_t(background),
                                                   p.m_bTransparentEdgeFallback);
                else
                    sampled = InterpolateBicubic64(four, o, W, H, sx, sy, iy, 0, background,
                                                   p.m_bTransparentEdgeFallback);
            }
            // Reached with false in the nearest mode and when the bicubic sampler refuses a pixel.
            // Bilinear leaves the flag true.
            if (!sampled)
                std::memcpy(o, nearest, 4 * sizeof(T));
        }
    return out;
}

// Reads the pixels row by row and leaves out the padding, so bitmaps that are laid out differently
// in memory can still be compared by their samples.
template <class T>
std::vector<T> Samples(const CDIBPtr& dib)
{
    std::vector<T> out;
    auto lock = dib->Lock(dib);
    for (int y = 0; y < lock->height; ++y) {
        const T* row = reinterpret_cast<const T*>(lock->GetFunctor_GetRowPointer()(y));
        out.insert(out.end(), row, row + size_t(lock->width) * 4);
    }
    return out;
}

// The depth of the source alone selects the entry point, so source and output must agree in depth.
int32_t RunCpu(CDIBPtr& out, const CDIBPtr& source, const CTransformParams& p)
{
    return source->GetBitCount() == 64 ? IP_Transform64(out, source, p) : IP_Transform(out, source, p);
}

int32_t RunDirect2D(CDIBPtr& out, const CDIBPtr& source, const CTransformParams& p)
{
    return source->GetBitCount() == 64 ? IP_TransformGPU_64(out, source, p) : IP_TransformGPU(out, source, p);
}

class TransformTest : public ::testing::Test {
protected:
    void SetUp() override { InitDIBFactory(); }
};

// Depths, matrices, interpolations and fallback settings give 2 * 4 * 3 * 2 = 48 transforms. The
// output of 41 x 33 is larger than the source, so both source pixels and background occur.
TEST_F(TransformTest, TheCpuLoopMatchesItsReplayForEveryInterpolation)
{
    for (const int bits : {32, 64}) {
        const CDIBPtr source = Source(37, 29, bits, 21);
        for (const NamedMatrix& m : kMatrices)
            for (const int interpolation : {0, 1, 2})
                for (const int fallback : {0, 1}) {
                    CTransformParams p = Record(m.matrix, 41, 33, interpolation);
                    p.m_bTransparentEdgeFallback = fallback;
                    p.m_bTransparentBackground = fallback;  // both backgrounds
                    CDIBPtr out = Output(source, 41, 33);
                    ASSERT_EQ(RunCpu(out, source, p), 1);
                    const bool same = bits == 64 ? Samples<uint16_t>(out) == Replay<uint16_t>(source, p)
                                                 : Samples<uint8_t>(out) == Replay<uint8_t>(source, p);
                    EXPECT_TRUE(same) << bits << " " << m.name << " interpolation " << interpolation << " fallback "
                                      << fallback;
                }
    }
}

// The CPU result is the reference here, and the replay test above checks that result on its own.
// If both tests fail, look at the CPU loop first.
TEST_F(TransformTest, TheDirect2DPathGivesTheBitsOfTheCpuBicubicPath)
{
    for (const int bits : {32, 64})
        for (const NamedMatrix& m : kMatrices) {
            const CDIBPtr source = Source(37, 29, bits, 22);
            const CTransformParams p = Record(m.matrix, 41, 33, 2);
            CDIBPtr cpu = Output(source, 41, 33), gpu = Output(source, 41, 33);
            ASSERT_EQ(RunCpu(cpu, source, p), 1);
            ASSERT_EQ(RunDirect2D(gpu, source, p), 1) << bits << " " << m.name;
            EXPECT_EQ(StoredBytes(gpu), StoredBytes(cpu)) << bits << " " << m.name;
        }
}

// The seam back to the renderer's own tiling, whatever the test's end.
struct TilingScope {
    explicit TilingScope(const d2d::TilingForTesting& tiling) { d2d::SetTilingForTesting(tiling); }
    // Runs when an assertion leaves the test early as well, so a forced tiling never reaches
    // another test. A default-constructed value stands for the renderer's own choice.
    ~TilingScope() { d2d::SetTilingForTesting(d2d::TilingForTesting{}); }
};

TEST_F(TransformTest, TheDirect2DBitsStayTheCpuBitsInTilesAndOverASurfaceOfTheSource)
{
    // The kernel reads the uploaded bitmap where it stands, or a surface of it when the renderer
    // makes one; tiles of 7 rows or of 9 x 11 pixels, and each output row drawn on its own.
    struct Cut {
        // Zero rows or columns leave that dimension to the renderer.
        const char* name;
        LONG rows, columns;
        bool surfaces;
    };
    const Cut cuts[] = {{"renderer's own", 0, 0, false}, {"surface", 0, 0, true}, {"7 rows", 7, 0, false},
                        {"9 x 11 over a surface", 9, 11, true}, {"1 row", 1, 0, false}};
    for (const int bits : {32, 64})
        for (const NamedMatrix& m : {kMatrices[0], kMatrices[1]}) {
            const CDIBPtr source = Source(37, 29, bits, 27);
            // An output of 43 x 31 does not divide evenly: 31 rows are four tiles of 7 and 3 more,
            // or three of 9 and 4 more, and 43 columns are three tiles of 11 and 10 more. So
            // partial tiles at the edges are drawn too.
            const CTransformParams p = Record(m.matrix, 43, 31, 2);
            CDIBPtr cpu = Output(source, 43, 31);
            ASSERT_EQ(RunCpu(cpu, source, p), 1);
            for (const Cut& cut : cuts) {
                d2d::TilingForTesting tiling;
                tiling.rows = cut.rows;
                tiling.columns = cut.columns;
                tiling.bitmapSurfaces = cut.surfaces;
                // Lives for one round of the loop, so each cut starts from the default tiling.
                const TilingScope scope(tiling);
                CDIBPtr gpu = Output(source, 43, 31);
                ASSERT_EQ(RunDirect2D(gpu, source, p), 1) << bits << " " << m.name << " " << cut.name;
                EXPECT_EQ(StoredBytes(gpu), StoredBytes(cpu)) << bits << " " << m.name << " " << cut.name;
            }
        }
}

TEST_F(TransformTest, Direct2DCallsOnSeveralThreadsAtOnceEachGiveTheirOwnBits)
{
    // Calls that overlap share no device context: each thread's results are its own source's.
    constexpr int kThreads = 4, kRounds = 3;
    std::vector<CDIBPtr> sources, expected;
    std::vector<CTransformParams> records;
    // Threads differ in depth, size, seed and matrix, so a result that ended up with the wrong
    // thread cannot match. The expected bits are worked out on the CPU before any thread starts.
    for (int t = 0; t < kThreads; ++t) {
        const int bits = t % 2 == 0 ? 32 : 64;
        sources.push_back(Source(31 + t, 23 + 2 * t, bits, 40 + t));
        records.push_back(Record(kMatrices[size_t(t) % 4].matrix, 35, 27, 2));
        expected.push_back(Output(sources.back(), 35, 27));
        ASSERT_EQ(RunCpu(expected.back(), sources.back(), records.back()), 1);
    }
    // Each call has a slot of its own, t * kRounds + r, so thread 2 in round 1 writes slot 7. The
    // vectors are sized beforehand and never grow, which lets the threads write without a lock.
    std::vector<std::vector<uint8_t>> got(size_t(kThreads) * kRounds);
    // -1 is neither of the answers tested for in this file, 1 and 0, so a slot that no thread
    // filled stands out.
    std::vector<int32_t> done(size_t(kThreads) * kRounds, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The thread number is captured by value because the loop variable moves on.
            // Everything else is captured by reference and has to outlive the joins below.
            for (int r = 0; r < kRounds; ++r) {
                CDIBPtr out = Output(sources[size_t(t)], 35, 27);
                done[size_t(t * kRounds + r)] = RunDirect2D(out, sources[size_t(t)], records[size_t(t)]);
                got[size_t(t * kRounds + r)] = StoredBytes(out);
            }
        });
    // All threads are joined before the first result is read, and the checks run on the main
    // thread.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (int r = 0; r < kRounds; ++r) {
            EXPECT_EQ(done[size_t(t * kRounds + r)], 1) << "thread " << t << " round " << r;
            EXPECT_EQ(got[size_t(t * kRounds + r)], StoredBytes(expected[size_t(t)])) << "thread " << t << " round " << r;
        }
}

TEST_F(TransformTest, TheFilterDrawsTheBicubicTransformWhateverTheThreadCount)
{
    CDIBPtr source = Source(37, 29, 32, 23);
    CTransformParams p = Record(kMatrices[0].matrix, 41, 33, 2);
    CTransform filter;
    CDIBPtr one, many;
    // The thread count is a setting outside this test, so it is saved here and put back before the
    // results are asserted.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    CDIBPtr cpuOne = Output(source, 41, 33);
    ASSERT_EQ(IP_Transform(cpuOne, source, p), 1);
    one = filter.RunBasic(source, &p);
    // When the count was one, 8 is set instead, so the second run does not just repeat the first.
    omp_set_num_threads(threads > 1 ? threads : 8);
    many = filter.RunBasic(source, &p);
    omp_set_num_threads(threads);
    ASSERT_FALSE(one.IsNull());
    ASSERT_FALSE(many.IsNull());
    EXPECT_EQ(one->GetWidth(), 41);
    EXPECT_EQ(one->GetHeight(), 33);
    EXPECT_EQ(StoredBytes(one), StoredBytes(cpuOne));
    EXPECT_EQ(StoredBytes(many), StoredBytes(cpuOne));
    // The filter lets go of its input after the run, so a filter object that is kept does not keep
    // the bitmap alive.
    EXPECT_TRUE(filter.m_pInputDIB.IsNull());
}

TEST_F(TransformTest, EveryByteOfTheOutputIsWrittenPaddingAsZero)
{
    // 5 pixels of 4 bytes in 32-byte rows; the output is made in memory that held another bitmap.
    SmallSpareBlocks spare;
    CDIBPtr source = Source(9, 7, 32, 32);
    CTransformParams p = Record(kMatrices[0].matrix, 5, 6, 2);
    // Shared by both paths. The pixels take bytes 0 to 19 of each 32-byte row, so bytes 20 to 31
    // are the padding that must read as zero.
    const auto check = [](const CDIBPtr& out, const char* path) {
        ASSERT_FALSE(out.IsNull()) << path;
        auto lock = out->Lock(out);
        ASSERT_EQ(lock->stride, 32u);
        for (int y = 0; y < 6; ++y)
            for (int i = 20; i < 32; ++i)
                ASSERT_EQ(lock->GetFunctor_GetRowPointer()(y)[i], 0) << path << " row " << y << " byte " << i;
    };
    // The stale block has the size and depth of the coming output, so that the output can land in
    // it. With fresh zeroed memory the check would pass even if the padding was never written.
    LeaveStaleSpare(5, 6, 32);
    CTransform filter;
    CDIBPtr drawn = filter.RunBasic(source, &p);
    check(drawn, "Direct2D");
    // The first result is given back before the second stale block is prepared for the CPU path.
    drawn.Reset();
    LeaveStaleSpare(5, 6, 32);
    CDIBPtr cpu;
    // Asks for memory that is to be overwritten, in place of the GetDIB call in Output, so the
    // zeros have to come from the transform.
    GetDIBFactory()->GetDIBForOverwrite(cpu, 5, 6, 32);
    ASSERT_EQ(IP_Transform(cpu, source, p), 1);
    check(cpu, "CPU");
    CDIBPtr expected = Output(source, 5, 6);
    ASSERT_EQ(IP_Transform(expected, source, p), 1);
    EXPECT_EQ(StoredBytes(cpu), StoredBytes(expected));
}

TEST_F(TransformTest, TheIdentityCopiesTheSourceWhateverTheOutputSize)
{
    CDIBPtr source = Source(12, 9, 32, 24);
    // The 30 x 30 asked for here is ignored: the result below keeps the 12 x 9 of the source.
    CTransformParams p = Record(kIdentity, 30, 30, 2);
    CTransform filter;
    CDIBPtr copy = filter.RunBasic(source, &p);
    ASSERT_FALSE(copy.IsNull());
    // Equal pixels in a separate bitmap, so the caller can change the result without touching the
    // source.
    EXPECT_FALSE(copy.IsSame(source.Get()));
    EXPECT_EQ(copy->GetWidth(), 12);
    EXPECT_EQ(copy->GetHeight(), 9);
    EXPECT_EQ(StoredBytes(copy), StoredBytes(source));
}

TEST_F(TransformTest, ATranslationMovesPixelsAndFillsTheRestWithTheBackground)
{
    const D2D1_MATRIX_3X2_F right10 = {{{1.0f, 0.0f, 0.0f, 1.0f, 10.0f, 0.0f}}};
    for (const int bits : {32, 64})
        for (const bool transparent : {true, false}) {
            CDIBPtr source = Blank(20, 6, bits);
            // The values run from 1 to 1 + 19 + 35 + 150 = 205, so they fit in 8 bits and the same
            // formula serves both depths.
            Fill(source, [](int x, int y, int c) { return 1 + x + 7 * y + 50 * c; });
            // 40 x 8: wider and higher than the source.
            CTransformParams p = Record(right10, 40, 8, 0);
            p.m_bTransparentBackground = transparent ? 1 : 0;
            CTransform filter;
            CDIBPtr out = filter.RunBasic(source, &p);
            CDIBPtr cpu = Output(source, 40, 8);
            ASSERT_EQ(RunCpu(cpu, source, p), 1);
            ASSERT_FALSE(out.IsNull());
            const int max = bits == 64 ? 65535 : 255;
            // B, G, R, A for 32-bit pixels; R, G, B, A for 64-bit ones; red 10, green 20, blue 30.
            const int background[2][4] = {{30, 20, 10, 0}, {10 * 257, 20 * 257, 30 * 257, 0}};
            // The filter and the direct CPU call are held to the same expected values.
            for (const CDIBPtr& image : {out, cpu})
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 40; ++x)
                        for (int c = 0; c < 4; ++c) {
                            // Source columns 0 to 19 land on 10 to 29, and rows 6 and 7 lie below
                            // the source. Output (12, 3) shows source (2, 3), whose first channel
                            // is 1 + 2 + 21 = 24.
                            const bool inside = x >= 10 && x < 30 && y < 6;
                            // The alpha entry is only a placeholder here; the next step sets it to
                            // 0 or to full opacity, depending on the background.
                            int want = background[bits == 64][c] * (c < 3 ? 1 : 0);
                            if (c == 3)
                                want = transparent ? 0 : max;
                            if (inside)
                                want = 1 + (x - 10) + 7 * y + 50 * c;
                            ASSERT_EQ(Get(image, x, y, c), want) << bits << " " << x << "," << y << "," << c;
                        }
        }
}

TEST_F(TransformTest, RefusedInputGivesAnEmptyResult)
{
    CTransform filter;
    // 24-bit pixels have no alpha channel, and the filter answers them with an empty result.
    CDIBPtr rgb = Random(10, 10, 24, 25);
    CTransformParams p = Record(kMatrices[0].matrix, 10, 10, 2);
    EXPECT_TRUE(filter.RunBasic(rgb, &p).IsNull());

    CDIBPtr source = Source(10, 10, 32, 26);
    // The determinant is 1 * 1 - 2 * 0.5 = 0, so there is no inverse to find source positions
    // with.
    CTransformParams singular = Record(D2D1_MATRIX_3X2_F{{{1.0f, 2.0f, 0.5f, 1.0f, 3.0f, 0.0f}}}, 10, 10, 2);
    EXPECT_TRUE(filter.RunBasic(source, &singular).IsNull());
    CDIBPtr out = Output(source, 10, 10);
    EXPECT_EQ(IP_Transform(out, source, singular), 0);
    EXPECT_EQ(IP_TransformGPU(out, source, singular), 0);

    // Valid interpolation modes end at 2, so 3 is the first unknown one.
    CTransformParams unknown = Record(kMatrices[0].matrix, 10, 10, 3);
    EXPECT_TRUE(filter.RunBasic(source, &unknown).IsNull());
    EXPECT_EQ(IP_Transform(out, source, unknown), 0);

    CTransformParams noOutput = Record(kMatrices[0].matrix, 0, 10, 2);
    EXPECT_TRUE(filter.RunBasic(source, &noOutput).IsNull());
    // One empty bitmap serves twice, first as the source and then as the output; the return value
    // is 0 for both.
    CDIBPtr empty;
    EXPECT_EQ(IP_Transform(out, empty, p), 0);
    EXPECT_EQ(IP_Transform(empty, source, p), 0);
    EXPECT_EQ(IP_Transform64(out, source, p), 0);  // a 32-bit source on the 64-bit path
}

// The answer field is what the callback returns, so one struct both records the calls and decides
// whether the work goes on.
struct ProgressLog {
    std::vector<int> percents;
    std::vector<int> threads;
    int answer = 1;
};

int32_t LogProgress(void* context, int32_t done, int32_t total)
{
    auto* log = static_cast<ProgressLog*>(context);
    // Both numbers share one int: 20 of 100 is stored as 20100 and taken apart again with / 1000
    // and % 1000. This holds as long as the total stays below 1000.
    log->percents.push_back(done * 1000 + total);
    // The vectors are not locked. That is enough only while a single thread reports, which is the
    // rule the test checks.
    log->threads.push_back(omp_get_thread_num());
    return log->answer;
}

TEST_F(TransformTest, OnlyThreadZeroReportsAndAZeroAnswerCancels)
{
    CDIBPtr source = Source(30, 200, 32, 27);
    CTransformParams p = Record(kMatrices[0].matrix, 30, 200, 2);
    // The transform is one part of a longer job here: its progress has to stay between 20 and 60
    // percent of the whole.
    p.m_dProgressStart = 0.2;
    p.m_dProgressEnd = 0.6;
    ProgressLog log;
    p.m_pfnProgress = &LogProgress;
    p.m_pProgressContext = &log;
    CDIBPtr out = Output(source, 30, 200);
    ASSERT_EQ(IP_Transform(out, source, p), 1);
    // Without this the loop below could pass by having nothing to look at.
    ASSERT_FALSE(log.percents.empty());
    int previous = 0;
    for (size_t i = 0; i < log.percents.size(); ++i) {
        EXPECT_EQ(log.threads[i], 0);
        EXPECT_EQ(log.percents[i] % 1000, 100);
        const int percent = log.percents[i] / 1000;
        EXPECT_GE(percent, 20);
        EXPECT_LE(percent, 60);
        // Equal values may repeat, but progress must not go backwards.
        EXPECT_GE(percent, previous);
        previous = percent;
    }

    ProgressLog cancel;
    cancel.answer = 0;
    // Same record with another context: the callback now answers 0, and the transform reports
    // failure in place of 1.
    p.m_pProgressContext = &cancel;
    EXPECT_EQ(IP_Transform(out, source, p), 0);
    EXPECT_EQ(IP_Transform64(out, source, p), 0);
    CTransform filter;
    EXPECT_TRUE(filter.RunBasic(source, &p).IsNull());
    for (int thread : cancel.threads)
        EXPECT_EQ(thread, 0);
    CDIBPtr deep = Source(30, 40, 64, 28);
    EXPECT_TRUE(filter.RunBasic(deep, &p).IsNull());
}

TEST_F(TransformTest, ArrayViewsSpanTheStrideAndChunkedBitmapsGoThroughACopy)
{
    CDIBPtr small = Source(5, 3, 32, 29);
    AmpArrayView32 view = MakeAmpArrayView32(small);
    EXPECT_EQ(view.Rows(), 3);
    // The columns come from the stride and not from the width: 5 pixels of 4 bytes in a 32-byte
    // row count as 8 columns, so code that walks a view must take the image width from elsewhere.
    EXPECT_EQ(view.Columns(), static_cast<int32_t>(small->GetStride() / 4));
    EXPECT_TRUE(view.GetDIB().IsSame(small.Get()));
    CDIBPtr deep = Source(5, 3, 64, 30);
    AmpArrayView64 view64 = MakeAmpArrayView64(deep);
    EXPECT_EQ(view64.Rows(), 3);
    EXPECT_EQ(view64.Columns(), static_cast<int32_t>(deep->GetStride() / 8));
    // The view takes the row first and the column second, while PixelBits takes x and then y. Both
    // name the pixel in column 2 of row 1.
    EXPECT_EQ(view64(1, 2), PixelBits(deep, 2, 1));
    bool threw = false;
    // The error for an empty bitmap is a plain int, so a handler for std::exception would not
    // catch it.
    try {
        MakeAmpArrayView32(CDIBPtr());
    } catch (int code) {
        threw = code == -1;
    }
    EXPECT_TRUE(threw);

    // A chunked 64-bit output: the Direct2D path writes it through a one-block copy.
    const CDIBPtr source = Source(37, 29, 64, 31);
    const CTransformParams p = Record(kMatrices[0].matrix, 800, 700, 2);
    CDIBPtr chunked;
    // With the fallback allowed and the block limit lowered, an output of 800 * 700 * 8 = 4480000
    // bytes is made in chunks. Both settings are put back right after the allocation and before
    // the assertions, so a failure here does not change later tests.
    GetDIBFactory()->SetChunkedFallback(true);
    const uint64_t previous = SetDIBBlockSizeLimit(CDIB::kChunkBudgetBytes);
    GetDIBFactory()->GetDIB(chunked, 800, 700, 64);
    SetDIBBlockSizeLimit(previous);
    GetDIBFactory()->SetChunkedFallback(false);
    ASSERT_FALSE(chunked.IsNull());
    // Makes sure the bitmap really is chunked; otherwise the comparison below would test the
    // ordinary path once more.
    ASSERT_TRUE(chunked->IsChunked());
    ASSERT_EQ(IP_TransformGPU_64(chunked, source, p), 1);
    CDIBPtr cpu = Output(source, 800, 700);
    ASSERT_EQ(IP_Transform64(cpu, source, p), 1);
    // Compared by samples and not by stored bytes, since one bitmap is in chunks and the other in
    // a single block.
    EXPECT_EQ(Samples<uint16_t>(chunked), Samples<uint16_t>(cpu));
}

}  // namespace
