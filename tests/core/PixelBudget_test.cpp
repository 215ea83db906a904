// The pixel budget: sizes past it (or past what the process can address) are refused before any
// memory is asked for, by the bitmaps of the core and by the Direct2D layer's bitmaps and surfaces.
#include "platform/PixelBudget.h"

#include <gtest/gtest.h>

#include <d2d1_1.h>

#include <string>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/support/DebugCapture.h"
#include "platform/d2d/Bitmap.h"
#include "platform/d2d/Surface.h"

namespace {

// Restores the default budget when a test ends.
struct BudgetScope {
    explicit BudgetScope(PixelBudget budget) : before(SetPixelBudget(budget)) {}
    ~BudgetScope() { SetPixelBudget(before); }
    PixelBudget before;
};

TEST(PixelBudget, SizesFitUpToTheBudgetAndNoFurther)
{
    EXPECT_EQ(CurrentPixelBudget().pixels, uint64_t{1} << 31);
    EXPECT_EQ(CurrentPixelBudget().bytes, uint64_t{32} << 30);
    const BudgetScope scope(PixelBudget{1000, 8000});
    struct Case {
        uint64_t w, h, bpp;
        bool fits;
    };
    const Case cases[] = {
        {0, 5, 8, true},        {5, 0, 8, true},      {10, 100, 8, true},  // exactly both limits
        {10, 101, 1, false},    {1001, 1, 1, false},  {10, 100, 9, false}, // one past a limit
        {1, 1, 8001, false},    {UINT64_MAX, 2, 1, false}, {2, UINT64_MAX, 1, false},
        {UINT64_MAX, UINT64_MAX, UINT64_MAX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsPixelBudget(c.w, c.h, c.bpp, "test"), c.fits) << c.w << " x " << c.h << " x " << c.bpp;
    // A budget of 0 leaves the default.
    SetPixelBudget(PixelBudget{0, 0});
    EXPECT_EQ(CurrentPixelBudget().pixels, uint64_t{1} << 31);
    EXPECT_EQ(CurrentPixelBudget().bytes, uint64_t{32} << 30);
}

TEST(PixelBudget, AHostilePictureFailsAtOnceWithAClearError)
{
    InitDIBFactory();
    // Refused by the budget before any memory is asked for; the factory says so in its one line.
    {
        DebugCapture capture;
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, 65535, 65535, 64, 0, nullptr, false, 0);
        EXPECT_TRUE(dib.IsNull());
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0].rfind(L"CDIBFactory::GetDIB: DIB allocation failed (65535 x 65535 x 64 BPP", 0),
                  0u)
            << std::string(capture.Lines()[0].begin(), capture.Lines()[0].end());
    }
    // The layer's surfaces have no line of their own: the budget writes it.
    {
        DebugCapture capture;
        d2d::Surface surface;
        EXPECT_FALSE(surface.AllocateUnset(D2D1_RECT_L{0, 0, 65535, 65535}));
        ASSERT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.Lines()[0], L"TRELMO: surface of 65535 x 65535 pixels of 16 bytes exceeds the pixel budget "
                                      L"(2147483648 pixels, 34359738368 bytes)\n");
    }
}

TEST(PixelBudget, ABudgetOfItsOwnRefusesWhatItCannotHold)
{
    InitDIBFactory();
    const BudgetScope scope(PixelBudget{100 * 100, 100 * 100 * 4});
    CDIBPtr fits, past, deep;
    GetDIBFactory()->GetDIB(fits, 100, 100, 32, 0, nullptr, false, 0);
    GetDIBFactory()->GetDIB(past, 100, 101, 32, 0, nullptr, false, 0);
    GetDIBFactory()->GetDIB(deep, 100, 100, 64, 0, nullptr, false, 0);
    EXPECT_FALSE(fits.IsNull());
    EXPECT_TRUE(past.IsNull());
    EXPECT_TRUE(deep.IsNull()) << "8 bytes a pixel pass the byte budget";

    d2d::Surface surface;
    EXPECT_FALSE(surface.AllocateUnset(D2D1_RECT_L{0, 0, 100, 100})) << "16 bytes a pixel";
    EXPECT_TRUE(surface.AllocateUnset(D2D1_RECT_L{0, 0, 50, 50}));

    const D2D1_BITMAP_PROPERTIES1 properties{{DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED}, 96, 96,
                                             D2D1_BITMAP_OPTIONS_NONE, nullptr};
    Microsoft::WRL::ComPtr<d2d::Bitmap> small, large;
    EXPECT_EQ(d2d::Bitmap::Create(nullptr, D2D1_SIZE_U{100, 100}, nullptr, 0, properties, small), S_OK);
    EXPECT_EQ(d2d::Bitmap::Create(nullptr, D2D1_SIZE_U{101, 100}, nullptr, 0, properties, large), E_OUTOFMEMORY);
}

}  // namespace
