// The media window's two subordinate windows:
//  - CPlayWindow, the video area: a child window the video renderer draws into, which shows the
//    file's icon for media without video;
//  - CPlayPanel, the transport panel: a semi-transparent layered popup owned by the media window and
//    laid over its bottom strip, with the position slider, Play/Pause, Stop, Mute, Loop and Extract
//    buttons, the volume slider, the time text and tooltips. It fades in when the mouse moves over
//    the media and fades out once the mouse has stayed away from it.
#pragma once

#include <windows.h>

#include "platform/Handles.h"
#include "platform/afx/AfxCtrl.h"
#include "viewer/ButtonST.h"
#include "viewer/MacSliderCtrl.h"
#include "viewer/RangeSlider.h"

class CBaseWnd;

// Commands and control ids of the panel.
enum : UINT {
    kPanelPlay = 1424,
    kPanelPause = 1425,
    kPanelStop = 1426,
    kPanelMute = 1427,
    kPanelPosition = 1428,
    kPanelVolume = 1429,
    kPanelTime = 1430,
    kPanelLoop = 1435,
    kPanelExtract = 1438,
};

// Timers of the panel.
enum : UINT_PTR {
    kFadeInTimer = 9344,
    kFadeOutTimer = 9345,
    kAutoHideTimer = 9346,
};

constexpr int kPanelMaxAlpha = 190;
constexpr int kPanelAlphaStep = 10;
constexpr UINT kPanelFadeStepMs = 10;
constexpr UINT kPanelAutoHideDelayMs = 1500;
constexpr COLORREF kPanelTransparentColour = 0xE9EBEB;

class CPlayWindow : public CWnd {
public:
    BOOL Create(CBaseWnd* owner);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CPoint m_lastMouse{-1, -1};
    CBaseWnd* m_owner = nullptr;
};

class CPlayPanel : public CWnd {
public:
    CPlayPanel() = default;
    ~CPlayPanel() override;

    BOOL Create(CBaseWnd* owner);

    // What the media window calls.
    void SetRange(int minimum, int maximum);
    void InitVolume(int level, int mute, int hasAudio);
    void ShowSelection(int flag, int apply = 1);
    void SetPosition(int positionMs);
    void UpdateTimeText(int positionMs);
    void StartFromTimer(int play);
    void ShowPanel();
    void HidePanel();
    void ResetFade();
    void UpdateButtons();

    // Commands.
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnMute();
    void OnLoop();
    void OnExtractFrames();

    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Parts, for the media window and for tests.
    CButtonST& PlayButton() { return m_play; }
    CButtonST& PauseButton() { return m_pause; }
    CButtonST& StopButton() { return m_stop; }
    CButtonST& MuteButton() { return m_mute; }
    CButtonST& LoopButton() { return m_loop; }
    CButtonST& ExtractButton() { return m_extract; }
    CRangeSlider& PositionSlider() { return m_position; }
    CMacSliderCtrl& VolumeSlider() { return m_volume; }
    CStatic& TimeText() { return m_time; }
    CToolTipCtrl& Tooltip() { return m_tooltip; }
    int Alpha() const { return m_alpha; }
    BOOL IsExtracting() const { return m_extracting; }
    BOOL AutoHide() const { return m_autoHide; }
    void SetAutoHide(BOOL autoHide) { m_autoHide = autoHide; }
    CBaseWnd* Owner() const { return m_owner; }

private:
    int OnCreate();
    void OnSize();
    void OnTimer(UINT_PTR id);
    BOOL OnEraseBackground(HDC dc);
    LRESULT OnControlColour(HDC dc, HWND control);
    LRESULT OnToolTipText(NMHDR* header);
    void OnRangeChanged(WPARAM code);
    void OnVolumeScroll();
    void SetSliderColors();
    void ApplyAlpha();
    void ShowTime(int ms);

    CButtonST m_loop;
    CButtonST m_extract;
    CRangeSlider m_position;
    UINT m_autoHideDelay = kPanelAutoHideDelayMs;
    BOOL m_autoHide = TRUE;
    int m_alpha = kPanelMaxAlpha;
    BOOL m_extracting = FALSE;
    CButtonST m_play;
    CButtonST m_pause;
    CButtonST m_stop;
    CButtonST m_mute;
    CMacSliderCtrl m_volume;
    CStatic m_time;
    CToolTipCtrl m_tooltip;
    CBaseWnd* m_owner = nullptr;
    CUniqueBrush m_backgroundBrush;
    CUniqueBrush m_timeTextBrush;  // behind the time text
    CStringW m_tipText;
    int m_showSelection = 0;
    BOOL m_resumeAfterDrag = FALSE;
    int m_dragDepth = 0;
};
