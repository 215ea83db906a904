#include "viewer/BaseWnd.h"

#include <shellapi.h>

#include <cmath>
#include <cwchar>

#include "core/DIB.h"
#include "core/RegKeyPair.h"
#include "plugin/resource.h"
#include "viewer/CursorPosition.h"
#include "viewer/DpiScale.h"
#include "viewer/MainViewer.h"
#include "viewer/ViewerApp.h"

namespace {

const wchar_t kDefaultExportName[] = L"Untitled";

// The viewer settings: "<settings key>\Viewer" under HKEY_CURRENT_USER, created when missing.
bool OpenViewerKey(CRegKeyPair& key)
{
    const CStringW& settings = ViewerApp().SettingsKey();
    if (settings.IsEmpty())
        return false;
    CStringW path = settings;
    path += L"\\Viewer";
    key.Open(HKEY_CURRENT_USER, path, false);
    return key.FirstReadKey() != nullptr || key.FirstWriteKey() != nullptr;
}

CStringW ReadString(const CRegKeyPair& key, const wchar_t* name, const wchar_t* fallback)
{
    DWORD size = 0;
    BYTE* value = key.QueryValue(name, &size);
    if (value == nullptr)
        return CStringW(fallback);
    // The stored bytes need not end in a NUL: take the characters up to the first one.
    const auto* text = reinterpret_cast<const wchar_t*>(value);
    size_t chars = size / sizeof(wchar_t);
    size_t length = 0;
    while (length < chars && text[length] != L'\0')
        ++length;
    CStringW result(text, static_cast<int>(length));
    delete[] value;
    return result;
}

}  // namespace

CBaseWnd::CBaseWnd() = default;

CBaseWnd::~CBaseWnd()
{
    if (m_menu != nullptr)
        ::DestroyMenu(m_menu);
    // The arrow cursor is the system's shared one: it is not destroyed.
}

BOOL CBaseWnd::CreateMediaWindow(CMainViewer* owner)
{
    const wchar_t* windowClass = AfxTryRegisterWndClass(CS_DBLCLKS);
    if (windowClass == nullptr)
        return FALSE;
    m_owner = owner;
    return CreateEx(0, windowClass, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0,
                    owner != nullptr ? owner->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kMediaWindowId)));
}

// ---------------------------------------------------------------------------------------------
// Settings

BOOL CBaseWnd::ShowFeatures() const
{
    return (m_owner != nullptr && m_owner->ViewerMode() != 0) || m_showFeatureInPreview != 0;
}

COLORREF CBaseWnd::GetHostColor(int index) const
{
    return m_owner != nullptr ? m_owner->GetHostColor(index) : ::GetSysColor(index);
}

void CBaseWnd::LoadViewerSettings()
{
    CRegKeyPair key;
    if (!OpenViewerKey(key)) {
        m_zoomMode = 4;
        m_loop = 0;
        m_showFeatureInPreview = 0;
        m_exportName = kDefaultExportName;
        return;
    }
    m_showFeatureInPreview = static_cast<int32_t>(key.GetDWORD(L"ShowFeatureInPreview", 0));
    m_zoomMode = ShowFeatures() ? static_cast<int32_t>(key.GetDWORD(L"ZoomMode", 4)) : 4;
    m_loop = static_cast<int32_t>(key.GetDWORD(L"Loop", 0));
    m_exportName = ReadString(key, L"ExportFN", kDefaultExportName);
}

void CBaseWnd::SaveViewerSettings()
{
    CRegKeyPair key;
    if (!OpenViewerKey(key))
        return;
    if (ShowFeatures())
        key.SetDWORD(L"ZoomMode", static_cast<DWORD>(m_zoomMode));
    key.SetDWORD(L"Loop", static_cast<DWORD>(m_loop));
    key.SetDWORD(L"ShowFeatureInPreview", static_cast<DWORD>(m_showFeatureInPreview));
    key.SetString(L"ExportFN", m_exportName);
}

// ---------------------------------------------------------------------------------------------
// Play control

void CBaseWnd::StartPlay()
{
    if (m_playState == kPlaying)
        return;
    Play();
    m_playState = kPlaying;
    if (m_timerId != 0)
        KillTimer(m_timerId);
    m_timerId = kPositionTimer;
    SetTimer(kPositionTimer, kPositionTimerMs);
}

