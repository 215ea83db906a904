#include "plugins/support/PlugInTestSupport.h"

#include <shlwapi.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plugintest {

namespace {

std::mutex g_debugMutex;
std::vector<std::wstring> g_debugLines;

LONG CALLBACK CaptureDebugOutput(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    // OutputDebugString raises these and handles them itself; a vectored handler sees them first.
    if (record->ExceptionCode == 0x4001000A && record->NumberParameters >= 2) {
        std::lock_guard<std::mutex> lock(g_debugMutex);
        g_debugLines.emplace_back(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]));
    } else if (record->ExceptionCode == 0x40010006 && record->NumberParameters >= 2) {
        const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        std::wstring wide(static_cast<size_t>(chars > 0 ? chars : 1), L'\0');
        if (chars > 0)
            MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), chars);
        wide.resize(wcslen(wide.c_str()));
        std::lock_guard<std::mutex> lock(g_debugMutex);
        // Windows sends the wide form first and then the narrow one; keep one copy.
        if (g_debugLines.empty() || g_debugLines.back() != wide)
            g_debugLines.push_back(wide);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

std::wstring ModuleFolder()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

}  // namespace

std::wstring HostFolder()
{
    return ModuleFolder();
}

std::wstring PlugInsFolder()
{
    return HostFolder() + L"\\PlugIns";
}

std::wstring FixturePath(const wchar_t* name)
{
    return PlugInsFolder() + L"\\" + name;
}

std::wstring ExtraFolder(const wchar_t* sub)
{
    return HostFolder() + L"\\extra\\" + sub;
}

std::wstring ExtraPath(const wchar_t* sub, const wchar_t* name)
{
    return ExtraFolder(sub) + L"\\" + name;
}

std::string Utf8(const std::wstring& text)
{
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring Lower(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

void SetFixtureEnv(const char* name, const char* value)
{
    SetEnvironmentVariableA(name, value);
}

std::vector<uint8_t> ReadFileBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void DeleteFolderTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteFolderTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

std::vector<uint8_t> HexField(const std::string& line, const std::string& name)
{
    std::vector<uint8_t> bytes;
    const std::string key = " " + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return bytes;
    at += key.size();
    while (at + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at])) &&
           std::isxdigit(static_cast<unsigned char>(line[at + 1]))) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(at, 2), nullptr, 16)));
        at += 2;
    }
    return bytes;
}

uint64_t ReadU64(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint64_t value = 0;
    if (offset + 8 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 8);
    return value;
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

IE_PlugIn* FindEncoder(PlugInManager& manager, const wchar_t* fileName)
{
    STable<IE_PlugIn, IE_PlugIn*> encoders(&STable<IE_PlugIn, IE_PlugIn*>::IgnoreItem);
    manager.GetIEPlugIns(encoders);
    for (int i = 0; i < encoders.GetCount(); ++i) {
        if (_wcsicmp(encoders[i]->GetFileName(), fileName) == 0)
            return encoders[i];
    }
    return nullptr;
}

ID_PlugIn* FindDecoder(PlugInManager& manager, const wchar_t* fileName)
{
    STable<ID_PlugIn, ID_PlugIn*> decoders(&STable<ID_PlugIn, ID_PlugIn*>::IgnoreItem);
    manager.GetIDPlugIns(decoders);
    for (int i = 0; i < decoders.GetCount(); ++i) {
        if (_wcsicmp(decoders[i]->GetFileName(), fileName) == 0)
            return decoders[i];
    }
    return nullptr;
}

int EncodeOnce(IE_PlugIn* encoder, void* fifth)
{
    IEP_FileS file{0, kFormatCodeJPG, L"C:\\out.jpg"};
    IEP_PageS page{};
    return encoder->ImageEncode(&file, nullptr, nullptr, &page, fifth);
}

int PlugInTest::CachedEncoderFlags(const PlugIn* plugIn)
{
    std::vector<BYTE> record = ReadValue(CacheKey(L"IEP"), CacheValueName(plugIn->GetPath()));
    if (record.size() != 20)
        return -1;
    uint16_t flags;
    std::memcpy(&flags, &record[4], 2);
    return flags;
}

void PlugInTest::SetUp()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring wideName(name.begin(), name.end());
    m_scratchKey = L"Software\\TrelmoTests\\PlugIns\\" + wideName + L"-" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, m_scratchKey.c_str());
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_scratchKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_scratch,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch), ERROR_SUCCESS);

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t file[MAX_PATH];
    GetTempFileNameW(temp, L"pml", 0, file);
    m_logPath = file;
    SetFixtureEnv("TRELMO_FIXTURE_LOG", Utf8(m_logPath).c_str());
    for (const char* variable : {"TRELMO_FIXTURE_CRASH", "TRELMO_FIXTURE_FAULT", "TRELMO_FIXTURE_ANSWER",
                                 "TRELMO_FIXTURE_INITFAIL", "TRELMO_FIXTURE_METAFAIL", "TRELMO_FIXTURE_SELFCATCH",
                                 "TRELMO_FIXTURE_CALLBACK"})
        SetFixtureEnv(variable, nullptr);

    ClearDebugLines();
    m_debugHandler = AddVectoredExceptionHandler(1, &CaptureDebugOutput);
}

