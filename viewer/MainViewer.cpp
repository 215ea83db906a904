#include "viewer/MainViewer.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "export/SaveRunGuard.h"
#include "viewer/MMFViewer.h"
#include "viewer/ViewerApp.h"

namespace {

// Longest ANSI path the open message converts (in characters): the conversion buffer stays well
// inside 32-bit sizes.
constexpr size_t kMaxAnsiPathChars = 0x40000000;

}  // namespace

HWND CMainViewer::CreateViewWindow(HWND parent)
{
    auto* view = new (std::nothrow) CMainViewer();
    if (view == nullptr)
        return nullptr;
    if (!view->Create(parent)) {
        delete view;
        return nullptr;
    }
    return view->m_hWnd;
}

CMainViewer::~CMainViewer()
{
    CloseViewer();
}

BOOL CMainViewer::Create(HWND parent)
{
    const wchar_t* windowClass = AfxTryRegisterWndClass(0);
    if (windowClass == nullptr)
        return FALSE;
    m_hostWindow = parent;
    // The host may store its colour callback into the field before the message returns.
    ::SendMessageW(m_hostWindow, kViewRequestCallback, reinterpret_cast<WPARAM>(&m_hostColorCallback), 0);
    if (!CreateEx(0, windowClass, nullptr, WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 0, m_hostWindow, nullptr))
        return FALSE;
    m_deleteWithWindow = true;
    return TRUE;
}

void CMainViewer::PostNcDestroy()
{
    // A window that ends while it is being made leaves the object to CreateViewWindow.
    if (m_deleteWithWindow)
        delete this;
}

COLORREF CMainViewer::GetHostColor(int index) const
{
    if (m_hostColorCallback == nullptr)
        return ::GetSysColor(index);
    COLORREF colour = 0;
    m_hostColorCallback(static_cast<uint32_t>(index), &colour);
    return colour;
}

void CMainViewer::CloseViewer()
{
    if (m_viewer == nullptr)
        return;
    CMMFViewer* viewer = m_viewer;
    m_viewer = nullptr;
    auto destroy = [viewer] {
        if (viewer->m_hWnd != nullptr && ::IsWindow(viewer->m_hWnd))
            viewer->DestroyWindow();
        delete viewer;
    };
    // A frame export pumps messages while it runs from inside this viewer's play panel: the viewer
    // stays alive until the save has returned.
    if (IsSaveRunActive())
        RunAfterSaveRun(destroy);
    else
        destroy();
}

int32_t CMainViewer::OpenFile(const wchar_t* path)
{
    CloseViewer();
    if (path == nullptr)
        return -1;
    m_viewer = CMMFViewer::CreateViewer(this, path);
    return m_viewer != nullptr ? 0 : -1;
}

void CMainViewer::ReloadSettingsKeepingVolume()
{
    // The view's live volume and mute survive the reload; every other setting takes its stored value.
    TrelmoSettings& settings = ViewerApp().Settings();
    const DWORD volume = settings.volumeLevel;
    const DWORD mute = settings.mute;
    ViewerApp().ReloadSettings();
    settings.volumeLevel = volume;
    settings.mute = mute;
}

LRESULT CMainViewer::OnOpenAnsi(const char* path)
{
    ReloadSettingsKeepingVolume();
    std::vector<wchar_t> wide;
    const wchar_t* converted = nullptr;
    if (path != nullptr) {
        const size_t length = std::strlen(path);
        if (length < kMaxAnsiPathChars) {
            wide.assign(length + 1, L'\0');
            if (MultiByteToWideChar(CP_THREAD_ACP, 0, path, static_cast<int>(length + 1), wide.data(),
                                    static_cast<int>(length + 1)) > 0)
                converted = wide.data();
        }
    }
    return static_cast<LRESULT>(OpenFile(converted));
}

LRESULT CMainViewer::OnPreferredSize(const uint32_t* offered, uint32_t* answer)
{
    if (offered == nullptr || answer == nullptr)
        return 0;
    answer[0] = 1;
    answer[1] = 1;
    if (offered[0] == 0 || offered[1] == 0 || m_viewer == nullptr)
        return 0;
    return m_viewer->GetPreferredSize(offered[0], offered[1], answer);
}

LRESULT CMainViewer::OnAppRelay(MSG* message)
{
    if (m_viewer == nullptr)
        return 0;
    return m_viewer->RelayHostMessage(message);
}

LRESULT CMainViewer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kViewOpenAnsi:
        return OnOpenAnsi(reinterpret_cast<const char*>(lParam));
    case kViewPreferredSize:
        return OnPreferredSize(reinterpret_cast<const uint32_t*>(wParam), reinterpret_cast<uint32_t*>(lParam));
    case kViewLayout:
        if (m_viewer != nullptr && m_viewer->m_hWnd != nullptr) {
            CRect client = GetClientRect();
            m_viewer->SetWindowPos(nullptr, client.left, client.top, client.Width(), client.Height(),
                                   SWP_NOZORDER | SWP_SHOWWINDOW);
            m_viewer->Layout();
        }
        return 1;
    case kViewHasMedia:
        return m_viewer != nullptr ? 1 : 0;
    case kViewOpenWide:
        ReloadSettingsKeepingVolume();
        return static_cast<LRESULT>(OpenFile(reinterpret_cast<const wchar_t*>(lParam)));
    case kViewNothing:
        return 0;
    case kViewPlay:
        if (m_viewer != nullptr)
            m_viewer->StartPlay();
        return 0;
    case kViewPause:
        if (m_viewer != nullptr)
            m_viewer->PausePlay();
        return 0;
    case kViewSetViewerMode:
        m_viewerMode = static_cast<uint32_t>(lParam);
        if (m_viewer != nullptr)
            m_viewer->ApplyPlayState();
        return 1;
    case kViewReloadSettings:
        ViewerApp().ReloadSettings();
        return 1;
    case kViewMiddleClicked:
        return 0;
    case kViewStop:
        if (m_viewer != nullptr)
            m_viewer->StopPlay();
        return 0;
    case kViewSetZoomMode:
        if (static_cast<ULONG_PTR>(lParam) - 1 < 4 && m_viewer != nullptr) {
            m_viewer->SetZoomMode(static_cast<int>(lParam));
            return 1;
        }
        return 0;
    case kViewGetZoomMode: {
        auto* mode = reinterpret_cast<int32_t*>(wParam);
        if (mode == nullptr)
            return 0;
        if (m_viewer == nullptr) {
            *mode = -1;
            return 0;
        }
        *mode = m_viewer->ZoomMode();
        return 1;
    }
    case kViewRelayoutPanel:
        if (m_viewer != nullptr && m_viewer->m_hWnd != nullptr)
            m_viewer->LayoutPanel();
        return 1;
    case kViewRelayHostMessage:
        return OnAppRelay(reinterpret_cast<MSG*>(lParam));
    case WM_DESTROY: {
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        CloseViewer();
        return result;
    }
    case WM_CONTEXTMENU:
        // The media window shows its own menu; the host does not see the click.
        return 0;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}
