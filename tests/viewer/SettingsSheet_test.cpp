/*
 * Runs the real settings sheet against a fake host and checks which enabled flags change and which
 * host calls follow. RunSettingsSheet blocks in a modal loop, so each test passes a list of steps
 * that a ModalDriver carries out on the open sheet; the last step closes it with OK or Cancel.
 * Values read from the sheet's windows are captured into locals inside a step and compared after
 * the sheet has gone. The host's records and call log then show the outcome: a save in each case,
 * and a build before it only when OK follows a change.
 */
#include "viewer/SettingsSheet.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "plugin/resource.h"
#include "support/WindowTestSupport.h"

namespace {

// One format record as the host owns it. In these tests records of type 2 appear in the list and
// the type 1 record does not.
struct FakeRecord {
    uint32_t type;
    const char* extension;
    uint32_t kind;
    uint32_t enabled;
};

// The application's side of the sheet: format records of its own, and a log of the calls.
class FakeHost : public ISettingsSheetHost {
public:
    explicit FakeHost(std::vector<FakeRecord> records) : records(std::move(records)) {}
    std::vector<SettingsFormatRecord> GetSettingsFormats() override
    {
        std::vector<SettingsFormatRecord> out;
        // Iterates by reference because the address of enabled is handed out: the sheet's writes
        // have to land in records, not in a loop copy. The pointers stay valid only while records
        // is not resized.
        for (FakeRecord& r : records)
            out.push_back({r.type, r.extension, r.kind, &r.enabled});
        return out;
    }
    void BuildPlugInInfo() override { calls.push_back("build"); }
    // Takes a snapshot of the flags at the moment of the call, so a test can tell whether they
    // were already updated when the save came. Repeated saves append to the same vector.
    void SaveFormatFlags() override
    {
        calls.push_back("save");
        for (const FakeRecord& r : records)
            savedFlags.push_back(r.enabled);
    }
    std::vector<uint32_t> Flags() const
    {
        std::vector<uint32_t> out;
        for (const FakeRecord& r : records)
            out.push_back(r.enabled);
        return out;
    }
    std::vector<FakeRecord> records;
    std::vector<std::string> calls;
    std::vector<uint32_t> savedFlags;
};

// The type 1 record sits in the middle on purpose of the row mapping: list rows 0, 1, 2, 3 stand
// for records 0, 1, 3, 4. Code that used the row number as the record index would change MP4
// instead of WAV for row 3.
std::vector<FakeRecord> SampleRecords()
{
    return {{2, "AAC", 2, 1}, {2, "AVI", 1, 0}, {1, "JPG", 0, 1}, {2, "MP4", 1, 1}, {2, "WAV", 2, 0}};
}

// Gives null when no sheet is open, which RunWithSteps uses to confirm that the dialog has closed.
HWND FindSheet()
{
    return FindThreadWindow(L"#32770", L"Trelmo Properties");
}

void PressButton(HWND sheet, int button)
{
    ::SendMessageW(sheet, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
}

void Cancel(HWND sheet)
{
    PressButton(sheet, PSBTN_CANCEL);
}

HWND CurrentPage(HWND sheet)
{
    // Returns the page of the selected tab, so the result depends on which tab an earlier step
    // chose.
    return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

HWND FormatList(HWND sheet)
{
    // Finds the list only while the formats page is current; tests send PSM_SETCURSEL with index 0
    // in a step before using it.
    return ::GetDlgItem(CurrentPage(sheet), IDC_FORMAT_LIST);
}

std::wstring ItemText(HWND list, int item)
{
    wchar_t text[64] = {};
    LVITEMW info = {};
    info.iSubItem = 0;
    info.pszText = text;
    info.cchTextMax = 64;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
    return text;
}

bool IsChecked(HWND list, int item)
{
    // The state image index sits in bits 12 to 15, with 1 for unchecked and 2 for checked: a state
    // of 0x2000 shifted right by 12 gives 2, so the row is ticked.
    return ((::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_STATEIMAGEMASK) >> 12) & 0xF) == 2;
}

void SetChecked(HWND list, int item, bool checked)
{
    LVITEMW info = {};
    // Limits the change to the check box, leaving the row's selection and focus as they are.
    info.stateMask = LVIS_STATEIMAGEMASK;
    info.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info));
}

