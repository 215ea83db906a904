/*
 * Prepares the process and each export test, makes and reads back bitmaps, and answers modal
 * dialogs from inside their own message loops. A global environment redirects HKEY_CURRENT_USER
 * before the bitmap factory and plug-in manager start, so the settings key that each test names
 * lands in the scratch key. For dialogs, two thread hooks post window handles to a helper window,
 * which matches them against a queue of scripted steps, while a timer on that window ends waits
 * that no step answers. A driver must be made and destroyed on the thread that shows the dialogs.
 */
#include "export/support/ExportTestSupport.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>

#include "core/DIB.h"
#include "core/DIBFactory.h"
#include "core/WinUtils.h"
#include "plugins/PlugInManager.h"

namespace exporttest {

namespace {

std::wstring ScratchRoot()
{
    return L"Software\\TrelmoTests\\Export\\" + std::to_wstring(GetCurrentProcessId());
}

// The whole program runs against a registry of its own and a started plug-in manager.
class ExportEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        RegDeleteTreeW(HKEY_CURRENT_USER, ScratchRoot().c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, ScratchRoot().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &m_scratch, nullptr),
                  ERROR_SUCCESS);
        // From here on HKEY_CURRENT_USER means the scratch key for the whole process, so this
        // comes before the start-up calls below, whose registry use would otherwise reach the real
        // one.
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch), ERROR_SUCCESS);
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        InitDIBFactory();
        g_hImagingResources = GetModuleHandleW(nullptr);
        StartPlugInManager(GetModuleHandleW(nullptr), "Vantrel", "Kelvane");
    }
    void TearDown() override
    {
        // The override is lifted first because ScratchRoot() is a path below the real
        // HKEY_CURRENT_USER; while redirected, it would be looked up inside the scratch key
        // itself.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_scratch != nullptr)
            RegCloseKey(m_scratch);
        RegDeleteTreeW(HKEY_CURRENT_USER, ScratchRoot().c_str());
    }

private:
    HKEY m_scratch = nullptr;
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new ExportEnvironment);

std::atomic<int> g_folderCounter{0};

// Cleared before and after each test, so a switch set by one test can't reach the next.
const char* const kSwitches[] = {"TRELMO_EXPORT_FAIL", "TRELMO_EXPORT_PIXELS", "TRELMO_EXPORT_PROGRESS",
                                 "TRELMO_EXPORT_DIALOG"};

}  // namespace

HMODULE ProgressTemplatesModule()
{
    static HMODULE module = LoadLibraryW((HostFolder() + L"\\extra\\ProgressTemplates.dll").c_str());
    return module;
}

// Byte c of row r is r * 31 + c * 7 + 1, cut to 8 bits, so shifted rows or columns show up: row 1,
// byte 2 holds 46. In 32-bit frames a negative alpha asks for a varying one, such as 2 * 40 + 1 *
// 3 = 83 at x 2, row 1. The result is null if the factory makes no bitmap.
CDIBPtr MakeFrame(int32_t width, int32_t height, uint16_t bitCount, int alpha)
{
    CDIBPtr dib;
    GetDIBFactory()->GetDIB(dib, static_cast<uint32_t>(width), static_cast<uint32_t>(height), bitCount);
    if (dib.IsNull())
        return dib;
    auto access = dib->Lock(dib);
    auto rows = access->GetFunctor_GetRowPointer();
    const uint32_t used = (static_cast<uint32_t>(width) * bitCount + 7) / 8;
    for (int32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < used; ++c)
            rows(r)[c] = static_cast<uint8_t>(r * 31 + c * 7 + 1);
        if (bitCount == 32) {
            for (int32_t x = 0; x < width; ++x)
                rows(r)[4 * x + 3] = static_cast<uint8_t>(alpha >= 0 ? alpha : (x * 40 + r * 3) & 0xFF);
        }
    }
    return dib;
}

// Leaves out row padding so that bitmaps compare byte for byte: a 24-bit row 3 pixels wide gives 9
// bytes. A bitmap that can't be locked gives an empty result.
std::vector<uint8_t> PackedRows(const CDIBPtr& dib)
{
    std::vector<uint8_t> bytes;
    auto access = dib->Lock(dib);
    if (!access)
        return bytes;
    auto rows = access->GetFunctor_GetRowPointer();
    const uint32_t used = (static_cast<uint32_t>(access->width) * access->bitCount + 7) / 8;
    for (int32_t r = 0; r < access->height; ++r)
        bytes.insert(bytes.end(), rows(r), rows(r) + used);
    return bytes;
}

FILETIME CreationTime(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftCreationTime;
}

