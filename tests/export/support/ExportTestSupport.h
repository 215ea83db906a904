// Shared set-up of the export tests.
//
// The program runs with HKEY_CURRENT_USER redirected to a scratch key of its own (tests run side by
// side in one Wine prefix), the bitmap factory made, common controls registered, and the
// process-wide plug-in manager started as IDP_Init starts it: it finds the fixture encoders in the
// "PlugIns" folder beside the program. Each test gets a scratch folder, its own settings key and a
// fresh fixture log. Modal windows are answered by a DialogDriver: a thread CBT hook notes each
// dialog or message box as it is activated, and the driver's scripted steps answer it from the
// modal loop (a watchdog cancels every dialog that no step answers within half a minute).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DIBPtr.h"
#include "plugins/support/PlugInTestSupport.h"

namespace exporttest {

// Shared with the plug-in manager's tests.
using plugintest::ChildTexts;
using plugintest::HostFolder;
using plugintest::Utf8;
using plugintest::HexField;
using plugintest::ReadFileBytes;
using plugintest::ReadU32;
using plugintest::ReadU64;
using plugintest::WriteFileBytes;

// The module of the progress window templates.
HMODULE ProgressTemplatesModule();

// A bitmap of the given bit count whose pixel bytes follow a pattern (32-bit: alpha given).
CDIBPtr MakeFrame(int32_t width, int32_t height, uint16_t bitCount, int alpha = 255);
// The pixel bytes of every memory row, each row packed to a whole number of 32-bit words.
std::vector<uint8_t> PackedRows(const CDIBPtr& dib);

// A BMP file as the fixture encoders write it.
struct BmpFile {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    std::vector<uint8_t> rows;  // bottom-up, packed to 32-bit words
};
BmpFile ReadBmp(const std::wstring& path);


FILETIME CreationTime(const std::wstring& path);

class DialogDriver {
public:
    struct Seen {
        HWND window;
        std::wstring title;
        std::wstring texts;  // the texts of its child windows, joined by '\n'
    };
    using Action = std::function<void(HWND window)>;

    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Answers the next dialog whose title contains the text (empty: any) with the action.
    void Expect(const std::wstring& titlePart, Action action);
    // Every dialog and message box activated so far, in order.
    const std::vector<Seen>& SeenWindows() const { return m_seen; }
    // Number of steps not yet used.
    size_t Pending() const { return m_steps.size(); }
    // True when the watchdog had to cancel a window that no step answered.
    bool TimedOut() const { return m_timedOut; }

    // Actions.
    static Action Press(int command);
    // Types the path into the save dialog's file-name box and presses Save.
    static Action SaveAs(const std::wstring& path);

private:
    static LRESULT CALLBACK CbtProc(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK InitDialogProc(int code, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void OnActivated(HWND window);
    void OnWatchdog();

    struct Step {
        std::wstring titlePart;
        Action action;
    };
    std::vector<Step> m_steps;
    std::vector<Seen> m_seen;
    HHOOK m_hook = nullptr;
    HHOOK m_initHook = nullptr;
    HWND m_lastNoticed = nullptr;  // the dialog the last notice was about
    HWND m_helper = nullptr;
    bool m_timedOut = false;
};

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Fixture log lines of one encoder, without the tag.
    std::vector<std::string> LogOf(const char* tag) const;
    // Only the export names of those lines.
    std::vector<std::string> CallsOf(const char* tag) const;
    void ClearLog() const;
    static void SetSwitch(const char* name, const char* value);

    // A path inside the test's scratch folder.
    std::wstring PathIn(const std::wstring& name) const { return m_folder + L"\\" + name; }
    // The files of the scratch folder.
    std::vector<std::wstring> FolderFiles() const;

    std::wstring m_folder;
    std::wstring m_settingsKey;
    std::wstring m_logPath;
};

}  // namespace exporttest
