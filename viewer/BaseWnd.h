// CBaseWnd: the media window, a child of the view that shows one media file. It owns the video area
// and the transport panel, keeps the play state with its position timer, the zoom mode and the
// layout, the context menu, the viewer settings under the plug-in's key and the mouse notifications
// to the host. What actually plays the media is the derived viewer's (the BaseViewer operations).
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/Handles.h"
#include "platform/afx/AfxWin.h"
#include "plugin/resource.h"
#include "viewer/BaseViewer.h"
#include "viewer/PlayPanel.h"

class CMainViewer;

// The context menu and its commands.
enum : UINT {
    kViewerMenu = IDR_VIEWER_MENU,
    kMenuLoop = ID_VIEWER_LOOP,
    kMenuZoom50 = ID_ZOOM_50,
    kMenuZoom100 = ID_ZOOM_100,
    kMenuZoom200 = ID_ZOOM_200,
    kMenuZoomFit = ID_ZOOM_FIT,
};

enum : UINT_PTR {
    kPositionTimer = 2,
    kAutoPlayTimer = 10,
};

// The child id of the media window and of its video area (AFX_IDW_PANE_FIRST).
constexpr UINT kMediaWindowId = 0xE900;
constexpr UINT kPositionTimerMs = 100;
constexpr UINT kAutoPlayDelayMs = 500;
// The height of the panel strip at 96 dpi.
constexpr int kPanelStripHeight = 40;

enum PlayState : int32_t { kPlayInitial = 0, kPlaying = 1, kPaused = 2, kStopped = 3 };

class CBaseWnd : public CWnd, public BaseViewer {
public:
    CBaseWnd();
    ~CBaseWnd() override;

    void SetInactive() override {}
    void OnSeekDone() override {}
    BOOL IsActive(UINT_PTR) override { return TRUE; }
    virtual void RepaintVideo() {}

    // Creates the (hidden) window as a child of the owner view, with id AFX_IDW_PANE_FIRST.
    BOOL CreateMediaWindow(CMainViewer* owner);

    // Play control.
    void StartPlay();
    void PausePlay();
    void StopPlay();
    void ApplyPlayState();
    void SetZoomMode(int mode);
    void RestoreFocus();

    void Layout();
    void LayoutPanel();
    // The shown size of a vw x vh video in an aw x ah area in a zoom mode (1 = 50 %, 2 = 100 %,
    // 3 = 200 %, 4 = fit; a mode that does not fit also fits).
    static SIZE ComputeZoomSize(int vw, int vh, int aw, int ah, int mode);
    // The text of t milliseconds in a mode (1 "h:mm:ss", 2 "m:ss", 3 "s.t"; others: chosen from t);
    // answers the mode used.
    static int FormatTime(int64_t t, int mode, CStringW* text);
    // The answer to the host's preferred-size query for the offered space (see the view).
    LRESULT GetPreferredSize(uint32_t offeredWidth, uint32_t offeredHeight, uint32_t* answer);
    // A host message relayed through IDP_PreTranslateMessage; non-zero: consumed.
    LRESULT RelayHostMessage(MSG* message);

    // The full feature set (context menu, Loop and Extract, looping, a kept zoom mode): in the host's
    // viewer mode, or when ShowFeatureInPreview is set.
    BOOL ShowFeatures() const;
    COLORREF GetHostColor(int index) const;
    void LoadViewerSettings();
    void SaveViewerSettings();

    // The media became ready: range, time format, volume, layout, menus; auto-play when set.
    void OnMediaReady();
    void OnLoop();
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMButtonUp(UINT flags, CPoint point);
    void ShowPanel() { m_panel.ShowPanel(); }
    void DrawFileIcon(HDC dc);
    // Draws the video's current image (GetCurrentImage) stretched over the video area's client
    // rectangle into a caller's device context, for WM_PRINTCLIENT: the renderer presents straight
    // to the screen, so a window print would otherwise hold no video. Nothing is drawn without an
    // image.
    void PrintCurrentImage(HDC dc);

    CPlayPanel& Panel() { return m_panel; }
    CPlayWindow& VideoArea() { return m_videoArea; }
    CMainViewer* Owner() const { return m_owner; }
    int32_t PlayStateValue() const { return m_playState; }
    int32_t ZoomMode() const { return m_zoomMode; }
    UINT_PTR PositionTimerId() const { return m_timerId; }
    const CRect& VideoRect() const { return m_videoRect; }
    const CRect& PanelRect() const { return m_panelRect; }
    HMENU ContextMenu() const { return m_contextPopup; }
    const CStringW& ExportName() const { return m_exportName; }
    int32_t ShowFeatureInPreview() const { return m_showFeatureInPreview; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    virtual void OnPositionTimer();
    void CheckZoomItems();

private:
    int OnCreate(CREATESTRUCTW* create);
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBackground(HDC dc);
    void OnPaint();
    void OnContextMenu(CPoint point);
    void OnMouseMove(CPoint point);

    CPlayPanel m_panel;
    CPlayWindow m_videoArea;
    CRect m_videoRect;
    CRect m_panelRect;
    HCURSOR m_arrowCursor = nullptr;
    CUniqueIcon m_fileIcon;
    CUniqueBrush m_iconBrush;
    HWND m_savedFocus = nullptr;
    UINT_PTR m_timerId = 0;
    int32_t m_playState = kPlayInitial;
    CMainViewer* m_owner = nullptr;
    uint32_t m_preferredSize[2] = {0, 0};
    HMENU m_menu = nullptr;
    HMENU m_contextPopup = nullptr;
    CStringW m_exportName;
    int32_t m_showFeatureInPreview = 0;
    int32_t m_resumeAfterMenu = 0;
    int32_t m_zoomMode = 4;
    CPoint m_lastMouse{-1, -1};
};