// A file too short for its headers, or without the BM signature, gives the default result. One
// whose pixel rows are cut short also keeps ok false, but its width, height and bit count are
// filled in.
BmpFile ReadBmp(const std::wstring& path)
{
    BmpFile bmp;
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M')
        return bmp;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, bytes.data(), sizeof(file));
    std::memcpy(&info, bytes.data() + sizeof(file), sizeof(info));
    bmp.width = info.biWidth;
    bmp.height = info.biHeight;
    bmp.bitCount = info.biBitCount;
    // File rows are padded to 4 bytes: 3 pixels of 24 bits use 9 bytes but take 12, so the loop
    // steps by stride and keeps used.
    const uint32_t stride = ((static_cast<uint32_t>(info.biWidth) * info.biBitCount + 31) / 32) * 4;
    const uint32_t used = (static_cast<uint32_t>(info.biWidth) * info.biBitCount + 7) / 8;
    if (file.bfOffBits + static_cast<uint64_t>(stride) * info.biHeight > bytes.size())
        return bmp;
    for (int32_t r = 0; r < info.biHeight; ++r) {
        const uint8_t* row = bytes.data() + file.bfOffBits + static_cast<size_t>(r) * stride;
        bmp.rows.insert(bmp.rows.end(), row, row + used);
    }
    bmp.ok = true;
    return bmp;
}

// ---------------------------------------------------------------------------------------------
// DialogDriver

namespace {

// The hook and window procedures are static and get no object, so they find their thread's driver
// here. Keep to one driver per thread at a time: a second takes over the pointer, and destroying
// either clears it.
thread_local DialogDriver* t_driver = nullptr;
constexpr UINT kActivated = WM_APP + 1;
constexpr UINT_PTR kWatchdogTimer = 1;
constexpr DWORD kWatchdogMs = 60000;
DWORD g_lastAnswer = 0;

bool IsDialogWindow(HWND window)
{
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return std::wcscmp(name, L"#32770") == 0;
}

// Both commands are posted because a Yes/No box may have no Cancel to react to. Returning TRUE
// continues the enumeration, so nested dialogs are reached too.
BOOL CALLBACK CancelDialogs(HWND window, LPARAM flag)
{
    if (IsDialogWindow(window) && IsWindowVisible(window)) {
        *reinterpret_cast<bool*>(flag) = true;
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(window, WM_COMMAND, IDNO, 0);
    }
    return TRUE;
}

}  // namespace

DialogDriver::DialogDriver()
{
    WNDCLASSW helperClass{};
    helperClass.lpfnWndProc = &DialogDriver::HelperProc;
    helperClass.hInstance = GetModuleHandleW(nullptr);
    helperClass.lpszClassName = L"TrelmoDialogDriver";
    RegisterClassW(&helperClass);
    // A message-only window is never shown, yet its posted messages and timer are dispatched by
    // whichever loop the thread is running, including the modal loop of a dialog that blocks the
    // test.
    m_helper = CreateWindowExW(0, helperClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               helperClass.hInstance, nullptr);
    t_driver = this;
    m_hook = SetWindowsHookExW(WH_CBT, &DialogDriver::CbtProc, nullptr, GetCurrentThreadId());
    m_initHook = SetWindowsHookExW(WH_CALLWNDPROCRET, &DialogDriver::InitDialogProc, nullptr, GetCurrentThreadId());
    g_lastAnswer = GetTickCount();
    SetTimer(m_helper, kWatchdogTimer, 500, nullptr);
}

DialogDriver::~DialogDriver()
{
    // The hooks go first, so nothing more is posted to the helper window once it is destroyed.
    if (m_hook != nullptr)
        UnhookWindowsHookEx(m_hook);
    if (m_initHook != nullptr)
        UnhookWindowsHookEx(m_initHook);
    KillTimer(m_helper, kWatchdogTimer);
    DestroyWindow(m_helper);
    t_driver = nullptr;
}

void DialogDriver::Expect(const std::wstring& titlePart, Action action)
{
    m_steps.push_back(Step{titlePart, std::move(action)});
}

LRESULT CALLBACK DialogDriver::CbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    // The window isn't active yet, so its handle is posted and dealt with when the message loop
    // runs again. The hook chain's result is returned because a nonzero one would prevent the
    // activation.
    if (code == HCBT_ACTIVATE && t_driver != nullptr)
        PostMessageW(t_driver->m_helper, kActivated, wParam, 0);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A dialog or message box is noticed once it has set itself up (WM_INITDIALOG has returned), not
