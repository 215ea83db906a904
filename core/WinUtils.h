// Small Win32 helpers of the imaging library: interval timer and debugger output, window centring,
// resource message boxes and texts, path and file helpers, double-NUL string lists, text
// conversions, Windows version tests and the feature-switch accessor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/afx/AfxString.h"

// The module from which the imaging library loads its string, dialog and custom resources; the
// plug-in's start-up sets it to the plug-in's own module.
extern HINSTANCE g_hImagingResources;

// Scoped interval timer: prints "<label>: <ms> ms" to the debugger when it ends.
class CDeltaTimer {
public:
    explicit CDeltaTimer(const wchar_t* label = nullptr);
    ~CDeltaTimer();
    CDeltaTimer(const CDeltaTimer&) = delete;
    CDeltaTimer& operator=(const CDeltaTimer&) = delete;

    uint32_t ElapsedMs() const;
    // The line the destructor sends, or an empty string for a timer without a label.
    CStringW FormatReport() const;

private:
    wchar_t* m_label;
    int64_t m_start;
    double m_frequency;
};

constexpr int kDebugTraceChars = 4096;

void DebugTrace(const wchar_t* format, ...);
int DebugTraceLastError(const wchar_t* format, ...);

void CenterWindowOnParent(HWND window, HWND parent);
int ShowResourceMessageBox(HINSTANCE module, HWND owner, UINT textId, const wchar_t* caption, UINT flags);
int ShowResourceMessageBoxEx(HINSTANCE module, HWND owner, UINT textId, UINT captionId, UINT flags);
HRESULT FormatResourceString(wchar_t* buffer, size_t bufferBytes, HINSTANCE module, UINT stringId, ...);
void AddListViewExtendedStyle(HWND listView, DWORD bits);

wchar_t* SafeCopyPath(wchar_t* buffer /* MAX_PATH */, const wchar_t* path);
// Writes into output, which holds at least MAX_PATH characters; returns false (output unchanged
// past its first character) when the result would not fit.
bool ReplaceFileExtension(const wchar_t* path, const wchar_t* extension, wchar_t* output);
// folder and name hold at least MAX_PATH characters each.
void SplitPathAtLastBackslash(const wchar_t* path, wchar_t* folder, wchar_t* name, int mode);

// Creates every missing folder of a path; the folders it created are appended to created.
int CreateDirectoryTree(const wchar_t* path, std::vector<std::wstring>* created = nullptr);
int ReplaceFileWithBackup(const wchar_t* target, const wchar_t* source);

struct MappedFile {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    void* view = nullptr;
};
void CloseMappedFile(MappedFile* holder);

wchar_t* MultiStringAToW(const char* list);       // free with delete[]
wchar_t* DuplicateMultiStringW(const wchar_t* list);  // free with delete[]
CStringW Utf8ToCStringW(const char* text, int length = -1);
// UTF-8 of length UTF-16 characters (unpaired surrogates become U+FFFD).
std::string WideToUtf8(const wchar_t* text, size_t length);
// A lower-case copy by the system's case mapping (CharLowerBuffW); a null text gives "".
std::wstring Lowered(const wchar_t* text);
void AnsiToWide(wchar_t* output, int outputChars, const char* text, int textBytes);

bool IsOSVersionAtLeast(DWORD major, DWORD minor);
bool IsWindowsVersionOrLater(int which);

bool IsFeatureEnabled(int id);
