// Shared pieces of the player tests: the process set-up the player needs (COM in the multithreaded
// apartment, Media Foundation, the application object under a test settings key, the bitmap
// factory), a fake host window that embeds the view as the host does, an event handler that records
// what the player hands it, and waiting while the window messages keep flowing.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <condition_variable>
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
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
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
    bool WaitBlocked(DWORD timeoutMs = 5000);
    bool WaitFor(MediaEventType type, DWORD timeoutMs = 10000);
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
