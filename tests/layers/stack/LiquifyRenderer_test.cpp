// The liquify renderer on a real Direct3D 11 device: a mesh moved by a displacement map, the
// read-back, the copy into the Direct2D side (our CPU layer cannot share a DXGI surface, so the
// read-back road runs), regions, reuse of the output bitmap and the device-lost callback.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBMemory.h"
#include "core/support/DebugCapture.h"
#include "d2d/support/LayerFixture.h"
#include "imaging/filters/gpu/Direct2DContextWrapper.h"
#include "imaging/filters/gpu/Direct2DManager.h"
#include "imaging/filters/gpu/Direct2DUtils.h"
#include "imaging/layers/stack/LiquifyRenderer.h"
#include "layers/support/LayerStackTestSupport.h"

using Microsoft::WRL::ComPtr;
using namespace layerstacktest;

namespace {

// At this size the coded channels never wrap: the largest values are 31 * 7 + 10 = 227, 23 * 9 +
// 20 = 227 and 31 * 3 + 23 * 5 = 208. A larger target would let distant pixels share a value
// through the & 255 in SourceByte.
constexpr uint32_t kWidth = 32, kHeight = 24;
// The two shifts differ, so a result with its axes exchanged does not pass.
constexpr int kDx = 3, kDy = 2;
// Exactly representable in 8-bit channels: B 153, G 102, R 51, A 255.
constexpr float kClear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
// Memory order is B, G, R, A while kClear is R, G, B, A, so the first three values appear
// reversed: 0.6 * 255 = 153 comes first.
constexpr uint8_t kClearBytes[4] = {153, 102, 51, 255};

// A global because the hook is a plain function pointer that carries no context. SetUp sets it
// back to zero for each test.
int g_warnings = 0;
// Takes the arguments of MessageBoxW and answers as if OK had been pressed, so a warning is
// counted and no dialog holds up the run.
int WINAPI CountWarning(HWND, const wchar_t*, const wchar_t*, UINT)
{
    ++g_warnings;
    return IDOK;
}

// The source: opaque, each channel coding the column and the memory row.
uint8_t SourceByte(int x, int r, int c)
{
    // One column to the side changes the first channel by 7 and the third by 3; one row changes
    // the second by 9 and the third by 5. All of these exceed the one step that ExpectRegion
    // tolerates, so an image that is off by a single pixel is noticed.
    const int values[4] = {(x * 7 + 10) & 255, (r * 9 + 20) & 255, (x * 3 + r * 5) & 255, 255};
    return static_cast<uint8_t>(values[c]);
}

// What the target shows at column x, row y from the top (memory row y of the read-back) after the
// constant displacement.
uint8_t ShiftedByte(int x, int y, int c)
{
    // The shift is undone to find the source pixel: target (3, 2) shows source (0, 0), and target
    // (2, 2) gives sx = -1, which is the clear colour. No upper check is needed, since inside the
    // target sx is at most 28 and sy at most 21.
    const int sx = x - kDx, sy = y - kDy;
    if (sx < 0 || sy < 0)
        return kClearBytes[c];
    return SourceByte(sx, sy, c);
}

// The quad covers the whole target: each vertex is a position in pixels followed by a source
// coordinate from 0 to 1, so without displacement source and target pixels would match one to one.
LiquifyMesh ShiftedQuad()
{
    LiquifyMesh mesh;
    const float w = static_cast<float>(kWidth), h = static_cast<float>(kHeight);
    mesh.vertices = {{0, 0, 0, 0}, {w, 0, 1, 0}, {0, h, 0, 1}, {w, h, 1, 1}};
    // Two triangles that share the diagonal from vertex 1 to vertex 2 and wind the same way. The
    // refusal test relies on there being six indices and on 3 being the highest valid one.
    mesh.indices = {0, 1, 2, 2, 1, 3};
    mesh.displacementWidth = 2;
    mesh.displacementHeight = 2;
    // One (dx, dy) pair for each of the 2 x 2 texels, eight values in all. As the pairs are equal,
    // interpolating between texels gives the same shift everywhere.
    mesh.displacement = {kDx, kDy, kDx, kDy, kDx, kDy, kDx, kDy};
    return mesh;
}

// Holds a Direct3D device with its immediate context and a Direct2D wrapper, made anew for each
// test, so nothing drawn by one test is seen by the next.
class LiquifyRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitDIBFactory();
        SetGpuWarningBoxForTesting(&CountWarning);
        g_warnings = 0;
        // The hardware driver is tried first and the WARP software rasterizer second, so the tests
        // also run on a machine without a usable GPU. The BGRA flag is what Direct2D
        // interoperation asks of a Direct3D 11 device.
        for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                            D3D11_SDK_VERSION, m_device.GetAddressOf(), nullptr,
                                            m_context.GetAddressOf())))
                break;
        }
        // A fatal failure in SetUp skips the test body, so the tests may use the device without
        // checking it again. TearDown still runs.
        ASSERT_TRUE(m_device) << "no Direct3D 11 device";
        ComPtr<ID2D1DeviceContext> context;
        // Only the wrapper is kept; the context obtained with it is released at the end of SetUp,
        // and Read asks the wrapper for one when it needs it.
        ASSERT_TRUE(GetDirect2DContext(m_wrapper, context, false));
    }
    void TearDown() override
    {
        // Lifts the limit that the device-lost test lowers, even when an assertion ends that test
        // early. Otherwise later tests could not make their bitmaps.
        SetDIBBlockSizeLimit(UINT64_MAX);
        SetGpuWarningBoxForTesting(nullptr);
    }

    // Gives a setup that Initialize accepts, with or without a mesh. Tests that need a bad one
    // start from here and spoil a single field.
    LiquifySetup Setup(bool withMesh)
    {
        LiquifySetup setup;
        setup.device = m_device;
        setup.context = m_context;
        setup.width = kWidth;
        setup.height = kHeight;
        setup.format = DXGI_FORMAT_B8G8R8A8_UNORM;
        std::copy(kClear, kClear + 4, setup.clearColour);
        if (withMesh) {
            // The source has the size of the target, which ShiftedByte relies on when it maps
            // target pixels straight to source pixels.
            setup.source = Coded(kWidth, kHeight, 32, [](int x, int r, int c) { return SourceByte(x, r, c); });
            setup.mesh = ShiftedQuad();
        }
        return setup;
    }

    // The bytes of a Direct2D bitmap of the wrapper, rows from the top, packed.
    std::vector<BYTE> Read(const ComPtr<ID2D1Bitmap1>& bitmap)
    {
        // The bitmap is read through a context of m_wrapper, so it has to be one that was copied
        // for that wrapper.
        ComPtr<ID2D1DeviceContext> context;
        m_wrapper->GetDeviceContext(context);
        return d2dtest::ReadBack(context.Get(), bitmap.Get());
    }

    // Every byte of a region of the target within one step of value(x, y, c) (x, y in the target).
    template <class Value>
    void ExpectRegion(const std::vector<BYTE>& bytes, const RECT& region, Value value, const char* what)
    {
        const int w = region.right - region.left, h = region.bottom - region.top;
        // The size is checked before the bytes are indexed. A fatal failure here leaves this
        // helper only; the calling test goes on.
        ASSERT_EQ(bytes.size(), size_t(w) * h * 4) << what;
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int got = bytes[(size_t(y) * w + x) * 4 + c];
                    // The bitmap starts at the corner of the region, so the offset is added back.
                    // For a region at (4, 3) the first pixel is target (4, 3), which shows source
                    // (1, 1): 17, 29, 8, 255.
                    const int want = value(x + region.left, y + region.top, c);
                    // The counter advances only on a mismatch, as the right side of && is skipped
                    // otherwise. The first five mismatches are reported and fail the test; the
                    // rest would only flood the log.
                    if (std::abs(got - want) > 1 && bad++ < 5)
                        ADD_FAILURE() << what << ": (" << x + region.left << ", " << y + region.top << ") channel "
                                      << c << " is " << got << ", expected " << want;
                }
    }

    ComPtr<ID3D11Device> m_device;
    ComPtr<ID3D11DeviceContext> m_context;
    std::shared_ptr<CDirect2DContextWrapper> m_wrapper;
};

