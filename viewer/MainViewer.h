// CMainViewer: the window the host embeds through IDP_CreateView. A thin, long-lived container on
// the host's user-interface thread: the host drives it with private messages (open, lay out, play,
// pause, stop, zoom, reload the settings) and hears from it through three notifications. The media
// itself plays in a child media window (CMMFViewer) made for each opened file.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/afx/AfxWin.h"

class CMMFViewer;

// The host protocol.
enum : UINT {
    kViewOpenAnsi = WM_USER + 1,           // lParam: ANSI path; 0 opened, -1 failed
    kViewPreferredSize = WM_USER + 2,      // wParam in, lParam out: {width, height}; 1 answered
    kViewLayout = WM_USER + 3,             // 1
    kViewHasMedia = WM_USER + 4,           // 1 with a media window
    kViewOpenWide = WM_USER + 5,           // lParam: UTF-16 path
    kViewNothing = WM_USER + 201,          // 0
    kViewRequestCallback = WM_USER + 202,  // view -> host while the view is created
    kViewPlay = WM_USER + 203,
    kViewPause = WM_USER + 204,
    kViewSetViewerMode = WM_USER + 205,    // lParam: the viewer-mode flag
    kViewDoubleClicked = WM_USER + 206,    // view -> host
    kViewReloadSettings = WM_USER + 207,
    kViewMiddleClicked = WM_USER + 208,    // view -> host: wParam MK_ flags, lParam POINT*
    kViewStop = WM_USER + 209,
    kViewSetZoomMode = WM_USER + 210,      // lParam 1..4
    kViewGetZoomMode = WM_USER + 211,      // wParam: int32_t*
    kViewRelayoutPanel = 0x8097,
    kViewRelayHostMessage = WM_APP + 1,    // lParam: the host's MSG
    kViewPauseCommand = 0x103FF,           // a relayed MSG with this message pauses
};

// The host's colour callback: stores the colour of a system colour index through the pointer.
using HostColorCallback = void (*)(uint32_t index, COLORREF* colour);

class CMainViewer : public CWnd {
public:
    CMainViewer() = default;
    ~CMainViewer() override;

    // The body of IDP_CreateView: a new view as a child of parent, or null. The object lives as long
    // as its window and deletes itself after the window's last message.
    static HWND CreateViewWindow(HWND parent);

    BOOL Create(HWND parent);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The system colour of an index, from the host's callback when it gave one.
    COLORREF GetHostColor(int index) const;
    uint32_t ViewerMode() const { return m_viewerMode; }
    HWND HostWindow() const { return m_hostWindow; }
    CMMFViewer* Viewer() const { return m_viewer; }

    // 0 opened, -1 failed; the previous media window goes in every case.
    int32_t OpenFile(const wchar_t* path);

protected:
    void PostNcDestroy() override;

private:
    void CloseViewer();
    void ReloadSettingsKeepingVolume();
    LRESULT OnOpenAnsi(const char* path);
    LRESULT OnPreferredSize(const uint32_t* offered, uint32_t* answer);
    LRESULT OnAppRelay(MSG* message);

    CMMFViewer* m_viewer = nullptr;
    // The host writes its callback here (8 bytes) when the view asks for it.
    HostColorCallback m_hostColorCallback = nullptr;
    uint32_t m_viewerMode = 0;
    HWND m_hostWindow = nullptr;
    // Set once the window exists: from then on the window's end deletes the object.
    bool m_deleteWithWindow = false;
};
