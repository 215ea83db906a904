// Helpers of the Direct2D bridge tests: the GPU warning boxes shown while a test runs, and the
// shape of the library's error line.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct WarningBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT flags;
};

// Replaces the GPU warning's message box for its lifetime and keeps every box asked for.
class WarningBoxCapture {
public:
    WarningBoxCapture();
    ~WarningBoxCapture();
    WarningBoxCapture(const WarningBoxCapture&) = delete;
    WarningBoxCapture& operator=(const WarningBoxCapture&) = delete;

    const std::vector<WarningBox>& Boxes() const;
};

// True when the line is "   *** D2D ERROR *** 0x<hr> occurred in <file> at line <n> in function
// <function>\n" with a positive line number.
bool IsD2DErrorLine(const std::wstring& line, HRESULT hr, const std::wstring& file, const std::wstring& function);

// The folder of the test program, without a trailing backslash.
std::wstring ProgramFolder();