// Before Initialize each call has to return without a device: an error code, a null bitmap, a null
// handle or a zero size, and the output pointer stays null.
TEST_F(LiquifyRendererTest, AnEmptyRendererAnswersWithNothing)
{
    CLiquifyRenderer renderer;
    EXPECT_EQ(renderer.WaitForGpu(), E_POINTER);
    renderer.Render();
    EXPECT_TRUE(renderer.GetDisplacedImageDIB().IsNull());
    EXPECT_EQ(renderer.GetSharedTargetHandle(), nullptr);
    ComPtr<ID2D1Bitmap1> output;
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, RECT{0, 0, 4, 4});
    EXPECT_FALSE(output);
    EXPECT_EQ(renderer.GetWidth(), 0u);
}

TEST_F(LiquifyRendererTest, SetupsItCannotDrawAreRefused)
{
    // Each case spoils one thing in an otherwise valid setup, so a refusal can only come from that
    // field. Lambdas without captures convert to the plain function pointer.
    struct Case {
        const char* what;
        void (*spoil)(LiquifySetup&);
    };
    // With four vertices the valid indices end at 3, so 4 is the first bad one. Dropping an index
    // leaves five, no multiple of three, and dropping a displacement value leaves seven of the
    // eight that a 2 x 2 map needs.
    const Case cases[] = {
        {"no device", [](LiquifySetup& s) { s.device.Reset(); }},
        {"no context", [](LiquifySetup& s) { s.context.Reset(); }},
        {"zero size", [](LiquifySetup& s) { s.width = 0; }},
        {"unknown format", [](LiquifySetup& s) { s.format = DXGI_FORMAT_R32_FLOAT; }},
        {"index past the vertices", [](LiquifySetup& s) { s.mesh.indices[5] = 4; }},
        {"half a triangle", [](LiquifySetup& s) { s.mesh.indices.pop_back(); }},
        {"short displacement map", [](LiquifySetup& s) { s.mesh.displacement.pop_back(); }},
        {"source of another format", [](LiquifySetup& s) { s.source = filtertest::Blank(8, 8, 24); }},
        {"no source", [](LiquifySetup& s) { s.source.Reset(); }},
    };
    for (const Case& c : cases) {
        // Built afresh in each round, so that the damage of one case does not carry over to the
        // next.
        LiquifySetup setup = Setup(true);
        c.spoil(setup);
        CLiquifyRenderer renderer;
        EXPECT_EQ(renderer.Initialize(setup), E_INVALIDARG) << c.what;
        // After a refusal the renderer answers as one that was never initialized, with nothing
        // half set up.
        EXPECT_EQ(renderer.WaitForGpu(), E_POINTER) << c.what;
        EXPECT_EQ(renderer.IsDeviceValid(), 0u) << c.what;
    }
}

