// Page decodes through the fixture decoders: the decode records, the conversions of what the
// decoder returns, the slots the bitmaps land in and the runs over several pages.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/ColorQuantizer.h"
#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/DIBLock.h"
#include "core/PixelFormatConversion.h"
#include "imaging/filters/colour/Gamma.h"
#include "imaging/filters/resample/ResizeImage.h"
#include "imaging/metadata/image/Image.h"
#include "imaging/metadata/image/PageDecodeContext.h"
#include "metadata/image/support/ImageTestSupport.h"

using namespace imagetest;

namespace {

// DebugLineSeen compares against this text, newline included. The line shows up when a develop ran
// and failed. Its absence alone doesn't tell a develop that succeeded from one that never started,
// so the tests that use it also look at the pixels, the size or the kept information.
const std::wstring kDevelopFailed = L"ApplyDevelopProcessing: Failed!\n";

// Stands in for a caller's progress callback. The context must point to a live int, which is
// raised by one per call. The two progress values are ignored. It returns 1, as the other callback
// in these tests does, and the decode around it succeeds.
int32_t CountProgress(void* context, int32_t, int32_t)
{
    ++*static_cast<int*>(context);
    return 1;
}

class ImageDecodeTest : public ImageTest {
protected:
    // Builds an image over a path and gives it the fixture plug-in manager, without opening it
    // here. Most tests leave the opening to DecodeImagePage and check with IsOpen that the image
    // is closed again afterwards. A test that needs the decoder or handle itself must call Open
    // and Close.
    std::unique_ptr<Image> Over(const std::wstring& path)
    {
        auto image = std::make_unique<Image>(path.c_str(), 0);
        image->SetPlugInManager(&Manager());
        return image;
    }
    // Writes a fixture of one page and wraps it with Over. Loops pass a numbered name for each
    // case, so a case reads the file written for it and not the file of the case before. The code
    // chooses which fixture decoder answers: kCr2Code is used where a RAW plug-in is needed.
    std::unique_ptr<Image> OverPage(const FixturePage& page, const std::wstring& name = L"page.fimg",
                                    uint32_t code = kFimgCode)
    {
        return Over(WriteFixture(name, code, {page}));
    }
    // The bitmap the library makes of a packed DIB, for expected values of the landed filters.
    static CDIBPtr FromPacked(const std::vector<uint8_t>& packed)
    {
        // A moveable block is a handle and not an address, so it has to be locked for the copy and
        // unlocked before the factory is given the handle.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, packed.size());
        std::memcpy(GlobalLock(block), packed.data(), packed.size());
        GlobalUnlock(block);
        CDIBPtr dib;
        GetDIBFactory()->GetDIBFromPackedDIB(dib, block);
        return dib;
    }
    // Collects the pixel bytes of the rows in stored order for comparing two bitmaps. Row padding
    // is left out, so bitmaps that differ only there compare equal; ExpectSameSection is the
    // stricter check. An empty vector means the bitmap couldn't be locked.
    static std::vector<uint8_t> Rows(const CDIBPtr& dib)
    {
        std::vector<uint8_t> bytes;
        auto access = dib->Lock(dib);
        if (!access)
            return bytes;
        auto rows = access->GetFunctor_GetRowPointer();
        // Rounds the bits of a row up to whole bytes. Nine pixels of 24 bits are 216 bits, so 27
        // bytes are taken and the one byte that fills the row up to 28 is not.
        const size_t used = (static_cast<size_t>(dib->GetWidth()) * dib->GetBitCount() + 7) / 8;
        for (int32_t r = 0; r < dib->GetHeight(); ++r)
            bytes.insert(bytes.end(), rows(r), rows(r) + used);
        return bytes;
    }
    // Picks from the call log of one decoder the IDP_PageDecode lines that carry an input record,
    // in logged order. Lines without " in=" are dropped, so the size of the result counts the
    // decodes that logged their record. The log keeps growing within a test until ClearLog.
    std::vector<std::string> Decodes(const char* tag = "ImgFixture") const
    {
        std::vector<std::string> lines;
        for (const std::string& line : CallsTo(tag, "IDP_PageDecode")) {
            if (line.find(" in=") != std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }
};

// Pins the layout of the two records that cross into the decoder. The request's values are chosen
// to differ from one another where they can, so a field that moved shows up at the wrong offset.
// The input record has 64 bytes and the output record 48.
TEST_F(ImageDecodeTest, DecoderReceivesTheInRecordAndAZeroedOutRecord)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(6, 4, 24)));
    const std::wstring settings = L"<c>develop</c>";
    image->SetDevelopSettingsText(settings.c_str(), static_cast<int32_t>(settings.size()));
    int progressCalls = 0;
    PageDecodeOptions options;
    options.rawMode = 7;
    options.unpremultiply = 1;
    options.tailWords[0] = 1;
    options.progress = &CountProgress;
    options.progressContext = &progressCalls;
    EXPECT_EQ(DecodeImagePage(*image, options), 1);
    EXPECT_EQ(progressCalls, 1) << "the callback reaches the decoder";

    const std::vector<std::string> decodes = Decodes();
    ASSERT_EQ(decodes.size(), 1u);
    const std::vector<uint8_t> in = HexField(decodes[0], "in");
    ASSERT_EQ(in.size(), 64u);
    // Flags 4 and 8 are both set by this request, and flag 2 must be absent because the request
    // isn't plain. The comparison is for equality, so a stray extra flag fails too.
    EXPECT_EQ(ReadU32(in, 0), 4u | 8u) << "un-premultiply, tail word";
    EXPECT_EQ(ReadU32(in, 4), 0u) << "page";
    // These sixteen bytes lie between the page number at offset 4 and the target width at offset
    // 24, and have to stay zero.
    for (size_t i = 8; i < 24; ++i)
        EXPECT_EQ(in[i], 0) << "byte " << i;
    EXPECT_EQ(ReadU32(in, 24), 6u);
    EXPECT_EQ(ReadU32(in, 28), 4u);
    EXPECT_EQ(ReadU32(in, 32), 7u) << "RAW mode";
    EXPECT_EQ(ReadU32(in, 36), 0u);
    // The callback and its context travel as raw 64-bit pointers, so the decoder calls the
    // caller's function directly with the caller's own context. Both must therefore stay valid
    // until the decode returns.
    EXPECT_EQ(ReadU64(in, 40), PointerValue(reinterpret_cast<const void*>(&CountProgress)));
    EXPECT_EQ(ReadU64(in, 48), PointerValue(&progressCalls));
    // The decoder gets a text of its own: the pointer is set but isn't the one the image hands
    // out. The characters are compared on the next line, through what the fixture logged.
    EXPECT_NE(ReadU64(in, 56), 0u);
    EXPECT_NE(ReadU64(in, 56), PointerValue(image->GetDevelopSettingsText())) << "a copy of the text";
    EXPECT_EQ(decodes[0].substr(decodes[0].find(" settings=") + 10), "<c>develop</c>");
    const std::vector<uint8_t> out = HexField(decodes[0], "out");
    ASSERT_EQ(out.size(), 48u);
    // The output record must be all zero on entry, so that a field the decoder doesn't fill reads
    // as zero afterwards and not as a leftover.
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0));
    EXPECT_FALSE(image->IsOpen());
}

TEST_F(ImageDecodeTest, PlainRequestWithoutSettingsSendsFlagTwoAndNoText)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(3, 2, 24)));
    PageDecodeOptions options;
    options.plain = 1;
    // Only the width of the box is set. The missing height puts no limit on the page, so the 3 x 2
    // page shrinks to width 2 and the height follows from the aspect: 2 * 2 / 3 = 1.33, rounded to
    // 1.
    options.targetWidth = 2;
    EXPECT_EQ(DecodeImagePage(*image, options), 1);
    const std::vector<std::string> decodes = Decodes();
    ASSERT_EQ(decodes.size(), 1u);
    const std::vector<uint8_t> in = HexField(decodes[0], "in");
    EXPECT_EQ(ReadU32(in, 0), 2u);
    EXPECT_EQ(ReadU32(in, 24), 2u) << "the page fitted into the box";
    EXPECT_EQ(ReadU32(in, 28), 1u) << "MulDiv(2, 2, 3) rounds to 1";
    // With no develop settings on the image the pointer field is null, not a pointer to an empty
    // text.
    EXPECT_EQ(ReadU64(in, 56), 0u);
    EXPECT_NE(decodes[0].find(" settings=(null)"), std::string::npos);
}

// Works one level below DecodeImagePage: it opens the image itself and sends a request straight
// through PageDecodeContext. A preferred size replaces the target only as a pair. With 30 x 0 or 0
// x 20 the target of 3 x 2 is sent, and the one side that was given is ignored.
TEST_F(ImageDecodeTest, PreferredSizeIsSentWhenBothSidesAreSet)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(3, 2, 24)));
    ASSERT_EQ(image->Open(), 0);
    struct Case {
        int32_t preferredWidth;
        int32_t preferredHeight;
        uint32_t width;
        uint32_t height;
    };
    for (const Case& c : {Case{30, 20, 30, 20}, Case{30, 0, 3, 2}, Case{0, 20, 3, 2}}) {
        // The log has to be emptied for each case, because the check below expects exactly one
        // decode in it.
        ClearLog();
        PageDecodeContext context(image->GetDecoder(), image->GetHandle());
        PageDecodeRequest request;
        request.targetWidth = 3;
        request.targetHeight = 2;
        request.preferredWidth = c.preferredWidth;
        request.preferredHeight = c.preferredHeight;
        EXPECT_EQ(context.Decode(request, SIZE{0, 0}), 0);
        const std::vector<std::string> decodes = Decodes();
        ASSERT_EQ(decodes.size(), 1u);
        const std::vector<uint8_t> in = HexField(decodes[0], "in");
        EXPECT_EQ(ReadU32(in, 24), c.width) << c.preferredWidth << "x" << c.preferredHeight;
        EXPECT_EQ(ReadU32(in, 28), c.height);
    }
    image->Close();
}

// Follows a decode that yields no bitmap. The call returns 0 and the page has no DIB, yet its
// record is marked decoded and carries a size, so kDecoded alone doesn't promise a bitmap. A
// caller has to test the DIB as well.
TEST_F(ImageDecodeTest, DecoderFailuresAndEmptyAnswers)
{
    struct Case {
        const char* fail;
        bool withBitmap;
        int32_t lastResult;
    };
    // Not every decoder error reaches the caller unchanged: -11 is passed on, while -3 is reported
    // as -1. A decoder that succeeds but delivers no bitmap also ends as -1.
    const Case cases[] = {
        {"ImgFixture:IDP_PageDecode=-11", true, -11},
        {"ImgFixture:IDP_PageDecode=-3", true, -1},
        {"", false, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fail);
        // The switch is in place before the image exists, so the decoder sees it from its first
        // call on, and it lasts for one case only.
        FixtureSwitch fail("TRELMO_IMG_FAIL", c.fail);
        FixturePage page;
        // The page information gives flags 1, a size of 5 x 4 and 3 channels of 8 bits. The size
        // has to come from here, because the last case has no bitmap to take it from.
        page.Info(1, 5, 4, 8, 3);
        if (c.withBitmap)
            page.Dib(PackedDib(5, 4, 24));
        auto image = OverPage(page, L"fail" + std::to_wstring(n++) + L".fimg");
        EXPECT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 0);
        EXPECT_EQ(image->GetLastResult(), c.lastResult);
        const IImage::Page* record = image->GetPage(0);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(image->GetPageDIB(0).IsNull());
        EXPECT_EQ(record->flags & IImage::Page::kDecoded, IImage::Page::kDecoded);
        EXPECT_EQ(record->width, 5) << "the target size stands in";
        EXPECT_EQ(record->height, 4);
        EXPECT_EQ(record->bitsPerPixel, 24);
        EXPECT_FALSE(image->IsOpen());
    }
}

