#include "platform/afx/AfxWin.h"

#include <cwchar>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "platform/afx/AfxBoundary.h"

namespace {

// Window properties through which a window finds its object, and the procedure it had before the
// layer took it over (kept while a later subclasser sits above us, so that we can still chain).
const wchar_t kObjectProp[] = L"Trelmo.Afx.Wnd";
const wchar_t kPreviousProcProp[] = L"Trelmo.Afx.PrevProc";

// The object whose window of one of our classes is being created on this thread: the window binds
// to it at its first message.
thread_local CWnd* t_creating = nullptr;

HINSTANCE g_resourceHandle = nullptr;

// Classes this module registered; unregistered when the module unloads, so that a later load at
// another address never finds a class whose procedure points into the unloaded image.
class CClassRegistry {
public:
    ~CClassRegistry()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::wstring& name : m_names)
            ::UnregisterClassW(name.c_str(), AfxGetInstanceHandle());
    }
    void Track(const wchar_t* name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        TrackLocked(name);
    }
    // The caller holds Mutex().
    void TrackLocked(const wchar_t* name)
    {
        for (const std::wstring& known : m_names)
            if (known == name)
                return;
        m_names.emplace_back(name);
    }
    std::mutex& Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_names;
};

CClassRegistry& Registry()
{
    static CClassRegistry registry;
    return registry;
}

// Anonymous class names, kept alive for the process so callers may hold the pointer.
struct CClassName {
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HICON icon;
    wchar_t name[96];
};
std::vector<CClassName*>& ClassNames()
{
    static std::vector<CClassName*> names;
    return names;
}

}  // namespace

HINSTANCE AfxGetInstanceHandle()
{
    static HINSTANCE module = [] {
        HMODULE handle = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&AfxGetInstanceHandle), &handle);
        return static_cast<HINSTANCE>(handle);
    }();
    return module;
}

HINSTANCE AfxGetResourceHandle()
{
    return g_resourceHandle != nullptr ? g_resourceHandle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE resources)
{
    g_resourceHandle = resources;
}

void AfxTrackRegisteredClass(const wchar_t* className)
{
    Registry().Track(className);
}

const wchar_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon)
{
    std::lock_guard<std::mutex> lock(Registry().Mutex());
    for (CClassName* known : ClassNames())
        if (known->style == classStyle && known->cursor == cursor && known->background == background &&
            known->icon == icon)
            return known->name;

    auto* entry = new CClassName{classStyle, cursor, background, icon, {}};
    _snwprintf(entry->name, 96, L"Trelmo:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
               static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
    entry->name[95] = L'\0';

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = classStyle;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = AfxGetInstanceHandle();
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = entry->name;
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    if (::GetClassInfoExW(wc.hInstance, entry->name, &existing) && existing.lpfnWndProc != AfxWndProc)
        ::UnregisterClassW(entry->name, wc.hInstance);
    if (!::GetClassInfoExW(wc.hInstance, entry->name, &existing) && ::RegisterClassExW(&wc) == 0) {
        DWORD error = GetLastError();
        delete entry;
        throw CResourceException(error);
    }
    ClassNames().push_back(entry);
    Registry().TrackLocked(entry->name);
    return entry->name;
}

const wchar_t* AfxTryRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) noexcept
{
    try {
        return AfxRegisterWndClass(classStyle, cursor, background, icon);
    } catch (...) {
        return nullptr;
    }
}

const wchar_t* AfxDefaultWndClass()
{
    static const wchar_t* name = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                     ::LoadCursorW(nullptr, IDC_ARROW));
    return name;
}

// ---------------------------------------------------------------------------------------------

