// Helpers for tests that drive real windows under Wine: a top-level parent that records the
// notifications its controls send, a message pump, a driver for modal dialogs that answers them
// through messages from a thread timer, and window captures saved as PNG files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/afx/AfxWin.h"

struct RecordedMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// A visible top-level window at a fixed place that records the messages it is told to watch and
// answers WM_CTLCOLORSTATIC with a brush of its own when one is set.
class CRecordingParent : public CWnd {
public:
    ~CRecordingParent() override;
    BOOL CreateTop(int width, int height, const wchar_t* title = L"Trelmo test window");
    void Watch(UINT message) { m_watched.push_back(message); }
    void SetStaticBrush(COLORREF colour);
    std::vector<RecordedMessage> Received(UINT message) const;
    void Clear() { m_received.clear(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<UINT> m_watched;
    std::vector<RecordedMessage> m_received;
    HBRUSH m_staticBrush = nullptr;
};

// Dispatches every queued message of this thread.
void PumpMessages();

// Finds a visible top-level window of this thread by class (null: any) and title (null: any).
HWND FindThreadWindow(const wchar_t* className, const wchar_t* title);

// Answers a modal dialog from inside its modal loop: a thread timer looks for the dialog with find
// and, once it is there, runs one step per tick. After timeoutMs without finishing, cancel runs on
// whatever find answers, so that no test waits for a person.
class ModalDriver {
public:
    using Step = std::function<void(HWND dialog)>;
    ModalDriver(std::function<HWND()> find, std::vector<Step> steps, std::function<void(HWND)> cancel,
                DWORD timeoutMs = 60000);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    size_t StepsRun() const { return m_next; }
    bool Finished() const { return m_next == m_steps.size(); }
    bool TimedOut() const { return m_timedOut; }
    HWND Dialog() const { return m_dialog; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);
    void Tick();

    std::function<HWND()> m_find;
    std::vector<Step> m_steps;
    std::function<void(HWND)> m_cancel;
    DWORD m_deadline;
    UINT_PTR m_timer = 0;
    size_t m_next = 0;
    bool m_timedOut = false;
    bool m_busy = false;
    HWND m_dialog = nullptr;
};

// 24-bit pixels of a window as it is on its surface (frame included), top row first.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // R, G, B per pixel
    COLORREF Pixel(int x, int y) const
    {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return RGB(p[0], p[1], p[2]);
    }
    // How many different colours the picture holds (a blank one has one).
    size_t DistinctColours() const;
};
Capture CaptureWindow(HWND window);
// The window's client area as the window draws it into a memory context of its own when asked to
// print itself (PrintWindow with PW_CLIENTONLY, answered through WM_PRINT and WM_PRINTCLIENT),
// over a canvas filled with one colour first: whatever covers the window on the desktop, or
// whether it is shown at all, makes no difference.
Capture PrintClient(HWND window, COLORREF fill);
// Pixels of a rectangle of a device context.
Capture CaptureDC(HDC dc, int x, int y, int width, int height);
bool WritePng(const std::wstring& path, const Capture& capture);
// The folder the test program lives in (the build's bin folder, beside TRELMO.KVX and fixtures/).
std::wstring TestBinFolder();
// The folder test pictures go to (created): <bin>/../artifacts/screenshots.
std::wstring ArtifactFolder();
// A Unix path from the bench's environment as a Windows path (Z: is the Unix root).
std::wstring WindowsPathFromEnvironment(const char* variable);

// A memory device context with a 32-bit bitmap of its own, filled with one colour.
class CMemoryCanvas {
public:
    CMemoryCanvas(int width, int height, COLORREF fill);
    ~CMemoryCanvas();
    CMemoryCanvas(const CMemoryCanvas&) = delete;
    CMemoryCanvas& operator=(const CMemoryCanvas&) = delete;
    HDC DC() const { return m_dc; }
    COLORREF Pixel(int x, int y) const { return ::GetPixel(m_dc, x, y); }

private:
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
};