// The plain path of a 24-bit page: it goes to the standard slot, leaves the deep slot empty, and
// is held in a GDI bitmap. Width 7 is useful here, since its 21 bytes per row need 3 bytes of
// padding, so a mistaken stride would shift the samples.
TEST_F(ImageDecodeTest, TwentyFourBitPageLandsInTheStandardSlotAsADibSection)
{
    const std::vector<uint8_t> packed = PackedDib(7, 5, 24);
    auto image = OverPage(FixturePage().Dib(packed));
    ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
    EXPECT_EQ(image->GetLastResult(), 0);
    // Index -1 means the current page, which is page 0 on a fresh image. The comparison with
    // GetStandardPageDIB(0) further down confirms that both lead to the same bitmap.
    const CDIBPtr page = image->GetPageDIB(-1);
    ASSERT_FALSE(page.IsNull());
    EXPECT_TRUE(image->GetDeepPageDIB(0).IsNull());
    EXPECT_TRUE(page == image->GetStandardPageDIB(0));
    EXPECT_EQ(page->GetFormat(), kPixelFormatBGR24);
    EXPECT_EQ(page->GetStorageKind(), CDIB::kStorageGdiBitmap);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(PixelSample(page, x, y, c), Sample(x, y, c, 24)) << x << "," << y << "," << c;
    const IImage::Page* record = image->GetPage(0);
    EXPECT_EQ(record->width, 7);
    EXPECT_EQ(record->height, 5);
    EXPECT_EQ(record->bitsPerPixel, 24);
    EXPECT_EQ(record->flags & IImage::Page::kHasPalette, 0u);
    EXPECT_EQ(record->notAutoRotated, 0);
}

// The record holds the negation of what the decoder answers: an answer of 0 for "auto-rotated"
// becomes a notAutoRotated of 1. The test before this one covers the default, where it stays 0.
TEST_F(ImageDecodeTest, NotAutoRotatedFollowsTheDecodersAnswer)
{
    FixtureSwitch answer("TRELMO_IMG_AUTOROTATED", "0");
    auto image = OverPage(FixturePage().Dib(PackedDib(2, 2, 24)));
    ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
    EXPECT_EQ(image->GetPage(0)->notAutoRotated, 1);
}

// One 64-bit page is decoded twice. A plain request keeps the 16-bit channels and fills the deep
// slot; any other request here drops the page to 24 bits and fills the standard slot. In both runs
// exactly one of the two slots is filled, which is why GetPageDIB can serve as the common way in.
TEST_F(ImageDecodeTest, SixtyFourBitPageStaysDeepOnlyWhenPlain)
{
    const std::vector<uint8_t> packed = PackedDib(4, 3, 64);
    {
        auto image = OverPage(FixturePage().Dib(packed), L"plain.fimg");
        PageDecodeOptions options;
        options.plain = 1;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr deep = image->GetDeepPageDIB(0);
        ASSERT_FALSE(deep.IsNull());
        EXPECT_TRUE(image->GetStandardPageDIB(0).IsNull());
        EXPECT_TRUE(image->GetPageDIB(0) == deep) << "the deep bitmap is preferred";
        // The 64-bit format holds its channels as red, green, blue, alpha, whereas the 24-bit one
        // runs blue, green, red. That's why the loop here compares channel c with c, and the
        // converted page below compares c with 2 - c.
        EXPECT_EQ(deep->GetFormat(), kPixelFormatRGBA64);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(PixelSample(deep, x, y, c), Sample(x, y, c, 64)) << x << "," << y << "," << c;
        EXPECT_EQ(image->GetPage(0)->bitsPerPixel, 64);
    }
    {
        auto image = OverPage(FixturePage().Dib(packed), L"converted.fimg");
        ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
        EXPECT_TRUE(image->GetDeepPageDIB(0).IsNull());
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        EXPECT_EQ(page->GetFormat(), kPixelFormatBGR24);
        // Blue, green, red from the high bytes of the blue, green and red words.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(PixelSample(page, x, y, c), static_cast<uint32_t>(Sample(x, y, 2 - c, 64) >> 8));
    }
}

// Colours are divided by alpha only if the caller asks with unpremultiply and the decoder marks
// the page with output flag 16. With either one missing the stored bytes come through untouched.
// Alpha itself is the same in all three cases.
TEST_F(ImageDecodeTest, PremultipliedAlphaIsUndoneOnlyWhenAskedAndMarked)
{
    const std::vector<uint8_t> packed = PackedDib(6, 3, 32);
    struct Case {
        const char* name;
        int32_t option;
        uint32_t outputFlags;
        bool undone;
    };
    const Case cases[] = {
        {"asked and marked", 1, 16, true},
        {"not marked", 1, 0, false},
        {"not asked", 0, 16, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = OverPage(FixturePage().Dib(packed).OutputFlags(c.outputFlags),
                              L"alpha" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.unpremultiply = c.option;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        EXPECT_EQ(page->GetFormat(), kPixelFormatBGRA32);
        EXPECT_NE(page->GetStorageKind(), CDIB::kStorageGdiBitmap) << "32-bit bitmaps are stored as they are";
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 6; ++x) {
                const uint32_t alpha = Sample(x, y, 3, 32);
                ASSERT_EQ(PixelSample(page, x, y, 3), alpha);
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t stored = Sample(x, y, ch, 32);
                    uint32_t expected = stored;
                    if (c.undone) {
                        // The result is cut off, not rounded, and capped at 255: a stored 100
                        // under alpha 200 gives 127.5 and so 127, while 200 under alpha 100 gives
                        // 510 and so 255. The order of the float operations matters for an exact
                        // match. The pattern's alpha must not be 0, because 0 / 0 has no value to
                        // convert.
                        const float value = static_cast<float>(stored) * 255.0f / static_cast<float>(alpha);
                        expected = static_cast<uint32_t>(std::min(value, 255.0f));
                    }
                    ASSERT_EQ(PixelSample(page, x, y, ch), expected) << x << "," << y << "," << ch;
                }
            }
        }
    }
}

// Checks the gamma filter against its formula for each sample. Gamma 1.0 must leave the page as
// decoded, 2.2 brightens it and 0.45 darkens it.
TEST_F(ImageDecodeTest, GammaOtherThanOneIsApplied)
{
    const std::vector<uint8_t> packed = PackedDib(5, 4, 24);
    for (double gamma : {1.0, 2.2, 0.45}) {
        SCOPED_TRACE(gamma);
        auto image = OverPage(FixturePage().Dib(packed), L"gamma" + std::to_wstring(static_cast<int>(gamma * 100)) + L".fimg");
        PageDecodeOptions options;
        options.gamma = gamma;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = Sample(x, y, c, 24);
                    // The exponent is the reciprocal of gamma, and the result is cut off rather
                    // than rounded. A sample of 128 becomes 186.4, so 186, at gamma 2.2, and 55.1,
                    // so 55, at gamma 0.45. Rounding in the filter would show up as samples that
                    // are one too high.
                    const double corrected = std::min(std::pow(v / 255.0, 1.0 / gamma) * 255.0, 255.0);
                    ASSERT_EQ(PixelSample(page, x, y, c), static_cast<uint32_t>(corrected)) << v;
                }
    }
}

namespace {

// The landed filters run one by one on a copy of a 64-bit packed DIB, as a page decode calls them:
// the drop to 24 bits, the resize to a size unless it is 0 x 0, the gamma unless it is 1.0, and the
// copy into a DIB section. Empty when any of them fails.
CDIBPtr FiltersOneByOne(const std::vector<uint8_t>& packed, SIZE resize, double gamma)
{
    // Works on its own copy of the packed bytes, so the caller's vector can be reused for the
    // fixture and for further runs.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, packed.size());
    if (block == nullptr)
        return CDIBPtr();
    std::memcpy(GlobalLock(block), packed.data(), packed.size());
    GlobalUnlock(block);
    CDIBPtr bitmap;
    GetDIBFactory()->GetDIBFromPackedDIB(bitmap, block);
    if (bitmap.IsNull()) {
        // The block is freed here only when the factory made no bitmap of it. After a success the
        // code leaves the handle alone.
        GlobalFree(block);
        return CDIBPtr();
    }
    // The drop to 24 bits comes first, so the resize and the gamma both work on 8-bit samples.
    // Each step cuts or rounds its values, so another order would give slightly different bytes
    // and the exact comparison with the decoded page would fail.
    bitmap = ConvertDIBFormat(bitmap, kPixelFormatBGR24, nullptr, nullptr);
    // Only the width decides whether to resize, so SIZE{0, 0} skips the step. Method 0 is the band
    // scaler without sharpening; callers must therefore choose targets for which the page decode
    // picks the same method, that is, reductions of less than four times.
    if (!bitmap.IsNull() && resize.cx > 0)
        bitmap = ResizeImage(bitmap, resize, 0, nullptr, nullptr, 5, 1);
    if (!bitmap.IsNull() && gamma != 1.0) {
        CGamma filter;
        CGammaParams params;
        params.m_dGamma = gamma;
        bitmap = filter.RunInStrips(bitmap, &params);
    }
    // The copy into a DIB section comes last because the decoded 24-bit page ends in one as well.
    // Without it the headers and strides might not be comparable. A step that failed has left a
    // null bitmap, which is returned as it is.
    return bitmap.IsNull() ? bitmap : bitmap->CloneAsDIBSection();
}

// The 40 header bytes and every byte of every row, padding included.
void ExpectSameSection(const CDIBPtr& page, const CDIBPtr& expected)
{
    // The fatal checks in this helper only leave the helper itself. Callers wrap it in
    // ASSERT_NO_FATAL_FAILURE so that their test stops too.
    ASSERT_FALSE(expected.IsNull());
    // Headers are compared first, because equal headers mean equal width, height and depth. The
    // row loop runs over the height of the page and relies on the expected bitmap having as many
    // rows; the stride check below does the same for the length of each comparison.
    ASSERT_EQ(std::memcmp(page->GetHeader(), expected->GetHeader(), sizeof(BITMAPINFOHEADER)), 0);
    auto got = page->Lock(page);
    auto want = expected->Lock(expected);
    ASSERT_TRUE(got && want);
    ASSERT_EQ(got->stride, want->stride);
    const DIBRowPointerFunctor gotRow = got->GetFunctor_GetRowPointer();
    const DIBRowPointerFunctor wantRow = want->GetFunctor_GetRowPointer();
    for (int32_t y = 0; y < page->GetHeight(); ++y)
        ASSERT_EQ(std::memcmp(gotRow(y), wantRow(y), want->stride), 0) << "row " << y;
}

}  // namespace

