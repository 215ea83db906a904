// A save whose page comes from a source image: the image is decoded through the host's decoder (a
// fixture decoder in the "PlugIns" folder, found when the first image opens) and its page written.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "export/SaveImageHelper.h"
#include "export/support/ExportTestSupport.h"
#include "export/support/RecordingProgress.h"
#include "imaging/develop/pipeline/DevelopRunInput.h"
#include "imaging/metadata/image/Image.h"
#include "metadata/image/support/ImageTestSupport.h"

using namespace exporttest;

namespace {

// The fixture decoder logs where the image tests' fixtures log; here into the test's own log.
class SourceImageSaveTest : public ExportTest {
protected:
    void SetUp() override
    {
        // The base class is set up first, because the log path passed to the switch below comes
        // from it.
        ExportTest::SetUp();
        SetSwitch("TRELMO_FIXTURE_LOG", Utf8(m_logPath).c_str());
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp, so the redirection ends before the base class
        // tears down its part.
        SetSwitch("TRELMO_FIXTURE_LOG", nullptr);
        ExportTest::TearDown();
    }
};

// The request carries no bitmap of its own, so the page can come from nowhere but the source
// image. Two checks cover that path: the decoder's log shows a page decode, and the written pixels
// equal the samples the fixture file was built from.
TEST_F(SourceImageSaveTest, PageOfTheSourceImageIsDecodedThroughItsDecoderAndWritten)
{
    const std::vector<uint8_t> packed = imagetest::PackedDib(7, 5, 24);
    const std::wstring source = PathIn(L"source.fimg");
    ASSERT_TRUE(imagetest::WriteFileBytes(
        source, imagetest::Container(imagetest::kFimgCode, 0, 1, {imagetest::FixturePage().Dib(packed)})));
    const std::wstring target = PathIn(L"copy.jpg");

    SaveImageRequest request;
    request.resourceModule = GetModuleHandleW(nullptr);
    // The file has to be on disk before this point, since the image is given nothing but its path.
    request.sourceImage = std::make_shared<Image>(source.c_str(), 0);
    request.sourcePath = source;
    request.formatCode = kFormatCodeJPG;
    request.settingsKey = m_settingsKey;
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, target.c_str(), MAX_PATH);
    EXPECT_EQ(SaveFrameAsImage(request), 1);

    const std::vector<std::string> decodes = LogOf("ImgDec");
    // rfind with start position 0 can match at the beginning of the line alone, so this is a
    // prefix test.
    EXPECT_NE(std::find_if(decodes.begin(), decodes.end(),
                           [](const std::string& line) { return line.rfind("IDP_PageDecode in=", 0) == 0; }),
              decodes.end())
        << "decoded through the fixture decoder";
    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 7);
    EXPECT_EQ(written.height, 5);
    EXPECT_EQ(written.bitCount, 24);
    std::vector<uint8_t> expected;
    // The written rows are compared bottom row first, so y runs from 4 down to 0. The expected
    // block has 7 * 3 = 21 bytes a row and 105 in total, without the padding to 24 that a BMP file
    // stores.
    for (int y = 4; y >= 0; --y) {
        for (int x = 0; x < 7; ++x) {
            for (int c = 0; c < 3; ++c)
                expected.push_back(static_cast<uint8_t>(imagetest::Sample(x, y, c, 24)));
        }
    }
    EXPECT_EQ(written.rows, expected) << "the source's pixels";
}

// The XMP packet kind as the fixture encoder logs it.
const char kXmpKindText[] = "3B66F00F-4AD0-11D9-B08F-00E018763F3C";