TEST_F(LiquifyRendererTest, WithoutAMeshTheCopiedRegionHoldsTheClearColour)
{
    CLiquifyRenderer renderer;
    // Without a mesh a missing source is accepted; with a mesh the same omission is refused, as
    // the case "no source" shows.
    ASSERT_EQ(renderer.Initialize(Setup(false)), S_OK);
    EXPECT_EQ(renderer.IsDeviceValid(), 1u);
    EXPECT_EQ(renderer.WaitForGpu(), S_OK);
    renderer.Render();
    const CDIBPtr readBack = renderer.GetDisplacedImageDIB();
    ASSERT_FALSE(readBack.IsNull());
    ASSERT_EQ(readBack->GetWidth(), int(kWidth));
    ASSERT_EQ(readBack->GetHeight(), int(kHeight));
    ASSERT_EQ(readBack->GetBitCount(), 32);
    // Compared exactly, without the tolerance of one step, since the clear colour has exact 8-bit
    // values and no sampling takes part.
    for (int r = 0; r < int(kHeight); ++r)
        for (int x = 0; x < int(kWidth); ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(Sample(readBack, x, r, c), kClearBytes[c]) << x << "," << r;

    // The capture begins after the read-back above, so the lines searched below come from this
    // copy.
    DebugCapture capture;
    // 10 - 2 = 8 columns and 8 - 3 = 5 rows, the bitmap size expected below.
    const RECT region{2, 3, 10, 8};
    ComPtr<ID2D1Bitmap1> output;
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, region);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetPixelSize().width, 8u);
    EXPECT_EQ(output->GetPixelSize().height, 5u);
    const RECT copied = renderer.GetCopiedRegion();
    EXPECT_TRUE(EqualRect(&region, &copied) != 0);
    ExpectRegion(Read(output), region, [](int, int, int c) { return kClearBytes[c]; }, "clear");
    // The shared road failed on the way and said so under the renderer's name.
    bool logged = false;
    // Sharing can stop at the handle or at the bitmap made from it, so either function name will
    // do, but it must stand in the same line as the renderer's name.
    for (const std::wstring& line : capture.Lines())
        logged = logged || (line.find(L"LiquifyRenderer") != std::wstring::npos &&
                            (line.find(L"CLiquifyRenderer::GetSharedTargetHandle") != std::wstring::npos ||
                             line.find(L"CLiquifyRenderer::GetSharedDisplacedImageBitmap") != std::wstring::npos));
    EXPECT_TRUE(logged);
}

