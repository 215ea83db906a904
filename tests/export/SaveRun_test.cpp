// The whole save run for a video frame, as the Extract command starts it: the save dialog answered
// by the test, the fixture encoder's exact calls and records, the file it wrote, and what becomes
// of an existing file when the user declines, cancels or the encoder fails.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstring>

#include "core/DIB.h"
#include "export/SaveImageHelper.h"
#include "export/SaveMetadataKinds.h"
#include "export/SaveRunGuard.h"
#include "export/support/ExportTestSupport.h"
#include "export/support/RecordingProgress.h"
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

const FILETIME kPlantedCreationTime{0x12345600, 0x01C0FFEE};

// An old file at the target, with a creation time of its own.
std::vector<uint8_t> PlantOldFile(const std::wstring& path)
{
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    EXPECT_TRUE(WriteFileBytes(path, old));
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, &kPlantedCreationTime, nullptr, nullptr);
    CloseHandle(file);
    return old;
}

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

TEST_F(SaveRunTest, FrameOverExistingFileGoesThroughTemporaryFileAndKeepsCreationTime)
{
    const std::wstring target = PathIn(L"frame.jpg");
    PlantOldFile(target);
    const FILETIME created = CreationTime(target);
    // Wine keeps no creation time of its own (it reports the last change), so the kept creation
    // time can only be seen where the planted one was stored.
    const bool creationTimesKept = SameTime(created, kPlantedCreationTime);
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", DialogDriver::SaveAs(target));
    driver.Expect(L"", DialogDriver::Press(IDYES));  // the dialog's own overwrite question
    SaveImageRequest request;
    FillFrameRequest(request);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    EXPECT_FALSE(driver.TimedOut());

    const std::vector<std::string> calls = WithoutLoad(CallsOf("FrameEnc"));
    const std::vector<std::string> encoding(calls.end() - 4, calls.end());
    EXPECT_EQ(encoding, (std::vector<std::string>{"IEP_ImageEncodeStartW", "IEP_GetValidPixelFormats",
                                                  "IEP_ImageEncodePageW", "IEP_ImageEncodeFinish"}));
    const std::vector<std::string> start = LinesOf("IEP_ImageEncodeStartW");
    ASSERT_EQ(start.size(), 1u);
    // The encoder writes a temporary file beside the target, never the target itself.
    const std::string prefix = " path=" + Utf8(m_folder) + "\\Ost";
    const size_t at = start[0].find(prefix);
    ASSERT_NE(at, std::string::npos) << start[0];
    EXPECT_NE(start[0].find(".tmp ", at), std::string::npos) << start[0];

    BmpFile written = ReadBmp(target);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.rows, PackedRows(m_frame));
    if (creationTimesKept) {
        EXPECT_TRUE(SameTime(CreationTime(target), created));
    }
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"frame.jpg"}));
}

// The ways a save over an existing file can end without writing it; the old file stays as it was
// and no temporary file is left behind.
struct KeepCase {
    const char* name;
    const char* failingExport;  // TRELMO_EXPORT_FAIL, or null
    bool audioQuestion;         // the image carries embedded audio that the encoder drops
    bool cancelInDialog;
    bool cancelInProgress;
    bool expectWriteFailureMessage;
};
void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}


class KeepExistingFile : public SaveRunTest, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepExistingFile, OldFileIsUntouched)
{
    const KeepCase& c = GetParam();
    const std::wstring target = PathIn(L"frame.jpg");
    const std::vector<uint8_t> old = PlantOldFile(target);
    const FILETIME created = CreationTime(target);
    if (c.failingExport != nullptr)
        SetSwitch("TRELMO_EXPORT_FAIL", c.failingExport);
    RecordingProgressFactory progress;
    if (c.cancelInProgress) {
        SetSwitch("TRELMO_EXPORT_PROGRESS", "1");
        progress.journal->cancelAtCall = 2;
    }

    DialogDriver driver;
    if (c.cancelInDialog) {
        driver.Expect(L"Extract Current Frame", DialogDriver::Press(IDCANCEL));
    } else {
        driver.Expect(L"Extract Current Frame", DialogDriver::SaveAs(target));
        driver.Expect(L"", DialogDriver::Press(IDYES));
    }
    if (c.audioQuestion)
        driver.Expect(L"Save Image As", DialogDriver::Press(IDCANCEL));
    if (c.expectWriteFailureMessage)
        driver.Expect(L"Save failed", DialogDriver::Press(IDOK));