// only when it is activated: on a desktop shared with other programs a window that has no owner is
// not always activated when it appears.
LRESULT CALLBACK DialogDriver::InitDialogProc(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // Child dialogs, such as pages embedded in a larger dialog, are passed over.
    if (code == HC_ACTION && t_driver != nullptr && call != nullptr && call->message == WM_INITDIALOG &&
        (GetWindowLongW(call->hwnd, GWL_STYLE) & WS_CHILD) == 0)
        PostMessageW(t_driver->m_helper, kActivated, reinterpret_cast<WPARAM>(call->hwnd), 0);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK DialogDriver::HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (t_driver != nullptr && message == kActivated) {
        t_driver->OnActivated(reinterpret_cast<HWND>(wParam));
        return 0;
    }
    if (t_driver != nullptr && message == WM_TIMER && wParam == kWatchdogTimer) {
        t_driver->OnWatchdog();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Uses up at most one step per notice. Steps are taken strictly in order: if the title lacks the
// front step's text, that step stays queued and later ones are not tried. A dialog that returns
// after another was noticed can use a further step, but m_seen lists each handle once.
void DialogDriver::OnActivated(HWND window)
{
    // A window not shown yet (a progress window waiting for its delay) is noticed when it is
    // activated; the second notice of one appearance (set up, then activated) is not a new one,
    // while a dialog activated again after another window is.
    if (!IsWindow(window) || !IsDialogWindow(window) || !IsWindowVisible(window) || window == m_lastNoticed)
        return;
    m_lastNoticed = window;
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    bool known = false;
    for (const Seen& seen : m_seen)
        known = known || seen.window == window;
    if (!known)
        m_seen.push_back(Seen{window, title, ChildTexts(window)});
    if (m_steps.empty())
        return;
    if (!m_steps.front().titlePart.empty() && std::wstring(title).find(m_steps.front().titlePart) == std::wstring::npos)
        return;
    // The step leaves the queue before its action runs, because the action may pump messages and
    // so re-enter this method, or add steps that move the vector's storage.
    Action action = std::move(m_steps.front().action);
    m_steps.erase(m_steps.begin());
    g_lastAnswer = GetTickCount();
    action(window);
}

void DialogDriver::OnWatchdog()
{
    // The wait counts from the last answer, not from a dialog's appearance. Unsigned subtraction
    // survives the tick count's wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
    if (GetTickCount() - g_lastAnswer < kWatchdogMs)
        return;
    bool cancelled = false;
    EnumThreadWindows(GetCurrentThreadId(), &CancelDialogs, reinterpret_cast<LPARAM>(&cancelled));
    if (cancelled)
        m_timedOut = true;
    g_lastAnswer = GetTickCount();
}

DialogDriver::Action DialogDriver::Press(int command)
{
    return [command](HWND window) { PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0); };
}

// The path is captured by value because the action runs after this call has returned. The text is
// sent, not posted, so it is in place before the posted OK is handled.
DialogDriver::Action DialogDriver::SaveAs(const std::wstring& path)
{
    return [path](HWND window) {
        const int box = GetDlgItem(window, 0x47C) != nullptr ? 0x47C : 0x480;
        SendMessageW(window, CDM_SETCONTROLTEXT, box, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
    };
}

// ---------------------------------------------------------------------------------------------
// ExportTest

void ExportTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring wideName(name.begin(), name.end());
    std::replace(wideName.begin(), wideName.end(), L'/', L'_');
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring stem = std::wstring(temp) + L"trelmo-export-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(g_folderCounter++);
    m_folder = stem;
    plugintest::DeleteFolderTree(m_folder);
    ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    // The log lies beside the folder, so FolderFiles() doesn't list it: process 1234's first test
    // uses trelmo-export-1234-0 and trelmo-export-1234-0.log.
    m_logPath = stem + L".log";
    DeleteFileW(m_logPath.c_str());
    SetSwitch("TRELMO_EXPORT_LOG", Utf8(m_logPath).c_str());
    for (const char* variable : kSwitches)
        SetSwitch(variable, nullptr);
    m_settingsKey = L"Software\\TrelmoTests\\Settings\\" + wideName;
    RegDeleteTreeW(HKEY_CURRENT_USER, m_settingsKey.c_str());
}

void ExportTest::TearDown()
{
    for (const char* variable : kSwitches)
        SetSwitch(variable, nullptr);
    SetSwitch("TRELMO_EXPORT_LOG", nullptr);
    plugintest::DeleteFolderTree(m_folder);
    DeleteFileW(m_logPath.c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, m_settingsKey.c_str());
}

// The space after the tag is part of the match, so tag "A" doesn't pick up lines of "AB". A
// missing log gives no lines.
std::vector<std::string> ExportTest::LogOf(const char* tag) const
{
    std::vector<std::string> lines;
    std::ifstream in(m_logPath.c_str(), std::ios::binary);
    std::string line;
    const std::string prefix = std::string(tag) + " ";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

// Cuts at the first space, so "Save 3 4" becomes "Save"; a line without one is kept whole.
std::vector<std::string> ExportTest::CallsOf(const char* tag) const
{
    std::vector<std::string> calls;
    for (const std::string& line : LogOf(tag))
        calls.push_back(line.substr(0, line.find(' ')));
    return calls;
}

void ExportTest::ClearLog() const
{
    DeleteFileW(m_logPath.c_str());
}

void ExportTest::SetSwitch(const char* name, const char* value)
{
    SetEnvironmentVariableA(name, value);
}

std::vector<std::wstring> ExportTest::FolderFiles() const
{
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((m_folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // FindNextFileW promises no order, so sorting lets tests compare with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace exporttest
