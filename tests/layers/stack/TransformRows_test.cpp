// The vector rows of the matrix transform against its reference loop, bit for bit, over
// positions inside, across and outside the source's edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/CpuFeatures.h"
#include "imaging/layers/stack/TransformRows.h"
#include "platform/d2d/Matrix.h"

namespace {

// The row pointers refer to the buffer of pixels. Moving the struct keeps them valid, but a copy
// would have rows that still point into the original.
template <class T>
struct Source {
    int32_t width, height;
    std::vector<T> pixels;
    std::vector<const T*> rows;
};

// Random channels with patches of alpha 0; gapped puts each row in a block of its own so that the
// rows are not evenly laid.
template <class T>
Source<T> MakeSource(int32_t w, int32_t h, uint32_t seed, bool gapped)
{
    Source<T> s{w, h, {}, {}};
    // A gapped row has 12 spare elements, enough for the largest shift of 8 applied below, so
    // shifted rows stay in their own block.
    const size_t rowElements = size_t(w) * 4 + (gapped ? 12 : 0);
    s.pixels.resize(rowElements * h + 16);
    std::mt19937 rng(seed);
    // The gaps are filled with random values as well, so a read outside a row's pixels brings in
    // noise and not harmless zeros.
    for (auto& v : s.pixels)
        v = static_cast<T>(rng());
    for (int32_t y = 0; y < h; ++y) {
        // The shift runs 0, 4, 8 and back to 0, so the distances between rows are the block plus
        // 4, plus 4, then minus 8. Two rows have one distance and are still even; the third is the
        // first that can break the pitch.
        T* row = s.pixels.data() + size_t(y) * rowElements + (gapped ? (y % 3) * 4 : 0);
        // Patches of 3 x 2 pixels, a quarter of them transparent: x = 0, y = 0 gives 0 and is
        // cleared, x = 3, y = 0 gives 1 and is kept.
        for (int32_t x = 0; x < w; ++x)
            if ((x / 3 + y / 2) % 4 == 0)
                row[size_t(x) * 4 + 3] = 0;
        s.rows.push_back(row);
    }
    return s;
}

// Takes the matrix by value because Invert works in place, so the caller's forward matrix is left
// as it was.
D2D1_MATRIX_3X2_F Inverse(D2D1_MATRIX_3X2_F m)
{
    EXPECT_TRUE(d2d::Invert(m));
    return m;
}

template <class T>
void CompareRows(const char* depth)
{
    const std::vector<D2D1_MATRIX_3X2_F> forward = {
        {{{0.98480775f, 0.17364818f, -0.17364818f, 0.98480775f, 4.0f, -2.0f}}},  // a turn by 10 degrees
        {{{3.0f, 0.0f, 0.0f, 3.0f, -7.5f, -3.25f}}},                             // enlarged
        {{{0.37f, 0.0f, 0.0f, 0.37f, 1.5f, 2.0f}}},                              // reduced
        {{{1.0f, 0.0f, 0.3f, 1.0f, -4.0f, 0.0f}}},                               // sheared
        {{{-1.0f, 0.0f, 0.0f, 1.0f, 40.0f, 0.5f}}},                              // mirrored
        {{{1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.5f}}},                                // half a pixel
        {{{1.0f, 0.0f, 0.0f, 1.0f, 1e9f, 0.0f}}},                                // far away
    };
    // The smallest sources have fewer rows and columns than the four by four pixels of a bicubic
    // sample, so their neighbours come from clamping at the edges.
    const struct {
        int32_t w, h;
    } sizes[] = {{37, 29}, {6, 5}, {3, 2}, {1, 1}};
    for (const auto& size : sizes)
        for (const bool gapped : {false, true}) {
            const Source<T> src = MakeSource<T>(size.w, size.h, 60 + size.w, gapped);
            for (const D2D1_MATRIX_3X2_F& m : forward)
                for (int interpolation = 0; interpolation <= 2; ++interpolation)
                    for (const int fallback : {0, 1}) {
                        transformrows::Sampling s{};
                        s.inverse = Inverse(m);
                        s.width = src.width;
                        s.height = src.height;
                        // Each channel of the background has its own value, so channels in the
                        // wrong order show up outside the source too.
                        s.background = sizeof(T) == 1 ? 0x11223344u : 0x1111222233334444ull;
                        s.interpolation = interpolation;
                        s.transparentEdgeFallback = fallback;
                        // Follows the height, since the call is given the row pointers without
                        // their number.
                        transformrows::NoteEvenRows(s, src.rows.data());
                        // Gapped sources of one or two rows still count as even, for the reason
                        // given at the shift in MakeSource.
                        ASSERT_EQ(s.base != nullptr, !gapped || size.h <= 2);
                        // The rows run from -2 to 34 and so start above the source and end below
                        // the tallest one, 29 rows high.
                        for (int32_t y = -2; y < 36; y += 3) {
                            // The remainder keeps the sign of y, so start and length vary: row -2
                            // covers -5 to 43, 48 pixels, and row 7 covers -1 to 45, 46 pixels.
                            // Thus the row ends fall at different places within a vector.
                            const int32_t x0 = -3 + (y % 5), x1 = 45 + (y % 7);
                            // The 32 extra elements leave room for stores that reach past the last
                            // pixel. The resize below drops them before the comparison.
                            std::vector<T> reference(size_t(x1 - x0) * 4), vector(size_t(x1 - x0) * 4 + 32);
                            transformrows::TransformRow(s, src.rows.data(), y, x0, x1, reference.data());
                            ASSERT_TRUE(transformrows::TransformRowAvx2(s, src.rows.data(), y, x0, x1, vector.data()));
                            vector.resize(reference.size());
                            ASSERT_EQ(vector, reference) << depth << " " << size.w << "x" << size.h << " gapped "
                                                         << gapped << " interpolation " << interpolation
                                                         << " fallback " << fallback << " row " << y;
                        }
                    }
        }
}

TEST(TransformRows, TheVectorRowsGiveTheReferenceBits)
{
    // Running AVX2 instructions on a processor without them would end the whole program, so the
    // test is skipped before the first call.
    if (!CpuSupportsAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    // The vector form, even where TRELMO_ISA asks for the baseline.
    const ScopedIsa vectorForm(Isa::Avx2);
    CompareRows<uint8_t>("32-bit");
    CompareRows<uint16_t>("64-bit");
}

TEST(TransformRows, EvenRowsAreNotedOnlyWhenEveryRowKeepsThePitch)
{
    std::vector<uint8_t> block(100);
    const uint8_t* even[3] = {block.data(), block.data() + 20, block.data() + 40};
    // The first distance is 20 in both arrays and the second is 24 here, so looking at the first
    // two rows alone would not tell them apart.
    const uint8_t* uneven[3] = {block.data(), block.data() + 20, block.data() + 44};
    transformrows::Sampling s{};
    s.height = 3;
    transformrows::NoteEvenRows(s, even);
    EXPECT_EQ(s.base, block.data());
    EXPECT_EQ(s.pitch, 20);
    // The same struct is used again on purpose: base and pitch from the even rows must be cleared,
    // or the uneven rows would be read at wrong addresses.
    transformrows::NoteEvenRows(s, uneven);
    EXPECT_EQ(s.base, nullptr);
    EXPECT_EQ(s.pitch, 0);
}

}  // namespace