// Runs the dialog with the steps answered from inside its modal loop.
void RunWithSteps(FakeHost& host, std::vector<ModalDriver::Step> steps)
{
    // Set up before the blocking call, so that the steps can run while the sheet is open. Both
    // Finished and TimedOut are checked afterwards, because a sheet that closed early could leave
    // steps undone.
    ModalDriver driver(FindSheet, std::move(steps), Cancel);
    EXPECT_EQ(RunSettingsSheet(host), 0);

    EXPECT_FALSE(driver.TimedOut());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(FindSheet(), nullptr);
}

TEST(SettingsSheet, OpensOnAboutWithTwoTabsNoApplyAndTheVersion)
{
    FakeHost host(SampleRecords());
    std::wstring versionText;
    std::wstring tabTexts[2];
    int tabCount = 0;
    bool applyShown = true;
    bool sysMenu = false;
    // No tab is selected first, so finding the version text on the current page is what shows that
    // the sheet opens on About, although About is the second tab.
    RunWithSteps(host, {[&](HWND sheet) {
                            HWND page = CurrentPage(sheet);
                            wchar_t text[128] = {};
                            ::GetDlgItemTextW(page, IDC_VERSION, text, 128);
                            versionText = text;
                            HWND tabs = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
                            tabCount = static_cast<int>(::SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
                            for (int i = 0; i < 2; ++i) {
                                wchar_t tab[64] = {};
                                TCITEMW item = {};
                                item.mask = TCIF_TEXT;
                                item.pszText = tab;
                                item.cchTextMax = 64;
                                ::SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
                                tabTexts[i] = tab;
                            }
                            HWND apply = ::GetDlgItem(sheet, 0x3021);
                            // A missing button and a hidden one both count as not shown.
                            applyShown = apply != nullptr && ::IsWindowVisible(apply);
                            sysMenu = (::GetWindowLongPtrW(sheet, GWL_STYLE) & WS_SYSMENU) != 0;
                        },
                        Cancel});
    EXPECT_EQ(versionText, L"Version 2.0.0.0000");
    EXPECT_EQ(tabCount, 2);
    EXPECT_EQ(tabTexts[0], L"Media Formats");
    EXPECT_EQ(tabTexts[1], L"About");
    EXPECT_FALSE(applyShown);
    EXPECT_TRUE(sysMenu);
    // Cancel: nothing rebuilt, the unchanged flags written anyway.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save"}));
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
}

TEST(SettingsSheet, OkWithoutVisitingFormatsRebuildsNothingButSaves)
{
    FakeHost host(SampleRecords());
    RunWithSteps(host, {[](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save"}));
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
}

TEST(SettingsSheet, FormatListShowsRecordsInTableOrderWithTheirChecksAndIcons)
{
    FakeHost host(SampleRecords());
    std::vector<std::wstring> texts;
    std::vector<bool> checks;
    // The starting values differ from the expected ones, so the checks fail if the reading step
    // does not run.
    int images = -1;
    DWORD extended = 0;
    LONG_PTR style = 0;
    int selected = -1;
    RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                        [&](HWND sheet) {
                            HWND list = FormatList(sheet);
                            int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
                            for (int i = 0; i < count; ++i) {
                                texts.push_back(ItemText(list, i));
                                checks.push_back(IsChecked(list, i));
                            }
                            auto imageList = reinterpret_cast<HIMAGELIST>(
                                ::SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0));
                            images = ImageList_GetImageCount(imageList);
                            extended = static_cast<DWORD>(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
                            style = ::GetWindowLongPtrW(list, GWL_STYLE);
                            // Starting from -1 searches from the first row on, so 0 means that the
                            // first row is already selected when the page opens.
                            selected = static_cast<int>(
                                ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
                        },
                        [](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
    // The type-1 record is not listed.
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"AAC", L"AVI", L"MP4", L"WAV"}));
    // The flags 1, 0, 1, 1, 0 without the third one, which belongs to the unlisted JPG record.
    EXPECT_EQ(checks, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(images, 4);
    EXPECT_EQ(extended & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), static_cast<DWORD>(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
    EXPECT_EQ(style & (LVS_SHOWSELALWAYS | LVS_NOSORTHEADER), LVS_SHOWSELALWAYS | LVS_NOSORTHEADER);
    EXPECT_EQ(selected, 0);
    // Visiting the page and pressing OK without touching anything is no change.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save"}));
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
}

TEST(SettingsSheet, ChecksMapToTheEnabledFlagsOnOk)
{
    FakeHost host(SampleRecords());
    RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                        [](HWND sheet) {
                            HWND list = FormatList(sheet);
                            SetChecked(list, 0, false);  // AAC off
                            SetChecked(list, 1, true);   // AVI on
                            // Row 3 is record 4, because JPG has no row. The flags go from 1, 0,
                            // 1, 1, 0 to 0, 1, 1, 1, 1.
                            SetChecked(list, 3, true);   // WAV on
                        },
                        [](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
    // The unlisted JPG record keeps its flag.
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{0, 1, 1, 1, 1}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"build", "save"}));
    // The snapshot equals the final flags, so the new checks had reached the records before the
    // save was called.
    EXPECT_EQ(host.savedFlags, (std::vector<uint32_t>{0, 1, 1, 1, 1}));
}

TEST(SettingsSheet, CancelAfterChangesLeavesTheRecordsButStillSaves)
{
    FakeHost host(SampleRecords());
    RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                        [](HWND sheet) {
                            // Sends the page the notification a click on the button would produce.
                            // The rows are cleared on screen, but Cancel has to keep that from the
                            // records.
                            HWND page = CurrentPage(sheet);
                            ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_REMOVE_ALL, BN_CLICKED),
                                           reinterpret_cast<LPARAM>(::GetDlgItem(page, IDC_REMOVE_ALL)));
                        },
                        Cancel});
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save"}));
}

