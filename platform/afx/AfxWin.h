// The window layer: C++ window objects bound to their HWNDs, in the style the viewer and the settings
// dialog are written in. A CWnd either owns a window of one of our own classes (its window procedure
// is AfxWndProc from the first message on) or subclasses a window of a system class (button, trackbar,
// list view...) right after it is created. Every message goes to the virtual WindowProc; what it does
// not handle goes to DefWindowProc, which is the subclassed window's own procedure or ::DefWindowProcW.
//
// Notifications that a control sends to its parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM,
// WM_HSCROLL, WM_VSCROLL) are offered back to the control's own object through OnChildNotify
// ("reflection"): WM_COMMAND and WM_NOTIFY before the parent sees them, the others as the parent's
// default handling. A control that answers TRUE has handled the notification.
#pragma once

#include <windows.h>

#include "platform/afx/AfxString.h"

// <windowsx.h> names a macro like our member function; the layer's headers do without it.
#ifdef SubclassWindow
#undef SubclassWindow
#endif

class CWnd;

// The module this code is linked into (the plug-in, or a test program that links the same objects).
HINSTANCE AfxGetInstanceHandle();
// The module resources are loaded from; the instance handle unless set otherwise.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE resources);

// Registers (once) an anonymous window class of this module with the given class style, cursor,
// background brush and icon, whose windows are driven by CWnd objects, and answers its name.
// The classes are unregistered when the module unloads.
const wchar_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                   HICON icon = nullptr);
// The same, answering null instead of throwing when the class cannot be registered.
const wchar_t* AfxTryRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                      HICON icon = nullptr) noexcept;
// The default class of the layer: double clicks, redraw on resize, arrow cursor, no background.
const wchar_t* AfxDefaultWndClass();
// Remembers a class this module registered by name so that it is unregistered at unload.
void AfxTrackRegisteredClass(const wchar_t* className);

// Raised when a window class or another resource the layer needs cannot be made.
class CResourceException {
public:
    explicit CResourceException(DWORD error = GetLastError()) : m_error(error) {}
    DWORD Error() const { return m_error; }

private:
    DWORD m_error;
};

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
    explicit CPoint(LPARAM lParam)
        : POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))} {}
};

struct CRect : RECT {
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& rc) : RECT(rc) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(POINT pt) const { return ::PtInRect(this, pt) != FALSE; }
    void DeflateRect(int dx, int dy) { left += dx; top += dy; right -= dx; bottom -= dy; }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
};

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object bound to a window by this layer, or null.
    static CWnd* FromHandlePermanent(HWND window);

    // Creates the window and binds it to this object. For a class of the layer the object sees every
    // message from the first one on; a window of any other class is subclassed once it exists.
    virtual BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                          int x, int y, int width, int height, HWND parent, HMENU menuOrId, void* param = nullptr);
    BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                  const RECT& rect, HWND parent, UINT id, void* param = nullptr);
    virtual BOOL Create(const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect,
                        HWND parent, UINT id);
    BOOL DestroyWindow();

    // Binds an existing window: its procedure is replaced by the layer's; PreSubclassWindow runs first.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, HWND parent);
    // Gives the window its own procedure back and unbinds it.
    HWND UnsubclassWindow();

    // Messages
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification the parent received from this control (see the file comment); TRUE = handled.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called by message pumps that offer messages to windows before dispatching them.
    virtual BOOL PreTranslateMessage(MSG* message);
    virtual void PreSubclassWindow();
    // After the last message (WM_NCDESTROY); the object is unbound already.
    virtual void PostNcDestroy();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Thin helpers over the window functions.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    CRect GetClientRect() const { CRect rc; ::GetClientRect(m_hWnd, &rc); return rc; }
    CRect GetWindowRect() const { CRect rc; ::GetWindowRect(m_hWnd, &rc); return rc; }
    BOOL Invalidate(BOOL erase = TRUE) const { return ::InvalidateRect(m_hWnd, nullptr, erase); }
    BOOL UpdateWindow() const { return ::UpdateWindow(m_hWnd); }
    BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL EnableWindow(BOOL enable = TRUE) const { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const
    {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL MoveWindow(const RECT& rc, BOOL repaint = TRUE) const
    {
        return ::MoveWindow(m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, repaint);
    }
    void SetFont(HFONT font, BOOL redraw = TRUE) const
    {
        ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    BOOL SetWindowText(const wchar_t* text) const { return ::SetWindowTextW(m_hWnd, text); }
    CStringW GetWindowText() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) const { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    BOOL KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }
    HWND SetFocus() const { return ::SetFocus(m_hWnd); }
    HWND SetCapture() const { return ::SetCapture(m_hWnd); }
    BOOL RedrawWindow(UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) const
    {
        return ::RedrawWindow(m_hWnd, nullptr, nullptr, flags);
    }

protected:
    // Sends a notification back to the control it came from; TRUE when that control handled it.
    BOOL ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class CWndBinding;

    void Bind(HWND window, WNDPROC previous);
    void Unbind();
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    WNDPROC m_previousProc = nullptr;
};

// The window procedure of every class registered through AfxRegisterWndClass, and of every window the
// layer subclasses.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