    MD_MetadataList* list = new CMetadataList();
    if (c.audioQuestion) {
        const uint8_t sound[4] = {1, 2, 3, 4};
        list->Add(new CBlobMetadataItem(kMetadataKindEmbeddedAudio, sound, 4));
    }
    SaveImageRequest request;
    FillFrameRequest(request);
    request.metadataList = list;

    EXPECT_EQ(SaveFrameAsImage(request), 0);
    list->Release();
    EXPECT_FALSE(driver.TimedOut());
    EXPECT_EQ(driver.Pending(), 0u);

    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_TRUE(SameTime(CreationTime(target), created));
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"frame.jpg"}));
    bool reported = false;
    bool asked = false;
    for (const DialogDriver::Seen& seen : driver.SeenWindows()) {
        reported = reported || seen.texts.find(L"Can't write output file.") != std::wstring::npos;
        asked = asked || seen.texts.find(L"This image contains embedded audio.") != std::wstring::npos;
    }
    EXPECT_EQ(reported, c.expectWriteFailureMessage);
    EXPECT_EQ(asked, c.audioQuestion);
    if (c.audioQuestion || c.cancelInDialog) {
        EXPECT_TRUE(LinesOf("IEP_ImageEncodeStartW").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, KeepExistingFile,
                         ::testing::Values(KeepCase{"DeclinedAudioQuestion", nullptr, true, false, false, false},
                                           KeepCase{"CancelledDialog", nullptr, false, true, false, false},
                                           KeepCase{"CancelledProgress", nullptr, false, false, true, false},
                                           KeepCase{"FailingPage", "IEP_ImageEncodePageW", false, false, false, true},
                                           KeepCase{"FailingFinish", "IEP_ImageEncodeFinish", false, false, false, true},
                                           KeepCase{"FailingStart", "IEP_ImageEncodeStartW", false, false, false, true}),
                         [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST_F(SaveRunTest, SilentModeAsksNothingAndShowsNoWindow)
{
    RecordingProgressFactory progress;
    DialogDriver driver;
    MD_MetadataList* list = new CMetadataList();
    const uint8_t sound[4] = {1, 2, 3, 4};
    list->Add(new CBlobMetadataItem(kMetadataKindEmbeddedAudio, sound, 4));
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = SaveImageRequest::kModeSilent;
    request.metadataList = list;
    lstrcpynW(request.targetPath, PathIn(L"silent.jpg").c_str(), MAX_PATH);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    list->Release();
    EXPECT_TRUE(driver.SeenWindows().empty());
    EXPECT_EQ(progress.journal->created, 0);
    EXPECT_EQ(request.showProgress, 0);
    EXPECT_EQ(request.askAboutEmbeddedAudio, 0);
    EXPECT_EQ(request.reportWriteFailure, 0);
    EXPECT_TRUE(ReadBmp(PathIn(L"silent.jpg")).ok);
}

TEST_F(SaveRunTest, MissingPageIsReportedEvenWhenSilent)
{
    DialogDriver driver;
    driver.Expect(L"Save failed", DialogDriver::Press(IDOK));
    SaveImageRequest request;
    FillFrameRequest(request);
    request.imageToSave.Reset();
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, PathIn(L"nothing.jpg").c_str(), MAX_PATH);

    EXPECT_EQ(SaveFrameAsImage(request), 0);
    ASSERT_EQ(driver.SeenWindows().size(), 1u);
    EXPECT_NE(driver.SeenWindows()[0].texts.find(L"Could not load image."), std::wstring::npos);
    EXPECT_TRUE(LinesOf("IEP_ImageEncodeStartW").empty());
    EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(SaveRunTest, ReadOnlyTargetIsRefused)
{
    const std::wstring target = PathIn(L"locked.jpg");
    const std::vector<uint8_t> old = PlantOldFile(target);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", DialogDriver::SaveAs(target));
    driver.Expect(L"", DialogDriver::Press(IDYES));
    driver.Expect(L"Save Image As", DialogDriver::Press(IDOK));
    SaveImageRequest request;
    FillFrameRequest(request);

    EXPECT_EQ(SaveFrameAsImage(request), 0);
    EXPECT_FALSE(driver.TimedOut());
    bool refused = false;
    for (const DialogDriver::Seen& seen : driver.SeenWindows())
        refused = refused || seen.texts.find(L"Can't overwrite read only file.") != std::wstring::npos;
    EXPECT_TRUE(refused);
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(ReadFileBytes(target), old);
    EXPECT_TRUE(LinesOf("IEP_ImageEncodeStartW").empty());
}

TEST_F(SaveRunTest, EncoderWithoutSessionWritesOnePageThroughImageEncode)
{
    // Mode 1 with a target whose extension only that encoder writes: no decoder knows "dib", so the
    // format comes from the encoder's own entry.
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = SaveImageRequest::kModeTargetOrDialog;
    request.formatCode = 0;
    lstrcpynW(request.targetPath, PathIn(L"frame.dib").c_str(), MAX_PATH);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    EXPECT_EQ(request.formatCode, MakeFourCC('D', 'I', 'B'));
    EXPECT_EQ(WithoutLoad(CallsOf("OneShotEnc")),
              (std::vector<std::string>{"IEP_GetValidPixelFormats", "IEP_ImageEncodeW"}));
    std::vector<std::string> lines = LogOf("OneShotEnc");
    const std::string& encode = lines.back();
    EXPECT_NE(encode.find(" path=" + Utf8(PathIn(L"frame.dib")) + " "), std::string::npos);
    EXPECT_EQ(HexField(encode, "third"), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
    ExpectFramePageRecord(HexField(encode, "record"), 40);
    BmpFile written = ReadBmp(PathIn(L"frame.dib"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.rows, PackedRows(m_frame));
}

// Pages with alpha: what reaches an encoder that takes 32-bit pages, and one that takes 24 bits only.
TEST_F(SaveRunTest, TransparentPageKeepsAlphaForA32BitEncoder)
{
    // Width 5: the bitmap's 32-bit rows are padded to 16 bytes, so the encoder gets a packed copy.
    m_frame = MakeFrame(5, 3, 32, -1);
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, PathIn(L"alpha.bmp").c_str(), MAX_PATH);
    request.formatCode = MakeFourCC('B', 'M', 'P');

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    const std::vector<std::string> page = LinesOf("IEP_ImageEncodePageW");
    ASSERT_EQ(page.size(), 1u);
    const std::vector<uint8_t> record = HexField(page[0], "record");
    EXPECT_EQ(ReadU32(record, 24), 296u);
    EXPECT_EQ(ReadU32(record, 96), 1u) << "alpha flag";
    BmpFile written = ReadBmp(PathIn(L"alpha.bmp"));
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(written.bitCount, 32);
    EXPECT_EQ(written.rows, PackedRows(m_frame));
}

TEST_F(SaveRunTest, TransparentPageForA24BitEncoderIsConvertedNotFlattened)
{
    // The flattening onto white is guarded by feature switch 104, which is off: the page is only
    // converted, so transparent pixels keep their colour instead of turning white.
    SetSwitch("TRELMO_EXPORT_PIXELS", "40");
    m_frame = MakeFrame(4, 2, 32, 0);
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = SaveImageRequest::kModeSilent;
    lstrcpynW(request.targetPath, PathIn(L"flat.bmp").c_str(), MAX_PATH);
    request.formatCode = MakeFourCC('B', 'M', 'P');

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    const std::vector<uint8_t> record = HexField(LinesOf("IEP_ImageEncodePageW").at(0), "record");
    EXPECT_EQ(ReadU32(record, 24), 40u);
    EXPECT_EQ(ReadU32(record, 96), 0u);
    BmpFile written = ReadBmp(PathIn(L"flat.bmp"));
    ASSERT_TRUE(written.ok);
    ASSERT_EQ(written.bitCount, 24);
    const std::vector<uint8_t> source = PackedRows(m_frame);
    for (size_t pixel = 0; pixel < 8; ++pixel) {
        for (size_t channel = 0; channel < 3; ++channel)
            EXPECT_EQ(written.rows[pixel * 3 + channel], source[pixel * 4 + channel]) << pixel << "/" << channel;
    }
}

TEST_F(SaveRunTest, ProgressGoesToTheWindowInTwoHalves)
{
    SetSwitch("TRELMO_EXPORT_PROGRESS", "1");
    RecordingProgressFactory progress;
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = SaveImageRequest::kModeTargetOrDialog;
    lstrcpynW(request.targetPath, PathIn(L"progress.jpg").c_str(), MAX_PATH);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    const ProgressJournal& journal = *progress.journal;
    EXPECT_EQ(journal.created, 1);
    EXPECT_EQ(std::vector<std::string>(journal.calls.begin(), journal.calls.begin() + 6),
              (std::vector<std::string>{"SetResourceModule", "SetOwnerWindow", "SetShowDelay 500", "SetStyle 0,0,0",
                                        "Create", "SetTitle"}));
    EXPECT_EQ(journal.title, L"Saving progress.jpg...");
    EXPECT_EQ(journal.message, L"Writing progress.jpg...");
    // The page count first, then the encoder's (0..4 of 4) as the second half of the page's work.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 1}, {4, 8}, {5, 8}, {6, 8}, {7, 8}, {8, 8}};
    EXPECT_EQ(journal.progress, expected);
    EXPECT_EQ(journal.calls.back(), "destroyed");
}

TEST_F(SaveRunTest, MessagesPumpedDuringTheSaveCannotStartASecondOneOrCloseItsWindow)
{
    const std::wstring target = PathIn(L"frame.jpg");
    int secondResult = -1;
    bool closedAfterRun = false;
    bool ownerAliveWhileEncoding = false;
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", [&](HWND dialog) {
        // What a host would send while the dialog is up: another export and a close of the window.
        SaveImageRequest second;
        FillFrameRequest(second);
        secondResult = SaveFrameAsImage(second);
        RunAfterSaveRun([&] {
            closedAfterRun = !IsSaveRunActive();
            DestroyWindow(m_owner);
        });
        ownerAliveWhileEncoding = IsWindow(m_owner) != FALSE;
        DialogDriver::SaveAs(target)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);

    EXPECT_EQ(SaveFrameAsImage(request), 1);
    EXPECT_EQ(secondResult, 0);
    EXPECT_TRUE(ownerAliveWhileEncoding);
    EXPECT_TRUE(closedAfterRun);
    EXPECT_FALSE(IsWindow(m_owner));
    EXPECT_EQ(driver.SeenWindows().size(), 1u);
    EXPECT_EQ(LinesOf("IEP_ImageEncodeStartW").size(), 1u);
    m_owner = nullptr;
}

// Presses Cancel on every progress dialog as soon as it is created (it is still hidden then).
HHOOK g_cancelHook = nullptr;
LRESULT CALLBACK CancelNewDialogs(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const CBT_CREATEWNDW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (create->lpcs->lpszClass == MAKEINTATOM(32770) || (!IS_INTRESOURCE(create->lpcs->lpszClass) &&
                                                              std::wcscmp(create->lpcs->lpszClass, L"#32770") == 0))
            PostMessageW(reinterpret_cast<HWND>(wParam), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return CallNextHookEx(g_cancelHook, code, wParam, lParam);
}

TEST_F(SaveRunTest, CancelInTheProgressWindowStopsTheEncoderAndLeavesNoFile)
{
    // A resource module with progress templates makes the generic window real.
    SetSwitch("TRELMO_EXPORT_PROGRESS", "1");
    DialogDriver driver;
    g_cancelHook = SetWindowsHookExW(WH_CBT, &CancelNewDialogs, nullptr, GetCurrentThreadId());
    SaveImageRequest request;
    FillFrameRequest(request);
    request.resourceModule = ProgressTemplatesModule();
    request.mode = SaveImageRequest::kModeTargetOrDialog;
    lstrcpynW(request.targetPath, PathIn(L"cancelled.jpg").c_str(), MAX_PATH);

    EXPECT_EQ(SaveFrameAsImage(request), 0);
    UnhookWindowsHookEx(g_cancelHook);
    std::vector<std::string> lines = LogOf("FrameEnc");
    bool stopped = false;
    for (const std::string& line : lines)
        stopped = stopped || line == "progress stopped at 0";
    EXPECT_TRUE(stopped);
    EXPECT_EQ(CallsOf("FrameEnc").back(), "IEP_ImageEncodeFinish");  // the session is closed before the file goes
    // Nothing took the focus (the progress window was still hidden), and a cancel is no failure.
    EXPECT_TRUE(driver.SeenWindows().empty());
    EXPECT_TRUE(FolderFiles().empty());
    EXPECT_TRUE(IsWindowEnabled(m_owner));
}

}  // namespace
