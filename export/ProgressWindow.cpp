#include "export/ProgressWindow.h"

#include <commctrl.h>

#include <string>

#include "core/WinUtils.h"
#include "export/ExportResources.h"
#include "platform/afx/AfxBoundary.h"

namespace {

CGenericProgressFactory g_genericFactory;

// A string of the module, at most 80 characters.
std::wstring LoadText(HINSTANCE module, UINT stringId)
{
    wchar_t text[80] = {};
    LoadStringW(module, stringId, text, 80);
    return text;
}

}  // namespace

IProgressFactory* g_pProgressFactory = &g_genericFactory;

IProgressWindow* CGenericProgressFactory::CreateProgressWindow()
{
    return new CGenericProgressWindow();
}

CGenericProgressWindow::CGenericProgressWindow()
    : m_themedBarWorkaround(IsOSVersionAtLeast(6, 0) ? 1 : 0), m_progressCallback(&CGenericProgressWindow::Callback)
{
}

CGenericProgressWindow::~CGenericProgressWindow()
{
    if (m_ownerWindow != nullptr)
        EnableWindow(m_ownerWindow, TRUE);
    if (m_dialog != nullptr && IsWindow(m_dialog))
        DestroyWindow(m_dialog);
}

UINT CGenericProgressWindow::GetTemplateId() const
{
    if (m_styleB)
        return m_styleC ? IDD_PROGRESS_BC : IDD_PROGRESS_B;
    if (m_styleA)
        return m_styleC ? IDD_PROGRESS_AC : IDD_PROGRESS_A;
    return m_styleC ? IDD_PROGRESS_C : IDD_PROGRESS;
}

int32_t CGenericProgressWindow::Create()
{
    HWND dialog = CreateDialogParamW(m_resourceModule, MAKEINTRESOURCEW(GetTemplateId()), m_ownerWindow,
                                     &CGenericProgressWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    return dialog != nullptr ? 1 : 0;
}

void CGenericProgressWindow::SetStyle(int32_t a, int32_t b, int32_t c)
{
    m_styleA = a;
    m_styleB = b;
    m_styleC = c;
}

void CGenericProgressWindow::SetTitleId(UINT stringId)
{
    SetTitle(LoadText(m_resourceModule, stringId).c_str());
}

void CGenericProgressWindow::SetTitle(const wchar_t* text)
{
    if (m_dialog != nullptr)
        SetWindowTextW(m_dialog, text);
}

void CGenericProgressWindow::SetMessageId(UINT stringId)
{
    SetMessage(LoadText(m_resourceModule, stringId).c_str());
}

void CGenericProgressWindow::SetMessage(const wchar_t* text)
{
    if (m_dialog != nullptr)
        SetDlgItemTextW(m_dialog, IDC_PROGRESS_MESSAGE, text);
}

void CGenericProgressWindow::SetCancelText(const wchar_t* text)
{
    HWND button = m_dialog != nullptr ? GetDlgItem(m_dialog, IDCANCEL) : nullptr;
    if (button != nullptr)
        SetWindowTextW(button, text);
}

void CGenericProgressWindow::SetDetailId(UINT stringId)
{
    SetDetail(LoadText(m_resourceModule, stringId).c_str());
}

void CGenericProgressWindow::SetDetail(const wchar_t* text)
{
    HWND line = m_dialog != nullptr ? GetDlgItem(m_dialog, IDC_PROGRESS_DETAIL) : nullptr;
    if (line != nullptr)
        SetWindowTextW(line, text);
}

void CGenericProgressWindow::SetSmooth(int32_t smooth)
{
    if (m_progressBar == nullptr)
        return;
    LONG_PTR style = GetWindowLongPtrW(m_progressBar, GWL_STYLE);
    style = smooth ? (style | PBS_SMOOTH) : (style & ~static_cast<LONG_PTR>(PBS_SMOOTH));
    SetWindowLongPtrW(m_progressBar, GWL_STYLE, style);
}

int32_t CGenericProgressWindow::PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit belongs to the thread's own message loop: leave it for that loop.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        if (m_dialog == nullptr || !IsDialogMessageW(m_dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return m_cancelled ? 0 : 1;
}

void CGenericProgressWindow::Hide()
{
    if (m_dialog != nullptr)
        KillTimer(m_dialog, kDelayTimer);
    if (m_ownerWindow != nullptr)
        EnableWindow(m_ownerWindow, TRUE);
    if (m_dialog != nullptr)
        ShowWindow(m_dialog, SW_HIDE);
}

void CGenericProgressWindow::Show()
{
    if (m_dialog == nullptr)
        return;
    KillTimer(m_dialog, kDelayTimer);
    ShowWindow(m_dialog, SW_SHOW);
    if (m_ownerWindow != nullptr)
        EnableWindow(m_ownerWindow, FALSE);
}

