// Shared pieces of the player tests: the process set-up the player needs (COM in the multithreaded
// apartment, Media Foundation, the application object under a test settings key, the bitmap
// factory), a fake host window that embeds the view as the host does, an event handler that records
// what the player hands it, and waiting while the window messages keep flowing.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/afx/AfxWin.h"
#include "viewer/MSPlayer.h"

// Once per test program: COM (multithreaded apartment), Media Foundation, theApp under a test key,
// the bitmap factory.
void EnsurePlayerEnvironment();
// Full Windows path of a generated clip (TRELMO_MEDIA_DIR); empty when it is missing.
std::wstring ClipPath(const wchar_t* name);

// Dispatches this thread's messages until done() holds or the time is up; answers done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 60000);
void PumpFor(DWORD milliseconds);

// A top-level window standing in for the host: answers the view's callback request by storing its
// colour callback (when it has one), and records the notifications the view sends it.
class CFakeHostWindow : public CWnd {
public:
    struct Notification {
        UINT message;
        WPARAM wParam;
        POINT point;  // WM_USER+208: the point the view passed
    };

    BOOL CreateHost(int width, int height);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::vector<Notification> Received(UINT message) const;
    void Clear() { m_received.clear(); }
    // The view asks for the callback while it is created: what it passed, and whether to answer.
    bool answerCallback = true;
    int callbackRequests = 0;
    void* callbackField = nullptr;

private:
    std::vector<Notification> m_received;
};

// The host's colour callback used by the fake host: a fixed colour per index.
void HostColour(uint32_t index, COLORREF* colour);
COLORREF ExpectedHostColour(uint32_t index);

// Records every event the player hands over; can keep the work-queue thread inside the handler for
// an event type until released.
class CRecordingHandler final : public CMediaEventHandler {
public:
    void OnError(HRESULT status) override;
    void OnMediaEvent(IMFMediaEvent* event) override;

    // The next event of this type blocks its thread in the handler until Release.
    void BlockOn(MediaEventType type);
    void Unblock();
    bool WaitBlocked(DWORD timeoutMs = 60000);
    bool WaitFor(MediaEventType type, DWORD timeoutMs = 60000);
    std::vector<MediaEventType> Types();
    std::vector<HRESULT> Statuses();
    int Count(MediaEventType type);
    int Calls();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<MediaEventType> m_types;
    std::vector<HRESULT> m_statuses;
    MediaEventType m_blockType = MEUnknown;
    bool m_blocked = false;
    bool m_release = false;
    int m_errors = 0;
};

class CMainViewer;
class CMMFViewer;
class CPlayPanel;
class FakeMediaSession;

// A DWORD setting under the plug-in's settings key (sub may name a sub-key such as L"Viewer"), or -1
// when it is missing.
int64_t ReadSetting(const wchar_t* name, const wchar_t* sub = nullptr);
void WriteSetting(const wchar_t* name, DWORD value, const wchar_t* sub = nullptr);
void DeleteSetting(const wchar_t* name, const wchar_t* sub = nullptr);

// The view embedded in a fake host window, as the host embeds it.
class CViewHarness {
public:
    CViewHarness(int width = 640, int height = 480);
    ~CViewHarness();

    // Opens through WM_USER+5 and answers the message's result.
    LRESULT Open(const std::wstring& path);
    // Places and shows the media window (WM_USER+3) and waits until the media is ready.
    bool OpenReady(const std::wstring& path, DWORD timeoutMs = 60000);
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    bool WaitReady(DWORD timeoutMs = 60000);

    CFakeHostWindow host;
    HWND view = nullptr;
    CMainViewer* viewer = nullptr;
    CMMFViewer* Media() const;
    CPlayPanel& Panel() const;
};
