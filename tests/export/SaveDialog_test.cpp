// The save dialog under Wine's comdlg32, driven by the test: the filter list and its selection,
// the options panel, a change of file type, the encoder's settings dialog, the same-as-source
// refusal and context help; and the format and extension rules of choosing the output file.
#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "export/ExportResources.h"
#include "export/SaveImageHelper.h"
#include "export/support/ExportTestSupport.h"
#include "plugins/PlugInRecords.h"
#include "viewer/FrameExtract.h"

using namespace exporttest;

namespace {

const uint32_t kBmp = MakeFourCC('B', 'M', 'P');

class SaveDialogTest : public ExportTest {
protected:
    // The name proposed in the dialog comes from the media name, so clip.mp4 leads to clip.jpg.
    // The request has no owner window. Tests change single fields after this call.
    void FillFrameRequest(SaveImageRequest& request, const wchar_t* media = L"clip.mp4")
    {
        FillExtractRequest(request, GetModuleHandleW(nullptr), nullptr, MakeFrame(4, 3, 24), PathIn(media).c_str(),
                           m_settingsKey.c_str());
    }
};

// The options panel inside the system dialog.
HWND Panel(HWND dialog)
{
    // The search goes through the dialog's direct children and knows the panel by a control that
    // it contains, the encoder options button. The result is null if no child has one.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgItem(child, IDC_SAVE_ENCODER_OPTIONS) != nullptr)
            return child;
    }
    return nullptr;
}