void CBaseWnd::PausePlay()
{
    if (m_playState == kPaused)
        return;
    Pause();
    m_playState = kPaused;
    if (m_timerId != 0)
        KillTimer(m_timerId);
    m_timerId = 0;
}

void CBaseWnd::StopPlay()
{
    if (m_timerId != 0)
        KillTimer(m_timerId);
    m_timerId = 0;
    Stop();
    m_playState = kStopped;
}

void CBaseWnd::ApplyPlayState()
{
    if (m_panel.LoopButton().m_hWnd != nullptr)
        m_panel.LoopButton().ShowWindow(ShowFeatures() ? SW_SHOW : SW_HIDE);
    if (m_playState == kPlaying) {
        PausePlay();
        StartPlay();
    }
}

void CBaseWnd::SetZoomMode(int mode)
{
    m_zoomMode = mode;
    CheckZoomItems();
    Layout();
}

void CBaseWnd::RestoreFocus()
{
    if (m_savedFocus != nullptr)
        ::SetFocus(m_savedFocus);
}

void CBaseWnd::CheckZoomItems()
{
    if (m_menu == nullptr)
        return;
    for (int mode = 1; mode <= 4; ++mode)
        ::CheckMenuItem(m_menu, kMenuZoom50 + static_cast<UINT>(mode - 1),
                        MF_BYCOMMAND | (mode == m_zoomMode ? MF_CHECKED : MF_UNCHECKED));
}

void CBaseWnd::OnLoop()
{
    UINT state = m_menu != nullptr ? ::GetMenuState(m_menu, kMenuLoop, MF_BYCOMMAND) : 0;
    m_loop = (state == static_cast<UINT>(-1) || (state & MF_CHECKED) == 0) ? 1 : 0;
    if (m_menu != nullptr)
        ::CheckMenuItem(m_menu, kMenuLoop, MF_BYCOMMAND | (m_loop ? MF_CHECKED : MF_UNCHECKED));
    if (m_panel.LoopButton().m_hWnd != nullptr)
        m_panel.LoopButton().SendMessage(BM_SETCHECK, m_loop ? BST_CHECKED : BST_UNCHECKED);
}

// ---------------------------------------------------------------------------------------------
// Media ready, timers

void CBaseWnd::OnMediaReady()
{
    ResetSelection();
    const int durationMs = static_cast<int>(m_duration);
    m_panel.SetRange(0, durationMs);
    m_timeFormat = FormatTime(static_cast<int64_t>(m_duration), 0, &m_durationText);
    m_panel.UpdateTimeText(0);
    m_panel.InitVolume(m_volume, static_cast<int>(ViewerApp().Settings().mute), m_hasAudio);
    m_panel.ShowSelection(0);
    if (m_hasVideo)
        Layout();
    if (ShowFeatures() && m_menu != nullptr) {
        ::CheckMenuItem(m_menu, kMenuLoop, MF_BYCOMMAND | (m_loop ? MF_CHECKED : MF_UNCHECKED));
        m_panel.LoopButton().SendMessage(BM_SETCHECK, m_loop ? BST_CHECKED : BST_UNCHECKED);
        if (m_hasVideo) {
            CheckZoomItems();
        } else if (m_hasAudio) {
            for (UINT command = kMenuZoom50; command <= kMenuZoomFit; ++command)
                ::EnableMenuItem(m_menu, command, MF_BYCOMMAND | MF_GRAYED);
        }
    }
    ApplyPlayState();
    if (ViewerApp().Settings().autoPlay != 0)
        SetTimer(kAutoPlayTimer, kAutoPlayDelayMs);
}

void CBaseWnd::OnPositionTimer()
{
    if (!IsActive(m_timerId))
        return;
    const int position = static_cast<int>(GetPosition());
    m_panel.SetPosition(position);
    // The end is reached by position only for media that state a duration; without one the end is
    // what the session reports.
    const uint32_t duration = static_cast<uint32_t>(static_cast<int>(m_duration));
    if (duration != 0 && static_cast<uint32_t>(position) >= duration)
        m_ended = 1;
    if (!m_ended)
        return;
    if (ShowFeatures() && m_loop) {
        StopPlay();
        StartPlay();
    } else {
        m_panel.OnStop();
    }
}