void PlugInTest::TearDown()
{
    if (m_debugHandler != nullptr)
        RemoveVectoredExceptionHandler(m_debugHandler);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (m_scratch != nullptr)
        RegCloseKey(m_scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_scratchKey.c_str());
    SetFixtureEnv("TRELMO_FIXTURE_LOG", nullptr);
    DeleteFileW(m_logPath.c_str());
}

std::vector<std::string> PlugInTest::LogLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(Utf8(m_logPath), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> PlugInTest::LogOf(const char* tag) const
{
    std::vector<std::string> lines;
    std::string prefix = std::string(tag) + " ";
    for (const std::string& line : LogLines()) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

void PlugInTest::ClearLog() const
{
    FILE* file = _wfopen(m_logPath.c_str(), L"wb");
    if (file != nullptr)
        fclose(file);
}

std::vector<std::wstring> PlugInTest::DebugLines() const
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    return g_debugLines;
}

void PlugInTest::ClearDebugLines() const
{
    std::lock_guard<std::mutex> lock(g_debugMutex);
    g_debugLines.clear();
}

void PlugInTest::StartManager(PlugInManager& manager, uint8_t quiet, uint32_t cacheReadOnly, HINSTANCE resources) const
{
    PlugInHostInfoS host{};
    host.resourceModule = resources;
    host.company = L"Vantrel";
    host.product = L"Kelvane";
    host.quiet = quiet;
    host.cacheReadOnly = cacheReadOnly;
    manager.Init(&host, 1, 1);
}

std::wstring PlugInTest::SettingsKey()
{
    return L"Software\\Vantrel\\PlugIns\\V2";
}

std::wstring PlugInTest::CacheKey(const wchar_t* kind)
{
    return SettingsKey() + L"\\InfoCache\\" + kind;
}

std::vector<BYTE> PlugInTest::ReadValue(const std::wstring& subKey, const std::wstring& name, DWORD* type)
{
    std::vector<BYTE> data;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return data;
    DWORD size = 0;
    DWORD valueType = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &valueType, nullptr, &size) == ERROR_SUCCESS) {
        data.resize(size);
        RegQueryValueExW(key, name.c_str(), nullptr, &valueType, data.data(), &size);
        data.resize(size);
    }
    if (type != nullptr)
        *type = valueType;
    RegCloseKey(key);
    return data;
}

bool PlugInTest::HasValue(const std::wstring& subKey, const std::wstring& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    bool has = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return has;
}

bool PlugInTest::HasKey(const std::wstring& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void PlugInTest::WriteValue(const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                            DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void PlugInTest::FileStamp(const std::wstring& path, FILETIME& time, uint32_t& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    time = data.ftLastWriteTime;
    size = data.nFileSizeLow;
}

// ---------------------------------------------------------------------------------------------

std::wstring ChildTexts(HWND window)
{
    std::wstring texts;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        if (text[0] != L'\0') {
            if (!texts.empty())
                texts += L'\n';
            texts += text;
        }
    }
    return texts;
}

WindowAnswerer::WindowAnswerer(const wchar_t* caption, Action action)
    : m_caption(caption), m_action(std::move(action)), m_done(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this] { Run(); });
}

WindowAnswerer::~WindowAnswerer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    CloseHandle(m_done);
}

namespace {

// A visible top-level window of this process with the caption: test programs run side by side on
// one desktop, and each must answer only its own windows.
struct WindowSearch {
    const wchar_t* caption;
    HWND found;
};

BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM parameter)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    wchar_t caption[256] = {};
    GetWindowTextW(window, caption, 256);
    if (wcscmp(caption, search->caption) != 0)
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindOwnWindow(const wchar_t* caption)
{
    WindowSearch search{caption, nullptr};
    EnumWindows(&MatchOwnWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void WindowAnswerer::Run()
{
    // The window comes from another thread of this process: it is looked for every 10 ms, for a
    // minute at most (the bound only ends a run in which it never comes).
    const ULONGLONG started = GetTickCount64();
    while (!m_stop && GetTickCount64() - started < 60000) {
        HWND window = FindOwnWindow(m_caption.c_str());
        if (window != nullptr) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_texts = ChildTexts(window);
            }
            m_action(window);
            m_answered = true;
            SetEvent(m_done);
            return;
        }
        Sleep(10);
    }
    SetEvent(m_done);
}

bool WindowAnswerer::WaitAnswered(DWORD timeoutMs)
{
    WaitForSingleObject(m_done, timeoutMs);
    return m_answered;
}

std::wstring WindowAnswerer::Texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
}

WindowAnswerer::Action WindowAnswerer::Press(int command)
{
    return [command](HWND window) {
        HWND button = GetDlgItem(window, command);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    };
}

}  // namespace plugintest