void CGenericProgressWindow::SetProgress(int32_t done, int32_t total)
{
    int32_t position = done;
    int32_t range = total;
    if (m_subTotal != 0) {
        position = m_subStart + MulDiv(m_subEnd - m_subStart, done, total);
        range = m_subTotal;
    }
    if (range != m_range) {
        if (m_progressBar != nullptr) {
            if (range > 32767)
                SendMessageW(m_progressBar, PBM_SETRANGE32, 0, range);
            else
                SendMessageW(m_progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, range));
        }
        m_range = range;
    }
    if (position != m_lastPosition) {
        if (m_progressBar != nullptr) {
            if (m_themedBarWorkaround) {
                // A themed bar animates forward moves but draws a backward move at once: go to the
                // end first and step back to the position.
                SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(range), 0);
                if (position >= range) {
                    SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(range - 1), 0);
                    SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(range), 0);
                } else {
                    SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
                }
            } else {
                SendMessageW(m_progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
            }
        }
        if (m_dialog != nullptr)
            RedrawWindow(m_dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        m_lastPosition = position;
    }
}

int32_t CGenericProgressWindow::GetProgress(int32_t* position, int32_t* range)
{
    int32_t pos = 0;
    int32_t high = 0;
    if (m_progressBar != nullptr) {
        pos = static_cast<int32_t>(SendMessageW(m_progressBar, PBM_GETPOS, 0, 0));
        high = static_cast<int32_t>(SendMessageW(m_progressBar, PBM_GETRANGE, FALSE, 0));
    }
    if (position != nullptr)
        *position = pos;
    if (range != nullptr)
        *range = high;
    return pos;
}

void CGenericProgressWindow::SetSubRange(int32_t start, int32_t end, int32_t total)
{
    m_subStart = start;
    m_subEnd = end;
    m_subTotal = total;
}

void CGenericProgressWindow::ClearSubRange()
{
    m_subStart = 0;
    m_subEnd = 0;
    m_subTotal = 0;
}

namespace {

void ShowControl(HWND dialog, int id, int32_t show)
{
    HWND control = dialog != nullptr ? GetDlgItem(dialog, id) : nullptr;
    if (control == nullptr)
        return;
    EnableWindow(control, show ? TRUE : FALSE);
    ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

}  // namespace

void CGenericProgressWindow::ShowCancelButton(int32_t show)
{
    ShowControl(m_dialog, IDCANCEL, show);
}

void CGenericProgressWindow::ShowProgressBar(int32_t show)
{
    ShowControl(m_dialog, IDC_PROGRESS_BAR, show);
}

int32_t CGenericProgressWindow::Callback(void* context, int32_t done, int32_t total)
{
    // The context is the window as an IProgressWindow.
    CGenericProgressWindow* window = static_cast<CGenericProgressWindow*>(static_cast<IProgressWindow*>(context));
    if (window->m_callbackUpdatesPosition)
        window->SetProgress(done, total);
    return window->PumpMessages();
}

void CGenericProgressWindow::OnDelayElapsed()
{
    Show();
    PumpMessages();
    if (m_dialog != nullptr)
        KillTimer(m_dialog, kDelayTimer);
}

INT_PTR CALLBACK CGenericProgressWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    return AfxCallDialogProc("the progress window", [&]() -> INT_PTR {
        CGenericProgressWindow* self = reinterpret_cast<CGenericProgressWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (message) {
        case WM_INITDIALOG:
            self = reinterpret_cast<CGenericProgressWindow*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            CenterWindowOnParent(dialog, self->m_ownerWindow);
            self->m_dialog = dialog;
            self->m_progressBar = GetDlgItem(dialog, IDC_PROGRESS_BAR);
            if (self->m_showDelay != 0) {
                self->Hide();
                if (self->m_ownerWindow != nullptr)
                    UpdateWindow(self->m_ownerWindow);
                SetTimer(dialog, kDelayTimer, self->m_showDelay, nullptr);
                // A window that is still hidden takes no focus (that would activate it and deactivate
                // the window the user works in).
                return FALSE;
            }
            self->Show();
            return TRUE;
        case WM_TIMER:
            if (self != nullptr && wParam == kDelayTimer) {
                self->OnDelayElapsed();
                return TRUE;
            }
            break;
        case WM_PARENTNOTIFY:
            if (self != nullptr && LOWORD(wParam) == WM_CREATE) {
                self->OnDelayElapsed();
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (self != nullptr && LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
                self->m_cancelled = 1;
                self->Hide();
                return TRUE;
            }
            break;
        case WM_NCDESTROY:
            if (self != nullptr) {
                self->m_dialog = nullptr;
                self->m_progressBar = nullptr;
            }
            break;
        default:
            break;
        }
        return FALSE;
    });
}
