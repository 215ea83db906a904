#include "viewer/MMFViewer.h"


#include <cwchar>
#include <new>

#include "viewer/MainViewer.h"
#include "viewer/ViewerApp.h"

// ---------------------------------------------------------------------------------------------
// Event handler, on work-queue threads

void CMMFViewerMediaEventHandler::OnError(HRESULT)
{
}

void CMMFViewerMediaEventHandler::OnMediaEvent(IMFMediaEvent* event)
{
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    HRESULT hr = GetEventTypeAndStatus(event, &type, &status);
    if (FAILED(hr)) {
        OnError(hr);
        return;
    }
    HWND window = m_window.load();
    const WPARAM statusParam = static_cast<WPARAM>(static_cast<ULONG>(status));
    if (SUCCEEDED(status)) {
        switch (type) {
        case MESessionStarted:
            ::PostMessageW(window, kSessionStarted, statusParam, 0);
            break;
        case MESessionEnded:
            ::PostMessageW(window, kSessionEnded, statusParam, 0);
            break;
        case MESessionTopologyStatus:
            if (IsTopologyReadyEvent(event))
                ::PostMessageW(window, kSessionTopologyReady, statusParam, 0);
            break;
        default:
            break;
        }
        return;
    }
    switch (type) {
    case MESessionTopologySet:
    case MESessionTopologiesCleared:
    case MESessionStarted:
        break;
    default:
        OnError(status);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Media window

CMMFViewer* CMMFViewer::CreateViewer(CMainViewer* owner, const wchar_t* path)
{
    auto* viewer = new (std::nothrow) CMMFViewer();
    if (viewer == nullptr)
        return nullptr;
    if (viewer->Open(owner, path) != 0) {
        if (viewer->m_hWnd != nullptr)
            viewer->DestroyWindow();
        delete viewer;
        return nullptr;
    }
    return viewer;
}

CMMFViewer::~CMMFViewer()
{
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd))
        DestroyWindow();
    if (m_player) {
        m_player->Shutdown();
        // After this no event reaches the handler, so it can go; the player itself may live on
        // until a pending event request has let go of it.
        m_player->DetachEventHandler();
        m_player.Reset();
    }
    delete m_handler;
    m_handler = nullptr;
}

int32_t CMMFViewer::Close()
{
    return 0;
}

int32_t CMMFViewer::Open(CMainViewer* owner, const wchar_t* path)
{
    if (path == nullptr)
        return -1;
    // The path field is fixed: a path that does not fit is refused rather than cut.
    const size_t length = wcsnlen(path, kViewerPathChars);
    if (length >= static_cast<size_t>(kViewerPathChars))
        return -1;
    wmemcpy(m_path, path, length + 1);
    if (m_handler == nullptr) {
        m_handler = new (std::nothrow) CMMFViewerMediaEventHandler(this);
        if (m_handler == nullptr)
            return -1;
    }
    if (!m_player) {
        // Create hands over the player's first reference (MinGW's ComPtr::Attach would add one).
        *m_player.ReleaseAndGetAddressOf() = CMSPlayer::Create(m_handler);
        if (!m_player)
            return -1;
    }
    if (m_hWnd == nullptr && !CreateMediaWindow(owner))
        return -1;
    m_handler->SetWindow(m_hWnd);
    // A file that cannot be played leaves a window that never becomes ready.
    m_player->OpenURL(VideoArea().m_hWnd, m_path);
    return 0;
}

void CMMFViewer::Play()
{
    if (m_ended) {
        m_position100 = m_selectionStart;
        m_ended = 0;
        Stop();
    }
    if (m_player)
        m_player->Start();
}

void CMMFViewer::Pause()
{
    if (m_player)
        m_player->Pause();
}

void CMMFViewer::GetCurrentImage(CDIBPtr& image)
{
    if (m_player)
        m_player->GetCurrentImage(image);
}

int64_t CMMFViewer::Stop()
{
    if (m_player)
        m_player->Stop();
    m_position100 = m_selectionStart;
    m_position = static_cast<double>(m_selectionStart) / 10000.0;
    return m_selectionStart;
}

void CMMFViewer::SetInactive()
{
    m_startPending = 1;
}

void CMMFViewer::OnSeekDone()
{
}

void CMMFViewer::SetVolume(int level)
{
    m_volume = level;
    ViewerApp().Settings().volumeLevel = static_cast<DWORD>(level);
    if (m_player)
        m_player->SetVolume(static_cast<float>(level) / 100.0f);
}

void CMMFViewer::ToggleMute()
{
    m_mute = m_mute ? 0 : 1;
    ViewerApp().Settings().mute = static_cast<DWORD>(m_mute);
    if (m_player)
        m_player->SetMute(m_mute);
}

void CMMFViewer::Seek(double positionMs, int storePosition, int ended)
{
    if (storePosition)
        m_position = positionMs;
    if (m_player)
        m_player->Seek(static_cast<LONGLONG>(positionMs * 10000.0));
    m_ended = ended;
}

void CMMFViewer::SetVideoRect(const RECT& rect)
{
    if (m_player)
        m_player->SetVideoPosition(rect);
}

double CMMFViewer::GetPosition()
{
    if (!m_player)
        return 0.0;
    m_position = 0.0;
    m_player->GetPresentationTime(&m_position100);
    m_position = static_cast<double>(m_position100) / 10000.0;
    return m_position;
}

int64_t CMMFViewer::ResetSelection()
{
    m_selectionEnd = m_duration100;
    m_selectionStart = 0;
    return m_duration100;
}

BOOL CMMFViewer::IsActive(UINT_PTR)
{
    return m_startPending == 0;
}

void CMMFViewer::RepaintVideo()
{
    if (m_player)
        m_player->Repaint();
}

void CMMFViewer::OnTopologyReady()
{
    if (!m_player)
        return;
    SIZE size = {0, 0};
    m_player->GetNativeVideoSize(&size);
    m_videoWidth = size.cx;
    m_videoHeight = size.cy;
    m_hasAudio = m_player->HasAudioVolume() ? 1 : 0;
    m_hasVideo = m_player->HasDisplayControl() ? 1 : 0;
    BOOL canSeek = FALSE;
    m_player->CanSeek(&canSeek);
    m_canSeek = canSeek ? 1 : 0;
    LONGLONG duration = 0;
    m_player->GetDuration(&duration);
    m_duration100 = duration;
    m_duration = static_cast<double>(duration) / 10000.0;
    Panel().SetRange(0, static_cast<int>(m_duration));
    OnMediaReady();
}

LRESULT CMMFViewer::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kSessionStarted:
        m_startPending = 0;
        return 0;
    case kSessionTopologyReady:
        OnTopologyReady();
        return 0;
    case kSessionEnded:
        m_ended = 1;
        return 0;
    case WM_DESTROY:
        if (m_handler != nullptr)
            m_handler->SetWindow(nullptr);
        break;
    default:
        break;
    }
    return CBaseWnd::WindowProc(message, wParam, lParam);
}