TEST_F(LiquifyRendererTest, AConstantDisplacementShiftsTheImage)
{
    CLiquifyRenderer renderer;
    ASSERT_EQ(renderer.Initialize(Setup(true)), S_OK);
    renderer.Render();
    const CDIBPtr readBack = renderer.GetDisplacedImageDIB();
    ASSERT_FALSE(readBack.IsNull());
    int bad = 0;
    // Checks the read-back on its own before any Direct2D copy, so a fault in drawing can be told
    // from one in copying.
    for (int r = 0; r < int(kHeight); ++r)
        for (int x = 0; x < int(kWidth); ++x)
            for (int c = 0; c < 4; ++c) {
                const int got = Sample(readBack, x, r, c), want = ShiftedByte(x, r, c);
                if (std::abs(got - want) > 1 && bad++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << r << ") channel " << c << " is " << got << ", expected "
                                  << want;
            }

    const RECT whole{0, 0, LONG(kWidth), LONG(kHeight)};
    ComPtr<ID2D1Bitmap1> output;
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, whole);
    ASSERT_TRUE(output);
    ExpectRegion(Read(output), whole, ShiftedByte, "whole");
    // The next copy of the same size reuses the bitmap; an empty region stands for all of it.
    ComPtr<ID2D1Bitmap1> again;
    renderer.CopyDisplacementImageToBitmap(again, m_wrapper, RECT{0, 0, 0, 0});
    // The comparison means something because output still holds its reference: a new bitmap could
    // not have been given the same address.
    EXPECT_EQ(again.Get(), output.Get());
    ExpectRegion(Read(again), whole, ShiftedByte, "again");

    // A region is copied to the origin of a bitmap of its size.
    const RECT part{4, 3, 20, 13};
    ComPtr<ID2D1Bitmap1> cut;
    renderer.CopyDisplacementImageToBitmap(cut, m_wrapper, part);
    ASSERT_TRUE(cut);
    // 20 - 4 = 16 columns. The size is that of the region and not of the target.
    EXPECT_EQ(cut->GetPixelSize().width, 16u);
    ExpectRegion(Read(cut), part, ShiftedByte, "part");
    ComPtr<ID2D1Bitmap1> reused;
    // Again 16 x 10 but at another place, so the bitmap can be reused while its pixels have to
    // change. The earlier pointer now shows the new region too, which is why cut was read before
    // this copy.
    const RECT other{10, 11, 26, 21};
    renderer.CopyDisplacementImageToBitmap(reused, m_wrapper, other);
    EXPECT_EQ(reused.Get(), cut.Get());
    ExpectRegion(Read(reused), other, ShiftedByte, "other");

    // Outside the target there is nothing to copy.
    ComPtr<ID2D1Bitmap1> outside;
    // Columns 20 to 31 do lie inside, but the right edge of 40 is past the width of 32. Such a
    // region is refused as a whole and not clipped.
    renderer.CopyDisplacementImageToBitmap(outside, m_wrapper, RECT{20, 10, 40, 20});
    EXPECT_FALSE(outside);
    EXPECT_EQ(g_warnings, 0);
}