void CBaseWnd::OnTimer(UINT_PTR id)
{
    if (m_timerId != 0 && id == m_timerId) {
        OnPositionTimer();
    } else if (id == kAutoPlayTimer) {
        KillTimer(kAutoPlayTimer);
        m_panel.StartFromTimer(1);
    } else {
        DefWindowProc(WM_TIMER, id, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Layout

SIZE CBaseWnd::ComputeZoomSize(int vw, int vh, int aw, int ah, int mode)
{
    SIZE size = {aw, ah};
    if (mode >= 1 && mode <= 3) {
        int w = vw, h = vh;
        if (mode == 1) {
            w = static_cast<int>(vw * 0.5 + 0.5);
            h = static_cast<int>(vh * 0.5 + 0.5);
        } else if (mode == 3) {
            w = 2 * vw;
            h = 2 * vh;
        }
        if (w <= aw && h <= ah)
            return SIZE{w, h};
    } else if (mode != 4) {
        return size;
    }
    // Fit, keeping the aspect ratio. A video without a size yet fills the area.
    const float r = (static_cast<float>(aw) / static_cast<float>(ah)) / (static_cast<float>(vw) / static_cast<float>(vh));
    if (r > 1.0f) {
        size.cx = static_cast<int>(static_cast<float>(aw) / r + 0.5f);
        size.cy = ah;
    } else if (r < 1.0f) {
        size.cx = aw;
        size.cy = static_cast<int>(static_cast<float>(ah) * r + 0.5f);
    }
    return size;
}

void CBaseWnd::Layout()
{
    if (m_hWnd == nullptr)
        return;
    CRect client = GetClientRect();
    POINT screen = {client.left, client.top};
    ::ClientToScreen(m_hWnd, &screen);
    const int strip = CDpiScale::ScaleY(kPanelStripHeight);
    SIZE video = m_hasVideo ? ComputeZoomSize(m_videoWidth, m_videoHeight, client.Width(), client.Height(), m_zoomMode)
                            : SIZE{32, 32};
    const int left = static_cast<int>(0.5f * static_cast<float>(client.right + client.left) -
                                      0.5f * static_cast<float>(video.cx));
    const int top = static_cast<int>(0.5f * static_cast<float>(client.bottom + client.top) -
                                     0.5f * static_cast<float>(video.cy));
    m_videoRect = CRect(left, top, left + video.cx, top + video.cy);
    SetVideoRect(CRect(0, 0, video.cx, video.cy));
    m_panelRect = CRect(0, client.bottom, client.Width(), client.bottom + strip);
    Invalidate(TRUE);
    m_panel.ResetFade();
    if (m_videoArea.m_hWnd != nullptr)
        m_videoArea.SetWindowPos(nullptr, m_videoRect.left, m_videoRect.top, m_videoRect.Width(), m_videoRect.Height(),
                                 SWP_NOZORDER | SWP_SHOWWINDOW);
    if (m_panel.m_hWnd != nullptr)
        m_panel.SetWindowPos(nullptr, screen.x, screen.y + client.bottom - strip, client.Width(), strip,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CBaseWnd::LayoutPanel()
{
    CRect client = GetClientRect();
    POINT screen = {client.left, client.top};
    ::ClientToScreen(m_hWnd, &screen);
    const int strip = CDpiScale::ScaleY(kPanelStripHeight);
    m_panelRect = CRect(0, client.bottom, client.Width(), client.bottom + strip);
    Invalidate(TRUE);
    if (m_panel.m_hWnd != nullptr)
        m_panel.SetWindowPos(nullptr, screen.x, screen.y + client.bottom - strip, client.Width(), strip,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

LRESULT CBaseWnd::GetPreferredSize(uint32_t offeredWidth, uint32_t offeredHeight, uint32_t* answer)
{
    answer[0] = 1;
    answer[1] = 1;
    if (offeredWidth == 0 || offeredHeight == 0)
        return 0;
    if (!m_hasVideo)
        return 1;
    const int strip = CDpiScale::ScaleY(kPanelStripHeight);
    const int h = static_cast<int>(offeredHeight) - strip;
    if (m_videoHeight <= 0 || h <= 0)
        return 0;
    // The host reads these two integer ratios (video width to height, offered width to the height
    // left above the strip), not pixel sizes.
    answer[0] = static_cast<uint32_t>(
        static_cast<int>(static_cast<float>(m_videoWidth) / static_cast<float>(m_videoHeight)));
    answer[1] = static_cast<uint32_t>(static_cast<int>(static_cast<float>(offeredWidth) / static_cast<float>(h)));
    m_preferredSize[0] = answer[0];
    m_preferredSize[1] = answer[1];
    return 1;
}

int CBaseWnd::FormatTime(int64_t t, int mode, CStringW* text)
{
    int64_t s = t / 1000;
    int64_t m = 0;
    int64_t h = 0;
    if (s >= 60) {
        m = s / 60;
        s %= 60;
    }
    const int64_t minutes = m;
    if (m >= 60) {
        h = m / 60;
        m %= 60;
    }
    int chosen = minutes >= 60 ? 1 : (m != 0 || s != 0 ? 2 : 3);
    if (mode >= 1 && mode <= 3)
        chosen = mode;
    if (text != nullptr) {
        if (chosen == 1)
            text->Format(L"%lld:%02lld:%02lld", h, m, s);
        else if (chosen == 2)
            text->Format(L"%lld:%02lld", m, s);
        else
            text->Format(L"%lld.%lld", s, (t % 1000) / 100);
    }
    return chosen;
}

// ---------------------------------------------------------------------------------------------
// Host messages and mouse

LRESULT CBaseWnd::RelayHostMessage(MSG* message)
{
    if (message == nullptr)
        return 0;
    if (message->message == kViewPauseCommand) {
        m_panel.OnPause();
        return 1;
    }
    return static_cast<LRESULT>(static_cast<LONG>(m_panel.PreTranslateMessage(message)));
}

void CBaseWnd::OnLButtonDblClk(UINT, CPoint)
{
    if (m_owner != nullptr && m_owner->ViewerMode() != 0)
        ::SendMessageW(m_owner->HostWindow(), kViewDoubleClicked, 0, 0);
}

void CBaseWnd::OnMButtonUp(UINT flags, CPoint point)
{
    if (m_owner != nullptr && m_owner->ViewerMode() != 0) {
        POINT at = point;
        ::SendMessageW(m_owner->HostWindow(), kViewMiddleClicked, flags, reinterpret_cast<LPARAM>(&at));
    }
}

void CBaseWnd::OnMouseMove(CPoint point)
{
    if (point.x == m_lastMouse.x && point.y == m_lastMouse.y)
        return;
    m_panel.ShowPanel();
    m_lastMouse = point;
}

void CBaseWnd::DrawFileIcon(HDC dc)
{
    if (!m_fileIcon) {
        SHFILEINFOW info = {};
        if (::SHGetFileInfoW(m_path, 0, &info, sizeof(info), SHGFI_ICON) != 0)
            m_fileIcon.reset(info.hIcon);
    }
    if (!m_iconBrush)
        m_iconBrush.reset(::CreateSolidBrush(RGB(0, 0, 0)));
    if (!m_fileIcon)
        return;
    // Centred in the video area (32 x 32 for media without video).
    const int size = CDpiScale::IconSize();
    CRect area = m_videoArea.GetClientRect();
    ::DrawIconEx(dc, (area.Width() - size) / 2, (area.Height() - size) / 2, m_fileIcon.get(), size, size, 0,
                 m_iconBrush.get(), DI_NORMAL);
}

void CBaseWnd::PrintCurrentImage(HDC dc)
{
    CDIBPtr image;
    GetCurrentImage(image);
    if (image.IsNull())
        return;
    DIBSectionHolder section = image->CreateDIBSectionCopy();
    CUniqueDC memory(::CreateCompatibleDC(dc));
    if (section.bitmap == nullptr || !memory)
        return;
    const HGDIOBJ old = ::SelectObject(memory.get(), section.bitmap);
    // The renderer fills the destination rectangle it was given (the whole video area); whole
    // source pixels keep the frame's colours exactly when the sizes differ.
    CRect area = m_videoArea.GetClientRect();
    const int oldMode = ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchBlt(dc, 0, 0, area.Width(), area.Height(), memory.get(), 0, 0, image->GetWidth(), image->GetHeight(),
                 SRCCOPY);
    ::SetStretchBltMode(dc, oldMode);
    ::SelectObject(memory.get(), old);
}

void CBaseWnd::OnContextMenu(CPoint point)
{
    if (!ShowFeatures() || m_contextPopup == nullptr)
        return;
    if (point.x == -1 && point.y == -1)
        ViewerCursorPos(&point);
    ::TrackPopupMenu(m_contextPopup, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Messages

int CBaseWnd::OnCreate(CREATESTRUCTW*)
{
    LoadViewerSettings();
    m_savedFocus = ::GetFocus();
    if (!m_videoArea.Create(this) || !m_panel.Create(this))
        return -1;
    m_arrowCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    m_menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kViewerMenu));
    if (m_menu != nullptr)
        m_contextPopup = ::GetSubMenu(m_menu, 0);
    return 0;
}

void CBaseWnd::OnDestroy()
{
    TrelmoSettings& settings = ViewerApp().Settings();
    settings.volumeLevel = static_cast<DWORD>(m_volume);
    settings.mute = static_cast<DWORD>(m_mute);
    SaveViewerSettings();
    Close();
    // The panel is a popup: its owner is the host's top-level window, so it goes here, with us.
    if (m_panel.m_hWnd != nullptr)
        m_panel.DestroyWindow();
}

BOOL CBaseWnd::OnEraseBackground(HDC dc)
{
    CRect client = GetClientRect();
    CUniqueGdi<HRGN> area(::CreateRectRgnIndirect(&client));
    CUniqueGdi<HRGN> panel(::CreateRectRgnIndirect(&m_panelRect));
    CUniqueGdi<HRGN> video(::CreateRectRgnIndirect(&m_videoRect));
    ::CombineRgn(area.get(), area.get(), panel.get(), RGN_DIFF);
    ::CombineRgn(area.get(), area.get(), video.get(), RGN_DIFF);
    ::FillRgn(dc, area.get(), static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    if (m_panel.PositionSlider().m_hWnd != nullptr)
        ::InvalidateRect(m_panel.PositionSlider().m_hWnd, nullptr, FALSE);
    ::InvalidateRect(m_hWnd, &m_videoRect, FALSE);
    return TRUE;
}

void CBaseWnd::OnPaint()
{
    CPaintDC dc(m_hWnd);
    if (m_hasVideo)
        RepaintVideo();
}

LRESULT CBaseWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        LRESULT base = CWnd::WindowProc(message, wParam, lParam);
        if (base == -1)
            return -1;
        return OnCreate(reinterpret_cast<CREATESTRUCTW*>(lParam));
    }
    case WM_DESTROY: {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        OnDestroy();
        return result;
    }
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_ERASEBKGND:
        return OnEraseBackground(reinterpret_cast<HDC>(wParam));
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_SETCURSOR:
        ::SetCursor(m_arrowCursor);
        return TRUE;
    case WM_CONTEXTMENU:
        OnContextMenu(CPoint(lParam));
        return 0;
    case WM_ENTERMENULOOP:
        m_resumeAfterMenu = m_playState == kPlaying ? 1 : 0;
        if (m_resumeAfterMenu)
            PausePlay();
        return 0;
    case WM_EXITMENULOOP:
        if (m_resumeAfterMenu) {
            m_resumeAfterMenu = 0;
            StartPlay();
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case kMenuLoop:
            OnLoop();
            return 0;
        case kMenuZoom50:
        case kMenuZoom100:
        case kMenuZoom200:
        case kMenuZoomFit:
            SetZoomMode(static_cast<int>(LOWORD(wParam) - kMenuZoom50) + 1);
            return 0;
        default:
            break;
        }
        break;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    case WM_MBUTTONUP:
        OnMButtonUp(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    case WM_MOUSEMOVE:
        OnMouseMove(CPoint(lParam));
        break;
    default:
        break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