// Saves one page with an XMP packet and one without. The second run shows that the kind in the
// encoder's record stems from the packet and is not present in each save anyway.
TEST_F(SourceImageSaveTest, MetadataOfASourcePageWithXmpReachesTheEncoder)
{
    const char packet[] =
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Make=\"XmpMake\"/>"
        "</rdf:RDF></x:xmpmeta>";
    struct Case {
        const char* name;
        bool withXmp;
        bool xmpReaches;
    };
    int n = 0;
    for (const Case& c : {Case{"with XMP", true, true}, Case{"without", false, false}}) {
        SCOPED_TRACE(c.name);
        // Without this the second case would still find the XMP kind in the first case's lines and
        // fail.
        ClearLog();
        imagetest::FixturePage page;
        page.Dib(imagetest::PackedDib(3, 2, 24));
        if (c.withXmp)
            page.Text(imagetest::ChunkTag('X', 'M', 'P', ' '), packet);
        const std::wstring source = PathIn(L"meta" + std::to_wstring(n) + L".fimg");
        ASSERT_TRUE(imagetest::WriteFileBytes(source, imagetest::Container(imagetest::kFimgCode, 0, 1, {page})));
        SaveImageRequest request;
        request.resourceModule = GetModuleHandleW(nullptr);
        request.sourceImage = std::make_shared<Image>(source.c_str(), 0);
        request.sourcePath = source;
        request.formatCode = kFormatCodeJPG;
        request.settingsKey = m_settingsKey;
        request.mode = SaveImageRequest::kModeSilent;
        // Source and target share the number, which is raised here after its last use: meta0.fimg
        // gives meta0.jpg, then meta1.fimg gives meta1.jpg.
        lstrcpynW(request.targetPath, PathIn(L"meta" + std::to_wstring(n++) + L".jpg").c_str(), MAX_PATH);
        ASSERT_EQ(SaveFrameAsImage(request), 1);
        std::string pages;
        for (const std::string& line : LogOf("FrameEnc")) {
            // The prefix fits several exports, such as the start and the finish of a session; the
            // record field picks the calls that carry a page.
            if (line.rfind("IEP_ImageEncode", 0) == 0 && line.find(" record=") != std::string::npos)
                pages += line;
        }
        // With no page line at all, the case without XMP would pass without having checked
        // anything.
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.find(kXmpKindText) != std::string::npos, c.xmpReaches)
            << "the source page's metadata, read through the image, is merged into the page's list: " << pages;
    }
}

TEST_F(SourceImageSaveTest, AnEncoderOfRawParametersReadsTheRawRecordDuringTheWrite)
{
    const std::wstring source = PathIn(L"raw-record.fimg");
    ASSERT_TRUE(imagetest::WriteFileBytes(source, imagetest::Container(imagetest::kFimgCode, 0, 1,
                                                                       {imagetest::FixturePage().Dib(
                                                                           imagetest::PackedDib(9, 4, 24))})));
    SaveImageRequest request;
    request.resourceModule = GetModuleHandleW(nullptr);
    request.sourceImage = std::make_shared<Image>(source.c_str(), 0);
    request.sourcePath = source;
    request.formatCode = MakeFourCC('R', 'W', 'P');
    request.settingsKey = m_settingsKey;
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, PathIn(L"raw-record.rwp").c_str(), MAX_PATH);
    // An ASSERT, because the log lines below mean something only after a completed save.
    ASSERT_EQ(SaveFrameAsImage(request), 1);
    std::vector<std::string> records;
    for (const std::string& line : LogOf("FrameEnc"))
        if (line.rfind("raw record ", 0) == 0)
            records.push_back(line);
    ASSERT_EQ(1u, records.size()) << "the block carries the record's address at byte 80 during the write";
    // The record's defaults, the page size and the source path at their offsets.
    EXPECT_EQ("raw record scale=1 white=4095 reduction=-1 size=9x4 make= model= path=" + Utf8(source), records[0]);
}

