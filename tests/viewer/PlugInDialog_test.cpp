// IDP_ShowPlugInDialog as the host calls it: TRELMO.KVX loaded with LoadLibraryW, initialised with a
// byte-laid init record, the sheet answered from inside its modal loop, then the information record
// and the MOVIE values read back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/WindowTestSupport.h"

namespace {

using InitFn = int32_t (*)(void*);
using FreeFn = int32_t (*)();
using InfoFn = int32_t (*)(void**);
using DialogFn = int32_t (*)(void*);

// Loads and initialises the module anew for each test, under a registry key of its own. The
// process id in the company name keeps test processes running at the same time from sharing
// values.
class PlugInDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::wstring path = WindowsPathFromEnvironment("TRELMO_MODULE_PATH");
        ASSERT_FALSE(path.empty());
        module = ::LoadLibraryW(path.c_str());
        ASSERT_NE(module, nullptr);
        showDialog = reinterpret_cast<DialogFn>(reinterpret_cast<void*>(::GetProcAddress(module, "IDP_ShowPlugInDialog")));
        init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(module, "IDP_Init")));
        freeFn = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(::GetProcAddress(module, "IDP_Free")));
        info = reinterpret_cast<InfoFn>(reinterpret_cast<void*>(::GetProcAddress(module, "IDP_GetPlugInInfo")));
        // Skipping here leaves initialised false and company empty, so TearDown only unloads the
        // library.
        if (showDialog == nullptr || init == nullptr || freeFn == nullptr || info == nullptr)
            GTEST_SKIP() << "the module does not export the decoder interface yet";

        company = "TrelmoDialogTest" + std::to_string(::GetCurrentProcessId());
        uint8_t record[128] = {};
        // The terminator is copied too. The name has to end before offset 44, where the next
        // string starts: 16 letters, at most 10 digits and the terminator take 27 of the 40 bytes.
        std::memcpy(record + 4, company.c_str(), company.size() + 1);
        std::memcpy(record + 44, "Kelvane", 8);
        ASSERT_EQ(init(record), 0);
        initialised = true;
        movieKey = L"Software\\" + std::wstring(company.begin(), company.end()) + L"\\Kelvane\\PlugIns\\Trelmo2\\MOVIE";
    }
    void TearDown() override
    {
        // Has to come before FreeLibrary, because freeFn points into the module.
        if (initialised)
            freeFn();
        if (module != nullptr)
            ::FreeLibrary(module);
        // With an empty company the path would be just "Software\", so the guard keeps the delete
        // away from everything else under that key.
        if (!company.empty())
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + std::wstring(company.begin(), company.end())).c_str());
    }
    uint32_t EntryCount() const
    {
        void* record = nullptr;
        EXPECT_EQ(info(&record), 0);
        uint32_t count = 0;
        // The count is read by byte offset, with no struct declared for the record; a null record
        // counts as 0 entries.
        if (record != nullptr)
            std::memcpy(&count, static_cast<const uint8_t*>(record) + 52, 4);
        return count;
    }
    // The MOVIE value of an extension, or -1 when it is missing.
    int64_t MovieValue(const wchar_t* extension) const
    {
        DWORD value = 0;
        DWORD size = sizeof(value);
        // A value of another registry type fails as well, and so reads as missing. The 64-bit
        // result keeps -1 distinct from every DWORD.
        if (::RegGetValueW(HKEY_CURRENT_USER, movieKey.c_str(), extension, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
            ERROR_SUCCESS)
            return -1;
        return value;
    }
    void Run(std::vector<ModalDriver::Step> steps)
    {
        // The driver has to exist before showDialog is called, since that call returns only after
        // the sheet has closed.
        ModalDriver driver([] { return FindThreadWindow(L"#32770", L"Trelmo Properties"); }, std::move(steps),
                           [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); });
        EXPECT_EQ(showDialog(nullptr), 0);
        EXPECT_TRUE(driver.Finished());
        EXPECT_FALSE(driver.TimedOut());
    }
    static void UncheckFirst(HWND sheet)
    {
        HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        LVITEMW item = {};
        item.stateMask = LVIS_STATEIMAGEMASK;
        // State image 1 is the empty check box and 2 the ticked one. The message goes to item 0 of
        // the current page, so a step has to select the formats page first.
        item.state = INDEXTOSTATEIMAGEMASK(1);
        ::SendMessageW(::GetDlgItem(page, 1004), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
    }

    HMODULE module = nullptr;
    InitFn init = nullptr;
    FreeFn freeFn = nullptr;
    InfoFn info = nullptr;
    DialogFn showDialog = nullptr;
    bool initialised = false;
    std::string company;
    std::wstring movieKey;
};

TEST_F(PlugInDialogTest, CancelKeepsTheRecordButWritesTheFlags)
{
    uint32_t before = EntryCount();
    ASSERT_GT(before, 0u);
    // No dialog has run yet, so the value is already there after initialisation alone.
    ASSERT_EQ(MovieValue(L"AAC"), 1);
    // Take the values away: the dialog writes them back even when cancelled.
    ASSERT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, movieKey.c_str()), ERROR_SUCCESS);
    ASSERT_EQ(MovieValue(L"AAC"), -1);
    Run({[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }, UncheckFirst,
         [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }});
    EXPECT_EQ(EntryCount(), before);
    // 1 rather than 0: the cancelled uncheck of the first row is not what gets written.
    EXPECT_EQ(MovieValue(L"AAC"), 1);
    EXPECT_EQ(MovieValue(L"WMV"), 1);
}

TEST_F(PlugInDialogTest, OkAfterUncheckingAFormatRebuildsTheRecord)
{
    uint32_t before = EntryCount();
    Run({[](HWND sheet) { ::SendMessageW(sheet, PSM_SETCURSEL, 0, 0); }, UncheckFirst,
         [](HWND sheet) { ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); }});
    // The first row is AAC: its entry leaves the record and its value becomes 0, while ADTS keeps
    // 1.
    EXPECT_EQ(EntryCount(), before - 1);
    EXPECT_EQ(MovieValue(L"AAC"), 0);
    EXPECT_EQ(MovieValue(L"ADTS"), 1);
}

}  // namespace