bool Visible(HWND panel, int id)
{
    // Reads the control's own style bit. IsWindowVisible would also ask for every parent to be
    // visible and could answer no for a control that the panel does show.
    return (GetWindowLongPtrW(GetDlgItem(panel, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Returns the entries of the file type list in display order, so an index into the result is also
// the index that SelectFileType takes. The current choice goes to selected, or -1 if there is
// none.
std::vector<std::wstring> FileTypes(HWND dialog, int* selected)
{
    std::vector<std::wstring> types;
    HWND combo = GetDlgItem(dialog, cmb1);
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        types.push_back(text);
    }
    *selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    return types;
}

std::wstring FileName(HWND dialog)
{
    wchar_t text[MAX_PATH] = {};
    // Depending on its style, the system dialog has the file name in the combo box cmb13 or in the
    // plain edit field edt1; the one that exists is read.
    GetDlgItemTextW(dialog, GetDlgItem(dialog, cmb13) != nullptr ? cmb13 : edt1, text, MAX_PATH);
    return text;
}

void SelectFileType(HWND dialog, int index)
{
    HWND combo = GetDlgItem(dialog, cmb1);
    // CB_SETCURSEL changes the choice without telling the parent window, so the notification is
    // sent by hand afterwards. Without it, the name and the panel would stay as they were.
    SendMessageW(combo, CB_SETCURSEL, index, 0);
    // The system dialog acts on the end of a selection.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
}

TEST_F(SaveDialogTest, FilterListsTheEncodersFormatsSortedWithTheRequestsFormatSelected)
{
    std::vector<std::wstring> types;
    int selected = -1;
    std::wstring name;
    std::wstring title;
    DialogDriver driver;
    // The handler is registered before the export starts, because SaveFrameAsImage does not return
    // until the dialog is closed. It only collects values in variables of the test; they are
    // checked after the call.
    driver.Expect(L"Extract Current Frame", [&](HWND dialog) {
        types = FileTypes(dialog, &selected);
        name = FileName(dialog);
        wchar_t text[256] = {};
        GetWindowTextW(dialog, text, 256);
        title = text;
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    // A cancelled dialog gives 0, a finished save 1.
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    EXPECT_FALSE(driver.TimedOut());

    EXPECT_EQ(types, (std::vector<std::wstring>{L"BMP - Windows Bitmap", L"DIB - Device-Independent Bitmap",
                                                L"JPG - JPEG Image", L"RWP - RAW Parameters"}));
    // Counting from 0 in the sorted list, 2 is the JPG entry, the format the request came with.
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(name, L"clip.jpg");
    EXPECT_EQ(title, L"Extract Current Frame");
    EXPECT_TRUE(FolderFiles().empty());
}

TEST_F(SaveDialogTest, LayeredDocumentIsListedWhenOfferedAndGetsTheSixteenBitOption)
{
    std::vector<std::wstring> types;
    int selected = -1;
    // The start values of both flags are the opposite of what is expected, so the test also fails
    // if the handler never runs.
    bool sixteenForJpeg = true;
    bool sixteenForLumo = false;
    DialogDriver driver;
    driver.Expect(L"Save Image As", [&](HWND dialog) {
        types = FileTypes(dialog, &selected);
        HWND panel = Panel(dialog);
        sixteenForJpeg = Visible(panel, IDC_SAVE_PRESERVE_16BIT);
        // The document format sorts in before RWP, so 3 means LUMO here. In the list without it, 3
        // is RWP.
        SelectFileType(dialog, 3);  // LUMO
        sixteenForLumo = Visible(panel, IDC_SAVE_PRESERVE_16BIT);
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    // With no title in the request the dialog falls back to "Save Image As", the caption the
    // driver waits for.
    request.dialogTitle.clear();
    request.offerLayeredDocument = 1;
    EXPECT_EQ(SaveFrameAsImage(request), 0);

    EXPECT_EQ(types.size(), 5u);
    EXPECT_EQ(types.at(2), L"JPG - JPEG Image");
    EXPECT_EQ(types.at(3), L"LUMO - Lumo Document");
    EXPECT_EQ(selected, 2);
    EXPECT_FALSE(sixteenForJpeg);
    EXPECT_TRUE(sixteenForLumo);
    // The dialog was cancelled, yet the request keeps the type that was picked last.
    EXPECT_EQ(request.formatCode, kFormatCodeLUMO);
}

TEST_F(SaveDialogTest, ChangingTheTypeRenamesTheFileAndDiscardsTheSettings)
{
    std::wstring before;
    std::wstring after;
    bool optionsForBmp = false;
    bool optionsForDib = true;
    bool sixteenForLumo = false;
    DialogDriver driver;
    driver.Expect(L"Extract Current Frame", [&](HWND dialog) {
        HWND panel = Panel(dialog);
        before = FileName(dialog);
        // With the layered document offered the order is BMP 0, DIB 1, JPG 2, LUMO 3, RWP 4. The
        // visits to DIB and LUMO check the button and the 16-bit option, and the return to 0 makes
        // BMP the final choice.
        SelectFileType(dialog, 0);  // BMP
        after = FileName(dialog);
        optionsForBmp = IsWindowEnabled(GetDlgItem(panel, IDC_SAVE_ENCODER_OPTIONS)) != FALSE;
        SelectFileType(dialog, 1);  // DIB: no settings dialog
        optionsForDib = IsWindowEnabled(GetDlgItem(panel, IDC_SAVE_ENCODER_OPTIONS)) != FALSE;
        SelectFileType(dialog, 3);  // LUMO
        sixteenForLumo = Visible(panel, IDC_SAVE_PRESERVE_16BIT);
        SelectFileType(dialog, 0);
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    request.offerLayeredDocument = 1;
    // The request starts as JPEG with a 16-byte settings block. Settings belong to one format, so
    // the change of type has to empty the block; otherwise another encoder would be handed JPEG
    // settings.
    request.encodeSettings = EncodeSettingsBlock(16);
    EXPECT_EQ(SaveFrameAsImage(request), 0);

    EXPECT_EQ(before, L"clip.jpg");
    EXPECT_EQ(after, L"clip.bmp");
    EXPECT_TRUE(optionsForBmp);
    EXPECT_FALSE(optionsForDib);
    EXPECT_TRUE(sixteenForLumo);
    // Cancelling leaves the choices in the request.
    EXPECT_EQ(request.formatCode, kBmp);
    EXPECT_TRUE(request.encodeSettings.IsEmpty());
}

TEST_F(SaveDialogTest, PanelShowsOnlyTheOptionsTheRequestAndTheEncoderAllow)
{
    struct Shown {
        bool metadata, database, develop, profile, profileName, sixteen;
        std::wstring profileText;
    };
    // Opens the dialog once for a request, notes which controls the panel shows, and cancels. The
    // empty caption given to the driver leaves the title open, as it plays no part here.
    auto run = [&](SaveImageRequest& request) {
        Shown shown{};
        DialogDriver driver;
        driver.Expect(L"", [&](HWND dialog) {
            HWND panel = Panel(dialog);
            shown.metadata = Visible(panel, IDC_SAVE_PRESERVE_METADATA);
            shown.database = Visible(panel, IDC_SAVE_PRESERVE_DATABASE);
            shown.develop = Visible(panel, IDC_SAVE_PRESERVE_DEVELOP);
            shown.profile = Visible(panel, IDC_SAVE_EMBED_PROFILE);
            shown.profileName = Visible(panel, IDC_SAVE_PROFILE_NAME);
            shown.sixteen = Visible(panel, IDC_SAVE_PRESERVE_16BIT);
            wchar_t text[64] = {};
            GetDlgItemTextW(panel, IDC_SAVE_PROFILE_NAME, text, 64);
            shown.profileText = text;
            DialogDriver::Press(IDCANCEL)(dialog);
        });
        EXPECT_EQ(SaveFrameAsImage(request), 0);
        EXPECT_FALSE(driver.TimedOut());
        return shown;
    };

    // Three requests show both conditions. The first offers nothing, so nothing appears. The
    // second offers everything to an encoder that keeps it. The third offers metadata and a
    // profile name, but its encoder supports neither, so those options stay hidden.
    SaveImageRequest extract;
    FillFrameRequest(extract);
    Shown a = run(extract);
    EXPECT_FALSE(a.metadata);  // not offered by the Extract command
    EXPECT_FALSE(a.database);
    EXPECT_FALSE(a.develop);
    EXPECT_FALSE(a.profile);   // no profile name
    EXPECT_FALSE(a.sixteen);

    // Each run gets a new request, since the dialog writes choices into the one it is given.
    SaveImageRequest full;
    FillFrameRequest(full);
    full.offerPreserveMetadata = 1;
    full.offerPreserveDatabaseInfo = 1;
    // There is no separate offer flag for this option: having develop settings in the request is
    // what makes its check box appear.
    full.developSettingsForOriginal = L"<develop/>";
    full.colorProfileName = L"sRGB IEC61966-2.1";
    Shown b = run(full);
    EXPECT_TRUE(b.metadata);  // JPEG keeps EXIF
    EXPECT_TRUE(b.database);
    EXPECT_TRUE(b.develop);
    EXPECT_TRUE(b.profile);   // and colour profiles
    EXPECT_TRUE(b.profileName);
    EXPECT_EQ(b.profileText, L"sRGB IEC61966-2.1");

    SaveImageRequest bitmap;
    FillFrameRequest(bitmap);
    bitmap.formatCode = kBmp;
    bitmap.offerPreserveMetadata = 1;
    bitmap.colorProfileName = L"sRGB";
    Shown c = run(bitmap);
    EXPECT_FALSE(c.metadata);  // the BMP encoder keeps no EXIF
    EXPECT_FALSE(c.profile);
}

TEST_F(SaveDialogTest, CheckBoxesWriteIntoTheRequestAtOnce)
{
    DialogDriver driver;
    driver.Expect(L"", [&](HWND dialog) {
        HWND panel = Panel(dialog);
        // A click flips a check box. The three values are 0 afterwards, so the boxes started out
        // checked, and they are written at the click, since the dialog is then cancelled and never
        // confirmed.
        for (int id : {IDC_SAVE_EMBED_PROFILE, IDC_SAVE_PRESERVE_METADATA, IDC_SAVE_PRESERVE_DEVELOP})
            SendMessageW(GetDlgItem(panel, id), BM_CLICK, 0, 0);
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    request.offerPreserveMetadata = 1;
    request.developSettingsForOriginal = L"<develop/>";
    request.colorProfileName = L"sRGB";
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    EXPECT_EQ(request.embedColorProfile, 0);
    EXPECT_EQ(request.preserveMetadata, 0);
    EXPECT_EQ(request.preserveDevelopSettings, 0);
    // Its box was neither offered nor clicked, so this value must come through unchanged.
    EXPECT_EQ(request.preserveDatabaseInfo, 0);  // as the Extract command set it
}

TEST_F(SaveDialogTest, OptionsButtonShowsTheEncodersDialogAndKeepsMarkedSettings)
{
    // Turns on the settings dialog of the test encoder, so that the options button leads to the
    // call looked for in the log below.
    SetSwitch("TRELMO_EXPORT_DIALOG", "1");
    DialogDriver driver;
    driver.Expect(L"", [&](HWND dialog) {
        HWND panel = Panel(dialog);
        SendMessageW(GetDlgItem(panel, IDC_SAVE_ENCODER_OPTIONS), BM_CLICK, 0, 0);
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    EXPECT_EQ(SaveFrameAsImage(request), 0);

    bool shown = false;
    // Comparing with rfind from position 0 tests the beginning of the line only; whatever the
    // encoder logs after the parameters does not matter.
    for (const std::string& line : LogOf("FrameEnc"))
        shown = shown || line.rfind("IEP_ShowEncodeParamsDialog code=0047504a owner=set params=10000000", 0) == 0;
    EXPECT_TRUE(shown);
    // The size is asserted before the words are read, so an empty block ends the test here.
    ASSERT_EQ(request.encodeSettings.Size(), 16u);
    EXPECT_EQ(request.encodeSettings.Word(1), 1u);
    EXPECT_EQ(request.encodeSettings.Word(2), 0x5EEDu);
    // Marked to be kept: stored for the next save.
    EncodeSettingsBlock stored = CSaveImageHelper::ReadEncodeSettings(m_settingsKey.c_str(), L"SaveEncodeSettings",
                                                                      kFormatCodeJPG);
    // The save dialog was cancelled, yet the settings are there when read back under the same key
    // and format. They are stored when the encoder's dialog is done, not when the image is saved.
    EXPECT_EQ(stored.Word(2), 0x5EEDu);
}

TEST_F(SaveDialogTest, SourceAsTargetIsRefusedAndTheDialogStaysOpen)
{
    const std::wstring source = PathIn(L"source.jpg");
    const std::wstring other = PathIn(L"other.jpg");
    DialogDriver driver;
    // The three steps are used in this order: choose the source, close the refusal, choose another
    // file in the dialog that is still open. "Pick" fits all of them, as it begins the title "Pick
    // a file" that the refusal carries too.
    driver.Expect(L"Pick", DialogDriver::SaveAs(source));
    driver.Expect(L"Pick", DialogDriver::Press(IDOK));  // the refusal, captioned with the dialog's title
    driver.Expect(L"Pick", DialogDriver::SaveAs(other));
    SaveImageRequest request;
    FillFrameRequest(request);
    request.dialogTitle = L"Pick a file";
    request.refuseSourceAsTarget = 1;
    // No file of this name is ever written, so the refusal rests on the paths being the same, not
    // on a file that exists.
    request.sourcePath = source;
    EXPECT_EQ(SaveFrameAsImage(request), 1);
    EXPECT_FALSE(driver.TimedOut());
    // Nothing may be left waiting. If the source had been accepted at once, the last two steps
    // would still be pending.
    EXPECT_EQ(driver.Pending(), 0u);
    bool refused = false;
    for (const DialogDriver::Seen& seen : driver.SeenWindows())
        refused = refused || seen.texts.find(L"The selected output file is the same as the source.") != std::wstring::npos;
    EXPECT_TRUE(refused);
    EXPECT_EQ(FolderFiles(), (std::vector<std::wstring>{L"other.jpg"}));
}

// The help callback is a plain function pointer that cannot carry test data, so the calls are
// gathered here and the test clears the list first.
std::vector<std::pair<UINT, std::vector<DWORD>>> g_helpCalls;
void RecordHelp(HWND, UINT command, const DWORD* table)
{
    std::vector<DWORD> pairs;
    // The table is a run of control and help numbers in pairs that ends with a pair of zeros; a
    // single zero does not end it. The pairs are copied, so the checks do not need the table after
    // the call.
    for (const DWORD* p = table; p[0] != 0 || p[1] != 0; p += 2) {
        pairs.push_back(p[0]);
        pairs.push_back(p[1]);
    }
    g_helpCalls.emplace_back(command, pairs);
}

TEST_F(SaveDialogTest, ContextHelpGoesToTheHelpCallbackWithTheHelpTable)
{
    g_helpCalls.clear();
    DialogDriver driver;
    driver.Expect(L"", [&](HWND dialog) {
        HWND panel = Panel(dialog);
        HWND button = GetDlgItem(panel, IDC_SAVE_ENCODER_OPTIONS);
        // The two ways of asking for help differ in how they name the control: WM_CONTEXTMENU
        // passes its window in wParam, WM_HELP points to a HELPINFO structure. Both must end in
        // the same callback, with the same command and table.
        SendMessageW(panel, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(button), 0);
        HELPINFO info{sizeof(info), HELPINFO_WINDOW, IDC_SAVE_ENCODER_OPTIONS, button, 0, {0, 0}};
        SendMessageW(panel, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    request.helpCallback = &RecordHelp;
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    const std::vector<DWORD> table = {IDC_SAVE_ENCODER_OPTIONS, 2186};
    // The count is asserted first; with no calls at all the loop below would check nothing and
    // pass.
    ASSERT_EQ(g_helpCalls.size(), 2u);
    for (const auto& call : g_helpCalls) {
        EXPECT_EQ(call.first, static_cast<UINT>(HELP_WM_HELP));
        EXPECT_EQ(call.second, table);
    }
}

// Choosing the output without the dialog: the format and the target's extension.
struct TargetCase {
    const char* name;
    int32_t mode;
    uint32_t formatCode;
    // Both names are given without a folder; the test puts them into its own with PathIn.
    const wchar_t* target;
    uint32_t expectCode;
    const wchar_t* expectTarget;
    // Equal to mode in every row, since these cases are settled without the dialog. The test after
    // the table covers the change of mode.
    int32_t expectMode;
};
void PrintTo(const TargetCase& c, std::ostream* os)
{
    *os << c.name;
}


// Derives from the dialog fixture to fill its requests the same way, although no dialog is driven
// here.
class ChooseTarget : public SaveDialogTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(ChooseTarget, FormatAndExtensionFollowTheRules)
{
    const TargetCase& c = GetParam();
    SaveImageRequest request;
    FillFrameRequest(request);
    request.mode = c.mode;
    request.formatCode = c.formatCode;
    lstrcpynW(request.targetPath, PathIn(c.target).c_str(), MAX_PATH);
    // Only the choosing step is called, not the whole export. The helper works on the request it
    // is given, so the chosen format, path and mode are read from the request afterwards.
    CSaveImageHelper helper(request);
    EXPECT_EQ(helper.ChooseOutputFile(), 1);
    EXPECT_EQ(request.formatCode, c.expectCode);
    EXPECT_EQ(std::wstring(request.targetPath), PathIn(c.expectTarget));
    // The title is the bare file name after the extension was changed, not the name that was asked
    // for.
    EXPECT_EQ(std::wstring(helper.GetFileTitle()), std::wstring(c.expectTarget));
    EXPECT_EQ(request.mode, c.expectMode);
}

// A format code with an encoder wins over the extension, so JPEG turns x.bmp into x.jpg. Only when
// no encoder knows the code does the extension decide, as with x.dib. If both fail, JPEG is taken
// and x.qqq becomes x.jpg.
INSTANTIATE_TEST_SUITE_P(
    Rules, ChooseTarget,
    ::testing::Values(
        TargetCase{"JpegRenamesBmp", 1, kFormatCodeJPG, L"x.bmp", kFormatCodeJPG, L"x.jpg", 1},
        TargetCase{"BmpRenamesJpg", 2, MakeFourCC('B', 'M', 'P'), L"x.jpg", MakeFourCC('B', 'M', 'P'), L"x.bmp", 2},
        TargetCase{"NoExtensionGetsOne", 2, kFormatCodeJPG, L"x", kFormatCodeJPG, L"x.jpg", 2},
        TargetCase{"TifIsTiffNotJpeg", 2, kFormatCodeJPG, L"x.tif", kFormatCodeJPG, L"x.jpg", 2},
        // No encoder for the code: the target's extension names one.
        TargetCase{"FormatFromTheExtension", 1, MakeFourCC('Z', 'Z', 'Z'), L"x.dib", MakeFourCC('D', 'I', 'B'),
                   L"x.dib", 1},
        // Neither: JPEG, and a silent request stays silent.
        TargetCase{"NothingFitsSilent", 2, 0, L"x.qqq", kFormatCodeJPG, L"x.jpg", 2}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

TEST_F(SaveDialogTest, NothingFitsATargetOrDialogRequestSoTheDialogOpens)
{
    std::wstring name;
    DialogDriver driver;
    driver.Expect(L"", [&](HWND dialog) {
        name = FileName(dialog);
        DialogDriver::Press(IDCANCEL)(dialog);
    });
    SaveImageRequest request;
    FillFrameRequest(request);
    // Format and target are those of the row "NothingFitsSilent"; only the mode differs. Here the
    // request may ask the user, so the dialog opens with the JPEG name filled in.
    request.mode = SaveImageRequest::kModeTargetOrDialog;
    request.formatCode = 0;
    lstrcpynW(request.targetPath, PathIn(L"x.qqq").c_str(), MAX_PATH);
    EXPECT_EQ(SaveFrameAsImage(request), 0);
    // The mode in the request is changed to the dialog mode and stays so after the cancel.
    EXPECT_EQ(request.mode, SaveImageRequest::kModeDialog);
    EXPECT_EQ(request.formatCode, kFormatCodeJPG);
    EXPECT_EQ(name, L"x.jpg");
}

}  // namespace
