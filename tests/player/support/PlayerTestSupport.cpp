/*
 * Prepares the process once, puts the view inside a host window, and lets a test wait for the
 * player without stalling its windows. CViewHarness ties the parts together: it sets up the
 * environment, makes the host and then the view, after which a test opens a clip, sends the layout
 * message and pumps until the media has a time format. CRecordingHandler may be entered on another
 * thread, so its record is kept under a mutex. The setting helpers share one registry path, built
 * from the application's settings key.
 */
#include "PlayerTestSupport.h"

#include <mfapi.h>

#include <chrono>

#include "core/DIBFactory.h"
#include "plugin/support/TestApp.h"
#include "plugin/support/TestMedia.h"
#include "plugin/TrelmoApp.h"
#include "viewer/MMFViewer.h"
#include "viewer/MainViewer.h"

void EnsurePlayerEnvironment()
{
    static bool started = false;
    if (started)
        return;
    // Set before the steps run, so a second harness in the same process returns above and starts
    // nothing again.
    started = true;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_FULL);
    StartedTheApp();
    InitDIBFactory();
}

std::wstring ClipPath(const wchar_t* name)
{
    return MediaExists(name) ? MediaPath(name) : std::wstring();
}

// Messages are drained before done() is asked, so a condition fulfilled by a message is seen in
// the same round. The wait between rounds lasts at most 5 ms, so a change made by another thread
// is noticed without a message.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (done())
            return true;
        // Unsigned subtraction survives the wrap of the tick counter: a start of 0xFFFFFFF0 and a
        // present count of 0x10 give 0x20, 32 ms.
        if (::GetTickCount() - start >= timeoutMs)
            return done();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds)
{
    // The condition stays false, so the whole time is pumped; 0 still empties the queue once.
    PumpUntil([] { return false; }, milliseconds);
}

// ---------------------------------------------------------------------------------------------

COLORREF ExpectedHostColour(uint32_t index)
{
    // Index 3 gives a red of 30. The remainder keeps red within a byte: index 26 gives 260 % 256 =
    // 4.
    return RGB(index * 10 % 256, 0x30, 0x40);
}

void HostColour(uint32_t index, COLORREF* colour)
{
    *colour = ExpectedHostColour(index);
}

BOOL CFakeHostWindow::CreateHost(int width, int height)
{
    const wchar_t* cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                             reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    // width and height are those of the client area. The adjustment moves left and top below zero,
    // so the window size is right - left by bottom - top.
    RECT frame = {0, 0, width, height};
    ::AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    // Spreads test programs running side by side over six places: process 1234 gets slot 4, which
    // puts its window at 190, 150.
    int slot = static_cast<int>(::GetCurrentProcessId() % 6);
    if (!CreateEx(0, cls, L"Kelvane test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 30 + slot * 40,
                  30 + slot * 30, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr))
        return FALSE;
    ::UpdateWindow(m_hWnd);
    return TRUE;
}

LRESULT CFakeHostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kViewRequestCallback:
        // Counted even when the answer is withheld, so a test can still see that the view asked.
        ++callbackRequests;
        callbackField = reinterpret_cast<void*>(wParam);
        if (answerCallback && wParam != 0)
            *reinterpret_cast<HostColorCallback*>(wParam) = &HostColour;
        m_received.push_back({message, wParam, {}});
        return 0;
    case kViewDoubleClicked:
        m_received.push_back({message, wParam, {}});
        return 0;
    case kViewMiddleClicked: {
        POINT point = {};
        // The point is copied while the message is handled, since the pointer is the sender's; a
        // null lParam is recorded as 0, 0.
        if (lParam != 0)
            point = *reinterpret_cast<const POINT*>(lParam);
        m_received.push_back({message, wParam, point});
        return 0;
    }
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

std::vector<CFakeHostWindow::Notification> CFakeHostWindow::Received(UINT message) const
{
    std::vector<Notification> out;
    for (const Notification& n : m_received)
        if (n.message == message)
            out.push_back(n);
    return out;
}

// ---------------------------------------------------------------------------------------------

void CRecordingHandler::OnError(HRESULT)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_errors;
}