// A deep page dropped to 24 bits, resized and given gamma ends as the landed filters make it, run
// one by one on the same block and copied into a DIB section: header and every row byte alike.
TEST_F(ImageDecodeTest, ResizedPageWithGammaMatchesTheFiltersRunOneByOne)
{
    // Odd sizes that don't divide evenly by the target exercise the uneven steps of the scaler,
    // and 64 bits force the drop to 24 bits before it.
    const std::vector<uint8_t> packed = PackedDib(37, 23, 64);
    for (double gamma : {2.2, 0.45}) {
        SCOPED_TRACE(gamma);
        auto image = OverPage(FixturePage().Dib(packed), L"deep" + std::to_wstring(static_cast<int>(gamma * 100)) + L".fimg");
        PageDecodeOptions options;
        // The box limits the width first: 23 * 18 / 37 is 11.2, so the fitted page is 18 x 11 and
        // not 18 x 12. The reduction is about 2, under the 4 from which the sharpening scaler
        // takes over, so method 0 in FiltersOneByOne is the matching one.
        options.targetWidth = 18;
        options.targetHeight = 12;
        options.gamma = gamma;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        ASSERT_LT(page->GetWidth(), 37);

        // The size is read back from the decoded page, so the comparison covers the pixels and not
        // the fitting, which has tests of its own. The check above makes sure that a resize took
        // place at all.
        const SIZE size{page->GetWidth(), page->GetHeight()};
        ASSERT_NO_FATAL_FAILURE(ExpectSameSection(page, FiltersOneByOne(packed, size, gamma)));
    }
}

// A deep page that is not resized drops to 24 bits as the landed conversion makes it: header and
// every row byte alike, padding included, with and without gamma; the rows hold the high bytes of
// the blue, green and red words. Heights of several hundred rows and widths with each padding.
TEST_F(ImageDecodeTest, UnresizedDeepPageDropsTo24BitsAsTheLandedConversion)
{
    // For 24-bit rows the padding equals the width modulo 4: width 5 has 15 bytes and 1 of
    // padding, 6 has 18 and 2, 7 has 21 and 3, and 300 has 900 and none. So all four remainders
    // occur, with both short and tall pages.
    const struct Case {
        int32_t width;
        int32_t height;
    } cases[] = {{1, 1}, {5, 200}, {6, 41}, {7, 700}, {300, 37}, {2, 16}, {3, 17}};
    int n = 0;
    for (const Case& c : cases) {
        const std::vector<uint8_t> packed = PackedDib(c.width, c.height, 64);
        for (double gamma : {1.0, 2.2}) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", gamma " << gamma);
            auto image = OverPage(FixturePage().Dib(packed), L"unresized" + std::to_wstring(n++) + L".fimg");
            PageDecodeOptions options;
            options.gamma = gamma;
            ASSERT_EQ(DecodeImagePage(*image, options), 1);
            const CDIBPtr page = image->GetStandardPageDIB(0);
            ASSERT_FALSE(page.IsNull());
            ASSERT_EQ(page->GetFormat(), kPixelFormatBGR24);
            ASSERT_EQ(page->GetWidth(), c.width);
            ASSERT_EQ(page->GetHeight(), c.height);
            // A size of 0 x 0 leaves the resize out of the reference, just as a request without a
            // box does for the page.
            ASSERT_NO_FATAL_FAILURE(ExpectSameSection(page, FiltersOneByOne(packed, SIZE{0, 0}, gamma)));
            // The samples are checked directly only without gamma. This ties the result to the
            // source words and not merely to the library's own conversion, which the comparison
            // above would accept even if both changed together.
            if (gamma == 1.0) {
                auto got = page->Lock(page);
                ASSERT_TRUE(got);
                const DIBRowPointerFunctor gotRow = got->GetFunctor_GetRowPointer();
                for (int32_t y = 0; y < c.height; ++y) {
                    // Rows are stored from the bottom of the picture up, while Sample counts y
                    // from the top, so picture row y is stored row height - 1 - y. In a page of 41
                    // rows, row 0 is stored row 40.
                    const uint8_t* row = gotRow(c.height - 1 - y);
                    for (int32_t x = 0; x < c.width; ++x)
                        for (int ch = 0; ch < 3; ++ch)
                            ASSERT_EQ(row[3 * x + ch], Sample(x, y, 2 - ch, 64) >> 8) << x << "," << y << "," << ch;
                    // Walks the bytes from the end of the pixels to the stride, which for width 7
                    // are bytes 21 to 23 of 24. They must be zero, so that equal pages are equal
                    // byte for byte.
                    for (uint32_t at = 3 * static_cast<uint32_t>(c.width); at < got->stride; ++at)
                        ASSERT_EQ(row[at], 0) << "padding of row " << y;
                }
            }
        }
    }
}

// An 8-bit page stays 8-bit and its record gets a GDI palette besides the colour table. The
// palette belongs to the page's bitmaps: ReleasePageBitmaps deletes it, clears the pointer and
// takes back kHasPalette and kDecoded. Code that keeps the handle longer is left with a dead one.
TEST_F(ImageDecodeTest, GreyPageKeepsItsPaletteAsAPaletteObject)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(5, 3, 8)));
    ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
    const CDIBPtr page = image->GetStandardPageDIB(0);
    ASSERT_FALSE(page.IsNull());
    EXPECT_EQ(page->GetFormat(), kPixelFormatGray8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(PixelSample(page, x, y, 0), Sample(x, y, 0, 8));
    const IImage::Page* record = image->GetPage(0);
    ASSERT_EQ(record->flags & IImage::Page::kHasPalette, IImage::Page::kHasPalette);
    ASSERT_NE(record->palette, nullptr);
    PALETTEENTRY entry{};
    EXPECT_EQ(GetPaletteEntries(record->palette, 200, 1, &entry), 1u);
    EXPECT_EQ(entry.peRed, 200);
    EXPECT_EQ(entry.peBlue, 200);
    // The handle is saved before the release because the record's own field is cleared by it.
    // GetObjectType then answers 0 for a handle that is no longer a GDI object.
    const HPALETTE palette = record->palette;
    image->ReleasePageBitmaps(0);
    EXPECT_EQ(record->palette, nullptr);
    EXPECT_EQ(GetObjectType(palette), 0u) << "deleted with the page's bitmaps";
    EXPECT_TRUE(image->GetPageDIB(0).IsNull());
    EXPECT_EQ(record->flags & (IImage::Page::kDecoded | IImage::Page::kHasPalette), 0u);
}