TEST(SettingsSheet, SelectionChangeAloneMarksThePageChanged)
{
    FakeHost host(SampleRecords());
    RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                        [](HWND sheet) {
                            HWND list = FormatList(sheet);
                            LVITEMW info = {};
                            // Selects and focuses row 2 without including the state image bits, so
                            // no check box changes.
                            info.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
                            info.state = LVIS_SELECTED | LVIS_FOCUSED;
                            ::SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&info));
                        },
                        [](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
    // The build call shows that OK treated the page as changed even though the flags come out the
    // same.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"build", "save"}));
    EXPECT_EQ(host.Flags(), (std::vector<uint32_t>{1, 0, 1, 1, 0}));
}

TEST(SettingsSheet, SelectAllAndRemoveAllButtons)
{
    struct Case {
        int button;
        std::vector<uint32_t> flags;
    };
    const Case cases[] = {
        {IDC_SELECT_ALL, {1, 1, 1, 1, 1}},
        {IDC_REMOVE_ALL, {0, 0, 1, 0, 0}},  // the unlisted record keeps its flag
    };
    for (const Case& c : cases) {
        // A new host for each case, since OK writes into the records and the second case would
        // otherwise start from the first one's flags.
        FakeHost host(SampleRecords());
        int button = c.button;
        RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                            [button](HWND sheet) {
                                // A real click on the page's button.
                                ::SendMessageW(::GetDlgItem(CurrentPage(sheet), button), BM_CLICK, 0, 0);
                            },
                            [](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
        EXPECT_EQ(host.Flags(), c.flags) << "button " << c.button;
        EXPECT_EQ(host.calls, (std::vector<std::string>{"build", "save"})) << "button " << c.button;
    }
}

TEST(SettingsSheet, NoFormatsStillOpensAndSaves)
{
    FakeHost host({});
    // Starts at -1 so that 0 can only come from the list itself, not from a step that was skipped.
    int count = -1;
    RunWithSteps(host, {[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); },
                        [&](HWND sheet) {
                            count = static_cast<int>(::SendMessageW(FormatList(sheet), LVM_GETITEMCOUNT, 0, 0));
                        },
                        [](HWND sheet) { PressButton(sheet, PSBTN_OK); }});
    EXPECT_EQ(count, 0);
    // Selecting the page with an empty list does not count as a change, so OK saves without a
    // build.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"save"}));
}

}  // namespace
