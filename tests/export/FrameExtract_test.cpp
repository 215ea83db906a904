// The play panel's Extract command with a stand-in for the panel and its viewer: playback paused
// and resumed around the save dialog, the default target, the request it fills, and nothing at all
// while another save is running.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include "export/SaveImageRequest.h"
#include "export/SaveRunGuard.h"
#include "export/support/ExportTestSupport.h"
#include "plugins/PlugInRecords.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

class PanelDouble : public IFrameExtractHost {
public:
    int32_t playState = 1;
    CDIBPtr frame;
    HWND window = nullptr;
    std::wstring mediaPath;
    std::vector<std::string> calls;

    int32_t GetPlayState() override
    {
        calls.push_back("GetPlayState");
        return playState;
    }
    void Pause() override
    {
        calls.push_back("Pause");
        playState = 2;
    }
    void Play() override
    {
        calls.push_back("Play");
        playState = 1;
    }
    CDIBPtr GetCurrentImage() override
    {
        calls.push_back("GetCurrentImage");
        return frame;
    }
    HWND GetMediaWindow() override { return window; }
    const wchar_t* GetMediaPath() override { return mediaPath.c_str(); }
    void BeginExtracting() override { calls.push_back("BeginExtracting"); }
    void EndExtracting() override { calls.push_back("EndExtracting"); }
};

class FrameExtractTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        m_panel.window = CreateWindowExW(0, L"STATIC", L"Media window", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr,
                                         nullptr, nullptr, nullptr);
        m_panel.frame = MakeFrame(8, 6, 24);
        m_panel.mediaPath = PathIn(L"holiday.mp4");
    }
    void TearDown() override
    {
        DestroyWindow(m_panel.window);
        ExportTest::TearDown();
    }
    int32_t Extract() { return ExtractCurrentFrame(m_panel, GetModuleHandleW(nullptr), m_settingsKey.c_str()); }

    PanelDouble m_panel;
};

std::wstring FileNameOf(HWND dialog)
{
    wchar_t text[MAX_PATH] = {};
    GetDlgItemTextW(dialog, GetDlgItem(dialog, cmb13) != nullptr ? cmb13 : edt1, text, MAX_PATH);
    return text;
}