// The fixture decoder delivers 40 x 30 whatever size it is asked for, so the image has to bring
// the bitmap down itself. Which scaler runs depends on the reduction and on nearestResize, and the
// table gives the method number expected for each.
TEST_F(ImageDecodeTest, OversizedBitmapIsResizedToTheTarget)
{
    const std::vector<uint8_t> packed = PackedDib(40, 30, 24);
    const CDIBPtr source = FromPacked(packed);
    ASSERT_FALSE(source.IsNull());
    struct Case {
        const char* name;
        int32_t boxWidth;
        int32_t boxHeight;
        int32_t nearest;
        SIZE target;
        int32_t method;
    };
    // A box of 10 fits the page as 10 x 7.5, rounded to 10 x 8. There 40 / 10 reaches 4, which
    // selects the sharpening method 1. A box of 20 gives 20 x 15 with a reduction of 2 and so
    // method 0, unless nearest pixels are asked for, which gives method 3.
    const Case cases[] = {
        {"a quarter: sharpened band scaler", 10, 10, 0, SIZE{10, 8}, 1},
        {"a half: band scaler", 20, 20, 0, SIZE{20, 15}, 0},
        {"nearest pixels", 20, 20, 1, SIZE{20, 15}, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = OverPage(FixturePage().Dib(packed), L"resize" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.targetWidth = c.boxWidth;
        options.targetHeight = c.boxHeight;
        options.nearestResize = c.nearest;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        ASSERT_EQ(page->GetWidth(), c.target.cx);
        ASSERT_EQ(page->GetHeight(), c.target.cy);
        const CDIBPtr expected = ResizeImage(source, c.target, c.method, nullptr, nullptr, 5, 1);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_EQ(Rows(page), Rows(expected));
        // The page record has to report the size after the resize, not the 40 x 30 that the
        // decoder delivered.
        EXPECT_EQ(image->GetPageWidth(0), c.target.cx);
    }
}

// Separates two sizes that are usually the same: the target, worked out from the size the decoder
// reports, and the size of the bitmap it then delivers. If they have different shapes, either the
// target wins and the picture is stretched, or the bitmap is fitted into the caller's box by its
// own aspect.
TEST_F(ImageDecodeTest, WithoutSecondModeTheBitmapKeepsItsAspectInTheCallersBox)
{
    // The decoder reports a square page but delivers 40 by 30.
    const std::vector<uint8_t> packed = PackedDib(40, 30, 24);
    const CDIBPtr source = FromPacked(packed);
    struct Case {
        const char* name;
        int32_t secondMode;
        int32_t rawMode;
        int32_t box;
        SIZE size;
    };
    // The reported 20 x 20 page in a box of 10 gives the target 10 x 10. The second mode and RAW
    // mode 1 use it as it stands. RAW modes 0 and 3 fit the real 40 x 30 instead, giving 10 x 8.
    // Without a box the bitmap stays 40 x 30 and is not shrunk to the reported size.
    const Case cases[] = {
        {"second mode: the target", 1, 0, 10, SIZE{10, 10}},
        {"RAW mode 0: fitted", 0, 0, 10, SIZE{10, 8}},
        {"RAW mode 3: fitted", 0, 3, 10, SIZE{10, 8}},
        {"RAW mode 1: the target", 0, 1, 10, SIZE{10, 10}},
        {"no box: the bitmap's own size", 0, 0, 0, SIZE{40, 30}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = OverPage(FixturePage().Info(1, 20, 20, 8, 3).Dib(packed), L"aspect" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.targetWidth = c.box;
        options.targetHeight = c.box;
        options.secondMode = c.secondMode;
        options.rawMode = c.rawMode;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        EXPECT_EQ(page->GetWidth(), c.size.cx);
        EXPECT_EQ(page->GetHeight(), c.size.cy);
        // The page information gives 20 / target < 4: the band scaler without sharpening.
        const CDIBPtr expected = ResizeImage(source, c.size, 0, nullptr, nullptr, 5, 1);
        EXPECT_EQ(Rows(page), Rows(expected));
    }
}

// The same 40 x 30 page and 10 x 10 box as input each time, with one reason after another for
// leaving the bitmap alone. A caller who sets one of these options has to expect a bitmap larger
// than the box.
TEST_F(ImageDecodeTest, ResizeIsSkippedForPlainRequestsKeptRawInformationAndTheLastTailWord)
{
    const std::vector<uint8_t> packed = PackedDib(40, 30, 24);
    constexpr int32_t kNoBlock = -2;  // the decoder gives no RAW description
    struct Case {
        const char* name;
        int32_t plain;
        int32_t keep;
        int32_t tail;
        int32_t middleTail;
        int32_t reduction;  // the reduction level of the decoder's RAW description
        bool skipped;
    };
    // The middle tail word counts only together with a RAW description whose reduction level is 0.
    // Level 1 or no description at all leads to the resize, and so does level 0 without the tail
    // word. Having no description is therefore not the same as having one with level 0.
    const Case cases[] = {
        {"plain", 1, 0, 0, 0, kNoBlock, true},
        {"keep RAW information", 0, 1, 0, 0, kNoBlock, true},
        {"tail word", 0, 0, 1, 0, kNoBlock, true},
        {"middle tail word with an unreduced RAW description", 0, 0, 0, 1, 0, true},
        {"middle tail word with a reduced RAW description", 0, 0, 0, 1, 1, false},
        {"middle tail word without a reduction", 0, 0, 0, 1, kNoBlock, false},
        {"unreduced RAW description alone", 0, 0, 0, 0, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixturePage fixture;
        fixture.Dib(packed);
        // The description is attached only where the case names a level. Passing the -2 on to the
        // decoder would test a strange level and not the absence of a description.
        if (c.reduction != kNoBlock) {
            RAWImageInfo info;
            info.m_nReductionLevel = c.reduction;
            fixture.RawInfo(kRawInfoHasImageInfo, info);
        }
        auto image = OverPage(fixture, L"skip" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.targetWidth = 10;
        options.targetHeight = 10;
        options.plain = c.plain;
        options.keepRawInfo = c.keep;
        options.tailWords[1] = c.middleTail;
        options.tailWords[2] = c.tail;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        // Resized: the 40 x 30 page fitted into the 10 x 10 box.
        EXPECT_EQ(page->GetWidth(), c.skipped ? 40 : 10);
        EXPECT_EQ(page->GetHeight(), c.skipped ? 30 : 8);
    }
}

// Compares the decoded page with ReduceColorsToPalette run directly on the same source. What is
// tested is the choice of its arguments: which method and how many colours follow from
// bitsPerPixel, colorMode and reduceColors.
TEST_F(ImageDecodeTest, FewerBitsReduceTheColours)
{
    const std::vector<uint8_t> packed = PackedDib(9, 7, 24);
    const CDIBPtr source = FromPacked(packed);
    struct Case {
        const char* name;
        int32_t bits;
        int32_t colorMode;
        int32_t reduce;
        int32_t method;
        int32_t targetBits;
        int32_t colors;
    };
    // With reduceColors set, colorMode 3 turns into method 2; without it, mode 3 stays method 3
    // and uses 236 colours where the other 8-bit cases use 240. Modes 0 and 1 pass through as the
    // method. At 16 bits there is no palette, so the colour count is 0.
    const Case cases[] = {
        {"8 bits, asked", 8, 1, 1, 1, 8, 240},
        {"8 bits, median cut turned into diffusion", 8, 3, 1, 2, 8, 240},
        {"8 bits by depth, median cut", 8, 3, 0, 3, 8, 236},
        {"8 bits by depth, cube", 8, 0, 0, 0, 8, 240},
        {"16 bits: 5-5-5", 16, 1, 0, 1, 16, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = OverPage(FixturePage().Dib(packed), L"colors" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.bitsPerPixel = c.bits;
        options.colorMode = c.colorMode;
        options.reduceColors = c.reduce;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr page = image->GetStandardPageDIB(0);
        ASSERT_FALSE(page.IsNull());
        CDIBPtr expected;
        ReduceColorsToPalette(expected, source, c.method, c.targetBits, c.colors, 0);
        ASSERT_FALSE(expected.IsNull());
        EXPECT_EQ(page->GetBitCount(), expected->GetBitCount());
        EXPECT_EQ(Rows(page), Rows(expected));
        if (c.targetBits == 8) {
            // The DIB section's colour table has room for 256 entries; the used ones lead it.
            ASSERT_EQ(expected->GetPaletteSize(), static_cast<uint32_t>(std::max(c.colors, c.method == 3 ? 236 : 0)));
            ASSERT_GE(page->GetPaletteSize(), expected->GetPaletteSize());
            // Four bytes per entry, and only as many entries as the reference has. The page's
            // table may be longer, so what comes after the used entries isn't compared.
            EXPECT_EQ(std::memcmp(page->GetPalette(), expected->GetPalette(), expected->GetPaletteSize() * 4), 0);
            EXPECT_NE(image->GetPage(0)->palette, nullptr);
        }
    }
}

// The result may have more bits than were asked for. A caller who requests 24 bits has to look at
// the format of the page before walking its rows.
TEST_F(ImageDecodeTest, ThirtyTwoBitPageAskedForTwentyFourBitsKeepsItsAlpha)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(3, 3, 32)));
    ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1) << "no reduction to a depth above 16 bits";
    const CDIBPtr page = image->GetStandardPageDIB(0);
    ASSERT_FALSE(page.IsNull());
    EXPECT_EQ(page->GetFormat(), kPixelFormatBGRA32);
}

// Width and height are the size the page information reports. The bitmap size is what playing must
// produce: that size times the oversampling factor, or the size itself when oversampling is off.
struct MetafileCase {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t oversample;
    int32_t topDown;
    SIZE bitmap;
};

// Plays a metafile that fills the left half of the picture and leaves the right half to the
// background. The factor depends on the longer side: 1000 x 500 is enlarged 4 times, 5000 x 100
// twice, since 5000 is past the limit of 4000, and 9000 x 100 not at all. MetafileFactor has its
// own test of the exact limits.
TEST_F(ImageDecodeTest, MetafileIsPlayedOnTheWindowColourAtTheOversampledSize)
{
    const COLORREF red = RGB(200, 10, 20);
    // The background is the system's window colour and is read at run time, because it depends on
    // the settings of the machine. A fixed white would fail on a system with another scheme.
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    const MetafileCase cases[] = {
        {"factor 4", 1000, 500, 1, 0, SIZE{4000, 2000}},
        {"factor 4, top down", 1000, 500, 1, 1, SIZE{4000, 2000}},
        {"factor 2", 5000, 100, 1, 0, SIZE{10000, 200}},
        {"factor 1", 9000, 100, 1, 0, SIZE{9000, 100}},
        {"not oversampled", 1000, 500, 0, 0, SIZE{1000, 500}},
    };
    int n = 0;
    for (const MetafileCase& c : cases) {
        SCOPED_TRACE(c.name);
        FixturePage page;
        // Page flag 16 marks the page as scalable. The page carries an enhanced metafile and no
        // DIB, so any bitmap that comes out must have been played.
        page.Info(16, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), 8, 3)
            .Chunk(ChunkTag('E', 'M', 'F', ' '), MetafileBits(c.width, c.height, red));
        auto image = OverPage(page, L"emf" + std::to_wstring(n++) + L".fimg");
        PageDecodeOptions options;
        options.plain = 1;  // the played size stays
        options.oversampleMetafile = c.oversample;
        options.topDown = c.topDown;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr bitmap = image->GetStandardPageDIB(0);
        ASSERT_FALSE(bitmap.IsNull());
        EXPECT_EQ(bitmap->GetWidth(), c.bitmap.cx);
        EXPECT_EQ(bitmap->GetHeight(), c.bitmap.cy);
        EXPECT_EQ(bitmap->GetBitCount(), 24);
        const int w = c.bitmap.cx;
        const int h = c.bitmap.cy;
        // Samples the second row from each end and the middle one, at a quarter and at three
        // quarters of the width. Those columns lie well inside the filled and the empty half, so a
        // stretch of the wrong size or a missing background is noticed without reading all eight
        // million pixels of the largest case.
        for (int y : {1, h / 2, h - 2}) {
            EXPECT_EQ(PixelSample(bitmap, w / 4, y, 2), GetRValue(red)) << y;
            EXPECT_EQ(PixelSample(bitmap, w / 4, y, 1), GetGValue(red));
            EXPECT_EQ(PixelSample(bitmap, 3 * w / 4, y, 2), GetRValue(window));
            EXPECT_EQ(PixelSample(bitmap, 3 * w / 4, y, 0), GetBValue(window));
        }
        const IImage::Page* record = image->GetPage(0);
        // The metafile stays with the page after it was played, next to the bitmap, so the page
        // can still be drawn at another size.
        const uint32_t marks = IImage::Page::kHasMetafile | IImage::Page::kScalable;
        EXPECT_EQ(record->flags & marks, marks);
        EXPECT_NE(record->metafile, nullptr);
    }
}

TEST_F(ImageDecodeTest, PlayedMetafileIsUprightInBothRowOrders)
{
    // A metafile whose top half is filled: the top of the bitmap is the top of the picture.
    const std::vector<uint8_t> bits = MetafileBits(100, 100, RGB(0, 0, 255), RECT{0, 0, 100, 50});
    for (int32_t topDown : {0, 1}) {
        SCOPED_TRACE(topDown);
        auto image = OverPage(FixturePage().Info(16, 40, 40, 8, 3).Chunk(ChunkTag('E', 'M', 'F', ' '), bits),
                              L"upright" + std::to_wstring(topDown) + L".fimg");
        PageDecodeOptions options;
        options.plain = 1;
        options.oversampleMetafile = 0;
        options.topDown = topDown;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr bitmap = image->GetStandardPageDIB(0);
        ASSERT_FALSE(bitmap.IsNull());
        EXPECT_EQ(PixelSample(bitmap, 20, 5, 0), 255u) << "blue at the top";
        EXPECT_EQ(PixelSample(bitmap, 20, 5, 2), 0u);
        // Blue has no red component, so any red at all shows the background. The check relies on
        // the window colour of the machine having some red in it.
        EXPECT_NE(PixelSample(bitmap, 20, 34, 2), 0u) << "window colour at the bottom";
    }
}

// With renderMetafile off the decode succeeds without making a bitmap: the page has the metafile,
// the reported size and a depth of 24. Callers must not take a return of 1 as proof of a DIB.
TEST_F(ImageDecodeTest, MetafileNotPlayedStaysWithThePageAndGoesWithItsBitmaps)
{
    FixturePage page;
    page.Info(16, 300, 200, 8, 3).Chunk(ChunkTag('E', 'M', 'F', ' '), MetafileBits(300, 200, RGB(1, 2, 3)));
    auto image = OverPage(page);
    PageDecodeOptions options;
    options.renderMetafile = 0;
    ASSERT_EQ(DecodeImagePage(*image, options), 1);
    EXPECT_TRUE(image->GetPageDIB(0).IsNull());
    const IImage::Page* record = image->GetPage(0);
    EXPECT_EQ(record->width, 300);
    EXPECT_EQ(record->height, 200);
    EXPECT_EQ(record->bitsPerPixel, 24);
    // Kept apart from the record, whose field the release sets to null. GetEnhMetaFileBits without
    // a buffer returns the size of the metafile, so a nonzero answer before and 0 after shows that
    // the handle itself was deleted.
    const HENHMETAFILE metafile = record->metafile;
    ASSERT_NE(metafile, nullptr);
    EXPECT_NE(GetEnhMetaFileBits(metafile, 0, nullptr), 0u);
    image->ReleasePageBitmaps(-1);
    EXPECT_EQ(record->metafile, nullptr);
    EXPECT_EQ(record->flags & IImage::Page::kHasMetafile, 0u);
    EXPECT_EQ(record->flags & IImage::Page::kScalable, IImage::Page::kScalable) << "the page stays scalable";
    EXPECT_EQ(GetEnhMetaFileBits(metafile, 0, nullptr), 0u) << "deleted";
}

TEST_F(ImageDecodeTest, PixelCountLimitSizesScalablePages)
{
    struct Case {
        uint32_t pageFlags;
        uint32_t width;
        uint32_t height;
    };
    // sqrt(20000 / 5000) = 2: the scalable page is enlarged; the other keeps its size.
    for (const Case& c : {Case{16, 200, 100}, Case{1, 100, 50}}) {
        SCOPED_TRACE(c.pageFlags);
        ClearLog();
        auto image = OverPage(FixturePage().Info(c.pageFlags, 100, 50, 8, 3).Dib(PackedDib(100, 50, 24)),
                              L"limit" + std::to_wstring(c.pageFlags) + L".fimg");
        PageDecodeOptions options;
        options.pixelCountLimit = 20000;
        // Plain keeps the 100 x 50 bitmap as the decoder returns it. Only the size that was asked
        // for is of interest here, and it is read from the input record, at offsets 24 and 28.
        options.plain = 1;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const std::vector<std::string> decodes = Decodes();
        ASSERT_EQ(decodes.size(), 1u);
        const std::vector<uint8_t> in = HexField(decodes[0], "in");
        EXPECT_EQ(ReadU32(in, 24), c.width);
        EXPECT_EQ(ReadU32(in, 28), c.height);
    }
}

// Each of the output flags 2, 4 and 8 puts its own mark on the page record. Flag 16 adds none of
// the three, as the combined case shows. The marks describe the decoded bitmap, so releasing the
// bitmaps takes them off again.
TEST_F(ImageDecodeTest, OutputFlagsMarkThePage)
{
    struct Case {
        uint32_t output;
        uint32_t marks;
    };
    const Case cases[] = {
        {2, IImage::Page::kOutputFlag2},
        {4, IImage::Page::kOutputFlag4},
        {8, IImage::Page::kQuarterTurn},
        {2 | 4 | 8 | 16, IImage::Page::kOutputFlag2 | IImage::Page::kOutputFlag4 | IImage::Page::kQuarterTurn},
        {0, 0},
    };
    const uint32_t all = IImage::Page::kOutputFlag2 | IImage::Page::kOutputFlag4 | IImage::Page::kQuarterTurn;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        auto image = OverPage(FixturePage().Dib(PackedDib(2, 2, 24)).OutputFlags(c.output),
                              L"out" + std::to_wstring(n++) + L".fimg");
        ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
        EXPECT_EQ(image->GetPage(0)->flags & all, c.marks);
        image->ReleasePageBitmaps(0);
        EXPECT_EQ(image->GetPage(0)->flags & all, 0u);
    }
}

// Asks for the RAW information to be kept instead of used. The decoder's text and four values land
// in the image, no develop reports a failure, and the bitmap stays 8 wide although the target
// width is 4. Before the first decode nothing is kept and the values start at 1.0.
TEST_F(ImageDecodeTest, KeptRawInformationComesFromTheDecodersBlock)
{
    const std::wstring text = L"raw information";
    const float values[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    std::vector<uint8_t> valueBytes(16);
    std::memcpy(valueBytes.data(), values, 16);
    FixturePage page;
    // The text goes in as raw bytes of its wide characters, without a terminator. The image must
    // still return a terminated string, or the comparison of the kept text below would read too
    // far.
    page.Dib(PackedDib(8, 6, 24))
        .Chunk(ChunkTag('R', 'A', 'W', 'T'),
               std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                    reinterpret_cast<const uint8_t*>(text.data() + text.size())))
        .Chunk(ChunkTag('R', 'A', 'W', 'V'), valueBytes);
    auto image = OverPage(page, L"camera.cr2", kCr2Code);
    EXPECT_FALSE(image->HasKeptRawInfo());
    EXPECT_EQ(image->GetKeptRawValues()[0], 1.0f);
    PageDecodeOptions options;
    options.keepRawInfo = 1;
    options.rawMode = 5;
    options.targetWidth = 4;
    ASSERT_EQ(DecodeImagePage(*image, options), 1);
    EXPECT_TRUE(image->HasKeptRawInfo());
    ASSERT_NE(image->GetKeptRawInfoText(), nullptr);
    EXPECT_EQ(std::wstring(image->GetKeptRawInfoText()), text);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(image->GetKeptRawValues()[i], values[i]);
    EXPECT_EQ(image->GetRawMode(), 5);
    EXPECT_EQ(image->GetStandardPageDIB(0)->GetWidth(), 8) << "kept RAW information is not resized";
    EXPECT_FALSE(DebugLineSeen(kDevelopFailed));
    EXPECT_EQ(ReadU32(HexField(Decodes("Cr2Fixture").at(0), "in"), 32), 5u);

    // The same image is decoded again without keeping. What the first decode kept has to go, so
    // that old information is never taken for that of the current page.
    options.keepRawInfo = 0;
    ASSERT_EQ(DecodeImagePage(*image, options), 1);
    EXPECT_FALSE(image->HasKeptRawInfo());
}

// What starts a develop depends on the kind of decoder. A RAW plug-in needs a RAW information
// text, and settings alone do nothing. Any other decoder needs settings, and a RAW text alone does
// nothing. keepRawInfo holds the develop back even where settings are present.
TEST_F(ImageDecodeTest, DevelopRunsForRawInformationOfRawPlugInsAndForSettingsOfOthers)
{
    const std::wstring rawText = L"raw";
    const std::vector<uint8_t> rawBytes(reinterpret_cast<const uint8_t*>(rawText.data()),
                                        reinterpret_cast<const uint8_t*>(rawText.data() + rawText.size()));
    // kept: no develop; failed: the develop ran and failed (a RAW run of 24-bit data), the page as
    // decoded; cropped: developed with the settings' crop of columns 1 to 3 of the 5 x 4 page.
    enum Outcome { kKept, kFailed, kCropped };
    struct Case {
        const char* name;
        bool raw;
        bool rawText;
        bool settings;
        int32_t keep;
        Outcome outcome;
    };
    const Case cases[] = {
        {"settings", false, false, true, 0, kCropped},
        {"nothing", false, false, false, 0, kKept},
        {"RAW information of an image decoder", false, true, false, 0, kKept},
        {"settings of a RAW plug-in", true, false, true, 0, kKept},
        {"RAW information of a RAW plug-in", true, true, false, 0, kFailed},
        {"settings kept out", false, false, true, 1, kKept},
    };
    // The crop is given in fractions of the page. On the 5 x 4 page, left 0.2 is column 1 and
    // right 0.8 is column 4, which is no longer included, so columns 1 to 3 remain and the width
    // is 3. Top 0 and bottom 1 keep all four rows.
    const std::wstring settings =
        L"<command><parameters><int id=\"Crop.Active\">1</int><float id=\"Crop.Left\">0.2</float>"
        L"<float id=\"Crop.Top\">0</float><float id=\"Crop.Right\">0.8</float>"
        L"<float id=\"Crop.Bottom\">1</float></parameters></command>";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for each case: the last one expects no failure line and comes right after the one
        // that produces it.
        ClearDebugLines();
        FixturePage page;
        const std::vector<uint8_t> packed = PackedDib(5, 4, 24);
        page.Dib(packed);
        if (c.rawText)
            page.Chunk(ChunkTag('R', 'A', 'W', 'T'), rawBytes);
        auto image = OverPage(page, L"develop" + std::to_wstring(n++) + (c.raw ? L".cr2" : L".fimg"),
                              c.raw ? kCr2Code : kFimgCode);
        if (c.settings)
            image->SetDevelopSettingsText(settings.c_str(), static_cast<int32_t>(settings.size()));
        PageDecodeOptions options;
        options.keepRawInfo = c.keep;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        EXPECT_EQ(DebugLineSeen(kDevelopFailed), c.outcome == kFailed);
        // A develop that fails keeps the bitmap as decoded.
        const CDIBPtr result = image->GetStandardPageDIB(0);
        ASSERT_FALSE(result.IsNull());
        if (c.outcome == kCropped) {
            // The decoder is asked for the page at its own size, which the develop then crops.
            const std::vector<std::string> decodes = Decodes();
            // The call log isn't emptied between cases, so the latest entry is the one that
            // belongs to this case.
            ASSERT_FALSE(decodes.empty());
            const std::vector<uint8_t> in = HexField(decodes.back(), "in");
            ASSERT_EQ(in.size(), 64u);
            EXPECT_EQ(ReadU32(in, 24), 5u);
            EXPECT_EQ(ReadU32(in, 28), 4u);
            ASSERT_EQ(result->GetWidth(), 3);
            ASSERT_EQ(result->GetHeight(), 4);
            // Column 0 of the result is column 1 of the page and column 2 is column 3, so these
            // two samples show that the crop is shifted by one column and not just cut to the
            // right width.
            EXPECT_EQ(PixelSample(result, 0, 2, 1), Sample(1, 2, 1, 24));
            EXPECT_EQ(PixelSample(result, 2, 3, 0), Sample(3, 3, 0, 24));
        } else {
            ASSERT_EQ(result->GetWidth(), 5);
            EXPECT_EQ(PixelSample(result, 3, 2, 1), Sample(3, 2, 1, 24));
        }
    }
}

// The pages measure 2, 3 and 4 pixels per side, so a width tells which page was decoded. A plain
// request decodes the selected page alone; allPages starts again at page 0 in spite of the
// selection and goes on until there are no more pages.
TEST_F(ImageDecodeTest, CurrentPageOnlyUnlessAllPagesAreAsked)
{
    auto image = Over(WriteFixture(L"pages.fimg", kFimgCode,
                                   {FixturePage().Dib(PackedDib(2, 2, 24)), FixturePage().Dib(PackedDib(3, 3, 24)),
                                    FixturePage().Dib(PackedDib(4, 4, 24))},
                                   1));
    ASSERT_EQ(image->SelectPage(1), 0);
    ASSERT_EQ(DecodeImagePage(*image, PageDecodeOptions()), 1);
    std::vector<std::string> decodes = Decodes();
    ASSERT_EQ(decodes.size(), 1u);
    EXPECT_EQ(ReadU32(HexField(decodes[0], "in"), 4), 1u);
    EXPECT_EQ(image->GetPageDIB(-1)->GetWidth(), 3);
    EXPECT_TRUE(image->GetPageDIB(0).IsNull());

    ClearLog();
    PageDecodeOptions all;
    all.allPages = 1;
    ASSERT_EQ(DecodeImagePage(*image, all), 1) << "running out of pages ends the run well";
    EXPECT_EQ(image->GetLastResult(), 0);
    decodes = Decodes();
    ASSERT_EQ(decodes.size(), 3u);
    for (uint32_t page = 0; page < 3; ++page) {
        EXPECT_EQ(ReadU32(HexField(decodes[page], "in"), 4), page);
        EXPECT_EQ(image->GetPageDIB(static_cast<int32_t>(page))->GetWidth(), static_cast<int32_t>(page) + 2);
    }
}

TEST_F(ImageDecodeTest, AllPagesOfASinglePageImageDecodesPageZeroOnly)
{
    // The decoder claims three pages here, while the image information says single page. The
    // information wins: one decode and one page record.
    FixtureSwitch pages("TRELMO_IMG_PAGES", "ImgFixture=3");
    // Image-information flags 0: not a multi-page image, whatever the decoder has.
    auto image = Over(WriteFixture(L"single.fimg", kFimgCode, {FixturePage().Dib(PackedDib(2, 2, 24))}, 0));
    PageDecodeOptions all;
    all.allPages = 1;
    EXPECT_EQ(DecodeImagePage(*image, all), 1);
    EXPECT_EQ(Decodes().size(), 1u);
    EXPECT_EQ(image->GetPageRecordCount(), 1);
}

// Runs over pages of different depth, one after another through the same image. Each page has to
// start clean: a bitmap, a flag or a depth left over from the page before would show up, as the
// three pages differ in slot, size, depth and output flag.
TEST_F(ImageDecodeTest, LayeredDocumentPagesKeepTheirOwnBitmapsAndFlags)
{
    // The flattened image at 16 bits per channel, an 8-bit mask, a 24-bit layer.
    auto image = Over(WriteFixture(L"doc.lumo", kLumoCode,
                                   {FixturePage().Dib(PackedDib(4, 4, 64)).OutputFlags(2),
                                    FixturePage().Dib(PackedDib(3, 3, 8)).OutputFlags(4),
                                    FixturePage().Dib(PackedDib(2, 5, 24)).OutputFlags(8)},
                                   1));
    PageDecodeOptions all;
    all.allPages = 1;
    // Plain is needed to keep page 0 in the deep slot. Otherwise it would drop to 24 bits and all
    // three pages would end in the standard slot, where a mix-up of the two slots couldn't be
    // seen.
    all.plain = 1;
    ASSERT_EQ(DecodeImagePage(*image, all), 1);
    ASSERT_EQ(image->GetPageRecordCount(), 3);

    const CDIBPtr flattened = image->GetDeepPageDIB(0);
    ASSERT_FALSE(flattened.IsNull());
    EXPECT_EQ(flattened->GetFormat(), kPixelFormatRGBA64);
    EXPECT_TRUE(image->GetStandardPageDIB(0).IsNull());

    EXPECT_TRUE(image->GetDeepPageDIB(1).IsNull()) << "the mask does not take the page before it";
    const CDIBPtr mask = image->GetStandardPageDIB(1);
    ASSERT_FALSE(mask.IsNull());
    EXPECT_EQ(mask->GetBitCount(), 8);
    EXPECT_EQ(mask->GetWidth(), 3);

    EXPECT_TRUE(image->GetDeepPageDIB(2).IsNull());
    const CDIBPtr layer = image->GetStandardPageDIB(2);
    ASSERT_FALSE(layer.IsNull());
    EXPECT_EQ(layer->GetWidth(), 2);
    EXPECT_EQ(layer->GetHeight(), 5);
    EXPECT_EQ(PixelSample(layer, 1, 3, 2), Sample(1, 3, 2, 24));

    const uint32_t all3 = IImage::Page::kOutputFlag2 | IImage::Page::kOutputFlag4 | IImage::Page::kQuarterTurn;
    EXPECT_EQ(image->GetPage(0)->flags & all3, IImage::Page::kOutputFlag2);
    EXPECT_EQ(image->GetPage(1)->flags & all3, IImage::Page::kOutputFlag4);
    EXPECT_EQ(image->GetPage(2)->flags & all3, IImage::Page::kQuarterTurn);
    EXPECT_EQ(image->GetPage(1)->bitsPerPixel, 8);
}

// The same separation for an ordinary image: keeping each page's bitmap in its own slot doesn't
// depend on the layered document format.
TEST_F(ImageDecodeTest, MixedDepthPagesOfAnyImageKeepTheirOwnBitmaps)
{
    auto image = Over(WriteFixture(L"mixed.fimg", kFimgCode,
                                   {FixturePage().Dib(PackedDib(4, 4, 64)), FixturePage().Dib(PackedDib(2, 5, 24))}, 1));
    PageDecodeOptions all;
    all.allPages = 1;
    all.plain = 1;
    ASSERT_EQ(DecodeImagePage(*image, all), 1);
    EXPECT_FALSE(image->GetDeepPageDIB(0).IsNull());
    EXPECT_TRUE(image->GetDeepPageDIB(1).IsNull());
    ASSERT_FALSE(image->GetPageDIB(1).IsNull());
    EXPECT_EQ(image->GetPageDIB(1)->GetWidth(), 2);
}

// The page information fails on the very first page. A single-page run returns 0 with the read's
// -14. An all-pages run also returns 0, but with kNoSuchPage. Running out of pages counts as a
// good end only after at least one page was decoded.
TEST_F(ImageDecodeTest, FirstPageThatCannotBeReadEndsTheRun)
{
    WriteFixture(L"two.fimg", kFimgCode,
                 {FixturePage().Dib(PackedDib(2, 2, 24)), FixturePage().Dib(PackedDib(2, 2, 24))}, 1);
    // A single-page run reports the read's own result; an all-pages run reports no such page.
    FixtureSwitch fail("TRELMO_IMG_FAIL", "ImgFixture:IDP_GetPageInfoW=-14");
    auto fresh = Over(PathIn(L"two.fimg"));
    EXPECT_EQ(DecodeImagePage(*fresh, PageDecodeOptions()), 0);
    EXPECT_EQ(fresh->GetLastResult(), -14);
    PageDecodeOptions all;
    all.allPages = 1;
    EXPECT_EQ(DecodeImagePage(*fresh, all), 0);
    EXPECT_EQ(fresh->GetLastResult(), Image::kNoSuchPage);
    EXPECT_FALSE(fresh->IsOpen());
}

// The progress callback tries to decode the same image while a decode is under way. The inner call
// must return 0 without reaching the decoder, and the outer one must finish as if nothing had
// happened.
TEST_F(ImageDecodeTest, DecodeDuringADecodeIsRefused)
{
    auto image = OverPage(FixturePage().Dib(PackedDib(2, 2, 24)));
    struct Reentry {
        Image* image;
        // Starts at -1, a value the call isn't expected to give, so that the 0 checked below
        // proves the callback ran and was refused.
        int32_t answer = -1;
    } reentry{image.get()};
    PageDecodeOptions options;
    options.progressContext = &reentry;
    options.progress = [](void* context, int32_t, int32_t) -> int32_t {
        auto* r = static_cast<Reentry*>(context);
        r->answer = DecodeImagePage(*r->image, PageDecodeOptions());
        return 1;
    };
    ASSERT_EQ(DecodeImagePage(*image, options), 1);
    EXPECT_EQ(reentry.answer, 0);
    EXPECT_EQ(Decodes().size(), 1u);
}

// The decoder never says that its pages have come to an end, so only the cap stops the run.
// Reaching it counts as success, and the last page allowed, index kMostPages - 1, still has its
// bitmap. Pages of one pixel keep the memory for all of them small.
TEST_F(ImageDecodeTest, AllPagesOfEndlessPagesStopAtTheCap)
{
    FixtureSwitch endless("TRELMO_IMG_PAGES", "ImgFixture=endless");
    FixtureSwitch quiet("TRELMO_IMG_QUIET", "1");
    auto image = Over(WriteFixture(L"endless.fimg", kFimgCode, {FixturePage().Dib(PackedDib(1, 1, 32))}, 1));
    PageDecodeOptions all;
    all.allPages = 1;
    EXPECT_EQ(DecodeImagePage(*image, all), 1);
    EXPECT_EQ(image->GetPageRecordCount(), Image::kMostPages);
    EXPECT_FALSE(image->GetPageDIB(Image::kMostPages - 1).IsNull());
}

// ---------------------------------------------------------------------------------------------
// Sizes

TEST(ImageSizes, FitSizeInBox)
{
    // The first pair is the box, the second the page, and the last the expected size. A box side
    // of 0 puts no limit on that side.
    struct Case {
        int32_t boxWidth, boxHeight, width, height;
        LONG cx, cy;
    };
    // Pages are shrunk but not enlarged: 10 x 10 stays as it is in a box of 1000. The other side
    // is rounded, 666.7 to 667, and doesn't fall to 0: 3000 x 2 in a 1 x 1 box gives 1 x 1. A page
    // with an empty side comes back unchanged. The 50000 cases need products of 2.5 billion, which
    // don't fit into 32 signed bits.
    const Case cases[] = {
        {0, 0, 3000, 2000, 3000, 2000},  {1000, 1000, 3000, 2000, 1000, 667}, {1000, 1000, 10, 10, 10, 10},
        {1000, 0, 3000, 2000, 1000, 667}, {0, 500, 3000, 2000, 750, 500},     {1, 1, 3000, 2, 1, 1},
        {100, 100, 0, 50, 0, 50},         {3000, 2000, 3000, 2000, 3000, 2000}, {60000, 60000, 50000, 50000, 50000, 50000},
        {50000, 30000, 50000, 50000, 30000, 30000},
    };
    for (const Case& c : cases) {
        const SIZE s = FitSizeInBox(c.boxWidth, c.boxHeight, c.width, c.height);
        EXPECT_EQ(s.cx, c.cx) << c.boxWidth << "x" << c.boxHeight << " " << c.width << "x" << c.height;
        EXPECT_EQ(s.cy, c.cy) << c.boxWidth << "x" << c.boxHeight << " " << c.width << "x" << c.height;
    }
}

TEST(ImageSizes, FitSizeToPixelCount)
{
    struct Case {
        int32_t limit, width, height;
        LONG cx, cy;
    };
    // Both sides are multiplied by the root of limit / pixels. This size may grow: 20000 / 5000
    // gives a factor of 2. Fractions are cut off, 70.7 to 70, which keeps 4900 pixels under the
    // limit of 5000. In the last case the page has 2 to the power of 32 pixels, so the product
    // must be formed in more than 32 bits.
    const Case cases[] = {
        {20000, 100, 50, 200, 100}, {5000, 100, 100, 70, 70}, {1 << 30, 65536, 65536, 32768, 32768},
    };
    for (const Case& c : cases) {
        const SIZE s = FitSizeToPixelCount(c.limit, c.width, c.height);
        EXPECT_EQ(s.cx, c.cx) << c.limit << " " << c.width << "x" << c.height;
        EXPECT_EQ(s.cy, c.cy);
    }
}

TEST(PageDecodeRecords, MetafileBlockSizeAndFactor)
{
    // A fixed 44 bytes plus the rows of a 24-bit bitmap, each filled up to a multiple of 4: width
    // 1 takes 3 bytes and so 4, width 2 takes 6 and so 8. A negative side, or a size that doesn't
    // fit into 32 signed bits, is answered with -1, which callers have to check before they
    // allocate.
    EXPECT_EQ(MetafileBlockSize(1000, 500), 44 + 500 * 3000);
    EXPECT_EQ(MetafileBlockSize(1, 1), 44 + 4);
    EXPECT_EQ(MetafileBlockSize(2, 3), 44 + 3 * 8);
    EXPECT_EQ(MetafileBlockSize(30000, 30000), -1) << "2.7 GB, computed in 64 bits";
    EXPECT_EQ(MetafileBlockSize(-1, 5), -1);
    // The longer side decides, whichever it is: below 4000 the factor is 4, below 8000 it is 2,
    // and from 8000 on it is 1.
    EXPECT_EQ(MetafileFactor(3999, 10), 4);
    EXPECT_EQ(MetafileFactor(10, 4000), 2);
    EXPECT_EQ(MetafileFactor(7999, 7999), 2);
    EXPECT_EQ(MetafileFactor(8000, 1), 1);
}

// A request owns its RAW text, so copying and assigning must each duplicate it. If two requests
// shared the pointer, clearing or destroying one would leave the other with a dangling text. Plain
// fields such as the page number and the tail words are simply carried over.
TEST(PageDecodeRecords, RequestCopiesOwnTheirRawInformationText)
{
    PageDecodeRequest request;
    request.page = 3;
    request.tailWords[2] = 9;
    request.SetRawInfoText(L"text", 4);
    PageDecodeRequest copy(request);
    EXPECT_EQ(copy.page, 3);
    EXPECT_EQ(copy.tailWords[2], 9);
    ASSERT_NE(copy.rawInfoText, nullptr);
    EXPECT_NE(copy.rawInfoText, request.rawInfoText);
    EXPECT_STREQ(copy.rawInfoText, L"text");
    PageDecodeRequest assigned;
    assigned = copy;
    // Clearing the source after the assignment shows that the assigned request doesn't depend on
    // it.
    copy.SetRawInfoText(nullptr, 0);
    EXPECT_EQ(copy.rawInfoText, nullptr);
    EXPECT_STREQ(assigned.rawInfoText, L"text");
    EXPECT_EQ(assigned.flags, 16u) << "the default flags";
    EXPECT_EQ(PageDecodeRequest().bitsPerPixel, 24);
}

// The flags decide what is copied, not the contents: text and values that are filled in but not
// named are ignored. One request is used for all three calls, so each call works on what the one
// before left in it.
TEST(PageDecodeRecords, RawInformationBlockCopiesByItsFlags)
{
    IDP_RawInfoBlockS block{};
    block.text = L"camera";
    block.values[1] = 7.0f;
    PageDecodeRequest request;
    CopyRawInfoBlock(block, request);
    EXPECT_EQ(request.rawInfoText, nullptr) << "flags 0 copy nothing";
    EXPECT_EQ(request.returnedValues[1], 0.0f);
    block.flags = kRawInfoHasText | kRawInfoHasValues;
    CopyRawInfoBlock(block, request);
    EXPECT_STREQ(request.rawInfoText, L"camera");
    EXPECT_EQ(request.returnedValues[1], 7.0f);
    block.text = L"";
    CopyRawInfoBlock(block, request);
    EXPECT_STREQ(request.rawInfoText, L"camera") << "an empty text is not copied";
}

}  // namespace