CWnd::~CWnd()
{
    if (m_hWnd != nullptr) {
        HWND window = m_hWnd;
        Unbind();
        if (::IsWindow(window))
            ::DestroyWindow(window);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND window)
{
    if (window == nullptr)
        return nullptr;
    return static_cast<CWnd*>(::GetPropW(window, kObjectProp));
}

void CWnd::Bind(HWND window, WNDPROC previous)
{
    m_hWnd = window;
    m_previousProc = previous;
    ::SetPropW(window, kObjectProp, this);
    if (previous != nullptr)
        ::SetPropW(window, kPreviousProcProp, reinterpret_cast<HANDLE>(previous));
}

void CWnd::Unbind()
{
    HWND window = m_hWnd;
    if (window == nullptr)
        return;
    ::RemovePropW(window, kObjectProp);
    if (m_previousProc != nullptr) {
        // Hand the window its procedure back unless someone subclassed it after us; then our
        // procedure stays in the chain and forwards through the remembered procedure.
        auto current = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
        if (current == AfxWndProc) {
            ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
            ::RemovePropW(window, kPreviousProcProp);
        }
    }
    m_hWnd = nullptr;
    m_previousProc = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, void* param)
{
    if (m_hWnd != nullptr)
        return FALSE;
    CWnd* saved = t_creating;
    t_creating = this;
    HWND window = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId,
                                    AfxGetInstanceHandle(), param);
    t_creating = saved;
    if (window == nullptr)
        return FALSE;
    if (m_hWnd == nullptr)
        return SubclassWindow(window);
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                    const RECT& rect, HWND parent, UINT id, void* param)
{
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(const wchar_t* className, const wchar_t* windowName, DWORD style, const RECT& rect, HWND parent,
                  UINT id)
{
    return CreateEx(0, className != nullptr ? className : AfxDefaultWndClass(), windowName, style | WS_CHILD, rect,
                    parent, id);
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr)
        return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::SubclassWindow(HWND window)
{
    if (m_hWnd != nullptr || window == nullptr || FromHandlePermanent(window) != nullptr)
        return FALSE;
    m_hWnd = window;
    PreSubclassWindow();
    auto previous = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    if (previous == AfxWndProc)
        previous = nullptr;
    Bind(window, previous);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, HWND parent)
{
    HWND control = ::GetDlgItem(parent, static_cast<int>(id));
    return control != nullptr && SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow()
{
    HWND window = m_hWnd;
    Unbind();
    return window;
}

namespace {

BOOL ModifyWindowLong(HWND window, int index, DWORD remove, DWORD add, UINT swpFlags)
{
    auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, index));
    DWORD updated = (style & ~remove) | add;
    if (style == updated)
        return FALSE;
    ::SetWindowLongPtrW(window, index, static_cast<LONG_PTR>(updated));
    if (swpFlags != 0)
        ::SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyWindowLong(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags)
{
    return ModifyWindowLong(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

CStringW CWnd::GetWindowText() const
{
    CStringW text;
    int length = ::GetWindowTextLengthW(m_hWnd);
    if (length > 0) {
        wchar_t* buffer = text.GetBuffer(length + 1);
        ::GetWindowTextW(m_hWnd, buffer, length + 1);
        text.ReleaseBuffer();
    }
    return text;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_previousProc != nullptr)
        return ::CallWindowProcW(m_previousProc, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ReflectToChild(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* control = FromHandlePermanent(child);
    if (control == nullptr || control == this || ::GetParent(child) != m_hWnd)
        return FALSE;
    return control->OnChildNotify(message, wParam, lParam, result);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        if (ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &result))
            return result;
        break;
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        if (item != nullptr && item->CtlType != ODT_MENU &&
            ReflectToChild(item->hwndItem, message, wParam, lParam, &result))
            return result;
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (lParam != 0 && ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &result))
            return result;
        break;
    default:
        break;
    }
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*)
{
    return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

void CWnd::PreSubclassWindow()
{
}

void CWnd::PostNcDestroy()
{
}

LRESULT CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (message == WM_COMMAND && lParam != 0) {
        if (ReflectToChild(reinterpret_cast<HWND>(lParam), message, wParam, lParam, &result))
            return result;
    } else if (message == WM_NOTIFY && lParam != 0) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (ReflectToChild(header->hwndFrom, message, wParam, lParam, &result))
            return result;
    }
    if (message != WM_NCDESTROY)
        return WindowProc(message, wParam, lParam);

    // The window's last message unbinds the object even when its handler throws; the exception
    // then goes on to the window procedure's boundary.
    std::exception_ptr escaped;
    try {
        result = WindowProc(message, wParam, lParam);
    } catch (...) {
        escaped = std::current_exception();
    }
    HWND window = m_hWnd;
    if (window != nullptr) {
        ::RemovePropW(window, kObjectProp);
        ::RemovePropW(window, kPreviousProcProp);
        m_hWnd = nullptr;
        m_previousProc = nullptr;
    }
    PostNcDestroy();
    if (escaped)
        std::rethrow_exception(escaped);
    return result;
}

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object == nullptr && t_creating != nullptr && t_creating->m_hWnd == nullptr) {
        object = t_creating;
        t_creating = nullptr;
        object->Bind(window, nullptr);
    }
    if (object != nullptr) {
        // The boundary: an exception from a handler answers the message with the window's default
        // handling (the subclassed window's own procedure, or DefWindowProcW).
        WNDPROC previous = object->m_previousProc;
        try {
            return object->Dispatch(message, wParam, lParam);
        } catch (...) {
            AfxReportEscapedException("a window procedure");
            if (previous != nullptr)
                return ::CallWindowProcW(previous, window, message, wParam, lParam);
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }

    // Unbound: an object let go of a window that someone subclassed after us, or a window of our
    // class outside any object.
    auto previous = reinterpret_cast<WNDPROC>(::GetPropW(window, kPreviousProcProp));
    if (message == WM_NCDESTROY)
        ::RemovePropW(window, kPreviousProcProp);
    if (previous != nullptr)
        return ::CallWindowProcW(previous, window, message, wParam, lParam);
    return ::DefWindowProcW(window, message, wParam, lParam);
}