// A save of develop data (the request's RAW data record) develops it with the request's settings
// before the page is written: here an RGB bitmap cropped to its middle columns.
class DevelopedSaveTest : public SourceImageSaveTest {
protected:
    // A 24-bit bitmap whose byte (memory row r, byte c) is r * 16 + c (modulo 256).
    static CDIBPtr Picture(int32_t width, int32_t height)
    {
        CDIBPtr dib;
        GetDIBFactory()->GetDIB(dib, width, height, 24, 0, nullptr, false, 0);
        auto access = dib->Lock(dib);
        auto rows = access->GetFunctor_GetRowPointer();
        // Every byte tells its place: row 1, byte 6 holds 22. At 8 x 5 the largest value is 4 * 16
        // + 23 = 87, so nothing wraps; at 64 x 48 values repeat, which is harmless where the
        // pixels are not compared.
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < 3 * width; ++c)
                rows(r)[c] = static_cast<uint8_t>(r * 16 + c);
        return dib;
    }

    // Width and height size the develop data alone; the source file stays 8 x 5 with different
    // pixels, so a test can tell which of the two was written.
    void Fill(SaveImageRequest& request, const std::wstring& target, int32_t width = 8, int32_t height = 5)
    {
        const std::wstring source = PathIn(L"develop.fimg");
        // A failing ASSERT leaves just this helper, which must return void for it; the calling
        // test would go on with a partly filled request.
        ASSERT_TRUE(imagetest::WriteFileBytes(
            source, imagetest::Container(imagetest::kFimgCode, 0, 1,
                                         {imagetest::FixturePage().Dib(imagetest::PackedDib(8, 5, 24))})));
        request.resourceModule = GetModuleHandleW(nullptr);
        request.sourceImage = std::make_shared<Image>(source.c_str(), 0);
        request.sourcePath = source;
        request.formatCode = kFormatCodeJPG;
        request.settingsKey = m_settingsKey;
        request.mode = SaveImageRequest::kModeSilent;
        request.rawData = Picture(width, height);
        // The crop edges are fractions of the picture: at width 8, 0.25 and 0.75 give columns 2 up
        // to but not including 6, and the full height stays.
        request.developSettingsText =
            L"<command><parameters><int id=\"Crop.Active\">1</int><float id=\"Crop.Left\">0.25</float>"
            L"<float id=\"Crop.Top\">0</float><float id=\"Crop.Right\">0.75</float>"
            L"<float id=\"Crop.Bottom\">1</float></parameters></command>";
        lstrcpynW(request.targetPath, target.c_str(), MAX_PATH);
    }
};

TEST_F(DevelopedSaveTest, TheDataIsDevelopedWithTheSettingsBeforeItIsWritten)
{
    const std::wstring target = PathIn(L"developed.jpg");
    SaveImageRequest request;
    Fill(request, target);
    ASSERT_EQ(SaveFrameAsImage(request), 1);
    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 4);
    EXPECT_EQ(written.height, 5);
    // Columns 2 .. 5 (bytes 6 .. 17) of every row.
    std::vector<uint8_t> expected;
    // Rows are expected in the memory order of Picture. Row 1 runs from 16 + 6 = 22 to 16 + 17 =
    // 33, and 12 bytes a row need no padding.
    for (int32_t r = 0; r < 5; ++r)
        for (int32_t c = 6; c < 18; ++c)
            expected.push_back(static_cast<uint8_t>(r * 16 + c));
    EXPECT_EQ(written.rows, expected);
}

