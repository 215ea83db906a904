// Shared set-up of the plug-in manager's tests.
//
// Every test runs against a private registry: HKEY_CURRENT_USER is redirected to a scratch key for
// the test's lifetime, so that the manager's keys under Software\Vantrel start empty and tests that
// run side by side in one Wine prefix never meet. The fixture plug-ins log their calls into a file
// of the test's own; debugger output is captured as well.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugins/PlugInManager.h"
#include "plugins/Quarantine.h"

namespace plugintest {

std::wstring HostFolder();                                   // the folder of the test program
std::wstring PlugInsFolder();                                // HostFolder()\PlugIns
std::wstring FixturePath(const wchar_t* name);               // PlugIns\<name>
std::wstring ExtraPath(const wchar_t* sub, const wchar_t* name);  // extra\<sub>\<name>
std::wstring ExtraFolder(const wchar_t* sub);

std::string Utf8(const std::wstring& text);
std::wstring Lower(std::wstring text);

// Sets (or with null clears) an environment variable read by the fixtures.
void SetFixtureEnv(const char* name, const char* value);

// Files and fixture log records shared by the test programs that drive fixture plug-ins.
std::vector<uint8_t> ReadFileBytes(const std::wstring& path);
bool WriteFileBytes(const std::wstring& path, const std::vector<uint8_t>& bytes);
// Deletes a folder with everything in it.
void DeleteFolderTree(const std::wstring& folder);
// One byte-by-byte record out of a fixture log line (" <name>=<hex>"); empty when missing.
std::vector<uint8_t> HexField(const std::string& line, const std::string& name);
uint64_t ReadU64(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset);

// The registered encoder or decoder of a file name (without case), or null.
IE_PlugIn* FindEncoder(PlugInManager& manager, const wchar_t* fileName);
ID_PlugIn* FindDecoder(PlugInManager& manager, const wchar_t* fileName);
// One ImageEncode call with a JPG file record and an empty page record.
int EncodeOnce(IE_PlugIn* encoder, void* fifth = nullptr);

class PlugInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The fixture log: one line per call, "<tag> <export> <details>".
    std::vector<std::string> LogLines() const;
    // Lines of one fixture, without the tag.
    std::vector<std::string> LogOf(const char* tag) const;
    void ClearLog() const;
    // Debugger lines sent since SetUp (or the last ClearDebugLines).
    std::vector<std::wstring> DebugLines() const;
    void ClearDebugLines() const;

    // Starts a manager as IDP_Init does, with the names "Vantrel" and "Kelvane".
    void StartManager(PlugInManager& manager, uint8_t quiet = 0, uint32_t cacheReadOnly = 0,
                      HINSTANCE resources = nullptr) const;

    // The manager's registry, read through the redirected HKEY_CURRENT_USER.
    static std::vector<BYTE> ReadValue(const std::wstring& subKey, const std::wstring& name, DWORD* type = nullptr);
    static bool HasValue(const std::wstring& subKey, const std::wstring& name);
    static bool HasKey(const std::wstring& subKey);
    static void WriteValue(const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
                           DWORD size);
    // "Software\Vantrel\PlugIns\V2" and "...\InfoCache\<kind>".
    static std::wstring SettingsKey();
    static std::wstring CacheKey(const wchar_t* kind);
    static std::wstring CacheValueName(const std::wstring& path) { return path + L"-PIInfo"; }
    // The flags of an encoder's stored record, or -1 when there is none.
    static int CachedEncoderFlags(const PlugIn* plugIn);

    // The file's last-write time and low 32 bits of its size, as registration reads them.
    static void FileStamp(const std::wstring& path, FILETIME& time, uint32_t& size);

    std::wstring m_scratchKey;
    HKEY m_scratch = nullptr;
    std::wstring m_logPath;
    PVOID m_debugHandler = nullptr;
};

// Answers a window that appears while it lives: waits for a top-level window with the caption,
// records its texts, runs the action on it (on its own thread) and stops.
class WindowAnswerer {
public:
    typedef std::function<void(HWND)> Action;
    WindowAnswerer(const wchar_t* caption, Action action);
    ~WindowAnswerer();
    // Waits until the window has been answered (or the time-out passed); true when it was.
    bool WaitAnswered(DWORD timeoutMs = 60000);
    bool Answered() const { return m_answered; }
    // The texts of the window's static controls, joined by '\n'.
    std::wstring Texts() const;

    // Actions: press a button of a message box or dialog.
    static Action Press(int command);

private:
    void Run();
    std::wstring m_caption;
    Action m_action;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::wstring m_texts;
    volatile bool m_answered = false;
    volatile bool m_stop = false;
    HANDLE m_done = nullptr;
};

// Reads the texts of a window's child controls, joined by '\n'.
std::wstring ChildTexts(HWND window);

}  // namespace plugintest
