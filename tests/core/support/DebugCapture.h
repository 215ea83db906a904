// Collects the lines a test sends to the debugger (OutputDebugStringW) while it is alive.
#pragma once

#include <string>
#include <vector>

class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // The lines caught so far, in order.
    std::vector<std::wstring> Lines() const;
};