// Direct2D resources belong to the factory they were made from, so a cached bitmap of the right
// size still cannot serve a wrapper with another factory.
TEST_F(LiquifyRendererTest, AnotherFactoryGetsANewOutputBitmap)
{
    CLiquifyRenderer renderer;
    ASSERT_EQ(renderer.Initialize(Setup(true)), S_OK);
    const RECT whole{0, 0, LONG(kWidth), LONG(kHeight)};
    ComPtr<ID2D1Bitmap1> first;
    renderer.CopyDisplacementImageToBitmap(first, m_wrapper, whole);
    ASSERT_TRUE(first);
    std::shared_ptr<CDirect2DContextWrapper> other;
    ComPtr<ID2D1DeviceContext> context;
    // Starting from an empty pointer gives a second wrapper, independent of m_wrapper.
    ASSERT_TRUE(GetDirect2DContext(other, context, false));
    ComPtr<ID2D1Bitmap1> second;
    renderer.CopyDisplacementImageToBitmap(second, other, whole);
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), first.Get());
    ComPtr<ID2D1Factory> factory;
    second->GetFactory(factory.GetAddressOf());
    ComPtr<ID2D1Factory1> expected;
    other->GetFactory(expected);
    // The cast brings both pointers to the same interface type before they are compared.
    EXPECT_EQ(factory.Get(), static_cast<ID2D1Factory*>(expected.Get()));
}

TEST_F(LiquifyRendererTest, TheDeviceLostCallbackRunsOnceAtTheFirstFailedReadBack)
{
    CLiquifyRenderer renderer;
    ASSERT_EQ(renderer.Initialize(Setup(true)), S_OK);
    int calls = 0;
    // The context pointer is handed back to the callback, which lets a lambda without captures
    // count into a local variable.
    renderer.SetDeviceLostCallback([](void* context) { ++*static_cast<int*>(context); }, &calls);
    const RECT whole{0, 0, LONG(kWidth), LONG(kHeight)};
    // No bitmap can be made for the read-back.
    SetDIBBlockSizeLimit(64);
    // The read-back needs 32 * 24 * 4 = 3072 bytes, far above the limit of 64, so the copy fails
    // although the device itself is intact.
    ComPtr<ID2D1Bitmap1> output;
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, whole);
    EXPECT_FALSE(output);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(renderer.IsDeviceValid(), 0u);
    // A second failure leaves the count at one: the callback reports the loss once, not each
    // failed copy.
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, whole);
    EXPECT_FALSE(output);
    EXPECT_EQ(calls, 1);
    SetDIBBlockSizeLimit(UINT64_MAX);
    // With the limit lifted the same renderer delivers again without a new Initialize, and the
    // success does not run the callback either.
    renderer.CopyDisplacementImageToBitmap(output, m_wrapper, whole);
    ASSERT_TRUE(output);
    EXPECT_EQ(calls, 1);
    ExpectRegion(Read(output), whole, ShiftedByte, "after");
}

}  // namespace
