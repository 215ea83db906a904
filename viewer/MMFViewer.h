// CMMFViewer: the media window that plays through a Media Session (CMSPlayer) and keeps its times in
// 100-nanosecond units. The player's events reach it as posted messages, so that all window work
// happens on the host's user-interface thread:
//   kSessionStarted (0x401)        start-pending = 0
//   kSessionTopologyReady (0x402)  sizes, streams, duration and seeking are known: the media is ready
//   kSessionEnded (0x403)          ended = 1
// each with wParam = the event's status.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>

#include "viewer/BaseWnd.h"
#include "viewer/MSPlayer.h"

class CMMFViewer;

enum : UINT {
    kSessionStarted = 0x401,
    kSessionTopologyReady = 0x402,
    kSessionEnded = 0x403,
};

// Turns the session events the media window needs into posted messages (on work-queue threads).
class CMMFViewerMediaEventHandler final : public CMediaEventHandler {
public:
    explicit CMMFViewerMediaEventHandler(CMMFViewer* viewer) : m_viewer(viewer) {}
    ~CMMFViewerMediaEventHandler() = default;

    void OnError(HRESULT status) override;
    void OnMediaEvent(IMFMediaEvent* event) override;
    // The window the messages go to; null: none go.
    void SetWindow(HWND window) { m_window.store(window); }
    CMMFViewer* Viewer() const { return m_viewer; }

private:
    CMMFViewer* m_viewer;
    std::atomic<HWND> m_window{nullptr};
};

class CMMFViewer : public CBaseWnd {
public:
    CMMFViewer() = default;
    ~CMMFViewer() override;

    // A media window for the path with the view as owner, or null when it cannot be made or opened.
    static CMMFViewer* CreateViewer(CMainViewer* owner, const wchar_t* path);

    int32_t Close() override;
    int32_t Open(CMainViewer* owner, const wchar_t* path) override;
    void Play() override;
    void Pause() override;
    void GetCurrentImage(CDIBPtr& image) override;
    int64_t Stop() override;
    void SetInactive() override;
    void OnSeekDone() override;
    void SetVolume(int level) override;
    void ToggleMute() override;
    void Seek(double positionMs, int storePosition, int ended) override;
    void SetVideoRect(const RECT& rect) override;
    double GetPosition() override;
    int64_t ResetSelection() override;
    BOOL IsActive(UINT_PTR timerId) override;
    void RepaintVideo() override;

    void OnTopologyReady();

    CMSPlayer* Player() const { return m_player.Get(); }
    int64_t Duration100ns() const { return m_duration100; }
    int64_t Position100ns() const { return m_position100; }
    int64_t SelectionStart() const { return m_selectionStart; }
    int64_t SelectionEnd() const { return m_selectionEnd; }
    int32_t StartPending() const { return m_startPending; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CMMFViewerMediaEventHandler* m_handler = nullptr;
    Microsoft::WRL::ComPtr<CMSPlayer> m_player;
    int64_t m_duration100 = 0;
    int64_t m_position100 = 0;
    int64_t m_selectionStart = 0;
    int64_t m_selectionEnd = 0;
    int32_t m_startPending = 0;
};