void CRecordingHandler::OnMediaEvent(IMFMediaEvent* event)
{
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    event->GetType(&type);
    event->GetStatus(&status);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The event is recorded and announced before the thread may be held, so WaitFor and Count
    // already see an event whose handling is blocked.
    m_types.push_back(type);
    m_statuses.push_back(status);
    m_changed.notify_all();
    if (m_blockType != MEUnknown && type == m_blockType) {
        // Disarmed at once, so one BlockOn holds one event. The wait gives up the mutex, which
        // lets the test read the record and call Unblock meanwhile.
        m_blockType = MEUnknown;
        m_blocked = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_release; });
        m_blocked = false;
        m_release = false;
    }
}

void CRecordingHandler::BlockOn(MediaEventType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockType = type;
    // Clears a release left from earlier, which would let the event pass. An Unblock between this
    // call and the event does just that.
    m_release = false;
}

void CRecordingHandler::Unblock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_release = true;
    m_changed.notify_all();
}

bool CRecordingHandler::WaitBlocked(DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_blocked; });
}

bool CRecordingHandler::WaitFor(MediaEventType type, DWORD timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The whole record is searched, so an event that came before the call ends the wait at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (MediaEventType seen : m_types)
            if (seen == type)
                return true;
        return false;
    });
}

std::vector<MediaEventType> CRecordingHandler::Types()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_types;
}

std::vector<HRESULT> CRecordingHandler::Statuses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statuses;
}

int CRecordingHandler::Count(MediaEventType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (MediaEventType seen : m_types)
        count += seen == type ? 1 : 0;
    return count;
}

int CRecordingHandler::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_types.size());
}

// ---------------------------------------------------------------------------------------------

namespace {

std::wstring SettingsPath(const wchar_t* sub)
{
    std::wstring path = theApp.SettingsKey().GetString();
    if (sub != nullptr) {
        path += L"\\";
        path += sub;
    }
    return path;
}

}  // namespace

int64_t ReadSetting(const wchar_t* name, const wchar_t* sub)
{
    // The 64-bit result keeps -1 apart from a stored 0xFFFFFFFF, which comes back as 4294967295. A
    // value that is not a DWORD also gives -1.
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (::RegGetValueW(HKEY_CURRENT_USER, SettingsPath(sub).c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return -1;
    return value;
}

void WriteSetting(const wchar_t* name, DWORD value, const wchar_t* sub)
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, SettingsPath(sub).c_str(), name, REG_DWORD, &value, sizeof(value));
}

void DeleteSetting(const wchar_t* name, const wchar_t* sub)
{
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, SettingsPath(sub).c_str(), name);
}

CViewHarness::CViewHarness(int width, int height)
{
    EnsurePlayerEnvironment();
    host.CreateHost(width, height);
    view = CMainViewer::CreateViewWindow(host.m_hWnd);
    // FromHandlePermanent makes no temporary object, so viewer stays null when no window object is
    // attached to the handle.
    viewer = static_cast<CMainViewer*>(CWnd::FromHandlePermanent(view));
    if (view != nullptr) {
        CRect client = host.GetClientRect();
        ::SetWindowPos(view, nullptr, 0, 0, client.Width(), client.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
    }
}

CViewHarness::~CViewHarness()
{
    // Destroying the host destroys the embedded view window too; the pump then clears messages
    // still queued for this thread.
    if (host.m_hWnd != nullptr)
        host.DestroyWindow();
    PumpFor(0);
}

LRESULT CViewHarness::Send(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessageW(view, message, wParam, lParam);
}

LRESULT CViewHarness::Open(const std::wstring& path)
{
    // The path need only live for this call: SendMessageW returns after the view has handled the
    // message.
    return Send(kViewOpenWide, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

CMMFViewer* CViewHarness::Media() const
{
    return viewer != nullptr ? viewer->Viewer() : nullptr;
}

CPlayPanel& CViewHarness::Panel() const
{
    return Media()->Panel();
}

bool CViewHarness::WaitReady(DWORD timeoutMs)
{
    return PumpUntil([this] { return Media() != nullptr && Media()->m_timeFormat != -1; }, timeoutMs);
}

bool CViewHarness::OpenReady(const std::wstring& path, DWORD timeoutMs)
{
    if (Open(path) != 0)
        return false;
    Send(kViewLayout);
    return WaitReady(timeoutMs);
}