TEST_F(DevelopedSaveTest, ACancelWhileDevelopingFailsTheSave)
{
    const std::wstring target = PathIn(L"cancelled.jpg");
    RecordingProgressFactory progress;
    // Cancels at the first progress call.
    progress.journal->cancelAtCall = 1;
    SaveImageRequest request;
    Fill(request, target, 64, 48);
    // A run with a target shows its progress window without a dialog; a silent one shows none.
    request.mode = SaveImageRequest::kModeTargetOrDialog;
    request.showProgress = 1;
    // No DialogDriver runs here, so nobody would close a message box and the test would hang.
    request.reportWriteFailure = 0;
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    // A result of 0 could have other causes; this shows that the progress callback, through which
    // the cancel arrives, was really reached.
    EXPECT_GE(progress.journal->callbackCalls, 1) << progress.journal->created << " windows";
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DevelopedSaveTest, ARawMosaicIsDevelopedIntoTheWrittenPage)
{
    // A 64 x 48 RGGB mosaic of 12-bit samples (white level 4095), red at even storage rows and
    // columns: 500 in the left half, 3000 in the right half.
    CDIBPtr mosaic;
    // 64 bits a pixel make four 16-bit slots. Each pixel fills the slot of its own filter colour
    // and leaves the other three zero.
    GetDIBFactory()->GetDIB(mosaic, 64, 48, 64, 0, nullptr, false, 0);
    {
        // The access ends with this block, before the bitmap is handed to the save.
        auto access = mosaic->Lock(mosaic);
        auto rows = access->GetFunctor_GetRowPointer();
        for (int32_t y = 0; y < 48; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(rows(y));
            for (int32_t x = 0; x < 64; ++x) {
                // Slot 0 is red, 2 is blue and 1 is green: x = 33, y = 0 is green and gets 3000.
                const int colour = (y % 2 == 0 && x % 2 == 0) ? 0 : (y % 2 == 1 && x % 2 == 1) ? 2 : 1;
                uint16_t* px = row + 4 * x;
                px[0] = px[1] = px[2] = px[3] = 0;
                px[colour] = x < 32 ? 500 : 3000;
            }
        }
    }
    RAWImageInfo info;
    info.m_nWhiteLevel = 4095;
    // Must name the same layout as the loop above, or samples would be read as the wrong colour.
    info.m_nCFAPattern = static_cast<int32_t>(0x94949494u);  // RGGB
    dng_matrix identity;
    // An identity matrix, unit gains and equal multipliers keep the colour channels balanced, so
    // brightness is what separates the two halves.
    identity.SetIdentity(3);
    info.m_RenderParams.m_CameraProfile.SetColorMatrix1(identity);
    for (double& gain : info.m_adChannelGains)
        gain = 1.0;
    const float asShot[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    const std::wstring target = PathIn(L"raw-developed.jpg");
    SaveImageRequest request;
    Fill(request, target);
    request.rawData = mosaic;
    request.isRaw = 1;
    // The request holds pointers to info and asShot, so both locals must outlive the save.
    request.rawImageInfo = &info;
    request.asShotMultipliers = asShot;
    // Drops the crop that Fill set; with it the page would be 32 columns wide instead of 64.
    request.developSettingsText.clear();
    ASSERT_EQ(SaveFrameAsImage(request), 1);
    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 64);
    EXPECT_EQ(written.height, 48);
    // The 16-bit developed page reaches the encoder at 8 bits a channel, with or without alpha.
    ASSERT_TRUE(written.bitCount == 24 || written.bitCount == 32) << written.bitCount;
    const size_t pixel = written.bitCount / 8;
    // Rounds up to 4 bytes; at width 64 this changes nothing, giving 192 or 256.
    const size_t stride = (64 * pixel + 3) / 4 * 4;
    // Row 24 (bottom-up): the dark half darker than the bright half in every channel.
    const size_t row = 24 * stride;
    // Columns 8 and 56 lie in the middle of their halves, away from the edge at 32 where
    // interpolation mixes both. Alpha, if present, is skipped, and only the order is compared
    // because exact tones depend on the develop steps.
    for (size_t c = 0; c < 3; ++c)
        EXPECT_LT(written.rows[row + 8 * pixel + c], written.rows[row + 56 * pixel + c]) << "channel " << c;
}

TEST_F(DevelopedSaveTest, RawDataWithoutItsDescriptionFailsTheSave)
{
    const std::wstring target = PathIn(L"raw.jpg");
    SaveImageRequest request;
    Fill(request, target);
    // The same data saves well without this flag; with it the run also needs rawImageInfo and the
    // multipliers, which Fill leaves unset. The save must then fail without leaving a file at the
    // target.
    request.isRaw = 1;
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
