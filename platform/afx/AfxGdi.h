// GDI objects and device contexts of the window layer: owning wrappers that free their handle, device
// contexts that end their paint or release themselves, and a scoped selection that puts the previous
// object back.
#pragma once

#include <windows.h>

class CGdiObject {
public:
    CGdiObject() = default;
    explicit CGdiObject(HGDIOBJ object) : m_hObject(object) {}
    ~CGdiObject() { DeleteObject(); }
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    CGdiObject(CGdiObject&& other) noexcept : m_hObject(other.Detach()) {}
    CGdiObject& operator=(CGdiObject&& other) noexcept
    {
        if (this != &other)
            Attach(other.Detach());
        return *this;
    }

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership of object, freeing the one held before.
    void Attach(HGDIOBJ object)
    {
        DeleteObject();
        m_hObject = object;
    }
    HGDIOBJ Detach()
    {
        HGDIOBJ object = m_hObject;
        m_hObject = nullptr;
        return object;
    }
    BOOL DeleteObject()
    {
        if (m_hObject == nullptr)
            return FALSE;
        BOOL ok = ::DeleteObject(m_hObject);
        m_hObject = nullptr;
        return ok;
    }

protected:
    HGDIOBJ m_hObject = nullptr;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour)
    {
        Attach(::CreatePen(style, width, colour));
        return m_hObject != nullptr;
    }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour)
    {
        Attach(::CreateSolidBrush(colour));
        return m_hObject != nullptr;
    }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CBitmap : public CGdiObject {
public:
    CBitmap() = default;
    // A bitmap resource of the given module (device-dependent, like LoadBitmap).
    BOOL LoadBitmap(HINSTANCE module, UINT id)
    {
        Attach(::LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
        return m_hObject != nullptr;
    }
    BOOL CreateCompatibleBitmap(HDC dc, int width, int height)
    {
        Attach(::CreateCompatibleBitmap(dc, width, height));
        return m_hObject != nullptr;
    }
    BOOL CreateMonochrome(int width, int height)
    {
        Attach(::CreateBitmap(width, height, 1, 1, nullptr));
        return m_hObject != nullptr;
    }
    SIZE GetSize() const
    {
        BITMAP info = {};
        if (m_hObject == nullptr || ::GetObjectW(m_hObject, sizeof(info), &info) == 0)
            return SIZE{0, 0};
        return SIZE{info.bmWidth, info.bmHeight};
    }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

// A device context. A context made by CreateCompatibleDC is deleted with the object; an attached one
// is only let go.
class CDC {
public:
    CDC() = default;
    virtual ~CDC()
    {
        if (m_owned && m_hDC != nullptr)
            ::DeleteDC(m_hDC);
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    BOOL CreateCompatibleDC(HDC reference)
    {
        HDC dc = ::CreateCompatibleDC(reference);
        if (dc == nullptr)
            return FALSE;
        Attach(dc);
        m_owned = true;
        return TRUE;
    }
    void Attach(HDC dc)
    {
        if (m_owned && m_hDC != nullptr)
            ::DeleteDC(m_hDC);
        m_hDC = dc;
        m_owned = false;
    }
    HDC Detach()
    {
        HDC dc = m_hDC;
        m_hDC = nullptr;
        m_owned = false;
        return dc;
    }

    HGDIOBJ SelectObject(HGDIOBJ object) const { return ::SelectObject(m_hDC, object); }
    void FillSolidRect(const RECT& rect, COLORREF colour) const
    {
        COLORREF old = ::SetBkColor(m_hDC, colour);
        ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
        ::SetBkColor(m_hDC, old);
    }
    void MoveTo(int x, int y) const { ::MoveToEx(m_hDC, x, y, nullptr); }
    void LineTo(int x, int y) const { ::LineTo(m_hDC, x, y); }
    // A line from (x1, y) to (x2, y), x2 excluded, in the given pen.
    void HorizontalLine(HPEN pen, int x1, int x2, int y) const
    {
        HGDIOBJ old = ::SelectObject(m_hDC, pen);
        ::MoveToEx(m_hDC, x1, y, nullptr);
        ::LineTo(m_hDC, x2, y);
        ::SelectObject(m_hDC, old);
    }

private:
    bool m_owned = false;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(HWND window) : m_window(window) { Attach(::BeginPaint(window, &m_ps)); }
    ~CPaintDC() override
    {
        Detach();
        ::EndPaint(m_window, &m_ps);
    }
    PAINTSTRUCT m_ps = {};

private:
    HWND m_window;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(HWND window) : m_window(window) { Attach(::GetDC(window)); }
    ~CClientDC() override { ::ReleaseDC(m_window, Detach()); }

private:
    HWND m_window;
};

class CWindowDC : public CDC {
public:
    explicit CWindowDC(HWND window) : m_window(window) { Attach(::GetWindowDC(window)); }
    ~CWindowDC() override { ::ReleaseDC(m_window, Detach()); }

private:
    HWND m_window;
};

// Selects an object into a context for the scope and puts the previous one back.
class CSelectObject {
public:
    CSelectObject(HDC dc, HGDIOBJ object) : m_dc(dc), m_previous(object ? ::SelectObject(dc, object) : nullptr) {}
    ~CSelectObject()
    {
        if (m_previous != nullptr)
            ::SelectObject(m_dc, m_previous);
    }
    CSelectObject(const CSelectObject&) = delete;
    CSelectObject& operator=(const CSelectObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_previous;
};