TEST_F(FrameExtractTest, WhilePlayingPausesSavesBesideTheMediaAndResumes)
{
    std::wstring proposed;
    std::string stateDuringDialog;
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", [&](HWND dialog) {
        proposed = FileNameOf(dialog);
        stateDuringDialog = m_panel.calls.back();
        // Save under the proposed name, in the folder the dialog opened in.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
    EXPECT_EQ(Extract(), 1);
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(proposed, L"holiday.jpg");
    EXPECT_EQ(stateDuringDialog, "GetCurrentImage");
    EXPECT_EQ(m_panel.calls, (std::vector<std::string>{"BeginExtracting", "GetPlayState", "Pause", "GetCurrentImage",
                                                       "Play", "EndExtracting"}));
    BmpFile written = ReadBmp(PathIn(L"holiday.jpg"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.rows, PackedRows(m_panel.frame));
    // The JPEG encoder's settings were asked for under the Extract command's value name.
    bool defaults = false;
    for (const std::string& line : LogOf("FrameEnc"))
        defaults = defaults || line.rfind("IEP_GetDefaultEncodeParams code=0047504a", 0) == 0;
    EXPECT_TRUE(defaults);
}

TEST_F(FrameExtractTest, CancelledDialogStillResumesPlayback)
{
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", DialogDriver::Press(IDCANCEL));
    EXPECT_EQ(Extract(), 1);
    EXPECT_EQ(m_panel.calls, (std::vector<std::string>{"BeginExtracting", "GetPlayState", "Pause", "GetCurrentImage",
                                                       "Play", "EndExtracting"}));
    EXPECT_EQ(m_panel.playState, 1);
    EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(FrameExtractTest, WhilePausedStaysPaused)
{
    m_panel.playState = 2;
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", DialogDriver::Press(IDCANCEL));
    EXPECT_EQ(Extract(), 1);
    EXPECT_EQ(m_panel.calls,
              (std::vector<std::string>{"BeginExtracting", "GetPlayState", "GetCurrentImage", "EndExtracting"}));
    EXPECT_EQ(m_panel.playState, 2);
}

TEST_F(FrameExtractTest, WithoutAFrameNothingIsShown)
{
    m_panel.frame.Reset();
    DialogDriver driver;
    EXPECT_EQ(Extract(), 1);
    EXPECT_TRUE(driver.SeenWindows().empty());
    EXPECT_EQ(m_panel.calls, (std::vector<std::string>{"BeginExtracting", "GetPlayState", "Pause", "GetCurrentImage",
                                                       "Play", "EndExtracting"}));
}

TEST_F(FrameExtractTest, RefusedWhileAnotherSaveRuns)
{
    CSaveRunScope running;
    EXPECT_EQ(Extract(), 0);
    EXPECT_TRUE(m_panel.calls.empty());
}

TEST_F(FrameExtractTest, RequestIsTheExtractCommandsOwn)
{
    SaveImageRequest request;
    FillExtractRequest(request, GetModuleHandleW(nullptr), m_panel.window, m_panel.frame, L"D:\\clips\\a.b\\trip.mov",
                       L"Software\\Vantrel\\Kelvane\\PlugIns\\Trelmo2");
    EXPECT_EQ(request.resourceModule, GetModuleHandleW(nullptr));
    EXPECT_EQ(request.ownerWindow, m_panel.window);
    EXPECT_TRUE(request.imageToSave == m_panel.frame);
    EXPECT_EQ(request.preserveDatabaseInfo, 0);
    EXPECT_EQ(request.formatCode, 0x0047504Au);
    EXPECT_TRUE(request.initialFolder.empty());
    EXPECT_EQ(request.settingsKey, L"Software\\Vantrel\\Kelvane\\PlugIns\\Trelmo2");
    EXPECT_EQ(request.settingsValueName, L"SaveEncodeSettings");
    EXPECT_EQ(std::wstring(request.targetPath), L"D:\\clips\\a.b\\trip.jpg");
    EXPECT_EQ(request.dialogTitle, L"Extract Current Frame");
    EXPECT_EQ(request.mode, SaveImageRequest::kModeDialog);
    EXPECT_EQ(request.offerPreserveMetadata, 0);
    EXPECT_EQ(request.offerPreserveDatabaseInfo, 0);
    // Everything else as the request's constructor left it.
    SaveImageRequest defaults;
    EXPECT_EQ(request.embedColorProfile, defaults.embedColorProfile);
    EXPECT_EQ(request.preserveMetadata, 1);
    EXPECT_EQ(request.showProgress, 1);
    EXPECT_EQ(request.reportWriteFailure, 1);
    EXPECT_EQ(request.decodeMode, 2);
    EXPECT_EQ(request.allowHighBitDepth, 1);
    EXPECT_EQ(request.metadataList, nullptr);
    EXPECT_TRUE(request.sourcePath.empty());
}

TEST_F(FrameExtractTest, DefaultTargetIsTheMediaFileWithTheExtensionJpg)
{
    const struct {
        const wchar_t* media;
        const wchar_t* target;
    } cases[] = {{L"C:\\videos\\clip.mp4", L"C:\\videos\\clip.jpg"},
                 {L"C:\\videos\\clip", L"C:\\videos\\clip.jpg"},
                 {L"C:\\v.1\\clip.final.mov", L"C:\\v.1\\clip.final.jpg"},
                 {L"clip.wmv", L"clip.jpg"}};
    for (const auto& c : cases) {
        wchar_t target[MAX_PATH];
        BuildExtractTarget(c.media, target);
        EXPECT_STREQ(target, c.target) << Utf8(c.media);
    }
}

}  // namespace