namespace {

// A RAW description in which every field differs from the record's defaults.
RAWImageInfo DistinctRawInfo()
{
    RAWImageInfo info;
    info.m_nScaleFactor = 3;
    info.m_nScaleOffset = 11;
    info.m_nColorPlanes = 4;
    info.m_nWhiteLevel = 16383;
    info.m_nCFAPattern = 0x61616161;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            info.m_aCFATable[r][c] = static_cast<uint8_t>((r + 2 * c) % 3 == 0 ? 2 : 0);
    info.m_nVerticalFactor = 2;
    info.m_nHorizontalFactor = 3;
    info.m_nReductionLevel = 2;
    info.m_nImageWidth = 6000;
    info.m_nImageHeight = 4000;
    info.m_nCallerValue = 77;
    for (int i = 0; i < 16; ++i)
        info.m_abCallerBlock[i] = static_cast<uint8_t>(0xA0 + i);
    // The texts fill their arrays, without a terminator in the first two.
    for (int i = 0; i < RAWImageInfo::kShortTextChars; ++i) {
        // Since no terminator fits, a copy that treats these arrays as strings would run past them
        // or lose the last character. They have to be copied, and compared, by their full size.
        info.m_szCameraMake[i] = static_cast<wchar_t>(L'A' + i % 26);
        info.m_szCameraModel[i] = static_cast<wchar_t>(L'a' + i % 26);
    }
    std::wcscpy(info.m_szSourcePath, L"Lens 24-70 mm");
    for (int i = 0; i < 4; ++i) {
        info.m_aCallerBlock64[i] = 0x1122334455667788ull + i;
        info.m_anCallerValues[i] = 40 + i;
        info.m_adChannelGains[i] = 1.25 + i;
    }
    info.m_nCallerValue2 = 99;
    info.m_nRawRotation = 270;
    info.m_bRawFlip = 1;
    CRAWRenderParams& render = info.m_RenderParams;
    render.m_nFlags = 5;
    render.m_nWhiteValue = 3900;
    render.m_dExposureBias = -0.5;
    std::wcscpy(render.m_szOutputProfileName, L"AdobeRGB1998.icc");
    render.m_CameraProfile.SetColorMatrix1(MakeMatrix3x3(0.7, 0.1, 0.2, 0.3, 0.6, 0.1, 0.0, 0.2, 0.8));
    render.m_CameraProfile.SetCalibrationIlluminant1(lsD50);
    // The name is set so that the test can show it is missing after the copy. It isn't part of the
    // comparison in kRawParts.
    render.m_CameraProfile.SetName(L"the decoder's own profile");
    return info;
}

// The parts of the record a RAW information block names: the flags that must all be set for the
// part to be copied, and whether two records agree on it.
struct RawPart {
    const char* name;
    uint32_t needs;
    bool (*same)(const RAWImageInfo& a, const RAWImageInfo& b);
};

// Compares two objects byte by byte over their whole size. Arrays are passed by reference, so
// sizeof covers all elements and not just a pointer. It suits arrays of numbers and characters; a
// type with padding or owned memory has to be compared field by field, as the render parameters
// are.
template <typename T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Channel gains and the 64-bit words need two flags, their own and 4. A block with 0x80 alone
// therefore copies nothing. When a part is added to the record, it needs an entry here and a value
// of its own in DistinctRawInfo.
const RawPart kRawParts[] = {
    {"image information", 4,
     [](const RAWImageInfo& a, const RAWImageInfo& b) {
         return a.m_nScaleFactor == b.m_nScaleFactor && a.m_nScaleOffset == b.m_nScaleOffset &&
                a.m_nColorPlanes == b.m_nColorPlanes && a.m_nWhiteLevel == b.m_nWhiteLevel &&
                a.m_nCFAPattern == b.m_nCFAPattern && SameBytes(a.m_aCFATable, b.m_aCFATable) &&
                a.m_nVerticalFactor == b.m_nVerticalFactor && a.m_nHorizontalFactor == b.m_nHorizontalFactor &&
                a.m_nReductionLevel == b.m_nReductionLevel && a.m_nImageWidth == b.m_nImageWidth &&
                a.m_nImageHeight == b.m_nImageHeight;
     }},
    {"channel gains", 4 | 0x80,
     [](const RAWImageInfo& a, const RAWImageInfo& b) { return SameBytes(a.m_adChannelGains, b.m_adChannelGains); }},
    {"64-bit caller words and their value", 4 | 0x100,
     [](const RAWImageInfo& a, const RAWImageInfo& b) {
         return SameBytes(a.m_aCallerBlock64, b.m_aCallerBlock64) && a.m_nCallerValue2 == b.m_nCallerValue2;
     }},
    {"camera and lens texts with their values", 8,
     [](const RAWImageInfo& a, const RAWImageInfo& b) {
         return a.m_nCallerValue == b.m_nCallerValue && SameBytes(a.m_abCallerBlock, b.m_abCallerBlock) &&
                SameBytes(a.m_szCameraMake, b.m_szCameraMake) && SameBytes(a.m_szCameraModel, b.m_szCameraModel) &&
                SameBytes(a.m_szSourcePath, b.m_szSourcePath);
     }},
    {"orientation", 0x10,
     [](const RAWImageInfo& a, const RAWImageInfo& b) {
         return a.m_nRawRotation == b.m_nRawRotation && a.m_bRawFlip == b.m_bRawFlip;
     }},
    {"four caller values", 0x20,
     [](const RAWImageInfo& a, const RAWImageInfo& b) { return SameBytes(a.m_anCallerValues, b.m_anCallerValues); }},
    {"render parameters", 0x40,
     [](const RAWImageInfo& a, const RAWImageInfo& b) {
         const CRAWRenderParams& x = a.m_RenderParams;
         const CRAWRenderParams& y = b.m_RenderParams;
         return x.m_nFlags == y.m_nFlags && x.m_nWhiteValue == y.m_nWhiteValue &&
                x.m_dExposureBias == y.m_dExposureBias &&
                std::wcscmp(x.m_szOutputProfileName, y.m_szOutputProfileName) == 0 &&
                x.m_CameraProfile.ColorMatrix1() == y.m_CameraProfile.ColorMatrix1() &&
                x.m_CameraProfile.CalibrationIlluminant1() == y.m_CameraProfile.CalibrationIlluminant1();
     }},
};

TEST(PageDecodeRecords, RawInformationBlockCopiesTheDecodersRecordByParts)
{
    const RAWImageInfo source = DistinctRawInfo();
    const RAWImageInfo defaults;
    // Guards the test against itself: if a part of the source equalled the defaults, "copied" and
    // "left alone" couldn't be told apart.
    for (const RawPart& part : kRawParts)
        ASSERT_FALSE(part.same(source, defaults)) << part.name << ": the source must differ from the defaults";
    // Covers no flags, the single flags, the dependent flags with and without 4, and some
    // combinations. 0x1FC is the sum of all the flags that name a part of the record.
    const uint32_t cases[] = {0,    4,    4 | 0x80, 4 | 0x100, 0x80, 0x100, 0x80 | 0x100, 8, 0x10, 0x20,
                              0x40, 0x1FC, 8 | 0x40, 0x10 | 0x20};
    for (uint32_t flags : cases) {
        SCOPED_TRACE(flags);
        IDP_RawInfoBlockS block{};
        block.flags = flags;
        block.info = &source;
        PageDecodeRequest request;
        CopyRawInfoBlock(block, request);
        for (const RawPart& part : kRawParts) {
            // All needed flags must be set, so the masked value is compared with the mask and not
            // merely with zero. With flags 4 the channel gains need 0x84, and 4 & 0x84 is 4, so
            // they keep their defaults.
            const bool copied = (flags & part.needs) == part.needs;
            EXPECT_TRUE(part.same(request.rawImageInfo, copied ? source : defaults))
                << part.name << (copied ? " is copied" : " keeps its defaults");
        }
        // The render parameters come through their assignment, which leaves the profile's name.
        EXPECT_TRUE(request.rawImageInfo.m_RenderParams.m_CameraProfile.Name().empty());
    }

    // A block that names parts but points to no record copies none of them.
    IDP_RawInfoBlockS empty{};
    empty.flags = 0x1FC;
    PageDecodeRequest request;
    CopyRawInfoBlock(empty, request);
    for (const RawPart& part : kRawParts)
        EXPECT_TRUE(part.same(request.rawImageInfo, defaults)) << part.name;
}

// A 64 x 48 RGGB mosaic of 12-bit samples: 500 in the left half, 3000 in the right half. The
// pattern runs in the order the rows are stored, from the bottom of the picture up.
uint16_t MosaicSample(int x, int y, int channel)
{
    // Each pixel has a value in one channel only. Even stored rows alternate red and green, odd
    // ones green and blue. The pixel at x 0, y 47 is in stored row 0, so it is red and gives 500
    // in channel 0 and 0 in the others, alpha included.
    const int row = 47 - y;
    const int colour = (row % 2 == 0 && x % 2 == 0) ? 0 : (row % 2 == 1 && x % 2 == 1) ? 2 : 1;
    return channel == colour ? static_cast<uint16_t>(x < 32 ? 500 : 3000) : 0;
}

// The decoder's description of that mosaic: white level 4095, RGGB, unit channel gains, a camera
// whose colour matrix is the identity, turned by the rotation.
RAWImageInfo MosaicRawInfo(int32_t rotation)
{
    RAWImageInfo info;
    info.m_nWhiteLevel = 4095;
    // The constant is larger than a signed 32-bit integer can hold, so it is written as unsigned
    // and cast, which keeps its bits.
    info.m_nCFAPattern = static_cast<int32_t>(0x94949494u);
    for (double& gain : info.m_adChannelGains)
        gain = 1.0;
    dng_matrix identity;
    identity.SetIdentity(3);
    info.m_RenderParams.m_CameraProfile.SetColorMatrix1(identity);
    info.m_nRawRotation = rotation;
    return info;
}

const wchar_t kMosaicRawText[] = L"raw";
const float kUnitAsShot[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A RAW plug-in's page of the mosaic: a RAW information text (without which nothing develops),
// unit as-shot values and the parts of the description.
FixturePage MosaicPage(uint32_t parts, const RAWImageInfo& info)
{
    // Both arrays are passed as bytes and copied into vectors, so the page doesn't refer back to
    // them.
    const uint8_t* text = reinterpret_cast<const uint8_t*>(kMosaicRawText);
    const uint8_t* values = reinterpret_cast<const uint8_t*>(kUnitAsShot);
    const size_t textBytes = sizeof(kMosaicRawText) - sizeof(wchar_t);  // without the terminator
    FixturePage page;
    page.Dib(PackedDibOf(64, 48, 64, &MosaicSample))
        .Chunk(ChunkTag('R', 'A', 'W', 'T'), std::vector<uint8_t>(text, text + textBytes))
        .Chunk(ChunkTag('R', 'A', 'W', 'V'), std::vector<uint8_t>(values, values + sizeof(kUnitAsShot)))
        .RawInfo(parts, info);
    return page;
}

}  // namespace

// Turns of 90 and 270 degrees swap width and height and set kQuarterTurn; 0 and 180 do neither.
// The page record has to follow the turned bitmap, so its width is checked as well.
TEST_F(ImageDecodeTest, RawRotationTurnsTheDevelopedPageAndMarksIt)
{
    const std::wstring settings = L"<command><parameters></parameters></command>";
    struct Case {
        const char* name;
        bool raw;
        int32_t rotation;
        int32_t width, height;
        bool turned;
    };
    const Case cases[] = {
        {"unturned", true, 0, 64, 48, false},
        {"a quarter turn", true, 90, 48, 64, true},
        {"a half turn", true, 180, 64, 48, false},
        {"three quarters", true, 270, 48, 64, true},
        // An image decoder's page develops by its settings; the RAW rotation is not read.
        {"not a RAW plug-in", false, 90, 64, 48, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearDebugLines();
        // The orientation flag is among the parts, since without it the rotation would stay in the
        // decoder's block and the page would come out unturned.
        const FixturePage page = MosaicPage(
            kRawInfoHasImageInfo | kRawInfoHasChannelGains | kRawInfoHasOrientation | kRawInfoHasRenderParams,
            MosaicRawInfo(c.rotation));
        auto image = OverPage(page, L"turn" + std::to_wstring(n++) + (c.raw ? L".cr2" : L".fimg"),
                              c.raw ? kCr2Code : kFimgCode);
        // Only the image decoder gets settings. The RAW pages develop because of the RAW text that
        // MosaicPage adds, while the other page would not develop without settings and the case
        // would prove nothing about the rotation.
        if (!c.raw)
            image->SetDevelopSettingsText(settings.c_str(), static_cast<int32_t>(settings.size()));
        PageDecodeOptions options;
        options.plain = 1;  // the developed page as it comes, without the resize to the target
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        EXPECT_FALSE(DebugLineSeen(kDevelopFailed));
        const CDIBPtr result = image->GetPageDIB(0);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(result->GetWidth(), c.width);
        EXPECT_EQ(result->GetHeight(), c.height);
        EXPECT_EQ(image->GetPage(0)->width, c.width);
        EXPECT_EQ((image->GetPage(0)->flags & IImage::Page::kQuarterTurn) != 0, c.turned);
    }
}

// How much of the decoder's RAW description reaches the image's own record depends on the request:
// nothing in RAW mode 1, the camera texts and their values in mode 5, and all parts when the RAW
// information is kept. The page has no RAW text, so no develop is involved.
TEST_F(ImageDecodeTest, RawModeFiveKeepsTheDecodersCameraInformationInTheImage)
{
    const RAWImageInfo decoder = DistinctRawInfo();
    const RAWImageInfo defaults;
    struct Case {
        const char* name;
        int32_t rawMode;
        int32_t keep;
        bool camera;  // the camera part reaches the image's record
        bool rest;    // every other part does
    };
    const Case cases[] = {
        {"RAW mode 1", 1, 0, false, false},
        {"RAW mode 5", 5, 0, true, false},
        {"kept RAW information", 1, 1, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixturePage page;
        page.Dib(PackedDib(8, 6, 24)).RawInfo(0x1FC, decoder);
        auto image = OverPage(page, L"camera" + std::to_wstring(n++) + L".cr2", kCr2Code);
        PageDecodeOptions options;
        options.rawMode = c.rawMode;
        options.keepRawInfo = c.keep;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        // Refers to the record inside the image, so it is valid only as long as the image lives,
        // which here is to the end of the loop body.
        const RAWImageInfo& kept = *image->GetRAWImageInfo();
        for (const RawPart& part : kRawParts) {
            const bool copied = (part.needs == kRawInfoHasCamera) ? c.camera : c.rest;
            EXPECT_TRUE(part.same(kept, copied ? decoder : defaults))
                << part.name << (copied ? " is copied" : " keeps its defaults");
        }
    }
}

// A RAW page that the decoder already reduced must be developed at a smaller scale, or filters
// with a radius would act too widely. Each reduction level halves the size: level 2 gives 0.25,
// and a level of -1 gives 1.0. The test develops the mosaic directly at both scales and expects
// the page decode to give the same pixels.
TEST_F(ImageDecodeTest, RawReductionLevelSetsTheDevelopScale)
{
    const std::vector<uint8_t> packed = PackedDibOf(64, 48, 64, &MosaicSample);
    // Sharpening, whose radius follows the scale.
    const std::wstring settings =
        L"<command><parameters><int id=\"Sharpening.Active\">1</int><int id=\"Sharpening.Amount\">100</int>"
        L"<int id=\"Sharpening.Radius\">4</int></parameters></command>";

    // The develop entry itself at the scales a reduction level of 2 and none give.
    auto developed = [&](const RAWImageInfo& info, double scale) {
        CDIBPtr result;
        ApplyDevelopProcessing(result, FromPacked(packed), 1, kUnitAsShot, &info, kMosaicRawText, settings.c_str(),
                               scale, nullptr, nullptr, 1, 0, nullptr, 0);
        return result.IsNull() ? std::vector<uint8_t>() : Rows(result);
    };
    RAWImageInfo reduced = MosaicRawInfo(0);
    reduced.m_nReductionLevel = 2;
    const std::vector<uint8_t> quarter = developed(reduced, 0.25);
    const std::vector<uint8_t> whole = developed(MosaicRawInfo(0), 1.0);
    ASSERT_FALSE(quarter.empty());
    // If the scale made no difference to the pixels, both cases below would pass whichever scale
    // the decode used.
    ASSERT_NE(quarter, whole) << "the scale must show in the developed pixels";

    struct Case {
        const char* name;
        int32_t level;
        const std::vector<uint8_t>* expected;
    };
    const Case cases[] = {{"reduced twice", 2, &quarter}, {"not reduced", -1, &whole}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RAWImageInfo info = MosaicRawInfo(0);
        info.m_nReductionLevel = c.level;
        // The orientation part is left out, as no turn is wanted here. The image information has
        // to be included because it carries the reduction level.
        const FixturePage page =
            MosaicPage(kRawInfoHasImageInfo | kRawInfoHasChannelGains | kRawInfoHasRenderParams, info);
        auto image = OverPage(page, L"scale" + std::to_wstring(n++) + L".cr2", kCr2Code);
        image->SetDevelopSettingsText(settings.c_str(), static_cast<int32_t>(settings.size()));
        PageDecodeOptions options;
        options.plain = 1;
        ASSERT_EQ(DecodeImagePage(*image, options), 1);
        const CDIBPtr result = image->GetPageDIB(0);
        ASSERT_FALSE(result.IsNull());
        EXPECT_EQ(Rows(result), *c.expected);
    }
}
