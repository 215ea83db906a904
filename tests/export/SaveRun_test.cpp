// The whole save run for a video frame, as the Extract command starts it: the save dialog answered
// by the test, the fixture encoder's exact calls and records, the file it wrote, and what becomes
// of an existing file when the user declines, cancels or the encoder fails.
#include <gtest/gtest.h>

#include "core/DIB.h"
#include "export/SaveImageHelper.h"
#include "export/SaveMetadataKinds.h"
#include "export/SaveRunGuard.h"
#include "export/support/ExportTestSupport.h"
#include "plugins/PlugInRecords.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

constexpr uint32_t kJpegCode = 0x0047504A;

class SaveRunTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        m_owner = CreateWindowExW(0, L"STATIC", L"Media window", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
        m_frame = MakeFrame(7, 5, 24);
    }
    void TearDown() override
    {
        DestroyWindow(m_owner);
        ExportTest::TearDown();
    }

    // The request of the Extract command for a clip in the scratch folder.
    void FillFrameRequest(SaveImageRequest& request)
    {
        FillExtractRequest(request, GetModuleHandleW(nullptr), m_owner, m_frame, PathIn(L"clip.mp4").c_str(),
                           m_settingsKey.c_str());
    }

    // The lines of one export of the encoder's log.
    std::vector<std::string> LinesOf(const char* exportName) const
    {
        std::vector<std::string> lines;
        for (const std::string& line : LogOf("FrameEnc")) {
            if (line.compare(0, std::strlen(exportName) + 1, std::string(exportName) + " ") == 0)
                lines.push_back(line);
        }
        return lines;
    }

    static std::vector<std::string> WithoutLoad(std::vector<std::string> calls)
    {
        calls.erase(std::remove(calls.begin(), calls.end(), "IEP_InitW"), calls.end());
        return calls;
    }

    HWND m_owner = nullptr;
    CDIBPtr m_frame;
};

// The page record of a frame as the page writer fills it: header, bits and format; every other
// byte zero.
void ExpectFramePageRecord(const std::vector<uint8_t>& record, uint32_t format)
{
    ASSERT_EQ(record.size(), 112u);
    EXPECT_EQ(ReadU64(record, 0), 0u) << "page flags";
    EXPECT_NE(ReadU64(record, 8), 0u) << "header";
    EXPECT_NE(ReadU64(record, 16), 0u) << "bits";
    EXPECT_EQ(ReadU32(record, 24), format);
    for (size_t i = 28; i < 112; ++i)
        EXPECT_EQ(record[i], 0) << "byte " << i;
}

TEST_F(SaveRunTest, FrameIntoNewFileRunsOneSessionAndWritesTheFrame)
{
    const std::wstring target = PathIn(L"frame.jpg");
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", DialogDriver::SaveAs(target));
    SaveImageRequest request;
    FillFrameRequest(request);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(driver.Pending(), 0u);

    const std::vector<std::string> expected = {
        "IEP_GetSupportedMetadata",    // the dialog: "Preserve Metadata" for an EXIF encoder
        "IEP_GetSupportedMetadata",    // the checks: embedded audio
        "IEP_GetSupportedMetadata",    // the checks: colour profile
        "IEP_GetDefaultEncodeParams",  // the settings: size
        "IEP_GetDefaultEncodeParams",  // the settings: the defaults
        "IEP_ImageEncodeStartW", "IEP_GetValidPixelFormats", "IEP_ImageEncodePageW", "IEP_ImageEncodeFinish"};
    EXPECT_EQ(WithoutLoad(CallsOf("FrameEnc")), expected);

    const std::vector<std::string> start = LinesOf("IEP_ImageEncodeStartW");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].find("value=1 "), std::string::npos);
    EXPECT_NE(start[0].find(" path=" + Utf8(target) + " "), std::string::npos) << start[0];
    const std::vector<uint8_t> file = HexField(start[0], "file");
    ASSERT_EQ(file.size(), 16u);
    EXPECT_EQ(ReadU32(file, 0), 0u);
    EXPECT_EQ(ReadU32(file, 4), kJpegCode);
    EXPECT_NE(ReadU64(file, 8), 0u);
    EXPECT_EQ(HexField(start[0], "third"), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));

    const std::vector<std::string> page = LinesOf("IEP_ImageEncodePageW");
    ASSERT_EQ(page.size(), 1u);
    EXPECT_NE(page[0].find("page=0 "), std::string::npos);
    EXPECT_NE(page[0].find("header=7x5x24,c0"), std::string::npos) << page[0];
    ExpectFramePageRecord(HexField(page[0], "record"), 40);
    // The encoder's defaults travel as the parameter block: size 16, the fixture's mark at 8.
    const std::vector<uint8_t> params = HexField(page[0], "params");
    ASSERT_EQ(params.size(), 16u);
    EXPECT_EQ(ReadU32(params, 0), 16u);
    EXPECT_EQ(ReadU32(params, 8), 0xDEF0u + 0x4A);

    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.width, 7);
    EXPECT_EQ(written.height, 5);
    EXPECT_EQ(written.bitCount, 24);
    EXPECT_EQ(written.rows, PackedRows(m_frame));
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"frame.jpg"}));
}

}  // namespace
